// The meshes of Image: simple, sliced, tiled and filled (see graphic.h for what each draws).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/core/fields.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

// The function-local static is built on first use, so a resolver can be installed from another
// file's static initialisation. The single object serves every Image.
Image::SpriteResolver& Resolver() {
  static Image::SpriteResolver r;
  return r;
}

// False for NaN as well as for infinities, zero and negatives, so a value that passes can be used
// as a divisor.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0; }

// The sprite's geometry in the forms the meshes need, or none for no usable sprite.
struct SpriteFrame {
  Vector2 size;           // the sprite rectangle in pixels
  Vector4 border;         // left, bottom, right, top in pixels
  Vector2 uvMin, uvMax;   // the rectangle in UVs
  Vector2 innerMin, innerMax;  // inside the border, in UVs
};

// Works out the sprite's UVs once for the mesh builders. Without a texture, or with one of zero
// size, the sprite rectangle's own size is the divisor, so the UVs still span exactly one unit. A
// rectangle at x 32, 64 wide, in a 256 wide texture gives u from 0.125 to 0.375.
std::optional<SpriteFrame> FrameOf(const std::shared_ptr<Sprite>& s) {
  if (IsNone(s)) return std::nullopt;
  const Rect r = s->rect();
  const auto& tex = s->texture();
  const float tw = tex && tex->width() > 0 ? static_cast<float>(tex->width()) : r.width;
  const float th = tex && tex->height() > 0 ? static_cast<float>(tex->height()) : r.height;
  // Past this check the sizes and both divisors are positive and finite, which DrawingRect also
  // relies on when it divides width by height.
  if (!PositiveFinite(r.width) || !PositiveFinite(r.height) || !PositiveFinite(tw) || !PositiveFinite(th)) return std::nullopt;
  SpriteFrame f;
  f.size = {r.width, r.height};
  Vector4 b = s->border();
  // A negative, infinite or NaN border counts as no border, which keeps it from pushing the inner
  // lines outside the sprite rectangle.
  auto nonneg = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  f.border = {nonneg(b.x), nonneg(b.y), nonneg(b.z), nonneg(b.w)};
  f.uvMin = {r.x / tw, r.y / th};
  f.uvMax = {r.xMax() / tw, r.yMax() / th};
  // With the rectangle above and a left border of 16 pixels, innerMin.x is (32 + 16) / 256 =
  // 0.1875.
  f.innerMin = {(r.x + f.border.x) / tw, (r.y + f.border.y) / th};
  f.innerMax = {(r.xMax() - f.border.z) / tw, (r.yMax() - f.border.w) / th};
  return f;
}

// Border widths in canvas units, shrunk in proportion where a pair is wider than the rectangle.
Vector4 BorderInUnits(const SpriteFrame& f, float ppu, const Rect& r) {
  // ppu must not be zero; the callers pass pixelsPerUnit(), which returns a positive finite
  // number.
  Vector4 b{f.border.x / ppu, f.border.y / ppu, f.border.z / ppu, f.border.w / ppu};
  float horizontal = b.x + b.z, vertical = b.y + b.w;
  // Borders of 30 and 10 units in a rectangle 20 wide get k = 20 / 40 = 0.5 and become 15 and 5.
  // They then meet exactly and leave no middle, instead of crossing over.
  if (horizontal > r.width && horizontal > 0) {
    // A negative width is taken as 0, so the borders collapse to nothing rather than change sign.
    float k = std::max(r.width, 0.0f) / horizontal;
    b.x *= k;
    b.z *= k;
  }
  if (vertical > r.height && vertical > 0) {
    float k = std::max(r.height, 0.0f) / vertical;
    b.y *= k;
    b.w *= k;
  }
  return b;
}

Vector2 Lerp2(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }

// A direction at a multiple of 90 degrees.
Vector2 Dir(int degrees) {
  // In C++ the remainder keeps the sign of the left operand, so -90 % 360 is -90. Adding 360 and
  // reducing again gives 270, which the default case turns into straight down.
  switch (((degrees % 360) + 360) % 360) {
    case 0: return {1, 0};
    case 90: return {0, 1};
    case 180: return {-1, 0};
    default: return {0, -1};
  }
}

