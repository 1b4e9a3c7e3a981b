#pragma once
// ZV::Template::TemplateLoader: a placeholder object that puts an instance of the template of its own
// name (from a resource folder of the content) in its place in the hierarchy, and destroys itself.
//
// Rules:
// - With autoLoad, the load runs in the component's start routine: in the start frame for
//   autoLoadDelayFrames <= 0, else exactly that many frames later. The loader's object is destroyed
//   at once (not at the end of the frame) from inside that routine, which ends with it.
// - Resource path: templatePath + "/" + object name + kTemplateExtension, or the file name alone
//   when templatePath is empty; loaded without the resource cache's strong tier.
// - A template that does not load leaves the placeholder in place, silently. A null template given
//   to InstanceAndReplace and a template that builds no instance log one error line each
//   ("[TemplateLoader] ...") and change nothing.
// - The instance is built under the loader's parent with the template's local placement, takes the
//   template's name and the loader's sibling index.
// - editorOnly is read from the data for the content tools and not used here. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"

namespace ZV::Template {

// File extension of template assets in the content.
inline constexpr const char* kTemplateExtension = ".prefab";

class TemplateLoader : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.Template.TemplateLoader";
  std::string TypeName() const override { return kTypeName; }

  std::string templatePath;
  bool autoLoad = false;
  int32_t autoLoadDelayFrames = 0;
  bool editorOnly = false;

  void ReadFields(const vd::FieldReader& fields) override;
  void Start() override;

  // The resource path of the template this loader stands for.
  std::string TemplateResourcePath() const;
  // Loads and places the template now; the new instance, or null.
  vd::SceneObject* LoadTemplate();
  // Puts an instance of the template in the loader's place; the new instance, or null.
  vd::SceneObject* InstanceAndReplace(const std::shared_ptr<vd::Template>& tmpl);

 private:
  vd::Routine AutoLoad();
};

}  // namespace ZV::Template
