/*
 * Computes UI rectangles on demand from anchors, pivot and size. ScreenRect and ParentScreenRect
 * call each other up the tree until a root canvas or the screen ends the recursion, and Layout
 * places each level in the one above. No rectangle is stored, so a changed field shows in the next
 * call, at the cost of a walk through the ancestors.
 */
#include "platform/ui/rect_transform.h"

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/ui/canvas.h"

namespace vd::ui {

void RectTransform::ReadFields(const FieldReader& f) {
  anchorMin_ = f.Vec2("anchorMin", anchorMin_);
  anchorMax_ = f.Vec2("anchorMax", anchorMax_);
  pivot_ = f.Vec2("pivot", pivot_);
  sizeDelta_ = f.Vec2("sizeDelta", sizeDelta_);
  anchoredPosition_ = f.Vec2("anchoredPosition", anchoredPosition_);
}

RectTransform* RectTransform::Of(SceneObject* go) {
  if (IsNone(go)) return nullptr;
  if (auto* rt = go->GetComponent<RectTransform>()) return rt;
  return go->AddComponent<RectTransform>();
}

Rect RectTransform::rect() const {
  Rect r = ScreenRect();
  return {-r.width * pivot_.x, -r.height * pivot_.y, r.width, r.height};
}

// With the default fields in an 800 x 600 parent at the origin, both anchors fall on (400, 300),
// the size is 100 x 100 and the result starts at (350, 250).
Rect RectTransform::Layout(const Rect& parent) const {
  Vector2 lo{parent.x + parent.width * anchorMin_.x, parent.y + parent.height * anchorMin_.y};
  Vector2 hi{parent.x + parent.width * anchorMax_.x, parent.y + parent.height * anchorMax_.y};
  Vector2 size = hi - lo + sizeDelta_;
  Vector2 pivotAt{lo.x + (hi.x - lo.x) * pivot_.x + anchoredPosition_.x, lo.y + (hi.y - lo.y) * pivot_.y + anchoredPosition_.y};
  return {pivotAt.x - size.x * pivot_.x, pivotAt.y - size.y * pivot_.y, size.x, size.y};
}

namespace {
Rect ScreenRectangle() { return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }

const Canvas* RootCanvasOf(const SceneObject* go) {
  auto* canvas = go->GetComponent<Canvas>();
  return canvas && canvas->isRootCanvas() ? canvas : nullptr;
}
}  // namespace

Rect RectTransform::ParentScreenRect() const {
  SceneObject* go = sceneObject();
  if (!go) return ScreenRectangle();
  for (Transform* t = go->transform()->parent(); t; t = t->parent()) {
    // The nearest one is enough: its own ScreenRect handles the ancestors beyond it and the root
    // canvas case.
    if (auto* rt = t->sceneObject()->GetComponent<RectTransform>()) return rt->ScreenRect();
    if (const Canvas* root = RootCanvasOf(t->sceneObject())) return root->CanvasRect();
  }
  return ScreenRectangle();
}

Rect RectTransform::ScreenRect() const {
  // A root canvas covers its target whatever its fields say.
  if (sceneObject())
    if (const Canvas* root = RootCanvasOf(sceneObject())) return root->CanvasRect();
  return Layout(ParentScreenRect());
}

}  // namespace vd::ui
