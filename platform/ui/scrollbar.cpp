/*
 * Turns pointer presses and drags on a track into a value from 0 to 1 and shows that value through
 * the handle's anchors. A press either grabs the handle, after which OnDrag maps the pointer to a
 * value, or starts paging, which Update repeats while the press is held. Both routes end in Set,
 * which snaps, moves the handle and then notifies. The pointer code measures against the handle's
 * screen rectangle, so without a handle presses and drags leave the value alone.
 */
#include "platform/ui/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/time.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {
namespace {

// NaN needs its own test: it fails both comparisons and would otherwise pass through unchanged.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : (v < 0 ? 0.0f : (v > 1 ? 1.0f : v)); }

}  // namespace

void Scrollbar::ReadFields(const FieldReader& f) {
  Selectable::ReadFields(f);
  handleRectPath_ = f.String("handleRect", handleRectPath_);
  int d = f.Int("direction", static_cast<int>(direction_));
  if (d >= 0 && d <= 3) direction_ = static_cast<Direction>(d);
  size_ = Clamp01(f.Float("size", size_));
  int steps = f.Int("numberOfSteps", numberOfSteps_);
  numberOfSteps_ = steps < 0 ? 0 : (steps > kMaxSteps ? kMaxSteps : steps);
  // Read after numberOfSteps_, because Snap uses it. The value is written directly, so loading
  // raises no event.
  value_ = Snap(Clamp01(f.Float("value", value_)));
  onValueChanged_.ReadPersistent(f.Raw("onValueChanged"), this);
}

void Scrollbar::OnEnable() {
  if (!handleRect_ && !handleRectPath_.empty()) handleRect_ = ResolveComponent<RectTransform>(transform(), handleRectPath_);
  UpdateVisuals();
}

RectTransform* Scrollbar::handleRect() const { return handleRect_.get(); }

void Scrollbar::SetHandleRect(RectTransform* rect) {
  handleRect_ = rect;
  // Forgetting the path keeps a later OnEnable from resolving the scene's handle again after code
  // has set a null one.
  handleRectPath_.clear();
  UpdateVisuals();
}

float Scrollbar::Snap(float v) const {
  if (numberOfSteps_ <= 1) return v;
  const float last = static_cast<float>(numberOfSteps_ - 1);
  // With 5 steps, last is 4, so 0.3 becomes nearbyint(1.2) / 4 = 0.25. One step or none leaves the
  // value continuous and avoids dividing by zero.
  return std::nearbyint(v * last) / last;
}

void Scrollbar::Set(float v, bool notify) {
  const float next = Snap(Clamp01(v));
  if (next == value_) return;
  value_ = next;
  // The handle moves before listeners run, so they see it in its new place.
  UpdateVisuals();
  if (notify) onValueChanged_.Invoke(value_);
}

void Scrollbar::SetSize(float v) {
  v = Clamp01(v);
  if (v == size_) return;
  size_ = v;
  UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int n) {
  n = n < 0 ? 0 : (n > kMaxSteps ? kMaxSteps : n);
  if (n == numberOfSteps_) return;
  numberOfSteps_ = n;
  // Snaps the current value to the new steps, which may notify: 0.3 with 3 steps becomes 0.5.
  Set(value_, true);
  UpdateVisuals();
}

void Scrollbar::SetDirection(Direction d) {
  if (d == direction_) return;
  direction_ = d;
  UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
  RectTransform* handle = handleRect_.get();
  if (!handle) return;
  // With value 0.25 and size 0.2, start is 0.2: the anchors run from 0.2 to 0.4, or from 0.6 to
  // 0.8 when reversed.
  const float start = value_ * (1 - size_);
  Vector2 lo{0, 0}, hi{1, 1};
  float& a = Vertical() ? lo.y : lo.x;
  float& b = Vertical() ? hi.y : hi.x;
  if (Reversed()) {
    a = 1 - start - size_;
    b = 1 - start;
  } else {
    a = start;
    b = start + size_;
  }
  handle->SetAnchorMin(lo);
  handle->SetAnchorMax(hi);
}