// How far the rectangle reaches from the point c along the axis direction d.
float Reach(const Rect& r, Vector2 c, Vector2 d) {
  // The result is a length along d, and it is 0 when c already lies on the edge that d points to.
  // GenerateFilled scales its unit directions by it.
  if (d.x > 0) return r.xMax() - c.x;
  if (d.x < 0) return c.x - r.xMin();
  if (d.y > 0) return r.yMax() - c.y;
  return c.y - r.yMin();
}

}  // namespace

// Replacing the resolver does not look sprites up again: an Image that has already resolved its
// path keeps the result until SetSpritePath clears it.
void Image::SetSpriteResolver(SpriteResolver resolver) { Resolver() = std::move(resolver); }

void Image::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  if (f.Has("sprite")) SetSpritePath(f.String("sprite"));
  int t = f.Int("type", static_cast<int>(type_));
  // The number is checked before the cast, so type_ keeps naming one of the four cases
  // OnPopulateMesh handles; an out-of-range value leaves the current type.
  if (t >= 0 && t <= 3) type_ = static_cast<Type>(t);
  preserveAspect_ = f.Bool("preserveAspect", preserveAspect_);
  fillCenter_ = f.Bool("fillCenter", fillCenter_);
  int m = f.Int("fillMethod", static_cast<int>(fillMethod_));
  if (m >= 0 && m <= 4) fillMethod_ = static_cast<FillMethod>(m);
  int o = f.Int("fillOrigin", fillOrigin_);
  // The range matters beyond the enum values: RadialSweepOf uses the origin as an index into
  // tables of four points.
  if (o >= 0 && o <= 3) fillOrigin_ = o;
  fillClockwise_ = f.Bool("fillClockwise", fillClockwise_);
  SetFillAmount(f.Float("fillAmount", fillAmount_));
  useSpriteMesh_ = f.Bool("useSpriteMesh", useSpriteMesh_);
}

// The path is looked up on the first request, not when it is set, which is why this const method
// writes to members. mainTexture, pixelsPerUnit and the mesh builders all come through here.
const std::shared_ptr<Sprite>& Image::sprite() const {
  if (!resolved_) {
    // Set before the resolver is called, so a lookup that finds nothing is not repeated on each
    // request, and a resolver that asks this image for its sprite gets the current one instead of
    // recursing.
    resolved_ = true;
    if (Resolver() && !spritePath_.empty()) sprite_ = Resolver()(spritePath_);
  }
  return sprite_;
}

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  // Done ahead of the equality check, so that a path still waiting for its lookup cannot later
  // replace the sprite given here.
  resolved_ = true;
  if (s == sprite_) return;
  sprite_ = std::move(s);
  SetAllDirty();
}

// There is no comparison with the old path: setting the same one again drops the sprite and forces
// a fresh lookup at the next sprite() call.
void Image::SetSpritePath(std::string path) {
  spritePath_ = std::move(path);
  sprite_.reset();
  resolved_ = false;
  SetAllDirty();
}

namespace {
// Assigns v and reports whether the value differed, so a setter given the current value leaves the
// mesh alone.
template <class T>
bool Change(T& member, T v) {
  if (v == member) return false;
  member = v;
  return true;
}
}  // namespace

void Image::SetFillCenter(bool v) {
  if (Change(fillCenter_, v)) SetVerticesDirty();
}
void Image::SetFillMethod(FillMethod m) {
  if (Change(fillMethod_, m)) SetVerticesDirty();
}
void Image::SetFillClockwise(bool v) {
  if (Change(fillClockwise_, v)) SetVerticesDirty();
}
void Image::SetUseSpriteMesh(bool v) {
  if (Change(useSpriteMesh_, v)) SetVerticesDirty();
}

