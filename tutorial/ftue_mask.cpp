/*
 * Turns a target's bounds into a screen-pixel rectangle, then uses it twice: as a click shape for
 * routing touches and, converted to the mask's local space, as a gap in the mesh. The Set...Mask
 * methods measure the target, store both results, place the hint over the gap and mark the
 * vertices dirty, after which OnPopulateMesh emits the stored triangles. Pointer events test the
 * stored shapes, not the mesh, so a hole works even while the mask is drawn solid or not at all.
 * Shapes and mesh are computed once per call, so a target that moves needs a new call.
 */
#include "tutorial/ftue_mask.h"

#include <algorithm>
#include <cmath>

#include "foundation/debug.h"
#include "foundation/scene_extensions.h"
#include "platform/core/fields.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"

namespace ZV::FTUE {

using vd::Vector2;
using vd::Vector3;
using namespace FtueMaskGeometry;

// Shared by all masks and overwritten by each raycast, which is why the pointer methods loop over
// a local copy.
std::vector<vd::ui::Graphic*> FTUEMask::results;

namespace FtueMaskGeometry {

// Corners (100, 100) and (300, 200) with scale 1.5 have their centre at (200, 150) and become (50,
// 75) and (350, 225). A scale of 0 collapses the rectangle to its centre, and a negative one swaps
// the corners.
ScreenRect ScaleAbout(ScreenRect r, float scale) {
  const Vector2 c = (r.lb + r.rt) * 0.5f;
  return {c + (r.lb - c) * scale, c + (r.rt - c) * scale};
}

// Indices are offset by the number of positions already present, so shapes can be appended to one
// mesh: after a first quad, the second gets 4, 5, 6, 6, 7, 4.
void AddQuad(std::vector<Vector3>& positions, std::vector<int32_t>& indices, float l, float b, float r, float t) {
  const int32_t base = static_cast<int32_t>(positions.size());
  positions.push_back({l, b, 0});
  positions.push_back({l, t, 0});
  positions.push_back({r, t, 0});
  positions.push_back({r, b, 0});
  for (int32_t i : {0, 1, 2, 2, 3, 0}) indices.push_back(base + i);
}

// Keeps the point order it is given, so the caller decides the winding.
void AddTriangle(std::vector<Vector3>& positions, std::vector<int32_t>& indices, Vector2 a, Vector2 b, Vector2 c) {
  const int32_t base = static_cast<int32_t>(positions.size());
  for (Vector2 p : {a, b, c}) positions.push_back({p.x, p.y, 0});
  for (int32_t i : {0, 1, 2}) indices.push_back(base + i);
}

// The side strips take the full height and the top and bottom ones only the hole's width, so the
// strips don't overlap and a translucent colour isn't blended twice. For an outer box of 0 to 100
// both ways and a hole at x 40 to 60, y 30 to 70, they are x 0 to 40, x 60 to 100, then x 40 to 60
// at y 70 to 100 and y 0 to 30. The conditions drop strips that would be empty or inverted; a hole
// of no size inside the box leaves two side strips that cover it all.
void AddRectangleStrips(std::vector<Vector3>& positions, std::vector<int32_t>& indices, const Box& o, const Box& h) {
  if (h.left > o.left && o.top > o.bottom) AddQuad(positions, indices, o.left, o.bottom, h.left, o.top);
  if (o.right > h.right && o.top > o.bottom) AddQuad(positions, indices, h.right, o.bottom, o.right, o.top);
  if (h.right > h.left && o.top > h.top) AddQuad(positions, indices, h.left, h.top, h.right, o.top);
  if (h.left < h.right && h.bottom > o.bottom) AddQuad(positions, indices, h.left, o.bottom, h.right, h.bottom);
}

// First frames the diamond's bounding box as for a rectangle, then fills the box's four corners
// with triangles.
void AddDiamondStrips(std::vector<Vector3>& positions, std::vector<int32_t>& indices, const Box& o, Vector2 top,
                      Vector2 right, Vector2 bottom, Vector2 left) {
  if (left.x > o.left) AddQuad(positions, indices, o.left, o.bottom, left.x, o.top);
  if (right.x < o.right) AddQuad(positions, indices, right.x, o.bottom, o.right, o.top);
  if (left.x < right.x) {
    if (top.y < o.top) AddQuad(positions, indices, left.x, top.y, right.x, o.top);
    if (bottom.y > o.bottom) AddQuad(positions, indices, left.x, o.bottom, right.x, bottom.y);
  }
  // Each triangle joins two diamond points through the box corner between them. With bottom (50,
  // 20) and left (30, 50), the corner is (30, 20). The point order gives the same winding as
  // AddQuad.
  AddTriangle(positions, indices, bottom, {left.x, bottom.y}, left);
  AddTriangle(positions, indices, left, {left.x, top.y}, top);
  AddTriangle(positions, indices, top, {right.x, top.y}, right);
  AddTriangle(positions, indices, right, {right.x, bottom.y}, bottom);
}

}  // namespace FtueMaskGeometry

namespace {

// The search starts at the object itself and returns the nearest canvas, which may be a nested
// one; callers step on to its rootCanvas for coordinates.
vd::ui::Canvas* CanvasAbove(vd::Transform* t) {
  for (; t; t = t->parent())
    if (auto* c = t->sceneObject()->GetComponent<vd::ui::Canvas>()) return c;
  return nullptr;
}

// The cast gives null both when the canvas has no camera and when it holds another type; callers
// then fall back to the main camera.
vd::render::Camera* CameraOf(vd::ui::Canvas* root) {
  if (auto* cam = dynamic_cast<vd::render::Camera*>(root->worldCamera())) return cam;
  return nullptr;
}

// A point of a root canvas's own space in screen pixels.
Vector2 CanvasPointToScreen(vd::ui::Canvas* root, Vector2 p) {
  if (root->renderMode() == vd::ui::RenderMode::WorldSpace) {
    vd::render::Camera* cam = CameraOf(root);
    if (!cam) cam = vd::render::Camera::main();
    Vector3 world = root->transform()->TransformPoint({p.x, p.y, 0});
    world.z = 0;
    // With no camera at all, world x and y stand in for pixels.
    if (!cam) return {world.x, world.y};
    const Vector3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
  }
  // Screen-space canvases cover the screen (a camera's target counts as the screen).
  return p * root->pixelScale();
}

// Every mesh renderer and every scene skeleton (the meshes that bones deform) of the object and its
// active children.
void CollectMeshes(vd::Transform* t, std::vector<vd::render::MeshRenderer*>& out, std::vector<vd::skel::SkeletonRenderer*>& skeletons) {
  for (vd::render::MeshRenderer* r : t->sceneObject()->GetComponents<vd::render::MeshRenderer>()) out.push_back(r);
  for (vd::skel::SkeletonRenderer* r : t->sceneObject()->GetComponents<vd::skel::SkeletonRenderer>()) skeletons.push_back(r);
  for (int i = 0; i < t->childCount(); ++i) {
    vd::Transform* c = t->GetChild(i);
    // An inactive child is skipped together with its whole subtree. The object the walk starts
    // from isn't tested, so an inactive target can still be measured.
    if (c->sceneObject()->activeInHierarchy()) CollectMeshes(c, out, skeletons);
  }
}

// Walks up from the hit object to the nearest one that has an enabled handler of type H and calls
// every such handler on it, but none further up. Returns false when it reaches stop or the top of
// the hierarchy without finding one.
template <class H, class F>
bool DeliverUpTo(vd::SceneObject* go, vd::SceneObject* stop, F&& fn) {
  for (vd::Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    vd::SceneObject* at = t->sceneObject();
    if (at == stop) return false;
    // Gathered before any call, so a handler that adds or removes components doesn't disturb the
    // loop over them.
    std::vector<H*> handlers;
    for (const auto& c : at->components())
      if (auto* h = dynamic_cast<H*>(c.get()); h && !c->IsDestroyed() && c->isActiveAndEnabled()) handlers.push_back(h);
    if (handlers.empty()) continue;
    for (H* h : handlers) fn(*h);
    return true;
  }
  return false;
}

}  // namespace

void FTUEMask::ReadFields(const vd::FieldReader& f) {
  Graphic::ReadFields(f);
  const int status = f.Int("longPressStatus", static_cast<int>(longPressStatus));
  // A number outside the range is ignored and the current status stays, so the cast can't produce
  // a value that isn't in the enum.
  if (status >= 0 && status <= 2) longPressStatus = static_cast<LongPressStatus>(status);
  timeThreshold = f.Float("timeThreshold", timeThreshold);
  m_OnLongPress.ReadPersistent(f.Raw("m_OnLongPress"), this);
}

void FTUEMask::Awake() {
  Graphic::Awake();
  // The static initialiser runs once for the whole program, however many masks wake. The name must
  // match the string StartLongPress passes to Invoke and InvokeRepeating.
  static const bool registered = [] {
    vd::InvokeMethods::Register<FTUEMask>("LongPress4Click", &FTUEMask::LongPress4Click);
    return true;
  }();
  (void)registered;
}

// Drops a pending or repeating long press, so that it doesn't come due on a destroyed mask.
void FTUEMask::OnDestroy() { CancelInvoke(); }

// A NaN or infinite factor would spread into the click shape, the mesh and the hint's size. Zero
// and negative values are finite and pass unchanged.
float FTUEMask::CheckedScale(float scale) {
  if (std::isfinite(scale)) return scale;
  Debug::LogError("[FTUEMask] scale is not a finite number; 1 is used");
  return 1;
}

// Returns a rectangle of no size at the origin when the target, its RectTransform or a canvas
// above it is absent. On a screen-space canvas with pixelScale 2, a rect from (100, 50) to (300,
// 150) becomes (200, 100) to (600, 300).
ScreenRect FTUEMask::UIElementScreenRect(vd::Transform* target, float scale) {
  if (!target) return {};
  auto* rt = target->sceneObject()->GetComponent<vd::ui::RectTransform>();
  vd::ui::Canvas* canvas = CanvasAbove(target);
  if (!rt || !canvas) return {};
  vd::ui::Canvas* root = canvas->rootCanvas();
  const vd::Rect r = rt->ScreenRect();
  ScreenRect s{CanvasPointToScreen(root, {r.xMin(), r.yMin()}), CanvasPointToScreen(root, {r.xMax(), r.yMax()})};
  return ScaleAbout(s, CheckedScale(scale));
}

// Projects only the minimum and maximum corners of the bounds, with their depth set to 0 first.
// Without a camera the world x and y are returned as they are.
ScreenRect FTUEMask::RendererScreenRect(vd::render::SceneRenderer* renderer, vd::render::Camera* camera, float scale) {
  if (!renderer) return {};
  const vd::render::Bounds b = renderer->bounds();
  Vector3 lo = b.min(), hi = b.max();
  lo.z = hi.z = 0;
  if (camera) {
    lo = camera->WorldToScreenPoint(lo);
    hi = camera->WorldToScreenPoint(hi);
  }
  return ScaleAbout({{lo.x, lo.y}, {hi.x, hi.y}}, CheckedScale(scale));
}

// Merges the projected corners of all meshes and skeletons below the object into one rectangle;
// with nothing to measure it returns a rectangle of no size at the origin.
ScreenRect FTUEMask::SceneObjectScreenRect(vd::SceneObject* go, float scale) {
  if (!go) return {};
  std::vector<vd::render::MeshRenderer*> meshes;
  std::vector<vd::skel::SkeletonRenderer*> skeletons;
  CollectMeshes(go->transform(), meshes, skeletons);
  vd::render::Camera* cam = vd::render::Camera::main();
  bool any = false;
  float left = 0, right = 0, bottom = 0, top = 0;
  // Corners in world space: a mesh's local bounds through its transform; a skeleton's bounds
  // (already in world space, from its posed bones and attachments).
  std::vector<std::pair<Vector3, Vector3>> corners;
  for (vd::render::MeshRenderer* m : meshes) {
    if (!m->mesh()) continue;
    const vd::render::Bounds local = m->mesh()->bounds();
    corners.push_back({m->transform()->TransformPoint(local.min()), m->transform()->TransformPoint(local.max())});
  }
  for (vd::skel::SkeletonRenderer* k : skeletons) {
    if (!k->GetSkeleton()) continue;
    const vd::render::Bounds world = k->bounds();
    corners.push_back({world.min(), world.max()});
  }
  for (auto [lo, hi] : corners) {
    if (cam) {
      lo = cam->WorldToScreenPoint(lo);
      hi = cam->WorldToScreenPoint(hi);
    }
    // The first pair sets the limits outright; merging it with the initial zeros would stretch the
    // rectangle to the screen's origin.
    if (!any) {
      left = lo.x, bottom = lo.y, right = hi.x, top = hi.y;
      any = true;
    } else {
      left = std::min(left, lo.x), bottom = std::min(bottom, lo.y);
      right = std::max(right, hi.x), top = std::max(top, hi.y);
    }
  }
  if (!any) return {};
  // A turned or mirrored object can project its minimum corner to the right of or above its
  // maximum. Left 400 and right 250 become 250 and 400, so that lb stays the lower left corner.
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  return ScaleAbout({{left, bottom}, {right, top}}, CheckedScale(scale));
}

// Goes from pixels to the root canvas's space, then subtracts the position of the mask's pivot
// there, because the mesh is built relative to that pivot. Without a canvas or RectTransform the
// point comes back unchanged.
Vector2 FTUEMask::ScreenToLocal(Vector2 screen) const {
  vd::ui::Canvas* canvas = CanvasAbove(transform());
  auto* rt = sceneObject()->GetComponent<vd::ui::RectTransform>();
  if (!canvas || !rt) return screen;
  vd::ui::Canvas* root = canvas->rootCanvas();
  Vector2 p = screen;
  if (root->renderMode() == vd::ui::RenderMode::WorldSpace) {
    vd::render::Camera* cam = CameraOf(root);
    if (!cam) cam = vd::render::Camera::main();
    if (cam) {
      // Where the camera's ray through the point meets the canvas's plane.
      const vd::Ray ray = cam->ScreenPointToRay({screen.x, screen.y, 0});
      const vd::Matrix4x4 toLocal = root->transform()->worldToLocalMatrix();
      const Vector3 o = toLocal.MultiplyPoint(ray.origin);
      const Vector3 d = toLocal.MultiplyVector(ray.direction);
      // A ray parallel to the canvas never meets it, and dividing by a z near 0 would blow up; the
      // screen point is then kept as it is.
      if (std::fabs(d.z) > 1e-9f) {
        // Solves o.z + k * d.z = 0, the canvas plane being z = 0 in its own space: o.z = -10 and
        // d.z = 2 give k = 5.
        const float k = -o.z / d.z;
        p = {o.x + d.x * k, o.y + d.y * k};
      }
    }
  } else {
    p = screen / root->pixelScale();
  }
  // With the mask's left edge at 0, width 1000 and pivot 0.5, the pivot lies at 500, so canvas x
  // 700 becomes local x 200.
  const vd::Rect r = rt->ScreenRect();
  const Vector2 pivot{r.xMin() + rt->pivot().x * r.width, r.yMin() + rt->pivot().y * r.height};
  return p - pivot;
}

Box FTUEMask::OuterBox() const {
  auto* rt = sceneObject()->GetComponent<vd::ui::RectTransform>();
  const vd::Rect r = rt ? rt->rect() : vd::Rect{};
  return {r.xMin() - 10, r.yMin() - 10, r.xMax() + 10, r.yMax() + 10};
}

// With no shapes stored this is false everywhere, so a click counts as outside.
bool FTUEMask::InsideClickRange(Vector2 screen) const {
  for (const auto& shape : clickRangeArr)
    if (shape && shape->Contains(screen)) return true;
  return false;
}

void FTUEMask::PlaceHint(vd::Transform* hint, const Box& local) {
  if (!hint) return;
  hint->SetParent(transform(), false);
  auto* hr = vd::ui::RectTransform::Of(hint->sceneObject());
  auto* mr = vd::ui::RectTransform::Of(sceneObject());
  // Anchored at the mask's pivot, the hint's anchored position is in the mask's local coordinates.
  hr->SetAnchorMin(mr->pivot());
  hr->SetAnchorMax(mr->pivot());
  const Vector2 size{local.right - local.left, local.top - local.bottom};
  const Vector2 centre{(local.left + local.right) * 0.5f, (local.bottom + local.top) * 0.5f};
  hr->SetSizeDelta(size);
  // The anchored position places the hint's pivot, not its centre, hence the shift. For a hole at
  // x 20 to 120 and pivot x 0, the centre 70 moves by -50 to 20, the hole's left edge.
  hr->SetAnchoredPosition(centre + Vector2{(hr->pivot().x - 0.5f) * size.x, (hr->pivot().y - 0.5f) * size.y});
}

// Common last step of the rectangular setters. With isHintCellArr the new click shape joins the
// earlier ones; without it, it replaces them.
void FTUEMask::ApplyRectangle(const ScreenRect& screen, const std::string& path, vd::Transform* hint,
                              bool isHintCellArr, bool hollow) {
  if (!isHintCellArr) clickRangeArr.clear();
  clickRangeArr.push_back(std::make_shared<ZV::Math::Rectangle>(screen.lb, screen.rt, path));
  const Vector2 lb = ScreenToLocal(screen.lb), rt = ScreenToLocal(screen.rt);
  const Box hole{lb.x, lb.y, rt.x, rt.y};
  const Box outer = OuterBox();
  if (hollow) {
    if (!isHintCellArr) {
      positions.clear();
      indices.clear();
    }
    AddRectangleStrips(positions, indices, outer, hole);
  } else {
    // The solid variant always starts the mesh afresh, as a second full quad would darken the
    // screen twice. The click shape above is stored all the same, so touches can still pass.
    positions.clear();
    indices.clear();
    FtueMaskGeometry::AddQuad(positions, indices, outer.left, outer.bottom, outer.right, outer.top);
  }
  PlaceHint(hint, hole);
  // Undoes the disabling done by DisableMask but not its IsMaskVisible = false: the mask draws
  // nothing until that flag is set again.
  set_enabled(true);
  SetVerticesDirty();
}

void FTUEMask::SetRectangleMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject*,
                                bool isHintCellArr, float scale) {
  canClickThrough = clickThrough;
  // The hint is inactive while the target is measured and the hint is moved and resized. Its own
  // flag is remembered, so a hint that was hidden before stays hidden.
  const bool hintWasActive = hint && hint->sceneObject()->activeSelf();
  if (hint) hint->sceneObject()->SetActive(false);
  const ScreenRect s = UIElementScreenRect(target, scale);
  ApplyRectangle(s, ZVTransformExtension::GetPath(target), hint, isHintCellArr, true);
  if (hint) hint->sceneObject()->SetActive(hintWasActive);
}

