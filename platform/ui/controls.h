#pragma once
// Interactive controls: the selectable base, button, slider and text input.
//
// A control reacts only while it is active and enabled and interactable (IsActive, IsInteractable).
// Pressing a control selects it (EventSystem::SetSelectedSceneObject); its events are UIEvent
// objects whose scene-set listeners are read from the scene file (ui_event.h).
//
// Scene fields: every control "interactable" (default true). Button "onClick". Slider "minValue"
// (0), "maxValue" (1), "wholeNumbers" (false), "value" (0, clamped into the range at reading
// without an event), "direction" (0..3), "fillRect" (path of the fill rectangle, see
// object_path.h), "onValueChanged". InputField "text", "onValueChanged", "onEndEdit".
#include <string>
#include <string_view>

#include "platform/ui/event_system.h"
#include "platform/ui/mask.h"
#include "platform/ui/ui_event.h"

namespace vd::ui {

class RectTransform;

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  std::string TypeName() const override { return "vd.UI.Selectable"; }
  void ReadFields(const FieldReader& fields) override;
  void Awake() override;

  bool interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  // Its own flag, and no canvas group above it that turns interaction off (mask.h).
  virtual bool IsInteractable() const { return interactable_ && CanvasGroupsAllowInteraction(sceneObject()); }
  bool IsActive() const { return isActiveAndEnabled(); }
  bool isPointerDown() const { return isPointerDown_; }
  bool hasSelection() const { return hasSelection_; }

  // A left press selects the control when it is interactable.
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnSelect() override { hasSelection_ = true; }
  void OnDeselect() override { hasSelection_ = false; }

 private:
  bool interactable_ = true;
  bool isPointerDown_ = false;
  bool hasSelection_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  using ButtonClickedEvent = UIEvent<>;
  std::string TypeName() const override { return "vd.UI.Button"; }
  void ReadFields(const FieldReader& fields) override;

  ButtonClickedEvent& onClick() { return onClick_; }
  // A left click invokes onClick when the button is active and interactable.
  void OnPointerClick(PointerEventData& data) override;

 private:
  ButtonClickedEvent onClick_;
};

// A value within a range, shown by stretching its fill rectangle along its direction.
// The value is kept in [minValue, maxValue] (and rounded half to even with wholeNumbers); setting
// it, or a bound that changes it, invokes onValueChanged with the new value only when the value
// changed. Pointer dragging is not handled yet.
class Slider : public Selectable {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
  using SliderEvent = UIEvent<float>;
  std::string TypeName() const override { return "vd.UI.Slider"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;

  float value() const { return value_; }
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float minValue() const { return minValue_; }
  void SetMinValue(float v);
  float maxValue() const { return maxValue_; }
  void SetMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void SetWholeNumbers(bool v);
  // 0 when the bounds are (approximately) equal, else the value's fraction of the range.
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);
  RectTransform* fillRect() const;
  void SetFillRect(RectTransform* rect);

  SliderEvent& onValueChanged() { return onValueChanged_; }

 private:
  float ClampValue(float v) const;
  void Set(float v, bool notify);
  void UpdateVisuals();

  float minValue_ = 0, maxValue_ = 1, value_ = 0;
  bool wholeNumbers_ = false;
  Direction direction_ = Direction::LeftToRight;
  std::string fillRectPath_;
  Ref<RectTransform> fillRect_;
  SliderEvent onValueChanged_;
};

// A single-line text input. Selecting or clicking it focuses it; typed text (TypeText) changes
// the text; losing the selection, being disabled or DeactivateInputField ends the edit, which
// invokes onEndEdit with the text. Setting the text invokes onValueChanged when it changed.
class InputField : public Selectable, public IPointerClickHandler {
 public:
  using OnChangeEvent = UIEvent<std::string>;
  using SubmitEvent = UIEvent<std::string>;
  std::string TypeName() const override { return "vd.UI.InputField"; }
  void ReadFields(const FieldReader& fields) override;
  void OnDisable() override;

  const std::string& text() const { return text_; }
  void SetText(std::string text);
  void SetTextWithoutNotify(std::string text) { text_ = std::move(text); }
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();

  void OnSelect() override;
  void OnDeselect() override;
  void OnPointerClick(PointerEventData& data) override;

  OnChangeEvent& onValueChanged() { return onValueChanged_; }
  SubmitEvent& onEndEdit() { return onEndEdit_; }

 private:
  std::string text_;
  bool focused_ = false;
  OnChangeEvent onValueChanged_;
  SubmitEvent onEndEdit_;
};

// Types text at the end of a focused input field, as a keyboard would; false (and nothing typed)
// when the field is null, destroyed or not focused.
bool TypeText(InputField* field, std::string_view typed);

}  // namespace vd::ui