void Image::SetType(Type t) {
  if (t == type_) return;
  type_ = t;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Image::SetPreserveAspect(bool v) {
  if (v == preserveAspect_) return;
  preserveAspect_ = v;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Image::SetFillOrigin(int origin) {
  if (origin < 0 || origin > 3 || origin == fillOrigin_) return;
  fillOrigin_ = origin;
  SetVerticesDirty();
}

void Image::SetFillAmount(float v) {
  // NaN needs its own test because std::clamp would pass it through, and NaN compares unequal to
  // itself, so each later call would mark the vertices again.
  v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  if (v == fillAmount_) return;
  fillAmount_ = v;
  SetVerticesDirty();
}

void Image::SetAlphaTexture(std::shared_ptr<Texture2D> t) {
  if (t == alphaTexture_) return;
  alphaTexture_ = std::move(t);
  // The mesh builders do not read the alpha texture, so the vertices can stay as they are.
  SetMaterialDirty();
}

std::shared_ptr<Texture2D> Image::mainTexture() const {
  const auto& s = sprite();
  return IsNone(s) ? nullptr : s->texture();
}

// Gives sprite pixels per canvas unit: a sprite at 200 on a canvas with a reference of 100 yields
// 2, so 64 pixels cover 32 units. Without a canvas the reference is 100. A result that is zero,
// negative or not finite becomes 1, because callers divide by it.
float Image::pixelsPerUnit() const {
  const auto& s = sprite();
  if (IsNone(s)) return 1;
  Canvas* c = canvas();
  float ref = c ? c->rootCanvas()->referencePixelsPerUnit() : 100.0f;
  float ppu = s->pixelsPerUnit() / ref;
  return PositiveFinite(ppu) ? ppu : 1.0f;
}

// Applies to simple and filled images; for the other types, or without a usable sprite, the
// rectangle stays unchanged.
void Image::SetNativeSize() {
  auto frame = FrameOf(sprite());
  if (!frame || (type_ != Type::Simple && type_ != Type::Filled)) return;
  RectTransform* rt = rectTransform();
  if (!rt) return;
  const float ppu = pixelsPerUnit();
  const Vector2 size{frame->size.x / ppu, frame->size.y / ppu};
  const Rect parent = rt->ParentScreenRect();
  const Vector2 stretch = rt->anchorMax() - rt->anchorMin();
  // Stretched anchors already contribute their share of the parent, so that share is taken off. A
  // native width of 32 with anchors 0 to 1 in a parent 100 wide needs a size delta of 32 - 100 =
  // -68.
  rt->SetSizeDelta({size.x - stretch.x * parent.width, size.y - stretch.y * parent.height});
  SetVerticesDirty();
  SetLayoutDirty();
}

// Fits the sprite's proportions inside r by shrinking one side, and the pivot decides where the
// spare room goes. A 200 by 100 sprite in a 100 by 100 rectangle has ratio 2 against 1, so the
// height becomes 50 and, with pivot.y 0.5, y moves up by 25.
Rect Image::DrawingRect(const Rect& r) const {
  auto frame = FrameOf(sprite());
  if (!preserveAspect_ || !frame || !(r.width > 0) || !(r.height > 0)) return r;
  const float spriteRatio = frame->size.x / frame->size.y;
  const float rectRatio = r.width / r.height;
  Vector2 pivot = rectTransform() ? rectTransform()->pivot() : Vector2{0.5f, 0.5f};
  Rect out = r;
  if (spriteRatio > rectRatio) {
    out.height = r.width / spriteRatio;
    out.y += (r.height - out.height) * pivot.y;
  } else {
    out.width = r.height * spriteRatio;
    out.x += (r.width - out.width) * pivot.x;
  }
  return out;
}

// Adds nothing for a rectangle with a non-finite number. DrawingRect is applied to simple and
// filled images; sliced and tiled ones take the whole rectangle, since their borders or repeats
// absorb the difference in shape.
void Image::OnPopulateMesh(VertexList& vl) {
  const Rect r = GetPixelAdjustedRect();
  const Color32 c = ToColor32(color());
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  switch (type_) {
    case Type::Simple: GenerateSimple(vl, DrawingRect(r), c); break;
    case Type::Sliced: GenerateSliced(vl, r, c); break;
    case Type::Tiled: GenerateTiled(vl, r, c); break;
    case Type::Filled: GenerateFilled(vl, DrawingRect(r), c); break;
  }
}

// Also the fallback of GenerateSliced and GenerateTiled when there is no usable sprite: one quad
// in the plain colour with UVs from 0 to 1.
void Image::GenerateSimple(VertexList& vl, const Rect& r, Color32 c) const {
  auto frame = FrameOf(sprite());
  if (!frame) {
    AddQuad(vl, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, c, {0, 0}, {1, 1});
    return;
  }
  const auto& s = sprite();
  if (useSpriteMesh_ && s->hasPolygon()) {
    const Rect sr = s->rect();
    const Vector2 pivot = s->pivot();
    const auto& tex = s->texture();
    // The same divisor rule as in FrameOf, so that the polygon and the plain quad sample the same
    // part of the texture.
    const float tw = tex && tex->width() > 0 ? static_cast<float>(tex->width()) : sr.width;
    const float th = tex && tex->height() > 0 ? static_cast<float>(tex->height()) : sr.height;
    for (Vector2 v : s->vertices()) {
      // Polygon vertices are pixel offsets from the pivot. Adding the pivot measures them from the
      // rectangle's corner: with a width of 64 and pivot.x 32, v.x = -32 gives 0 and lands on the
      // left edge.
      const Vector2 inRect{(v.x + pivot.x) / sr.width, (v.y + pivot.y) / sr.height};
      vl.AddVert({r.x + inRect.x * r.width, r.y + inRect.y * r.height, 0}, c,
                 {(sr.x + v.x + pivot.x) / tw, (sr.y + v.y + pivot.y) / th});
    }
    const auto& tri = s->triangles();
    // The sprite's indices go in without an offset, which requires these vertices to be the first
    // in vl. Writing the test as i + 2 < size avoids unsigned wrap-around on an empty list, and
    // one or two leftover indices are dropped.
    for (size_t i = 0; i + 2 < tri.size(); i += 3) vl.AddTriangle(tri[i], tri[i + 1], tri[i + 2]);
    return;
  }
  AddQuad(vl, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, c, frame->uvMin, frame->uvMax);
}

void Image::GenerateSliced(VertexList& vl, const Rect& r, Color32 c) const {
  auto frame = FrameOf(sprite());
  if (!frame) return GenerateSimple(vl, r, c);
  const Vector4 b = BorderInUnits(*frame, pixelsPerUnit(), r);
  const float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
  const float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
  const float us[4] = {frame->uvMin.x, frame->innerMin.x, frame->innerMax.x, frame->uvMax.x};
  const float vs[4] = {frame->uvMin.y, frame->innerMin.y, frame->innerMax.y, frame->uvMax.y};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (!fillCenter_ && i == 1 && j == 1) continue;
      // A border of zero, or a middle that the borders used up, gives a cell without area; it is
      // skipped.
      if (!(xs[i + 1] > xs[i]) || !(ys[j + 1] > ys[j])) continue;
      AddQuad(vl, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, c, {us[i], vs[j]}, {us[i + 1], vs[j + 1]});
    }
}

// Repeats the sprite's middle over the inner area and its edges along their sides, enlarging the
// tiles when there would be more than kMaxTiles quads.
void Image::GenerateTiled(VertexList& vl, const Rect& r, Color32 c) const {
  auto frame = FrameOf(sprite());
  if (!frame) return GenerateSimple(vl, r, c);
  const float ppu = pixelsPerUnit();
  const Vector4 b = BorderInUnits(*frame, ppu, r);
  const Vector2 inMin{r.xMin() + b.x, r.yMin() + b.y}, inMax{r.xMax() - b.z, r.yMax() - b.w};
  const Vector2 inSize = inMax - inMin;
  double tileW = (frame->size.x - frame->border.x - frame->border.z) / ppu;
  double tileH = (frame->size.y - frame->border.y - frame->border.w) / ppu;
  // A sprite that is all border tiles nothing: its middle stretches once over the area.
  if (!(tileW > 0)) tileW = std::max(inSize.x, 1e-6f);
  // The 1e-6 floor keeps the divisor in counts above zero when the inner area is empty too.
  if (!(tileH > 0)) tileH = std::max(inSize.y, 1e-6f);
  // A partial tile counts as a whole one: 100 units of tiles 30 wide need 4. The counts stay in
  // double because a tiny tile could give a number no int can hold.
  auto counts = [&](double w, double h) {
    double nx = inSize.x > 0 ? std::ceil(inSize.x / w) : 0, ny = inSize.y > 0 ? std::ceil(inSize.y / h) : 0;
    return std::pair{nx, ny};
  };
  for (;;) {
    auto [nx, ny] = counts(tileW, tileH);
    double total = (fillCenter_ ? nx * ny : 0) + 2 * nx + 2 * ny + 4;
    if (total <= kMaxTiles) break;
    // The centre's tile count falls with the square of the scale, hence the root: a total four
    // times the limit gives k = 2 * 1.01 = 2.02. The extra one percent keeps the tiles growing on
    // each pass even when ceil rounds the counts back up.
    double k = std::sqrt(total / kMaxTiles) * 1.01;
    tileW *= k;
    tileH *= k;
  }
  auto [nxD, nyD] = counts(tileW, tileH);
  // Converted after the loop, when the counts are bounded by kMaxTiles.
  const int nx = static_cast<int>(nxD), ny = static_cast<int>(nyD);
  const Vector2 tile{static_cast<float>(tileW), static_cast<float>(tileH)};

  // One strip or grid of tiles over [lo, hi] with the UV rectangle [uvLo, uvHi] per whole tile;
  // tileX / tileY say which axes repeat (the other spans the area once).
  auto area = [&](Vector2 lo, Vector2 hi, Vector2 uvLo, Vector2 uvHi, bool tileX, bool tileY) {
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) return;
    const int cx = tileX ? nx : 1, cy = tileY ? ny : 1;
    for (int j = 0; j < cy; ++j) {
      float y0 = tileY ? lo.y + j * tile.y : lo.y;
      float y1 = tileY ? std::min(y0 + tile.y, hi.y) : hi.y;
      float fy = tileY ? (y1 - y0) / tile.y : 1.0f;
      for (int i = 0; i < cx; ++i) {
        float x0 = tileX ? lo.x + i * tile.x : lo.x;
        float x1 = tileX ? std::min(x0 + tile.x, hi.x) : hi.x;
        // The last tile is cropped, not squeezed: with 10 units left of a 30 unit tile, fx is
        // 0.333 and the quad shows the first third of the UV range.
        float fx = tileX ? (x1 - x0) / tile.x : 1.0f;
        // Rounding of lo + i * tile can put the last tile's start on or past the far edge, which
        // would give an empty or reversed quad.
        if (!(x1 > x0) || !(y1 > y0)) continue;
        AddQuad(vl, {x0, y0}, {x1, y1}, c, uvLo, Lerp2(uvLo, uvHi, {fx, fy}));
      }
    }
  };
  const SpriteFrame& f = *frame;
  if (fillCenter_) area(inMin, inMax, f.innerMin, f.innerMax, true, true);
  // Edges repeat along their length; corners stay whole.
  area({r.xMin(), inMin.y}, {inMin.x, inMax.y}, {f.uvMin.x, f.innerMin.y}, {f.innerMin.x, f.innerMax.y}, false, true);
  area({inMax.x, inMin.y}, {r.xMax(), inMax.y}, {f.innerMax.x, f.innerMin.y}, {f.uvMax.x, f.innerMax.y}, false, true);
  area({inMin.x, r.yMin()}, {inMax.x, inMin.y}, {f.innerMin.x, f.uvMin.y}, {f.innerMax.x, f.innerMin.y}, true, false);
  area({inMin.x, inMax.y}, {inMax.x, r.yMax()}, {f.innerMin.x, f.innerMax.y}, {f.innerMax.x, f.uvMax.y}, true, false);
  area({r.xMin(), r.yMin()}, inMin, f.uvMin, f.innerMin, false, false);
  area({inMax.x, r.yMin()}, {r.xMax(), inMin.y}, {f.innerMax.x, f.uvMin.y}, {f.uvMax.x, f.innerMin.y}, false, false);
  area({r.xMin(), inMax.y}, {inMin.x, r.yMax()}, {f.uvMin.x, f.innerMax.y}, {f.innerMin.x, f.uvMax.y}, false, false);
  area(inMax, {r.xMax(), r.yMax()}, f.innerMax, f.uvMax, false, false);
}