// Places the hint without switching it off and on, unlike SetRectangleMask.
void FTUEMask::SetRectangleMaskNoHollow(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject*,
                                        bool isHintCellArr, float scale) {
  canClickThrough = clickThrough;
  const ScreenRect s = UIElementScreenRect(target, scale);
  ApplyRectangle(s, ZVTransformExtension::GetPath(target), hint, isHintCellArr, false);
}

void FTUEMask::SetRendererMask(vd::render::SceneRenderer* renderer, vd::Transform* hint, vd::render::Camera* camera, bool clickThrough,
                               vd::SceneObject*, bool isHintCellArr, float scale) {
  canClickThrough = clickThrough;
  const bool hintWasActive = hint && hint->sceneObject()->activeSelf();
  if (hint) hint->sceneObject()->SetActive(false);
  const ScreenRect s = RendererScreenRect(renderer, camera, scale);
  ApplyRectangle(s, ZVTransformExtension::GetPath(renderer ? renderer->transform() : nullptr), hint, isHintCellArr,
                 true);
  if (hint) hint->sceneObject()->SetActive(hintWasActive);
}

// Measures through the main camera and leaves the hint's active flag alone.
void FTUEMask::SetSceneObjectMask(vd::SceneObject* go, vd::Transform* hint, bool clickThrough, bool isHintCellArr,
                                  float scale) {
  canClickThrough = clickThrough;
  const ScreenRect s = SceneObjectScreenRect(go, scale);
  ApplyRectangle(s, ZVTransformExtension::GetPath(go ? go->transform() : nullptr), hint, isHintCellArr, true);
}

