/*
 * Keeps the list of enabled canvases and turns it into the order in which sort units are drawn.
 * OnEnable and OnDisable maintain the list; SortUnitsInDrawOrder filters and sorts it afresh on
 * each call, and RootCanvasesFrontToBack reverses the roots of that result. The sorting-layer
 * table and the camera-view function are shared by the whole process and may be unset, so the code
 * tests them before each use and falls back. Render mode, pixel scale and snapping are taken from
 * the root canvas, which is looked up by climbing the transforms on every call.
 */
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {
// Enabled canvases in order of enabling.
std::vector<Ref<Canvas>>& Enabled() {
  static std::vector<Ref<Canvas>> list;
  return list;
}
uint64_t& NextSerial() {
  static uint64_t n = 0;
  return n;
}
SortingLayerTable& Layers() {
  static SortingLayerTable t;
  return t;
}
std::function<std::optional<CanvasCameraView>(Component*)>& Views() {
  static std::function<std::optional<CanvasCameraView>(Component*)> v;
  return v;
}
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0; }
}  // namespace

void Canvas::SetSortingLayers(SortingLayerTable table) { Layers() = std::move(table); }
void Canvas::SetCameraViews(std::function<std::optional<CanvasCameraView>(Component*)> views) { Views() = std::move(views); }

std::optional<CanvasCameraView> Canvas::ViewOf(Component* camera) {
  if (IsNone(camera) || !Views()) return std::nullopt;
  auto v = Views()(camera);
  // A view with an empty target counts as no view, so callers that get one can rely on both sizes
  // being at least 1.
  if (v && (v->targetWidth <= 0 || v->targetHeight <= 0)) return std::nullopt;
  return v;
}

void Canvas::ReadFields(const FieldReader& f) {
  int mode = f.Int("renderMode", static_cast<int>(renderMode_));
  // A number outside 0 to 2 keeps the current mode, so the cast yields only declared modes.
  if (mode >= 0 && mode <= 2) renderMode_ = static_cast<RenderMode>(mode);
  planeDistance_ = f.Float("planeDistance", planeDistance_);
  overrideSorting_ = f.Bool("overrideSorting", overrideSorting_);
  sortingOrder_ = f.Int("sortingOrder", sortingOrder_);
  // The id is applied before the name: when both are present, a known name wins, and an unknown
  // one leaves the layer that the id chose.
  if (f.Has("sortingLayerID")) SetSortingLayerID(f.Int("sortingLayerID", sortingLayerID_));
  if (f.Has("sortingLayerName")) SetSortingLayerName(f.String("sortingLayerName"));
  pixelPerfect_ = f.Bool("pixelPerfect", pixelPerfect_);
  SetScaleFactor(f.Float("scaleFactor", scaleFactor_));
  SetReferencePixelsPerUnit(f.Float("referencePixelsPerUnit", referencePixelsPerUnit_));
}

void Canvas::OnEnable() {
  // The first serial is 1, so 0 marks a canvas that was not enabled yet. Enabling again takes a
  // new serial, which moves the canvas behind its equals in the sort.
  enableSerial_ = ++NextSerial();
  Enabled().push_back(this);
}

