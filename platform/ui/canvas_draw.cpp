/*
 * Flattens each sort unit into a list of items in draw order, then either batches their meshes for
 * a sink or tests them against a point of the screen. A Walk lays out the unit and builds the
 * list; a Mapping takes canvas units to target pixels for both uses. The two draw functions go
 * through DrawUnit, and Canvas::HitGraphics goes through HitUnit, which reads its list backwards.
 * The walks, the batch and the unit lists are static and reused, so one draw must not start inside
 * another. Pending layout rebuilds run at the start of a draw but not of a hit test.
 */
#include "platform/ui/canvas_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/layout.h"
#include "platform/ui/raycaster.h"
#include "platform/ui/mask.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

Vector4 Mul(const Matrix4x4& m, Vector4 p) {
  auto row = [&](int r) { return m.at(r, 0) * p.x + m.at(r, 1) * p.y + m.at(r, 2) * p.z + m.at(r, 3) * p.w; };
  return {row(0), row(1), row(2), row(3)};
}

// From canvas units to target pixels.
struct Mapping {
  // True for units laid straight onto the target, where mapping is a plain scale at one depth;
  // false in world space, where each point goes through mvp and the perspective divide.
  bool flat = true;
  float scale = 1;
  float depth = 0;
  Matrix4x4 mvp;  // world space: canvas object space to clip space
  float width = 0, height = 0;

  // x, y, z in target pixels and depth; w. NaN for a point behind the camera.
  Vector4 Map(float x, float y) const {
    if (flat) return {x * scale, y * scale, depth, 1};
    Vector4 c = Mul(mvp, {x, y, 0, 1});
    // Written as a negation so that a NaN w is caught too. The NaN result later makes QuadContains
    // answer false, because its cross products are not finite.
    if (!(c.w > 1e-6f)) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      return {nan, nan, nan, nan};
    }
    return {(c.x / c.w + 1) * 0.5f * width, (c.y / c.w + 1) * 0.5f * height, (c.z / c.w + 1) * 0.5f, c.w};
  }
  std::array<Vector2, 4> Quad(const Rect& r) const {
    // The corners go round the rectangle, so neighbours in the array share an edge, as
    // QuadContains requires.
    const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
    std::array<Vector2, 4> out;
    for (int i = 0; i < 4; ++i) {
      Vector4 p = Map(corners[i].x, corners[i].y);
      out[i] = {p.x, p.y};
    }
    return out;
  }
  // The rectangle's bounds in target pixels.
  Rect Bounds(const Rect& r) const {
    if (flat) return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
    auto q = Quad(r);
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const Vector2& p : q) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

bool QuadContains(const std::array<Vector2, 4>& q, Vector2 p) {
  // Convex quad, either winding: the point is on the same side of every edge.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    Vector2 a = q[i], b = q[(i + 1) % 4];
    float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (!std::isfinite(cross)) return false;
    int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // A point on the line of an edge has no side there, so the other edges decide.
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  // No edge gave a side when the quad has collapsed to a point or to a line through p; such a quad
  // contains nothing.
  return sign != 0;
}

