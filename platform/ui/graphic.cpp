/*
 * Keeps a UI element's mesh up to date and builds it on demand. Setters store a changed value,
 * raise a dirty flag and call that flag's listeners; the next UpdateMesh then has OnPopulateMesh
 * fill a vertex list, lets the mesh effects change it and copies it into the kept mesh. RawImage
 * and Text replace only the generating step, Text by way of a layout function shared by all
 * labels. Unlike the setters, ReadFields marks nothing dirty; OnEnable does that.
 */
#include "platform/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

void Graphic::ReadFields(const FieldReader& f) {
  color_ = f.Col("color", color_);
  raycastTarget_ = f.Bool("raycastTarget", raycastTarget_);
}

void Graphic::Awake() { RectTransform::Of(sceneObject()); }

RectTransform* Graphic::rectTransform() const { return RectTransform::Of(sceneObject()); }

Canvas* Graphic::canvas() const { return sceneObject() ? sceneObject()->GetComponentInParent<Canvas>() : nullptr; }

void Graphic::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
  if (material == material_) return;
  material_ = std::move(material);
  SetMaterialDirty();
}

int Graphic::AddListener(int kind, DirtyListener f) {
  int id = nextListener_++;
  listeners_.push_back({id, kind, std::move(f)});
  return id;
}

