#pragma once
// vd::ui::ZVToggle: the toolkit's toggle that shows one of two objects, objIsOnTrue while on and
// objIsOnFalse while off. The objects follow from the toggle's creation on (SetUI listens to the
// value-changed event); an object whose active flag already fits is left alone. Main thread only.
//
// Scene fields: those of the toolkit's toggle, and "objIsOnFalse", "objIsOnTrue" (paths of the
// two objects, see platform/ui/object_path.h).
#include <string>

#include "platform/ui/toggle.h"

namespace vd::ui {

class ZVToggle : public Toggle {
 public:
  std::string TypeName() const override { return "vd.UI.ZVToggle"; }
  void ReadFields(const FieldReader& fields) override;
  void Awake() override;

  void SetUI(bool value);

  Ref<SceneObject> objIsOnFalse;
  Ref<SceneObject> objIsOnTrue;

 private:
  std::string offPath_, onPath_;
};

}  // namespace vd::ui