// Rectangles that do not meet give a size of 0 instead of a negative one: x spans 0 to 10 and 20
// to 30 give x 20, width 0.
Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Rounds the edges and not the size, so rectangles that share an edge still meet without a gap or
// overlap. A span of 0.4 to 10.6 becomes 0 to 11. The clamp keeps the casts in the range of int,
// and the largest width, 2e9, fits as well.
RectInt ToPixels(const Rect& r) {
  auto px = [](float v) { return static_cast<int>(std::clamp(std::floor(v + 0.5f), -1e9f, 1e9f)); };
  int x0 = px(r.xMin()), y0 = px(r.yMin()), x1 = px(r.xMax()), y1 = px(r.yMax());
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

enum class Kind { Normal, MaskPush, MaskPop };

// One step of drawing a unit. The graphic that shapes a mask is listed twice, as MaskPush before
// the masked children and as MaskPop after them.
struct Item {
  Graphic* graphic;
  Rect canvasRect;
  Vector2 offset;  // the pivot in canvas units: the origin of the graphic's own space
  float alpha;
  int clip;  // index into Walk::clips, -1 for none
  int area;  // innermost stencil mask area above (or of) the graphic, -1 for none
  StencilState stencil;
  bool colorWrite;
  Kind kind;
  bool culled;
};

// The rectangle of one stencil mask. parent is the index of the enclosing area, or -1, so the
// areas form chains that InsideAreas climbs.
struct MaskArea {
  int parent;
  Rect canvasRect;
};

template <class T>
T* ActiveComponent(SceneObject* go) {
  for (const auto& c : go->components())
    if (auto* p = dynamic_cast<T*>(c.get()); p && c->isActiveAndEnabled()) return p;
  return nullptr;
}

// A group of 0.5 under an inherited 0.5 gives 0.25; with ignoreParentGroups it gives 0.5.
float GroupAlpha(SceneObject* go, float inherited) {
  if (auto* g = ActiveComponent<CanvasGroup>(go)) return g->ignoreParentGroups() ? g->alpha() : inherited * g->alpha();
  return inherited;
}

// The alpha that the canvas groups of `t` and above give.
float InheritedAlpha(Transform* t) { return t ? GroupAlpha(t->sceneObject(), InheritedAlpha(t->parent())) : 1.0f; }

// The rectangle of an object as the walk from its root canvas lays it out: an object without a
// RectTransform takes its parent's.
Rect LayoutRect(Transform* t) {
  SceneObject* go = t->sceneObject();
  // The root canvas comes before its own RectTransform, because its rectangle follows the screen,
  // the camera target or the world-space size.
  if (auto* c = go->GetComponent<Canvas>(); c && c->isRootCanvas()) return c->CanvasRect();
  if (auto* rt = go->GetComponent<RectTransform>()) return rt->ScreenRect();
  if (t->parent()) return LayoutRect(t->parent());
  return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

// Content under masks draws only where the stencil equals its level, and leaves the stencil
// unchanged. Level 0 is outside any mask and keeps the stencil off.
StencilState MaskTest(int level) {
  StencilState s;
  if (level == 0) return s;
  s.enabled = true;
  s.ref = level;
  s.compare = StencilCompare::Equal;
  s.passOp = StencilOp::Keep;
  s.writeMask = 0;
  return s;
}

// The outermost mask writes 1 whatever the stencil held. A deeper one raises only pixels that
// already passed its parent: at level 3, pixels holding 2 become 3, so nested masks intersect.
StencilState MaskWrite(int level) {  // level: the mask's own level, 1 for the outermost
  StencilState s;
  s.enabled = true;
  if (level == 1) {
    s.ref = 1;
    s.compare = StencilCompare::Always;
    s.passOp = StencilOp::Replace;
  } else {
    s.ref = level - 1;
    s.compare = StencilCompare::Equal;
    s.passOp = StencilOp::Increment;
  }
  return s;
}

// Undoes MaskWrite over the same shape: at level 3, pixels holding 3 go back to 2, and level 1
// writes 0.
StencilState MaskRestore(int level) {
  StencilState s;
  s.enabled = true;
  if (level == 1) {
    s.ref = 0;
    s.compare = StencilCompare::Always;
    s.passOp = StencilOp::Replace;
  } else {
    s.ref = level;
    s.compare = StencilCompare::Equal;
    s.passOp = StencilOp::Decrement;
  }
  return s;
}

// One sort unit laid out and listed in draw order.
struct Walk {
  Mapping map;
  float gridScale = 1;  // the unit's pixel grid, for the graphics' meshes
  bool gridSnap = false;
  std::vector<Item> items;
  std::vector<Rect> clips;  // in target pixels
  std::vector<MaskArea> areas;

  void Clear() {
    items.clear();
    clips.clear();
    areas.clear();
  }

  void Unit(Canvas* unit) {
    Clear();
    gridScale = unit->pixelScale();
    gridSnap = unit->snapsToPixels();
    Transform* t = unit->transform();
    Rect rect = LayoutRect(t);
    // Alpha carries over from the groups above the unit, but clips, mask areas and the stencil
    // level start empty, so a nested unit is not cut by masks above it.
    Visit(t, rect, true, InheritedAlpha(t->parent()), -1, -1, 0);
  }

  // Lists the object's own graphics, then its children. Alpha, clip, area and level are passed by
  // value, so what an object changes reaches its subtree and not its siblings.
  void Visit(Transform* t, const Rect& parentRect, bool isUnitRoot, float alpha, int clip, int area, int level) {
    SceneObject* go = t->sceneObject();
    if (!go->activeInHierarchy()) return;
    // One pass over the components: the known kinds by their exact type, graphics by a cast.
    RectTransform* rt = nullptr;
    CanvasGroup* group = nullptr;
    bool rectMask = false;
    Mask* mask = nullptr;
    // The first four graphics need no allocation; the vector allocates only from the fifth on.
    Graphic* inlineGraphics[4];
    std::vector<Graphic*> moreGraphics;
    int graphicCount = 0;
    for (const auto& owned : go->components()) {
      Component* c = owned.get();
      const std::type_info& type = typeid(*c);
      if (type == typeid(RectTransform)) {
        rt = static_cast<RectTransform*>(c);
      } else if (type == typeid(Canvas)) {
        auto* canvas = static_cast<Canvas*>(c);
        // A disabled nested canvas hides its subtree. One with overrideSorting is listed as a unit
        // of its own, and following it here would draw it twice. Nothing of this object has been
        // pushed yet, so returning leaves the list whole.
        if (!isUnitRoot && (!canvas->enabled() || canvas->overrideSorting())) return;
      } else if (type == typeid(CanvasGroup)) {
        if (!group && c->isActiveAndEnabled()) group = static_cast<CanvasGroup*>(c);
      } else if (type == typeid(RectMask2D)) {
        rectMask = rectMask || c->isActiveAndEnabled();
      } else if (type == typeid(Mask)) {
        if (!mask && c->isActiveAndEnabled()) mask = static_cast<Mask*>(c);
      } else if (auto* g = dynamic_cast<Graphic*>(c); g && g->isActiveAndEnabled()) {
        if (graphicCount < 4)
          inlineGraphics[graphicCount] = g;
        else
          moreGraphics.push_back(g);
        ++graphicCount;
      }
    }
    auto graphicAt = [&](int i) { return i < 4 ? inlineGraphics[i] : moreGraphics[static_cast<size_t>(i - 4)]; };
    Rect rect = parentRect;
    if (!isUnitRoot && rt) rect = rt->Layout(parentRect);
    const Vector2 pivot = rt ? rt->pivot() : Vector2{0.5f, 0.5f};
    // A rectangle at (100, 50) of size 200 x 80 with a centred pivot gives (200, 90); mesh
    // vertices are positions relative to that point.
    const Vector2 offset{rect.x + rect.width * pivot.x, rect.y + rect.height * pivot.y};
    if (group) alpha = group->ignoreParentGroups() ? group->alpha() : alpha * group->alpha();
    // The new clip is set before the object's own graphics are listed, so it cuts them too. Nested
    // clips are stored already intersected, so one index is enough for each item. In world space
    // the clip is the bounds of the projected rectangle.
    if (rectMask) {
      Rect px = map.Bounds(rect);
      clips.push_back(clip >= 0 ? Intersect(clips[static_cast<size_t>(clip)], px) : px);
      clip = static_cast<int>(clips.size()) - 1;
    }
    // The stencil has 8 bits: masks nested deeper than 255 levels mask nothing more.
    Graphic* maskGraphic = mask && level < 255 && graphicCount > 0 ? graphicAt(0) : nullptr;
    // Only this object's items are marked: its children are still visited, since they may lie
    // outside its rectangle. The push and the pop of a mask share the flag, so they are drawn or
    // skipped together.
    const bool culled = clip >= 0 && !map.Bounds(rect).Overlaps(clips[static_cast<size_t>(clip)]);
    for (int i = 0; i < graphicCount; ++i) {
      Graphic* g = graphicAt(i);
      // Only the first graphic shapes the mask; the others on the object draw at the outer level.
      // A hidden mask graphic still writes the stencil, with colour writes off.
      if (g == maskGraphic)
        items.push_back({g, rect, offset, alpha, clip, area, MaskWrite(level + 1), mask->showMaskGraphic(), Kind::MaskPush, culled});
      else
        items.push_back({g, rect, offset, alpha, clip, area, MaskTest(level), true, Kind::Normal, culled});
    }
    int childArea = area, childLevel = level;
    if (maskGraphic) {
      areas.push_back({area, rect});
      childArea = static_cast<int>(areas.size()) - 1;
      childLevel = level + 1;
    }
    for (Transform* child : t->children()) Visit(child, rect, false, alpha, clip, childArea, childLevel);
    // Comes after the whole subtree, so that the next sibling finds the stencil at the outer level
    // again.
    if (maskGraphic) items.push_back({maskGraphic, rect, offset, alpha, clip, area, MaskRestore(level + 1), false, Kind::MaskPop, culled});
  }

  // The point must lie in every enclosing mask area. The test uses the rectangles of the masks,
  // not the shapes of their graphics.
  bool InsideAreas(int area, Vector2 p) const {
    for (int a = area; a >= 0; a = areas[static_cast<size_t>(a)].parent) {
      const Rect& r = areas[static_cast<size_t>(a)].canvasRect;
      if (map.flat ? !map.Bounds(r).Contains(p) : !QuadContains(map.Quad(r), p)) return false;
    }
    return true;
  }
};

// Kept between frames so that their buffers are reused. Hits have their own, so that a hit test
// from a graphic's mesh code (a mesh effect, a text layout) cannot pull the list from under a draw.
Walk& DrawWalk() {
  static Walk w;
  return w;
}
Walk& HitWalk() {
  static Walk w;
  return w;
}

CanvasBatch& SharedBatch() {
  static CanvasBatch b;
  return b;
}

// The mapping of a unit drawn with the given camera view (none: the screen as an overlay).
Mapping MappingOf(Canvas* unit, const std::optional<CanvasCameraView>& view) {
  Canvas* root = unit->rootCanvas();
  Mapping m;
  m.scale = root->pixelScale();
  m.width = static_cast<float>(view ? view->targetWidth : Screen::width());
  m.height = static_cast<float>(view ? view->targetHeight : Screen::height());
  if (!view) return m;
  if (root->renderMode() == RenderMode::WorldSpace) {
    m.flat = false;
    // Rectangles of the whole tree are in the root canvas's space, so nested units use the root's
    // matrix too.
    m.mvp = view->viewProjection * root->transform()->localToWorldMatrix();
    return m;
  }
  // The whole canvas gets the depth of the point straight ahead of the camera on its plane. Clip
  // depth runs from -w to w and is mapped to 0 to 1, so a z / w of 0.5 becomes 0.75. A point not
  // in front of the camera gives 0.
  Vector3 onPlane = view->position + view->forward.normalized() * root->planeDistance();
  Vector4 c = Mul(view->viewProjection, {onPlane.x, onPlane.y, onPlane.z, 1});
  m.depth = c.w > 1e-6f ? std::clamp((c.z / c.w + 1) * 0.5f, 0.0f, 1.0f) : 0.0f;
  return m;
}

bool DrawsAsOverlay(Canvas* unit) {
  Canvas* root = unit->rootCanvas();
  if (root->renderMode() == RenderMode::ScreenSpaceOverlay) return true;
  // A world-space root without a known camera is no overlay; it is neither drawn nor hit.
  return root->renderMode() == RenderMode::ScreenSpaceCamera && !Canvas::ViewOf(root->worldCamera());
}

// The buffers are emptied right after the call, so a sink has to use or copy them inside
// DrawBatch. The state fields stay, and DrawUnit sets them anew for the next batch.
void Flush(CanvasBatch& b, ICanvasBatchSink& sink) {
  if (b.graphicCount > 0 && !b.indices.empty()) sink.DrawBatch(b);
  b.vertices.clear();
  b.indices.clear();
  b.graphicCount = 0;
}

void DrawUnit(Canvas* unit, const Mapping& map, ICanvasBatchSink& sink) {
  Walk& w = DrawWalk();
  w.map = map;
  w.Unit(unit);
  CanvasBatch& b = SharedBatch();
  b.vertices.clear();
  b.indices.clear();
  b.graphicCount = 0;
  b.canvas = unit;
  for (const Item& it : w.items) {
    if (it.culled) continue;
    Graphic* g = it.graphic;
    // A pop takes the mesh as the push left it, so the restore covers the pixels that were marked.
    const UIMesh& mesh = it.kind == Kind::MaskPop ? g->mesh() : g->UpdateMesh(it.canvasRect, w.gridScale, w.gridSnap);
    // Skipped before the state is compared, so an empty graphic does not split a batch.
    if (mesh.indices.empty()) continue;
    std::optional<RectInt> scissor;
    if (it.clip >= 0) scissor = ToPixels(w.clips[static_cast<size_t>(it.clip)]);
    // Destroyed assets draw as none: the default material, plain white, no alpha texture.
    std::shared_ptr<Material> material = IsNone(g->material()) ? nullptr : g->material();
    std::shared_ptr<Texture2D> texture = g->mainTexture(), alphaTexture = g->alphaTexture();
    if (IsNone(texture)) texture.reset();
    if (IsNone(alphaTexture)) alphaTexture.reset();
    // Only neighbours in draw order are merged, since reordering could change what covers what:
    // textures A, B, A make three batches. Group alpha is not compared because it goes into the
    // vertex colours.
    const bool same = b.graphicCount > 0 && b.material == material && b.texture == texture && b.alphaTexture == alphaTexture &&
                      b.scissor == scissor && b.stencil == it.stencil && b.colorWrite == it.colorWrite;
    if (!same) {
      Flush(b, sink);
      b.material = std::move(material);
      b.texture = std::move(texture);
      b.alphaTexture = std::move(alphaTexture);
      b.scissor = scissor;
      b.stencil = it.stencil;
      b.colorWrite = it.colorWrite;
    }
    // Mesh indices count from the mesh's own first vertex; after 4 vertices in the batch, indices
    // 0 to 3 become 4 to 7.
    const uint32_t base = static_cast<uint32_t>(b.vertices.size());
    for (const UIVertex& v : mesh.vertices) {
      Vector4 p = map.Map(it.offset.x + v.position.x, it.offset.y + v.position.y);
      Color c{v.color.r / 255.0f, v.color.g / 255.0f, v.color.b / 255.0f, v.color.a / 255.0f * it.alpha};
      b.vertices.push_back({{p.x, p.y, p.z}, p.w, c, v.uv0, v.uv1});
    }
    for (uint32_t i : mesh.indices) b.indices.push_back(base + i);
    ++b.graphicCount;
  }
  Flush(b, sink);
  // The batch is static, so these references would otherwise keep the assets alive after the draw.
  b.material.reset();
  b.texture.reset();
  b.alphaTexture.reset();
}

void HitUnit(Canvas* unit, const Mapping& map, Vector2 p, std::vector<Graphic*>& hits) {
  if (!UnitTakesHits(unit)) return;
  Walk& w = HitWalk();
  w.map = map;
  w.Unit(unit);
  // Backwards through the draw order, so the graphic on top is reported first.
  for (auto it = w.items.rbegin(); it != w.items.rend(); ++it) {
    Graphic* g = it->graphic;
    // Skipping the pop keeps a mask's graphic from being reported twice.
    if (it->kind == Kind::MaskPop || it->culled || !g->raycastTarget()) continue;
    if (it->clip >= 0 && !w.clips[static_cast<size_t>(it->clip)].Contains(p)) continue;
    if (!w.InsideAreas(it->area, p)) continue;
    // The bounds of a turned rectangle are larger than the rectangle itself, so in world space the
    // projected quad is tested before the graphic is asked.
    if (!map.flat && !QuadContains(map.Quad(it->canvasRect), p)) continue;
    if (g->Raycast(p, map.Bounds(it->canvasRect)) && CanvasGroupsAllowRaycast(g->sceneObject())) hits.push_back(g);
  }
}

std::vector<Canvas*>& SharedUnits() {
  static std::vector<Canvas*> units;
  return units;
}

}  // namespace

void DrawOverlayCanvases(ICanvasBatchSink& sink) {
  // Runs before the units are collected and walked, so that they are drawn with the rebuilt
  // layout.
  RunLayoutRebuilds();
  std::vector<Canvas*>& units = SharedUnits();
  Canvas::SortUnitsInDrawOrder(units);
  for (Canvas* unit : units)
    if (DrawsAsOverlay(unit)) DrawUnit(unit, MappingOf(unit, std::nullopt), sink);
}

void DrawCameraCanvases(Component* camera, ICanvasBatchSink& sink) {
  RunLayoutRebuilds();
  auto view = Canvas::ViewOf(camera);
  if (!view) return;
  std::vector<Canvas*>& units = SharedUnits();
  Canvas::SortUnitsInDrawOrder(units);
  for (Canvas* unit : units) {
    Canvas* root = unit->rootCanvas();
    // A nested unit goes by its root's mode and camera, not its own.
    if (root->renderMode() == RenderMode::ScreenSpaceOverlay || root->worldCamera() != camera) continue;
    DrawUnit(unit, MappingOf(unit, view), sink);
  }
}

std::vector<Graphic*> Canvas::HitGraphics(Vector2 screenPoint) {
  std::vector<Graphic*> hits;
  HitGraphics(screenPoint, hits);
  return hits;
}

void Canvas::HitGraphics(Vector2 screenPoint, std::vector<Graphic*>& hits) {
  hits.clear();
  // Kept across calls so that their capacity is reused; a hit test never runs inside another.
  static std::vector<Canvas*> units;
  SortUnitsInDrawOrder(units);
  // Overlays are drawn after the cameras, so their hits come first.
  for (auto it = units.rbegin(); it != units.rend(); ++it)
    if (DrawsAsOverlay(*it)) HitUnit(*it, MappingOf(*it, std::nullopt), screenPoint, hits);
  // Camera units: cameras by depth, the last drawn (highest) first.
  struct CameraUnits {
    Component* camera = nullptr;
    CanvasCameraView view;
    std::vector<Canvas*> units;
  };
  // Only the first used entries belong to this call. Later ones are left from earlier calls and
  // are kept for the capacity of their vectors, so their camera pointers must not be read.
  static std::vector<CameraUnits> cameras;
  size_t used = 0;
  for (Canvas* unit : units) {
    if (DrawsAsOverlay(unit)) continue;
    Component* cam = unit->rootCanvas()->worldCamera();
    auto view = ViewOf(cam);
    if (!view) continue;
    size_t found = 0;
    while (found < used && cameras[found].camera != cam) ++found;
    // The search ran past the entries in use, so this camera is new: an old slot is refilled, or
    // one is added when none is left.
    if (found == used) {
      if (used == cameras.size()) cameras.emplace_back();
      cameras[used].camera = cam;
      cameras[used].view = *view;
      cameras[used].units.clear();
      ++used;
    }
    cameras[found].units.push_back(unit);
  }
  // Insertion sort, higher depth first, ties kept in order (stable, and no buffer to allocate).
  for (size_t i = 1; i < used; ++i)
    for (size_t j = i; j > 0 && cameras[j - 1].view.depth < cameras[j].view.depth; --j) std::swap(cameras[j - 1], cameras[j]);
  for (size_t i = 0; i < used; ++i) {
    const CameraUnits& c = cameras[i];
    // Each camera's units were gathered in draw order, so they are read backwards to get the front
    // one first.
    for (auto it = c.units.rbegin(); it != c.units.rend(); ++it) HitUnit(*it, MappingOf(*it, c.view), screenPoint, hits);
  }
}

}  // namespace vd::ui
