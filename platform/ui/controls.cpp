/*
 * Implements how controls turn pointer, selection and scene input into state changes and events.
 * The base class tracks the press and asks the event system for selection, which comes back to an
 * input field as OnSelect and gives it focus. Slider changes funnel through Set, which clamps,
 * stores, redraws and then notifies; changes to the bounds or direction also redraw the fill.
 * Setters compare with the stored value first, so listeners hear of real changes.
 */
#include "platform/ui/controls.h"

#include <cmath>

#include "platform/core/fields.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

// ---------------------------------------------------------------- Selectable

void Selectable::ReadFields(const FieldReader& f) { interactable_ = f.Bool("interactable", interactable_); }

void Selectable::Awake() { RectTransform::Of(sceneObject()); }

void Selectable::OnPointerDown(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left) return;
  if (IsInteractable()) EventSystem::SetSelectedSceneObject(sceneObject());
  // Recorded even when the control is not interactable; only the selection above depends on that.
  isPointerDown_ = true;
}

void Selectable::OnPointerUp(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left) return;
  isPointerDown_ = false;
}

// ---------------------------------------------------------------- Button

void Button::ReadFields(const FieldReader& f) {
  Selectable::ReadFields(f);
  onClick_.ReadPersistent(f.Raw("onClick"), this);
}

void Button::OnPointerClick(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left) return;
  if (!IsActive() || !IsInteractable()) return;
  onClick_.Invoke();
}

// ---------------------------------------------------------------- Slider

void Slider::ReadFields(const FieldReader& f) {
  Selectable::ReadFields(f);
  minValue_ = f.Float("minValue", minValue_);
  maxValue_ = f.Float("maxValue", maxValue_);
  wholeNumbers_ = f.Bool("wholeNumbers", wholeNumbers_);
  // Read after the bounds and wholeNumbers, since ClampValue uses them: with bounds 0 and 10 a
  // stored 15 becomes 10.
  value_ = ClampValue(f.Float("value", value_));
  int d = f.Int("direction", static_cast<int>(direction_));
  if (d >= 0 && d <= 3) direction_ = static_cast<Direction>(d);
  fillRectPath_ = f.String("fillRect", fillRectPath_);
  onValueChanged_.ReadPersistent(f.Raw("onValueChanged"), this);
}

void Slider::OnEnable() {
  // The path is resolved on enabling, not while fields are read, and a rectangle already set wins
  // over it.
  if (!fillRect_ && !fillRectPath_.empty()) fillRect_ = ResolveComponent<RectTransform>(transform(), fillRectPath_);
  Set(value_, false);
  // Set returns early when the value is unchanged, so the fill needs this call to get its first
  // anchors.
  UpdateVisuals();
}

float Slider::ClampValue(float v) const {
  // Lower bound first, so that inverted bounds resolve to the minimum.
  float out = v < minValue_ ? minValue_ : (v > maxValue_ ? maxValue_ : v);
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  if (wholeNumbers_) out = std::nearbyint(out);
  return out;
}

void Slider::Set(float v, bool notify) {
  float next = ClampValue(v);
  if (next == value_) return;
  // Stored and drawn before the event, so listeners see the new state, and a listener that sets
  // the same value again stops at the check above.
  value_ = next;
  UpdateVisuals();
  if (notify) onValueChanged_.Invoke(value_);
}

void Slider::SetMinValue(float v) {
  if (v == minValue_) return;
  minValue_ = v;
  Set(value_, true);
  UpdateVisuals();
}

void Slider::SetMaxValue(float v) {
  if (v == maxValue_) return;
  maxValue_ = v;
  Set(value_, true);
  // The fill moves even when the value stays: 5 in 0..10 is 0.5 of the range, but 0.25 once the
  // maximum is 20.
  UpdateVisuals();
}

void Slider::SetWholeNumbers(bool v) {
  if (v == wholeNumbers_) return;
  wholeNumbers_ = v;
  Set(value_, true);
  UpdateVisuals();
}

float Slider::normalizedValue() const {
  if (Approximately(minValue_, maxValue_)) return 0;
  float t = (value_ - minValue_) / (maxValue_ - minValue_);
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}

void Slider::SetNormalizedValue(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  // Goes through SetValue, so it notifies and may round: 0.3 of 0..8 is 2.4, which wholeNumbers
  // makes 2, and normalizedValue then answers 0.25.
  SetValue(minValue_ + (maxValue_ - minValue_) * v);
}

void Slider::SetDirection(Direction d) {
  direction_ = d;
  UpdateVisuals();
}

RectTransform* Slider::fillRect() const { return fillRect_.get(); }

void Slider::SetFillRect(RectTransform* rect) {
  fillRect_ = rect;
  // Without this, setting null would be undone at the next OnEnable, which would resolve the old
  // path again.
  fillRectPath_.clear();
  UpdateVisuals();
}

void Slider::UpdateVisuals() {
  RectTransform* fill = fillRect_.get();
  if (!fill) return;
  bool vertical = direction_ == Direction::BottomToTop || direction_ == Direction::TopToBottom;
  bool reversed = direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom;
  float nv = normalizedValue();
  Vector2 lo{0, 0}, hi{1, 1};
  // Picks the one anchor edge that moves; the other three stay at the parent's borders. At 0.25,
  // LeftToRight sets hi.x to 0.25, while RightToLeft sets lo.x to 0.75, so the fill covers
  // 0.75..1.
  float& axis = reversed ? (vertical ? lo.y : lo.x) : (vertical ? hi.y : hi.x);
  axis = reversed ? 1 - nv : nv;
  fill->SetAnchorMin(lo);
  fill->SetAnchorMax(hi);
}

// ---------------------------------------------------------------- InputField

void InputField::ReadFields(const FieldReader& f) {
  Selectable::ReadFields(f);
  text_ = f.String("text", text_);
  onValueChanged_.ReadPersistent(f.Raw("onValueChanged"), this);
  onEndEdit_.ReadPersistent(f.Raw("onEndEdit"), this);
}

void InputField::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  onValueChanged_.Invoke(text_);
}

void InputField::ActivateInputField() {
  if (IsActive() && IsInteractable()) focused_ = true;
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the event, so a listener that deactivates or disables the field does not end
  // the same edit twice.
  focused_ = false;
  onEndEdit_.Invoke(text_);
}

void InputField::OnSelect() {
  Selectable::OnSelect();
  ActivateInputField();
}

void InputField::OnDeselect() {
  // Ends the edit first, so onEndEdit listeners still see hasSelection() as true.
  DeactivateInputField();
  Selectable::OnDeselect();
}

void InputField::OnPointerClick(PointerEventData& data) {
  // Brings focus back to a field that is still selected but whose edit was ended by
  // DeactivateInputField.
  if (data.button == PointerEventData::InputButton::Left) ActivateInputField();
}

void InputField::OnDisable() { DeactivateInputField(); }

bool TypeText(InputField* field, std::string_view typed) {
  if (IsNone(field) || !field->isFocused()) return false;
  // The whole piece is appended at once and raises at most one onValueChanged; empty input changes
  // nothing yet still returns true.
  field->SetText(field->text() + std::string(typed));
  return true;
}

}  // namespace vd::ui