void Image::GenerateFilled(VertexList& vl, const Rect& r, Color32 c) const {
  const float amount = fillAmount_;
  if (!(amount > 0)) return;
  auto frame = FrameOf(sprite());
  const Vector2 uvMin = frame ? frame->uvMin : Vector2{0, 0}, uvMax = frame ? frame->uvMax : Vector2{1, 1};
  const Vector2 rMin{r.xMin(), r.yMin()}, rMax{r.xMax(), r.yMax()};
  // Derives the UV from the position in the whole rectangle, so a partial fill reveals part of the
  // sprite instead of shrinking it. A side of zero length maps to the start of the UV range.
  auto uvAt = [&](Vector2 p) {
    Vector2 t{r.width != 0 ? (p.x - r.x) / r.width : 0, r.height != 0 ? (p.y - r.y) / r.height : 0};
    return Lerp2(uvMin, uvMax, t);
  };
  if (fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical) {
    Vector2 lo = rMin, hi = rMax;
    const bool horizontal = fillMethod_ == FillMethod::Horizontal;
    const bool fromFar = fillOrigin_ == 1;
    // Refers to the one edge that moves. A horizontal fill of 0.25 from origin 1 over x 0 to 100
    // moves lo.x to 75 and keeps hi.x at 100. For these two methods an origin other than 1 counts
    // as the near side.
    float& a = horizontal ? (fromFar ? lo.x : hi.x) : (fromFar ? lo.y : hi.y);
    const float extent = horizontal ? r.width : r.height;
    a = fromFar ? (horizontal ? rMax.x : rMax.y) - extent * amount : (horizontal ? rMin.x : rMin.y) + extent * amount;
    AddQuad(vl, lo, hi, c, uvAt(lo), uvAt(hi));
    return;
  }
  // Radial: quarters of a sweep about a point; each quarter spans from its start axis to the next.
  const RadialSweep sweep = RadialSweepOf(fillMethod_, fillOrigin_, fillClockwise_, rMin, rMax);
  const Vector2 centre = sweep.centre;
  const int start = sweep.start, quarters = sweep.quarters, step = sweep.step;
  for (int q = 0; q < quarters; ++q) {
    // Each quarter takes its share of the amount in turn: 0.6 over four quarters is 2.4, so the
    // parts are 1, 1 and 0.4, and the loop stops at the fourth.
    const float part = std::clamp(amount * static_cast<float>(quarters) - static_cast<float>(q), 0.0f, 1.0f);
    if (!(part > 0)) break;
    const Vector2 ds = Dir(start + step * q), dt = Dir(start + step * (q + 1));
    const Vector2 S = ds * Reach(r, centre, ds), T = dt * Reach(r, centre, dt);
    // The filled part of the quarter in (along S, along T) coordinates of the unit square.
    std::array<Vector2, 4> poly;
    int n = 0;
    poly[n++] = {0, 0};
    poly[n++] = {1, 0};
    // The sweep angle is measured in the unit square, so half a quarter ends exactly on its outer
    // corner whatever the rectangle's shape. A part of 0.25 ends at (1, tan 22.5°) = (1, 0.414); a
    // part of 0.75 passes the corner and ends at (0.414, 1).
    if (part >= 1) {
      poly[n++] = {1, 1};
      poly[n++] = {0, 1};
    } else if (part <= 0.5f) {
      poly[n++] = {1, std::tan(part * 90.0f * kDeg2Rad)};
    } else {
      poly[n++] = {1, 1};
      poly[n++] = {std::tan((1.0f - part) * 90.0f * kDeg2Rad), 1};
    }
    // Vertices of earlier quarters are already in the list, so the triangle fan around the centre
    // needs this offset.
    const int first = vl.currentVertCount();
    for (int i = 0; i < n; ++i) {
      Vector2 p = centre + S * poly[i].x + T * poly[i].y;
      vl.AddVert({p.x, p.y, 0}, c, uvAt(p));
    }
    for (int i = 1; i + 1 < n; ++i) vl.AddTriangle(first, first + i, first + i + 1);
  }
}

