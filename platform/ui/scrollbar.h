#pragma once
// A scroll bar: a handle that covers `size` of its track and sits at `value` along it.
//
// - value and size are held to [0, 1] (NaN reads as 0). With numberOfSteps above 1 the value
//   snaps to one of that many evenly spaced steps. Setting the value (by code, a drag or a track
//   press) invokes onValueChanged with the new value only when it changed; SetValueWithoutNotify
//   changes it silently. numberOfSteps is held to [0, 11].
// - The handle rectangle's anchors span the track across the bar; along the bar's direction the
//   handle starts at value × (1 − size) from the start side (the right or the top for the reversed
//   directions) and is size long.
// - Dragging the handle (left button, active and interactable) moves the value with the pointer,
//   keeping the point where the handle was grabbed under the pointer. A press on the track outside
//   the handle moves the value one page (size, at least one step) toward the pointer. While the
//   press is held, after kRepeatDelay seconds of unscaled time it pages again in the same
//   direction every kRepeatInterval seconds, following the pointer, until the handle covers or
//   passes the pointer; releasing, disabling or losing interactability ends it.
// - The track is the handle rectangle's parent rectangle.
// Scene fields: those of every control (controls.h), "handleRect" (path), "direction" (0..3, as
// the slider's), "value" (0), "size" (0.2), "numberOfSteps" (0), "onValueChanged".
#include <string>

#include "platform/ui/controls.h"

namespace vd::ui {

class Scrollbar : public Selectable, public IInitializePotentialDragHandler, public IBeginDragHandler, public IDragHandler {
 public:
  using Direction = Slider::Direction;
  using ScrollEvent = UIEvent<float>;
  static constexpr int kMaxSteps = 11;
  static constexpr float kRepeatDelay = 0.4f;      // seconds from a track press to its first repeat
  static constexpr float kRepeatInterval = 0.1f;   // seconds between repeats
  std::string TypeName() const override { return "vd.UI.Scrollbar"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  float value() const { return value_; }
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float size() const { return size_; }
  void SetSize(float v);
  int numberOfSteps() const { return numberOfSteps_; }
  void SetNumberOfSteps(int n);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);
  RectTransform* handleRect() const;
  void SetHandleRect(RectTransform* rect);
  ScrollEvent& onValueChanged() { return onValueChanged_; }

  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnInitializePotentialDrag(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;

 private:
  bool Vertical() const { return direction_ == Direction::BottomToTop || direction_ == Direction::TopToBottom; }
  bool Reversed() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }
  float Snap(float v) const;
  void Set(float v, bool notify);
  void UpdateVisuals();
  bool TrackRect(Rect& out) const;
  // The value that puts the handle's low edge at `start` along the track (screen units).
  float ValueAt(float start, const Rect& track) const;
  // One page toward the end (or the start); false when the handle already covers or passed the
  // held pointer in that direction.
  bool PageTowardPointer();

  float value_ = 0, size_ = 0.2f;
  int numberOfSteps_ = 0;
  Direction direction_ = Direction::LeftToRight;
  std::string handleRectPath_;
  Ref<RectTransform> handleRect_;
  bool draggingHandle_ = false;
  float grabOffset_ = 0;  // pointer minus handle start along the track, at the grab
  bool trackHeld_ = false;    // a track press is held and may repeat
  bool towardEnd_ = false;    // its direction
  float trackPointer_ = 0;    // the held pointer along the track (screen units)
  double nextRepeat_ = 0;     // unscaled time of the next repeat
  ScrollEvent onValueChanged_;
};

}  // namespace vd::ui