// Puts the diamond's points at the middle of the rectangle's sides: corners (100, 100) and (300,
// 200) give top (200, 200), right (300, 150), bottom (200, 100) and left (100, 150). It always
// replaces earlier shapes and mesh.
void FTUEMask::SetDiamondMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject*,
                              float scale) {
  canClickThrough = clickThrough;
  const ScreenRect s = UIElementScreenRect(target, scale);
  const float midX = (s.lb.x + s.rt.x) * 0.5f, midY = (s.lb.y + s.rt.y) * 0.5f;
  const Vector2 top{midX, s.rt.y}, right{s.rt.x, midY}, bottom{midX, s.lb.y}, left{s.lb.x, midY};
  clickRangeArr.clear();
  clickRangeArr.push_back(
      std::make_shared<ZV::Math::Diamond>(top, right, bottom, left, ZVTransformExtension::GetPath(target)));
  const Vector2 lt = ScreenToLocal(top), lr = ScreenToLocal(right), lbm = ScreenToLocal(bottom), ll = ScreenToLocal(left);
  positions.clear();
  indices.clear();
  AddDiamondStrips(positions, indices, OuterBox(), lt, lr, lbm, ll);
  // The hint gets the diamond's bounding box.
  PlaceHint(hint, {ll.x, lbm.y, lr.x, lt.y});
  set_enabled(true);
  SetVerticesDirty();
}