void Canvas::OnDisable() {
  // Entries whose canvas is gone are swept out along with this one.
  std::erase_if(Enabled(), [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
}

void Canvas::SetSortingLayerID(int id) {
  sortingLayerID_ = id;
  // Without a table only id 0 has a name; another id is still stored, with an empty name.
  if (Layers().nameOf)
    sortingLayerName_ = Layers().nameOf(id);
  else
    sortingLayerName_ = id == 0 ? "Default" : std::string();
}

void Canvas::SetSortingLayerName(std::string_view name) {
  std::optional<int> id;
  if (Layers().idOf)
    id = Layers().idOf(name);
  else if (name == "Default")
    id = 0;
  if (!id) return;
  sortingLayerID_ = *id;
  sortingLayerName_ = std::string(name);
}

int Canvas::sortingLayerPlace() const { return Layers().placeOf ? Layers().placeOf(sortingLayerID_) : sortingLayerID_; }

void Canvas::SetScaleFactor(float s) {
  if (PositiveFinite(s)) scaleFactor_ = s;
}

void Canvas::SetReferencePixelsPerUnit(float v) {
  if (PositiveFinite(v)) referencePixelsPerUnit_ = v;
}

RenderMode Canvas::effectiveRenderMode() const { return rootCanvas()->renderMode_; }

bool Canvas::isRootCanvas() const { return rootCanvas() == this; }

Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  if (!sceneObject()) return const_cast<Canvas*>(root);
  // Each canvas met on the way up replaces the last one, so the climb ends with the outermost:
  // with canvases A over B over C, C gets A. Whether a canvas is enabled is not asked.
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* c = t->sceneObject()->GetComponent<Canvas>()) root = c;
  return const_cast<Canvas*>(root);
}

float Canvas::pixelScale() const {
  const Canvas* root = rootCanvas();
  return root->renderMode_ == RenderMode::WorldSpace ? 1.0f : root->scaleFactor_;
}

bool Canvas::snapsToPixels() const {
  const Canvas* root = rootCanvas();
  return root->pixelPerfect_ && root->renderMode_ != RenderMode::WorldSpace;
}

Rect Canvas::CanvasRect() const {
  if (renderMode_ == RenderMode::WorldSpace) {
    auto* rt = sceneObject() ? sceneObject()->GetComponent<RectTransform>() : nullptr;
    Vector2 size = rt ? rt->sizeDelta() : Vector2{100, 100};
    Vector2 pivot = rt ? rt->pivot() : Vector2{0.5f, 0.5f};
    // The origin is placed so that the pivot falls on (0, 0): a size of 200 x 100 with pivot (0.5,
    // 0) spans x from -100 to 100 and y from 0 to 100.
    return {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
  }
  float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  if (renderMode_ == RenderMode::ScreenSpaceCamera)
    if (auto view = ViewOf(worldCamera())) {
      w = static_cast<float>(view->targetWidth);
      h = static_cast<float>(view->targetHeight);
    }
  // SetScaleFactor refuses zero, so the division holds. A target 1920 pixels wide at scale factor
  // 2 is 960 units wide.
  return {0, 0, w / scaleFactor_, h / scaleFactor_};
}

std::vector<Canvas*> Canvas::SortUnitsInDrawOrder() {
  std::vector<Canvas*> out;
  SortUnitsInDrawOrder(out);
  return out;
}

void Canvas::SortUnitsInDrawOrder(std::vector<Canvas*>& out) {
  out.clear();
  for (const Ref<Canvas>& ref : Enabled())
    if (Canvas* c = ref.get(); c && c->isActiveAndEnabled() && c->isSortUnit()) out.push_back(c);
  // A nested unit is drawn only when every canvas above it is enabled.
  std::erase_if(out, [](Canvas* c) {
    for (Transform* t = c->transform()->parent(); t; t = t->parent())
      if (auto* above = t->sceneObject()->GetComponent<Canvas>(); above && !above->enabled()) return true;
    return false;
  });
  auto before = [](const Canvas* a, const Canvas* b) {
    int la = a->sortingLayerPlace(), lb = b->sortingLayerPlace();
    if (la != lb) return la < lb;
    if (a->sortingOrder() != b->sortingOrder()) return a->sortingOrder() < b->sortingOrder();
    // Serials differ between canvases, so ties in layer and order are still settled the same way
    // every frame.
    return a->enableSerial() < b->enableSerial();
  };
  // Insertion sort: stable, and no buffer to allocate each frame (there are few units).
  for (size_t i = 1; i < out.size(); ++i)
    for (size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

std::vector<Canvas*> Canvas::RootCanvasesFrontToBack() {
  std::vector<Canvas*> out;
  for (Canvas* c : SortUnitsInDrawOrder())
    if (c->isRootCanvas()) out.push_back(c);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace vd::ui
