#pragma once
// A control with an on flag that a click turns over.
//
// A left click while the toggle is active and interactable flips isOn. Setting isOn to a new value
// (by a click, SetIsOn or the script property) invokes onValueChanged with the new value;
// SetIsOnWithoutNotify changes it silently; setting the value it already has does nothing.
//
// Scene fields: those of every control (controls.h), "isOn" (default false) and "onValueChanged"
// (listeners, see ui_event.h; a dynamic listener gets the new value).
#include <string>

#include "platform/ui/controls.h"

namespace vd::ui {

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  using ToggleEvent = UIEvent<bool>;
  std::string TypeName() const override { return "vd.UI.Toggle"; }
  void ReadFields(const FieldReader& fields) override;

  bool isOn() const { return isOn_; }
  void SetIsOn(bool value) { Set(value, true); }
  void SetIsOnWithoutNotify(bool value) { Set(value, false); }

  ToggleEvent& onValueChanged() { return onValueChanged_; }

  void OnPointerClick(PointerEventData& data) override;

 private:
  void Set(bool value, bool notify);

  bool isOn_ = false;
  ToggleEvent onValueChanged_;
};

}  // namespace vd::ui