// Replaces both callbacks at once; an empty function switches its notice off, since callers test
// before calling.
void FTUEMask::SetCallback(Action outside, Action inside) {
  outsideCallback = std::move(outside);
  insideCallback = std::move(inside);
}

void FTUEMask::SetPointerDownCallback(Action outside, Action inside) {
  outsidePointerDownCallback = std::move(outside);
  insidePointerDownCallback = std::move(inside);
}

// Changes the drawing only: click shapes and callbacks stay in force. SetIsMaskVisible sets the
// flag without asking for a new mesh.
void FTUEMask::SetMaskVisible(bool visible) {
  IsMaskVisible = visible;
  SetVerticesDirty();
}

void FTUEMask::DisableMask() {
  IsMaskVisible = false;
  SetVerticesDirty();
  set_enabled(false);
}

// Switches on the scene object, whereas set_enabled acts on this component alone.
void FTUEMask::ActivateMask() { sceneObject()->SetActive(true); }

void FTUEMask::CanelAllInvoke() { CancelInvoke(); }

void FTUEMask::LongPress4Click() { m_OnLongPress.Invoke(); }

void FTUEMask::OnPopulateMesh(vd::ui::VertexList& vl) {
  vl.Clear();
  // The list was cleared first, so a hidden mask ends up with an empty mesh and not its previous
  // one.
  if (!IsMaskVisible || positions.empty() || indices.empty()) return;
  const vd::Color32 c = vd::ui::ToColor32(color());
  for (const Vector3& p : positions) vl.AddVert(p, c, {0, 0});
  // The bound i + 2 leaves out an incomplete last triple, so no index is read past the end.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) vl.AddTriangle(indices[i], indices[i + 1], indices[i + 2]);
}

