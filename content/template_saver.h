#pragma once
// ZV::Template::TemplateSaver: a marker of the content tools. Its settings are read from the data and
// never used; in the running game the component removes itself (at the end of the frame it is made
// in), leaving its object as it is.
#include <cstdint>
#include <string>

#include "platform/core/scene.h"

namespace ZV::Template {

class TemplateSaver : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.Template.TemplateSaver";
  std::string TypeName() const override { return kTypeName; }

  std::string templatePath;
  bool editorOnly = false;
  bool autoLoad = false;
  int32_t autoLoadDelayFrames = 0;

  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override { vd::Object::Destroy(this); }
};

}  // namespace ZV::Template
