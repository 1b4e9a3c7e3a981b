/*
 * Holds an on/off state that a left click inverts, passing code changes and clicks through Set,
 * which notifies only on a real change.
 */
#include "platform/ui/toggle.h"

#include "platform/core/fields.h"

namespace vd::ui {

void Toggle::ReadFields(const FieldReader& f) {
  Selectable::ReadFields(f);
  // Bypasses Set, so loading does not notify.
  isOn_ = f.Bool("isOn", isOn_);
  onValueChanged_.ReadPersistent(f.Raw("onValueChanged"), this);
}

void Toggle::OnPointerClick(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left) return;
  if (!IsActive() || !IsInteractable()) return;
  Set(!isOn_, true);
}

void Toggle::Set(bool value, bool notify) {
  if (value == isOn_) return;
  isOn_ = value;
  if (notify) onValueChanged_.Invoke(isOn_);
}

}  // namespace vd::ui
