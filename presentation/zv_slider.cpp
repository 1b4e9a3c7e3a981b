/*
 * Turns a clamped number into the extent of a fill graphic. Scene fields are stored without
 * clamping; enabling resolves the fill path and runs Refresh, which caches the related components,
 * clamps the value and draws. Later value changes made by the setters pass through Set, which
 * compares, stores and calls UpdateVisuals. Drawing uses the cached references, so
 * UpdateCachedReferences has to run before UpdateVisuals when the fill rectangle changes.
 */
#include "presentation/zv_slider.h"

#include <cmath>

#include "platform/core/fields.h"
#include "platform/ui/layout.h"
#include "platform/ui/object_path.h"

namespace vd::ui {
namespace {

float NumberOrZero(float v) { return std::isnan(v) ? 0.0f : v; }

}  // namespace

void ZVSlider::ReadFields(const FieldReader& f) {
  fillRectPath_ = f.String("m_FillRect", fillRectPath_);
  int d = f.Int("m_Direction", static_cast<int>(m_Direction));
  // An integer outside 0 to 3 keeps the current direction.
  if (d >= 0 && d <= 3) m_Direction = static_cast<Direction>(d);
  m_MinValue = NumberOrZero(f.Float("m_MinValue", m_MinValue));
  m_MaxValue = NumberOrZero(f.Float("m_MaxValue", m_MaxValue));
  m_Value = NumberOrZero(f.Float("m_Value", m_Value));
}

void ZVSlider::OnEnable() {
  if (!m_FillRect && !fillRectPath_.empty()) m_FillRect = ResolveComponent<RectTransform>(transform(), fillRectPath_);
  Refresh();
  // A zero handle means no watch, so enabling twice does not register a second callback.
  if (sizeWatch_ == 0) sizeWatch_ = WatchRectSize(RectTransform::Of(sceneObject()), this, [this] { Refresh(); });
}

void ZVSlider::OnDisable() {
  UnwatchRectSize(sizeWatch_);
  sizeWatch_ = 0;
}

void ZVSlider::Refresh() {
  UpdateCachedReferences();
  Set(m_Value);
  UpdateVisuals();
}

void ZVSlider::UpdateCachedReferences() {
  RectTransform* fill = m_FillRect.get();
  if (!fill) {
    m_FillTransform.reset();
    m_FillImage.reset();
    m_FillContainerRect.reset();
    return;
  }
  m_FillTransform = fill->transform();
  m_FillImage = fill->sceneObject()->GetComponent<Image>();
  Transform* parent = fill->transform()->parent();
  m_FillContainerRect = parent ? parent->sceneObject()->GetComponent<RectTransform>() : nullptr;
}

void ZVSlider::SetFillRect(RectTransform* rect) {
  m_FillRect = rect;
  // Drops the scene path; otherwise the next OnEnable after a null assignment would resolve the
  // old rectangle again.
  fillRectPath_.clear();
  UpdateCachedReferences();
  UpdateVisuals();
}

void ZVSlider::SetDirection(Direction d) {
  if (d == m_Direction) return;
  m_Direction = d;
  UpdateVisuals();
}

void ZVSlider::Set(float input) {
  input = NumberOrZero(input);
  const float v = input < m_MinValue ? m_MinValue : (input > m_MaxValue ? m_MaxValue : input);
  if (v == m_Value) return;
  m_Value = v;
  UpdateVisuals();
}

void ZVSlider::SetMinValue(float v) {
  v = NumberOrZero(v);
  if (v == m_MinValue) return;
  m_MinValue = v;
  // With range 0 to 10 and value 5, a new minimum of 4 leaves the value alone but moves the
  // fraction from 0.5 to 1/6. Set returns early then, and the call after it draws the change.
  Set(m_Value);
  UpdateVisuals();
}

void ZVSlider::SetMaxValue(float v) {
  v = NumberOrZero(v);
  if (v == m_MaxValue) return;
  m_MaxValue = v;
  Set(m_Value);
  UpdateVisuals();
}

float ZVSlider::normalizedValue() const {
  if (Approximately(m_MinValue, m_MaxValue)) return 0;
  const float t = (m_Value - m_MinValue) / (m_MaxValue - m_MinValue);
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}

void ZVSlider::SetNormalizedValue(float v) {
  v = NumberOrZero(v);
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  Set(m_MinValue + (m_MaxValue - m_MinValue) * v);
}

ZVSlider::Axis ZVSlider::axis() const {
  return m_Direction == Direction::BottomToTop || m_Direction == Direction::TopToBottom ? Axis::Vertical : Axis::Horizontal;
}

void ZVSlider::UpdateVisuals() {
  if (!m_FillContainerRect) return;
  const float nv = normalizedValue();
  // A filled image takes the fraction directly; the anchors and the slider's direction play no
  // part.
  if (Image* image = m_FillImage.get(); image && image->type() == Image::Type::Filled) {
    image->SetFillAmount(nv);
    return;
  }
  RectTransform* fill = m_FillRect.get();
  if (!fill) return;
  Vector2 lo{0, 0}, hi{1, 1};
  const bool vertical = axis() == Axis::Vertical;
  // For a fraction of 0.3, left to right gives x anchors 0 to 0.3 and right to left 0.7 to 1; y
  // stays 0 to 1.
  if (reverseValue())
    (vertical ? lo.y : lo.x) = 1 - nv;
  else
    (vertical ? hi.y : hi.x) = nv;
  fill->SetAnchorMin(lo);
  fill->SetAnchorMax(hi);
}

}  // namespace vd::ui