// Finds the centre, start angle and turning direction of a radial fill. The origin must lie in 0
// to 3, which both ReadFields and SetFillOrigin ensure for fillOrigin_.
Image::RadialSweep Image::RadialSweepOf(FillMethod method, int o, bool clockwise, Vector2 lo, Vector2 hi) {
  RadialSweep w;
  const Vector2 mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
  if (method == FillMethod::Radial90) {
    const Vector2 corners[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    w.centre = corners[o];
    // Chosen so that both axes of the quarter point into the rectangle. At the bottom left,
    // clockwise runs from 90 (up) to 0 (right), and counter-clockwise from 0 to 90.
    w.start = clockwise ? 90 - 90 * o : -90 * o;
  } else if (method == FillMethod::Radial180) {
    const Vector2 sides[4] = {{mid.x, lo.y}, {lo.x, mid.y}, {mid.x, hi.y}, {hi.x, mid.y}};
    w.centre = sides[o];
    // The direction from the middle to the chosen side, 270 (down) for origin 0. Clockwise then
    // starts at 180 and sweeps left, up, right, covering the half turn that faces into the
    // rectangle.
    const int toOrigin = 270 - 90 * o;
    w.start = clockwise ? toOrigin - 90 : toOrigin + 90;
    w.quarters = 2;
  } else {
    w.centre = mid;
    // Origin 0 starts at the bottom, 1 at the right, 2 at the top and 3 at the left, in either
    // turning direction.
    w.start = 270 + 90 * o;
    w.quarters = 4;
  }
  w.step = clockwise ? -90 : 90;
  return w;
}

}  // namespace vd::ui