bool Scrollbar::TrackRect(Rect& out) const {
  RectTransform* handle = handleRect_.get();
  if (!handle) return false;
  out = handle->ParentScreenRect();
  return true;
}

// The handle's low screen edge is origin + room × value (room × (1 − value) when reversed).
float Scrollbar::ValueAt(float start, const Rect& track) const {
  const float length = Vertical() ? track.height : track.width;
  const float origin = Vertical() ? track.y : track.x;
  const float room = length * (1 - size_);
  // A handle as long as its track has no room to move, so the value stays and the division is
  // skipped.
  if (!(room > 0)) return value_;
  // For a track at 100 of length 200 and size 0.2, room is 160; a start of 140 gives 0.25, or 0.75
  // when reversed.
  const float t = (start - origin) / room;
  return Reversed() ? 1 - t : t;
}

void Scrollbar::OnPointerDown(PointerEventData& data) {
  Selectable::OnPointerDown(data);
  draggingHandle_ = false;
  if (data.button != PointerEventData::InputButton::Left || !IsActive() || !IsInteractable()) return;
  RectTransform* handle = handleRect_.get();
  Rect track;
  if (!handle || !TrackRect(track)) return;
  const Rect h = handle->ScreenRect();
  const float p = Vertical() ? data.position.y : data.position.x;
  const float hStart = Vertical() ? h.y : h.x;
  const float hEnd = hStart + (Vertical() ? h.height : h.width);
  if (p >= hStart && p < hEnd) {
    draggingHandle_ = true;
    grabOffset_ = p - hStart;
    return;
  }
  trackPointer_ = p;
  // A press past the handle's high edge means a larger value, except in reversed directions, where
  // it means a smaller one.
  towardEnd_ = (p >= hEnd) != Reversed();
  trackHeld_ = true;
  nextRepeat_ = Time::unscaledTimeAsDouble() + kRepeatDelay;
  PageTowardPointer();
}

bool Scrollbar::PageTowardPointer() {
  RectTransform* handle = handleRect_.get();
  if (!handle) return false;
  const Rect h = handle->ScreenRect();
  const float hStart = Vertical() ? h.y : h.x;
  const float hEnd = hStart + (Vertical() ? h.height : h.width);
  // Along the screen axis, toward the value's end is up/right unless reversed.
  const bool screenUp = towardEnd_ != Reversed();
  if (screenUp ? trackPointer_ < hEnd : trackPointer_ >= hStart) return false;
  float page = size_;
  // A page shorter than one step could snap straight back to the old value and never advance.
  if (numberOfSteps_ > 1) page = std::max(page, 1.0f / static_cast<float>(numberOfSteps_ - 1));
  SetValue(value_ + (towardEnd_ ? page : -page));
  return true;
}

void Scrollbar::OnPointerUp(PointerEventData& data) {
  Selectable::OnPointerUp(data);
  trackHeld_ = false;
}

void Scrollbar::OnDisable() {
  Selectable::OnDisable();
  trackHeld_ = false;
  draggingHandle_ = false;
}

void Scrollbar::Update() {
  if (!trackHeld_) return;
  if (!IsActive() || !IsInteractable()) {
    trackHeld_ = false;
    return;
  }
  const double now = Time::unscaledTimeAsDouble();
  if (now < nextRepeat_) return;
  // Counted from now, not from the missed due time, so a slow frame causes one page and no burst
  // of catch-up pages.
  nextRepeat_ = now + kRepeatInterval;
  PageTowardPointer();
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& data) { data.useDragThreshold = false; }

void Scrollbar::OnBeginDrag(PointerEventData&) {}

void Scrollbar::OnDrag(PointerEventData& data) {
  // Moves the target of the repeats only; their direction stays as the press set it.
  if (trackHeld_) trackPointer_ = Vertical() ? data.position.y : data.position.x;
  if (!draggingHandle_ || data.button != PointerEventData::InputButton::Left || !IsActive() || !IsInteractable()) return;
  Rect track;
  if (!TrackRect(track)) return;
  const float p = Vertical() ? data.position.y : data.position.x;
  SetValue(ValueAt(p - grabOffset_, track));
}

}  // namespace vd::ui
