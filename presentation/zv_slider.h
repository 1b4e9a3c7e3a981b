#pragma once
// vd::ui::ZVSlider: a display-only bar showing a value between a minimum and a maximum, by the
// fill amount of a filled image on its fill rectangle, or else by moving that rectangle's anchors
// along the slider's axis. No input. Main thread only.
//
// - The value is kept in [minValue, maxValue] (the lower bound wins when they are inverted); a
//   set that changes it updates the visuals. A bound that changes is stored, the value set again,
//   and the visuals updated even when the value stays (the fill follows the new range).
// - NaN, for the value, either bound or the normalised value, reads as 0.
// - normalizedValue: 0 when the bounds are (approximately) equal, else the value's fraction of
//   the range; setting it sets the value at that fraction (held to [0, 1]).
// - When enabled, and whenever the slider's own rectangle changes size while it is enabled (seen in
//   the layout run before the canvases draw), the fill image, the fill transform and the fill
//   container (the rectangle of the fill rectangle's parent) are taken again from the fill
//   rectangle, the value is set again and the visuals updated; without a fill container nothing is
//   shown.
// - Anchors: the fill rectangle spans its container, and on the slider's axis its far edge is at
//   the normalised value (its near edge at 1 − the value for a reversed direction).
// Scene fields: "m_FillRect" (path of the fill rectangle), "m_Direction" (0..3, as the toolkit's
// slider), "m_MinValue" (0), "m_MaxValue" (1), "m_Value" (0).
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

class ZVSlider : public Component {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };
  using Direction = Slider::Direction;
  std::string TypeName() const override { return "vd.UI.ZVSlider"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  RectTransform* fillRect() const { return m_FillRect.get(); }
  void SetFillRect(RectTransform* rect);
  Direction direction() const { return m_Direction; }
  void SetDirection(Direction d);
  float minValue() const { return m_MinValue; }
  void SetMinValue(float v);
  float maxValue() const { return m_MaxValue; }
  void SetMaxValue(float v);
  float value() const { return m_Value; }
  void SetValue(float v) { Set(v); }
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  Axis axis() const;
  bool reverseValue() const { return m_Direction == Direction::RightToLeft || m_Direction == Direction::TopToBottom; }

  void Set(float input);
  // The canvas's rebuild notifications; the slider needs none of them.
  void Rebuild(int executing) {}
  void LayoutComplete() {}
  void GraphicUpdateComplete() {}

  Ref<RectTransform> m_FillRect;
  Direction m_Direction = Direction::LeftToRight;
  float m_MinValue = 0;
  float m_MaxValue = 1;
  float m_Value = 0;
  Ref<Image> m_FillImage;
  Ref<Transform> m_FillTransform;
  Ref<RectTransform> m_FillContainerRect;

 private:
  void UpdateCachedReferences();
  void UpdateVisuals();
  void Refresh();
  std::string fillRectPath_;
  int sizeWatch_ = 0;
};

}  // namespace vd::ui