bool FTUEMask::IsMaskOrUnder(vd::SceneObject* go) const {
  for (vd::Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (t == transform()) return true;
  return false;
}

// The threshold is read at the press, so a later change counts from the next one. At 0.2, ONCE
// fires at 0.2 s and MULTIPLY at 0.2, 0.4, 0.6 s and so on.
void FTUEMask::StartLongPress() {
  switch (longPressStatus) {
    case LongPressStatus::ONCE:
      Invoke("LongPress4Click", timeThreshold);
      break;
    case LongPressStatus::MULTIPLY:
      InvokeRepeating("LongPress4Click", timeThreshold, timeThreshold);
      break;
    case LongPressStatus::DISABLE:
      break;
  }
}

// With canClickThrough off, even a click inside a hole goes to outsideCallback.
void FTUEMask::OnPointerClick(vd::ui::PointerEventData& data) {
  if (canClickThrough && InsideClickRange(data.position)) {
    // Runs before the raycast, so the hits are looked up after whatever the callback changed.
    if (insideCallback) insideCallback();
    results = vd::ui::EventSystem::RaycastAll(data.position);
    // A handler called below may cause another raycast that overwrites results; the copy keeps
    // this loop's iterators valid.
    const std::vector<vd::ui::Graphic*> hits = results;
    for (vd::ui::Graphic* g : hits) {
      if (IsMaskOrUnder(g->sceneObject())) continue;
      DeliverUpTo<vd::ui::IPointerClickHandler>(g->sceneObject(), sceneObject(),
                                                [&](vd::ui::IPointerClickHandler& h) { h.OnPointerClick(data); });
      // Stops at the first hit that isn't the mask's own, even if nothing there handled the click;
      // presses and releases go on to the next hit instead.
      break;
    }
    return;
  }
  if (outsideCallback) outsideCallback();
}

// Looks up the hits anew for each event, so a press and its release at different points may reach
// different objects.
void FTUEMask::ForwardPressOrRelease(vd::ui::PointerEventData& data, bool press) {
  results = vd::ui::EventSystem::RaycastAll(data.position);
  const std::vector<vd::ui::Graphic*> hits = results;
  for (vd::ui::Graphic* g : hits) {
    if (IsMaskOrUnder(g->sceneObject())) continue;
    const bool taken =
        press ? DeliverUpTo<vd::ui::IPointerDownHandler>(g->sceneObject(), sceneObject(),
                                                         [&](vd::ui::IPointerDownHandler& h) { h.OnPointerDown(data); })
              : DeliverUpTo<vd::ui::IPointerUpHandler>(g->sceneObject(), sceneObject(),
                                                       [&](vd::ui::IPointerUpHandler& h) { h.OnPointerUp(data); });
    if (taken) return;
  }
}

// Unlike a click, a press with canClickThrough off is dropped without any callback.
void FTUEMask::OnPointerDown(vd::ui::PointerEventData& data) {
  if (!canClickThrough) return;
  if (!InsideClickRange(data.position)) {
    if (outsidePointerDownCallback) outsidePointerDownCallback();
    return;
  }
  if (insidePointerDownCallback) insidePointerDownCallback();
  StartLongPress();
  ForwardPressOrRelease(data, true);
}

void FTUEMask::OnPointerUp(vd::ui::PointerEventData& data) {
  // Comes before the hole test, so a finger that slid out of the hole before lifting still ends
  // the long press.
  CancelInvoke();
  if (canClickThrough && InsideClickRange(data.position)) ForwardPressOrRelease(data, false);
}

}  // namespace ZV::FTUE
