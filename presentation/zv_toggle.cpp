/*
 * Resolves two scene objects on Awake and switches their active flags in opposition whenever the
 * toggle's value changes.
 */
#include "presentation/zv_toggle.h"

#include "foundation/scene_extensions.h"
#include "platform/core/fields.h"
#include "platform/ui/object_path.h"

namespace vd::ui {

void ZVToggle::ReadFields(const FieldReader& f) {
  Toggle::ReadFields(f);
  offPath_ = f.String("objIsOnFalse", offPath_);
  onPath_ = f.String("objIsOnTrue", onPath_);
}

void ZVToggle::Awake() {
  Toggle::Awake();
  if (!objIsOnFalse && !offPath_.empty()) objIsOnFalse = ResolvePath(transform(), offPath_);
  if (!objIsOnTrue && !onPath_.empty()) objIsOnTrue = ResolvePath(transform(), onPath_);
  // The listener captures a Ref and tests it before use, so it does nothing once that reference is
  // empty.
  onValueChanged().AddListener([self = Ref<ZVToggle>(this)](bool value) {
    if (self) self->SetUI(value);
  });
  // Applies the starting value, for which no change event has reached the new listener.
  SetUI(isOn());
}

void ZVToggle::SetUI(bool value) {
  ZVSceneObjectExtension::ZVSetActive(objIsOnFalse.get(), !value);
  ZVSceneObjectExtension::ZVSetActive(objIsOnTrue.get(), value);
}

}  // namespace vd::ui