void Graphic::RemoveDirtyListener(int id) {
  // Ids count up and are not reused, so removing one listener leaves the others' ids valid, and an
  // id already removed matches nothing.
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void Graphic::Notify(int kind) {
  // A listener may add or remove listeners: call the ones present now, by id.
  std::vector<int> ids;
  for (const Listener& l : listeners_)
    if (l.kind == kind) ids.push_back(l.id);
  for (int id : ids) {
    // Looked up again for each id, because an earlier listener may have removed this one or moved
    // the vector's storage.
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
    if (it == listeners_.end()) continue;
    // Called through a copy: a listener that removes itself would otherwise destroy the function
    // while it runs.
    DirtyListener fn = it->fn;
    fn();
  }
}

void Graphic::SetVerticesDirty() {
  verticesDirty_ = true;
  Notify(0);
}

void Graphic::SetMaterialDirty() {
  materialDirty_ = true;
  Notify(1);
}

void Graphic::SetLayoutDirty() {
  layoutDirty_ = true;
  Notify(2);
}

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

namespace {
// The pixel-grid settings of the graphic's canvas: pixels per unit, and whether to snap.
std::pair<float, bool> PixelGrid(const Graphic& g) {
  Canvas* c = g.canvas();
  if (!c) return {1.0f, false};
  return {c->pixelScale(), c->snapsToPixels()};
}

// Rounds the edges rather than the size, then subtracts the unrounded pivot point, so that adding
// the pivot back lands on whole pixels. With scale 2, edges 10.3 and 20.6 become 10.5 and 20.5;
// with pivot 0.5 the pivot point is 15.45, which gives x = -4.95 and width 10.
Rect Snap(const Rect& canvasRect, Vector2 pivot, float scale, bool snap) {
  // The rectangle in the graphic's space: the pivot at the origin.
  Vector2 at{canvasRect.x + canvasRect.width * pivot.x, canvasRect.y + canvasRect.height * pivot.y};
  // Written as !(scale > 0) so that NaN is caught along with zero and negative scales, before the
  // division by scale.
  if (!snap || !(scale > 0)) return {canvasRect.x - at.x, canvasRect.y - at.y, canvasRect.width, canvasRect.height};
  auto px = [scale](float v) { return std::round(v * scale) / scale; };
  float x0 = px(canvasRect.xMin()), y0 = px(canvasRect.yMin()), x1 = px(canvasRect.xMax()), y1 = px(canvasRect.yMax());
  return {x0 - at.x, y0 - at.y, x1 - x0, y1 - y0};
}
}  // namespace

Rect Graphic::GetPixelAdjustedRect() const {
  RectTransform* rt = rectTransform();
  if (!rt) return {};
  auto [scale, snap] = PixelGrid(*this);
  return Snap(rt->ScreenRect(), rt->pivot(), scale, snap);
}

const UIMesh& Graphic::UpdateMesh(const Rect& canvasRect) {
  auto [scale, snap] = PixelGrid(*this);
  return UpdateMesh(canvasRect, scale, snap);
}

const UIMesh& Graphic::UpdateMesh(const Rect& canvasRect, float scale, bool snap) {
  // The rectangle, scale and snap serve here as the key of the kept mesh; OnPopulateMesh is not
  // given them. MeshOutdated comes last and is asked only when all else matches.
  if (built_ && !verticesDirty_ && canvasRect == builtRect_ && scale == builtScale_ && snap == builtSnap_ && !MeshOutdated())
    return mesh_;
  builtRect_ = canvasRect;
  builtScale_ = scale;
  builtSnap_ = snap;
  built_ = true;
  building_.Clear();
  OnPopulateMesh(building_);
  if (SceneObject* go = sceneObject())
    for (const auto& c : go->components())
      if (auto* effect = dynamic_cast<IMeshEffect*>(c.get()); effect && c->isActiveAndEnabled()) effect->ModifyMesh(building_);
  // The effects must have run by now, since the mesh is filled from the list as they leave it.
  building_.FillMesh(mesh_);
  // Cleared after the build, so a material flag that Text raises while populating is cleared as
  // well; its listeners have been called by then.
  verticesDirty_ = materialDirty_ = layoutDirty_ = false;
  return mesh_;
}

// Corners go bottom-left, top-left, top-right, bottom-right with y up, the same order that a text
// layout uses for its quads.
void Graphic::AddQuad(VertexList& vl, Vector2 a, Vector2 b, Color32 color, Vector2 uvA, Vector2 uvB) {
  const UIVertex quad[4] = {
      {{a.x, a.y, 0}, color, {uvA.x, uvA.y}, {}},
      {{a.x, b.y, 0}, color, {uvA.x, uvB.y}, {}},
      {{b.x, b.y, 0}, color, {uvB.x, uvB.y}, {}},
      {{b.x, a.y, 0}, color, {uvB.x, uvA.y}, {}},
  };
  vl.AddUIVertexQuad(quad);
}

void Graphic::OnPopulateMesh(VertexList& vl) {
  Rect r = GetPixelAdjustedRect();
  AddQuad(vl, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, ToColor32(color_), {0, 0}, {1, 1});
}

// ---------------------------------------------------------------- raw image

void RawImage::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  if (f.Has("uvRect")) {
    const auto& v = f.Raw("uvRect");
    // Anything but four numbers leaves the current rectangle in place.
    if (v.is_array() && v.size() == 4 && std::all_of(v.begin(), v.end(), [](const auto& e) { return e.is_number(); }))
      uvRect_ = {v[0].template get<float>(), v[1].template get<float>(), v[2].template get<float>(), v[3].template get<float>()};
  }
}

void RawImage::SetTexture(std::shared_ptr<Texture2D> t) {
  if (t == texture_) return;
  texture_ = std::move(t);
  // The quad depends on the rectangle, uvRect and colour but not on the texture, so the vertices
  // stay as they are.
  SetMaterialDirty();
}

void RawImage::SetUVRect(Rect r) {
  if (r == uvRect_) return;
  uvRect_ = r;
  SetVerticesDirty();
}

void RawImage::OnPopulateMesh(VertexList& vl) {
  Rect r = GetPixelAdjustedRect();
  // The UV corners are min and max, not position and size: a uvRect of x 0.5, y 0, width 0.5,
  // height 1 gives (0.5, 0) to (1, 1), the right half of the texture.
  AddQuad(vl, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, ToColor32(color()), {uvRect_.xMin(), uvRect_.yMin()},
          {uvRect_.xMax(), uvRect_.yMax()});
}

