#pragma once
// Rectangle layout of UI objects.
//
// RectTransform is a component beside the object's Transform (the core's Transform is final and
// knows nothing of UI). It holds the layout data of the object's rectangle relative to its parent's
// rectangle:
//   anchorMin, anchorMax  fractions of the parent rectangle where the rectangle's corners are tied
//   sizeDelta             the size beyond the distance between the anchors
//   anchoredPosition      the pivot's offset from the anchor reference point
//   pivot                 the fraction of the rectangle about which it is placed
// The parent rectangle is that of the nearest ancestor with a RectTransform or a root canvas, or the
// screen rectangle (0, 0, Screen::width(), Screen::height()), y growing upwards, when there is none. The
// object of a root canvas covers the canvas rectangle whatever its fields say (Canvas::CanvasRect:
// the screen for an overlay canvas at scale factor 1). "Screen space" below means the canvas
// units of that rectangle. Layout uses only these fields: the Transform's position,
// rotation and scale are not part of it.
//
// Graphics and controls need one: RectTransform::Of(object) answers the object's RectTransform and
// adds one when it has none. Scene form: {"type": "vd.RectTransform", "fields":
// {"anchorMin": [0,0], "anchorMax": [1,1], "pivot": [0.5,0.5], "sizeDelta": [0,0],
// "anchoredPosition": [0,0]}}. A missing field keeps its default: both anchors and the pivot at
// (0.5, 0.5), sizeDelta (100, 100), anchoredPosition (0, 0): a 100 x 100 rectangle at the centre
// of the parent's.
#include "platform/core/math.h"
#include "platform/core/scene.h"

namespace vd::ui {

class RectTransform : public Component {
 public:
  std::string TypeName() const override { return "vd.RectTransform"; }
  void ReadFields(const FieldReader& fields) override;

  // The object's RectTransform; one is added when it has none. Null for a null object.
  static RectTransform* Of(SceneObject* go);

  Vector2 anchorMin() const { return anchorMin_; }
  void SetAnchorMin(Vector2 v) { anchorMin_ = v; }
  Vector2 anchorMax() const { return anchorMax_; }
  void SetAnchorMax(Vector2 v) { anchorMax_ = v; }
  Vector2 pivot() const { return pivot_; }
  void SetPivot(Vector2 v) { pivot_ = v; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vector2 v) { sizeDelta_ = v; }
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vector2 v) { anchoredPosition_ = v; }

  // The rectangle in its own space: the pivot at the origin.
  Rect rect() const;
  // The rectangle in screen space.
  Rect ScreenRect() const;
  // The rectangle this one lays out in (the parent's screen rectangle, or the screen).
  Rect ParentScreenRect() const;
  // The rectangle laid out in the given parent rectangle (ScreenRect without the walk up).
  Rect Layout(const Rect& parent) const;

 private:

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100};
  Vector2 anchoredPosition_{};
};

}  // namespace vd::ui