// ---------------------------------------------------------------- text

namespace {
Text::Layout& TextLayout() {
  // Built on first use, so a layout can be installed even during static initialisation of another
  // source file.
  static Text::Layout layout;
  return layout;
}
}  // namespace

// Marks no text dirty: a label whose mesh is already built keeps it until something else causes a
// rebuild.
void Text::SetLayout(Layout layout) { TextLayout() = std::move(layout); }
const Text::Layout& Text::InstalledLayout() { return TextLayout(); }

void Text::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  text_ = f.String("text", text_);
  fontSize_ = f.Int("fontSize", fontSize_);
  int a = f.Int("alignment", static_cast<int>(alignment_));
  // An alignment outside 0..8 is ignored and the present one kept.
  if (a >= 0 && a <= 8) alignment_ = static_cast<TextAnchor>(a);
  // The field counts the other way round from wrap_: 0 wraps, any other number overflows. The
  // fallback is turned round to match, so wrap_ true gives 0 and stays true.
  wrap_ = f.Int("horizontalOverflow", wrap_ ? 0 : 1) == 0;
  verticalOverflow_ = f.Int("verticalOverflow", verticalOverflow_ ? 1 : 0) != 0;
  lineSpacing_ = f.Float("lineSpacing", lineSpacing_);
  richText_ = f.Bool("supportRichText", richText_);
}

void Text::SetWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetVerticalOverflow(bool overflow) {
  if (overflow == verticalOverflow_) return;
  verticalOverflow_ = overflow;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetLineSpacing(float spacing) {
  if (spacing == lineSpacing_) return;
  lineSpacing_ = spacing;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetSupportRichText(bool on) {
  if (on == richText_) return;
  richText_ = on;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetFontSize(int size) {
  if (size == fontSize_) return;
  fontSize_ = size;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetAlignment(TextAnchor a) {
  if (a == alignment_) return;
  alignment_ = a;
  // Alignment moves the glyphs within the rectangle but not the size the text wants, so layout is
  // not marked dirty.
  SetVerticesDirty();
}

// With no version reader, as after building an empty text, the mesh counts as current.
bool Text::MeshOutdated() const { return currentAtlasVersion_ && currentAtlasVersion_() != atlasVersion_; }

void Text::OnPopulateMesh(VertexList& vl) {
  const Layout& layout = TextLayout();
  // Holding the old atlas keeps it alive until the comparison at the end, so a new atlas cannot
  // turn up at the same address and pass for the old one.
  std::shared_ptr<Texture2D> before = atlas_;
  atlas_.reset();
  currentAtlasVersion_ = nullptr;
  if (layout && !text_.empty()) {
    TextSettings s;
    // Only a view of text_, so the layout must not keep it beyond the call.
    s.text = text_;
    s.fontSize = fontSize_;
    s.alignment = alignment_;
    s.color = color();
    s.wrap = wrap_;
    s.verticalOverflow = verticalOverflow_;
    s.lineSpacing = lineSpacing_;
    s.richText = richText_;
    s.rect = GetPixelAdjustedRect();
    Canvas* c = canvas();
    s.scaleFactor = c ? c->pixelScale() : 1.0f;
    TextQuads quads = layout(s);
    atlas_ = std::move(quads.atlas);
    atlasVersion_ = quads.atlasVersion;
    currentAtlasVersion_ = std::move(quads.currentAtlasVersion);
    // Whole quads only: a stray vertex at the end is dropped.
    const size_t n = quads.vertices.size() / 4 * 4;
    for (size_t i = 0; i < n; i += 4) vl.AddUIVertexQuad(std::span<const UIVertex, 4>(quads.vertices.data() + i, 4));
  }
  // Also catches the change from an atlas to none, when the text has become empty.
  if (atlas_ != before) SetMaterialDirty();
}

}  // namespace vd::ui
