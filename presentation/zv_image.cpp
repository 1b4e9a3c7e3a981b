/*
 * Builds a UI image's mesh from the sprite's own polygon instead of a quad, leaving room for the
 * sprite's trim. OnPopulateMesh picks the path by image type; LoadPolygon puts the polygon into
 * static lists as UV points, SplitCore cuts triangle lists along straight lines, and Emit places
 * the kept triangles in the drawn rectangle. The lists are shared by all images and serve one mesh
 * at a time, so two generations must not overlap. When a polygon cannot be used, the generators
 * return false and a quad-based mesh is drawn. ZVImage takes mask, trim and polygon mode from
 * sprite information, ZVImageCustom takes its settings from scene fields.
 */
#include "presentation/zv_image.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "content/resource_manager.h"
#include "content/sprites_info.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "presentation/zv_raw_image.h"

namespace vd::ui {

// Working lists kept static so their storage is reused from mesh to mesh. inPoints grows as
// SplitCore adds cut points, so LoadPolygon has to fill it afresh for each mesh.
std::vector<Vector2> ZVImageBase::inPoints;
std::vector<uint16_t> ZVImageBase::inTriangles, ZVImageBase::outTriangles1, ZVImageBase::outTriangles2,
    ZVImageBase::outTriangles3, ZVImageBase::outTriangles4, ZVImageBase::outTriangles5;
std::vector<uint16_t> ZVImageBase::Indices1, ZVImageBase::Indices2;
EdgePointCache ZVImageBase::PointsMappingCache;
Vector2 ZVImageBase::s_VertScratch[4], ZVImageBase::s_UVScratch[4], ZVImageBase::s_UV2Scratch[4];

namespace {

// The nine regions of a sliced polygon (column-major: left bottom, left middle, ...), the four
// quadrants of a radial fill (0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right) and the
// kept pieces of a fill.
std::array<std::vector<uint16_t>, 9> s_Regions;
std::array<std::vector<uint16_t>, 4> s_Quadrants;
std::array<std::vector<uint16_t>, 4> s_Kept;
std::vector<int32_t> s_Remap;

float NonNegative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }
Vector4 CleanTrim(Vector4 t) { return {NonNegative(t.x), NonNegative(t.y), NonNegative(t.z), NonNegative(t.w)}; }
bool HasTrim(Vector4 t) { return t.x > 0 || t.y > 0 || t.z > 0 || t.w > 0; }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// The sprite's rectangle in UVs and its texture size (the rectangle's own size without a texture).
struct SpriteUV {
  Vector2 outerMin, outerMax;
  float tw = 0, th = 0;
};

// A 32x32 rectangle at (64, 0) in a 128x64 texture gives (0.5, 0) to (0.75, 0.5). False means the
// UV span must not be divided by, as SimplePlace does. The tests read !(x > 0) so that NaN is
// refused too.
bool UVOf(const Sprite& s, SpriteUV& out) {
  const Rect r = s.rect();
  const auto& tex = s.texture();
  out.tw = tex && tex->width() > 0 ? static_cast<float>(tex->width()) : r.width;
  out.th = tex && tex->height() > 0 ? static_cast<float>(tex->height()) : r.height;
  if (!(r.width > 0) || !(r.height > 0) || !(out.tw > 0) || !(out.th > 0) || !std::isfinite(r.x) || !std::isfinite(r.y)) return false;
  out.outerMin = {r.x / out.tw, r.y / out.th};
  out.outerMax = {r.xMax() / out.tw, r.yMax() / out.th};
  return out.outerMax.x > out.outerMin.x && out.outerMax.y > out.outerMin.y;
}

// Places a point given by its UV into the drawn rectangle v, as the sprite's rectangle maps to it.
struct SimplePlace {
  Rect v;
  SpriteUV o;
  std::pair<Vector2, Vector2> operator()(Vector2 uv) const {
    return {{v.x + v.width * (uv.x - o.outerMin.x) / (o.outerMax.x - o.outerMin.x),
             v.y + v.height * (uv.y - o.outerMin.y) / (o.outerMax.y - o.outerMin.y)},
            uv};
  }
};

// A direction at a multiple of 90 degrees.
Vector2 Dir(int degrees) {
  switch (((degrees % 360) + 360) % 360) {
    case 0: return {1, 0};
    case 90: return {0, 1};
    case 180: return {-1, 0};
    default: return {0, -1};
  }
}

// How far the rectangle [lo, hi] reaches from c along the axis direction d.
float Reach(Vector2 lo, Vector2 hi, Vector2 c, Vector2 d) {
  if (d.x > 0) return hi.x - c.x;
  if (d.x < 0) return c.x - lo.x;
  if (d.y > 0) return hi.y - c.y;
  return c.y - lo.y;
}

// Two neighbouring axis directions add up to the diagonal between them: right plus up gives (1, 1)
// and quadrant 3, left plus down gives (-1, -1) and quadrant 0.
int QuadrantOf(Vector2 ds, Vector2 dt) {
  const float sx = ds.x + dt.x, sy = ds.y + dt.y;
  return (sx > 0 ? 1 : 0) + (sy > 0 ? 2 : 0);
}

void Refused(const Image& img, const std::string& why) {
  const auto& s = img.sprite();
  Log::Error("[ZVImage] sprite \"" + (s ? s->name() : std::string()) + "\" " + why + "; drawn as its quad");
}

}  // namespace

// ---------------------------------------------------------------- edge points

void EdgePointCache::clear() {
  // Raising the generation makes every slot stale at once without writing to the table, since a
  // slot counts only while its generation equals the current one.
  count_ = 0;
  if (++generation_ == 0) {
    // Wrapped: old slots could read as live again.
    for (Slot& s : slots_) s.generation = 0;
    generation_ = 1;
  }
}

// Probes slot by slot from the key's home until the key or a stale slot turns up. It ends because
// emplace keeps at most half the slots live. The pair is ordered, so callers pass the smaller
// index first.
int EdgePointCache::find(uint16_t i, uint16_t j) const {
  if (slots_.empty()) return -1;
  const uint32_t key = Key(i, j);
  const size_t mask = slots_.size() - 1;
  for (size_t at = Home(key);; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.generation != generation_) return -1;
    if (s.key == key) return s.point;
  }
}

void EdgePointCache::emplace(uint16_t i, uint16_t j, uint16_t point) {
  // Grows before the table is more than half full: 64 slots take 32 entries and the 33rd doubles
  // them. This also gives an empty table its first slots.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t key = Key(i, j);
  const size_t mask = slots_.size() - 1;
  size_t at = Home(key);
  while (slots_[at].generation == generation_ && slots_[at].key != key) at = (at + 1) & mask;
  if (slots_[at].generation != generation_) ++count_;
  slots_[at] = {key, generation_, point};
}

void EdgePointCache::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  bits_ = std::max(bits_ + 1, 6);
  slots_.assign(size_t{1} << bits_, Slot{});
  // Saved before the generation restarts at 1, because it tells which old slots are still live.
  // count_ restarts at 0 since emplace counts each entry again; with the slots doubled, those
  // calls do not grow the table a second time.
  const uint32_t live = generation_;
  generation_ = 1;
  count_ = 0;
  for (const Slot& s : old)
    if (s.generation == live) emplace(static_cast<uint16_t>(s.key >> 16), static_cast<uint16_t>(s.key & 0xffff), s.point);
}

// ---------------------------------------------------------------- base

void ZVImageBase::ReadFields(const FieldReader& f) {
  Image::ReadFields(f);
  spriteScale = f.Float("spriteScale", spriteScale);
}

std::shared_ptr<Material> ZVImageBase::material() const {
  if (auto set = Image::material(); set && !IsNone(set)) return set;
  if (IsNone(MaskTexture())) return nullptr;
  return MaskInUV2() ? ZV::ZVSpritesInfo::defaultMaterialUV2() : ZV::ZVSpritesInfo::defaultMaterial();
}

void ZVImageBase::SetNativeSize() {
  const auto& s = sprite();
  RectTransform* rt = rectTransform();
  if (IsNone(s) || !rt) return;
  const Vector4 trim = CleanTrim(TrimSize());
  const float scale = std::isfinite(spriteScale) ? spriteScale : 1.0f;
  const float ppu = pixelsPerUnit();
  // With both anchors at one point, sizeDelta is the size itself. A 100x50 sprite trimmed by 10
  // left and right, at scale 1 and 1 pixel per unit, becomes 120x50.
  rt->SetAnchorMax(rt->anchorMin());
  const Rect r = s->rect();
  rt->SetSizeDelta({(r.width + trim.x + trim.z) * scale / ppu, (r.height + trim.y + trim.w) * scale / ppu});
  SetAllDirty();
}

// Gives the part of r that the sprite's pixels cover: r is first fitted to the aspect of the
// sprite with its trim, then cut in by the trim. At scale 1 an 80x40 sprite with 10 trimmed left
// and right counts as 100x40. In a 200x200 rectangle at (0, 0) with a centred pivot the fit is
// 200x80 at y 60, and the result is 160x80 at (20, 60).
Rect ZVImageBase::MyGetDrawingDimensions(const Rect& r, bool preserveAspect) const {
  const auto& s = sprite();
  if (IsNone(s)) return r;
  const Vector4 trim = CleanTrim(TrimSize());
  const float scale = std::isfinite(spriteScale) && spriteScale > 0 ? spriteScale : 1.0f;
  const Vector4 pad{trim.x * scale, trim.y * scale, trim.z * scale, trim.w * scale};
  const Vector2 size{s->rect().width * scale + pad.x + pad.z, s->rect().height * scale + pad.y + pad.w};
  Rect out = r;
  if (preserveAspect && size.x > 0 && size.y > 0 && r.width > 0 && r.height > 0) {
    const float spriteRatio = size.x / size.y, rectRatio = r.width / r.height;
    const Vector2 pivot = rectTransform() ? rectTransform()->pivot() : Vector2{0.5f, 0.5f};
    if (spriteRatio > rectRatio) {
      out.height = r.width / spriteRatio;
      out.y += (r.height - out.height) * pivot.y;
    } else {
      out.width = r.height * spriteRatio;
      out.x += (r.width - out.width) * pivot.x;
    }
  }
  const float w = std::round(size.x), h = std::round(size.y);
  if (!(w > 0) || !(h > 0) || !HasTrim(pad)) return out;
  const float x0 = out.x + out.width * (pad.x / w), x1 = out.x + out.width * ((w - pad.z) / w);
  const float y0 = out.y + out.height * (pad.y / h), y1 = out.y + out.height * ((h - pad.w) / h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Each axis shrinks on its own, both sides by one factor, until they just fit: borders 30 and 10
// in a width of 20 become 15 and 5.
Vector4 ZVImageBase::MyGetAdjustedBorders(Vector4 b, const Rect& r) const {
  const float horizontal = b.x + b.z, vertical = b.y + b.w;
  if (horizontal > r.width && horizontal > 0) {
    const float k = std::max(r.width, 0.0f) / horizontal;
    b.x *= k;
    b.z *= k;
  }
  if (vertical > r.height && vertical > 0) {
    const float k = std::max(r.height, 0.0f) / vertical;
    b.y *= k;
    b.w *= k;
  }
  return b;
}

// Fills inPoints and inTriangles, or logs the reason and returns false. The sprite must not be
// null and UVOf must have passed before the call, as its result is not looked at here.
bool ZVImageBase::LoadPolygon() const {
  const auto& s = sprite();
  const auto& verts = s->vertices();
  const auto& tris = s->triangles();
  if (verts.size() > kMaxPolygonPoints) {
    Refused(*this, "has " + std::to_string(verts.size()) + " polygon points, more than 65535");
    return false;
  }
  // SplitCore and Emit index inPoints without a check of their own, so a bad index has to be
  // stopped here.
  if (tris.size() % 3 != 0 || std::any_of(tris.begin(), tris.end(), [&](uint16_t t) { return t >= verts.size(); })) {
    Refused(*this, "has polygon indices out of range");
    return false;
  }
  SpriteUV o;
  UVOf(*s, o);
  const Rect r = s->rect();
  const Vector2 pivot = s->pivot();
  inPoints.clear();
  for (Vector2 v : verts) {
    // Vertices are relative to the pivot: with the rectangle at x 64, pivot x 16 and a texture 128
    // wide, vertex x -16 gives u 0.5.
    const Vector2 uv{(r.x + v.x + pivot.x) / o.tw, (r.y + v.y + pivot.y) / o.th};
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
      Refused(*this, "has a polygon point that is not finite");
      return false;
    }
    inPoints.push_back(uv);
  }
  inTriangles.assign(tris.begin(), tris.end());
  return true;
}

// Divides a triangle list by the line through a and b, cutting the triangles it crosses. Negative
// is the right-hand side when looking from a to b. The input must be neither of the output lists,
// because both are cleared first. Returns false when a cut would take inPoints past its limit.
bool ZVImageBase::SplitCore(const std::vector<uint16_t>& in, Vector2 a, Vector2 b, std::vector<uint16_t>& negative,
                            std::vector<uint16_t>& positive) {
  negative.clear();
  positive.clear();
  const Vector2 dir = b - a;
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (!(length > 0)) {
    negative = in;
    return true;
  }
  // Corners nearer the line than this (in UV units) are on it, so a point made by one cut is not
  // cut again by rounding.
  const float onLine = epsilon / 1024 * length;
  auto distance = [&](uint16_t i) { return Cross(dir, inPoints[i] - a); };
  auto side = [&](float d) { return d < -onLine ? -1 : (d > onLine ? 1 : 0); };
  // The point where the edge (i, j) crosses the line, made once per edge.
  auto cut = [&](uint16_t i, uint16_t j, float di, float dj) -> int {
    // Neighbouring triangles can walk a shared edge in opposite directions. Ordering the ends
    // makes (7, 3) and (3, 7) one key, so both triangles get the same point and no crack opens
    // between them.
    const uint16_t lo = std::min(i, j), hi = std::max(i, j);
    const float dlo = lo == i ? di : dj, dhi = lo == i ? dj : di;
    if (const int made = PointsMappingCache.find(lo, hi); made >= 0) return made;
    if (inPoints.size() >= kMaxPolygonPoints) return -1;
    const float t = dlo / (dlo - dhi);
    const Vector2 p0 = inPoints[lo], p1 = inPoints[hi];
    const Vector2 p{p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t};
    const auto index = static_cast<uint16_t>(inPoints.size());
    inPoints.push_back(p);
    PointsMappingCache.emplace(lo, hi, index);
    return index;
  };
  auto fan = [](const std::array<uint16_t, 4>& piece, int n, std::vector<uint16_t>& out) {
    for (int k = 1; k + 1 < n; ++k) {
      out.push_back(piece[0]);
      out.push_back(piece[static_cast<size_t>(k)]);
      out.push_back(piece[static_cast<size_t>(k + 1)]);
    }
  };
  for (size_t t = 0; t + 2 < in.size(); t += 3) {
    const uint16_t idx[3] = {in[t], in[t + 1], in[t + 2]};
    const float d[3] = {distance(idx[0]), distance(idx[1]), distance(idx[2])};
    const int s[3] = {side(d[0]), side(d[1]), side(d[2])};
    // A triangle lying on the line would pass both tests below and land in both lists, so it goes
    // to the negative one only.
    if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
      negative.insert(negative.end(), idx, idx + 3);
      continue;
    }
    std::array<uint16_t, 4> neg{}, pos{};
    int nn = 0, np = 0;
    // Walks the corners in order and adds each cut point to both pieces. With only corner 0
    // negative, the negative piece is 0, m01, m20 and the positive one m01, 1, 2, m20: one
    // triangle and two. A corner on the line joins both pieces, and a piece of fewer than three
    // points yields no triangle in fan.
    for (int k = 0; k < 3; ++k) {
      const int k1 = (k + 1) % 3;
      if (s[k] <= 0 && nn < 4) neg[static_cast<size_t>(nn++)] = idx[k];
      if (s[k] >= 0 && np < 4) pos[static_cast<size_t>(np++)] = idx[k];
      if (s[k] * s[k1] < 0) {
        const int m = cut(idx[k], idx[k1], d[k], d[k1]);
        if (m < 0) return false;
        if (nn < 4) neg[static_cast<size_t>(nn++)] = static_cast<uint16_t>(m);
        if (np < 4) pos[static_cast<size_t>(np++)] = static_cast<uint16_t>(m);
      }
    }
    fan(neg, nn, negative);
    fan(pos, np, positive);
  }
  return true;
}

// Turns the kept triangles into vertices, placing each point once however many triangles or lists
// use it; points that no list uses are left out. Numbering starts after the vertices already in
// vl.
template <class Place>
void ZVImageBase::Emit(VertexList& vl, std::initializer_list<const std::vector<uint16_t>*> lists, Color32 c, Place place) {
  s_Remap.assign(inPoints.size(), -1);
  const int base = vl.currentVertCount();
  int count = 0;
  for (const auto* list : lists) {
    const auto& tris = *list;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      int v[3];
      for (int k = 0; k < 3; ++k) {
        const uint16_t i = tris[t + static_cast<size_t>(k)];
        if (s_Remap[i] < 0) {
          s_Remap[i] = count++;
          const auto [pos, uv] = place(inPoints[i]);
          vl.AddVert({pos.x, pos.y, 0}, c, uv, uv);
        }
        v[k] = base + s_Remap[i];
      }
      vl.AddTriangle(v[0], v[1], v[2]);
    }
  }
}

// Returns false before adding anything, so the caller can still draw a quad into the same list.
bool ZVImageBase::MyGenerateSimpleSprite(VertexList& vl, const Rect& drawn, Color32 c) const {
  SpriteUV o;
  if (!UVOf(*sprite(), o) || !LoadPolygon()) return false;
  Emit(vl, {&inTriangles}, c, SimplePlace{drawn, o});
  return true;
}

bool ZVImageBase::MyGenerateSlicedSprite(VertexList& vl, const Rect& r, Color32 c) const {
  const auto& s = sprite();
  SpriteUV o;
  if (!UVOf(*s, o)) return false;
  const Vector4 border = s->border();
  const Vector4 b{NonNegative(border.x), NonNegative(border.y), NonNegative(border.z), NonNegative(border.w)};
  if (!HasTrim(b)) return MyGenerateSimpleSprite(vl, MyGetDrawingDimensions(r, false), c);
  if (!LoadPolygon()) return false;
  const float ppu = pixelsPerUnit();
  const Vector4 trim = CleanTrim(TrimSize());
  const Vector4 pad{trim.x / ppu, trim.y / ppu, trim.z / ppu, trim.w / ppu};
  const Vector4 wide{pad.x + b.x / ppu, pad.y + b.y / ppu, pad.z + b.z / ppu, pad.w + b.w / ppu};
  const Vector4 adjusted = MyGetAdjustedBorders(wide, r);
  // The trim shrinks with its border.
  auto part = [](float p, float whole, float shrunk) { return whole > 0 ? p * shrunk / whole : 0.0f; };
  const Rect sr = s->rect();
  s_VertScratch[0] = {r.x + part(pad.x, wide.x, adjusted.x), r.y + part(pad.y, wide.y, adjusted.y)};
  s_VertScratch[1] = {r.x + adjusted.x, r.y + adjusted.y};
  s_VertScratch[2] = {r.xMax() - adjusted.z, r.yMax() - adjusted.w};
  s_VertScratch[3] = {r.xMax() - part(pad.z, wide.z, adjusted.z), r.yMax() - part(pad.w, wide.w, adjusted.w)};
  s_UVScratch[0] = o.outerMin;
  s_UVScratch[1] = {(sr.x + b.x) / o.tw, (sr.y + b.y) / o.th};
  s_UVScratch[2] = {(sr.xMax() - b.z) / o.tw, (sr.yMax() - b.w) / o.th};
  s_UVScratch[3] = o.outerMax;
  for (int i = 0; i < 4; ++i) s_UV2Scratch[i] = s_UVScratch[i];

  // Columns by the two vertical inner lines (negative: left), then each column by the two
  // horizontal ones (negative: below). A line cuts every list it crosses with one cache.
  auto vertical = [](float u) { return std::pair{Vector2{u, 1}, Vector2{u, 0}}; };
  auto horizontal = [](float v) { return std::pair{Vector2{0, v}, Vector2{1, v}}; };
  bool ok = true;
  ClearPointsMapping();
  auto [a1, b1] = vertical(s_UVScratch[1].x);
  ok = ok && SplitCore(inTriangles, a1, b1, outTriangles1, outTriangles2);
  // The cache knows an edge by its ends only, so it holds for one line. Without the clear, an edge
  // crossed by both lines would get the first line's cut point again.
  ClearPointsMapping();
  auto [a2, b2] = vertical(s_UVScratch[2].x);
  ok = ok && SplitCore(outTriangles2, a2, b2, outTriangles3, outTriangles4);
  const std::vector<uint16_t>* columns[3] = {&outTriangles1, &outTriangles3, &outTriangles4};
  ClearPointsMapping();
  auto [a3, b3] = horizontal(s_UVScratch[1].y);
  for (int col = 0; col < 3 && ok; ++col) {
    // The rest above the first line waits in the column's top region until the second line.
    ok = SplitCore(*columns[col], a3, b3, s_Regions[static_cast<size_t>(col * 3)], s_Regions[static_cast<size_t>(col * 3 + 2)]);
  }
  ClearPointsMapping();
  auto [a4, b4] = horizontal(s_UVScratch[2].y);
  for (int col = 0; col < 3 && ok; ++col) {
    // Copied out because SplitCore clears the region this list came from before it reads its
    // input.
    outTriangles5 = s_Regions[static_cast<size_t>(col * 3 + 2)];
    ok = SplitCore(outTriangles5, a4, b4, s_Regions[static_cast<size_t>(col * 3 + 1)], s_Regions[static_cast<size_t>(col * 3 + 2)]);
  }
  if (!ok) {
    Refused(*this, "needs more than 65535 points when sliced");
    return false;
  }

  // Finds the grid cell of a UV value, passing over cells of no width. On the grid 0, 0.25, 0.75,
  // 1 the value 0.25 belongs to cell 0, and its position is the same from either side. Values past
  // the end go to cell 2.
  auto cell = [](const Vector2* uv, float value, bool x) {
    for (int i = 0; i < 3; ++i) {
      const float lo = x ? uv[i].x : uv[i].y, hi = x ? uv[i + 1].x : uv[i + 1].y;
      if (lo < hi && value <= hi) return i;
    }
    return 2;
  };
  auto place = [&](Vector2 uv) {
    const int i = cell(s_UVScratch, uv.x, true), j = cell(s_UVScratch, uv.y, false);
    const float du = s_UVScratch[i + 1].x - s_UVScratch[i].x, dv = s_UVScratch[j + 1].y - s_UVScratch[j].y;
    const float tx = du > 0 ? (uv.x - s_UVScratch[i].x) / du : 0.0f, ty = dv > 0 ? (uv.y - s_UVScratch[j].y) / dv : 0.0f;
    const Vector2 pos{Lerp(s_VertScratch[i].x, s_VertScratch[i + 1].x, tx), Lerp(s_VertScratch[j].y, s_VertScratch[j + 1].y, ty)};
    const Vector2 uv2{Lerp(s_UV2Scratch[i].x, s_UV2Scratch[i + 1].x, tx), Lerp(s_UV2Scratch[j].y, s_UV2Scratch[j + 1].y, ty)};
    return std::pair{pos, uv2};
  };
  const auto& R = s_Regions;
  if (fillCenter())
    Emit(vl, {&R[0], &R[1], &R[2], &R[3], &R[4], &R[5], &R[6], &R[7], &R[8]}, c, place);
  else
    Emit(vl, {&R[0], &R[1], &R[2], &R[3], &R[5], &R[6], &R[7], &R[8]}, c, place);
  return true;
}

bool ZVImageBase::MyGenerateFilledSprite(VertexList& vl, const Rect& drawn, Color32 c) const {
  const float amount = fillAmount();
  // An empty mesh counts as success here; false would make the caller draw its fallback.
  if (amount < 0.001f) return true;
  if (amount > 0.999f) return MyGenerateSimpleSprite(vl, drawn, c);
  SpriteUV o;
  if (!UVOf(*sprite(), o) || !LoadPolygon()) return false;
  const SimplePlace place{drawn, o};
  const int origin = fillOrigin();
  const FillMethod method = fillMethod();
  bool ok = true;
  if (method == FillMethod::Horizontal || method == FillMethod::Vertical) {
    const bool horizontal = method == FillMethod::Horizontal;
    const float lo = horizontal ? o.outerMin.x : o.outerMin.y, hi = horizontal ? o.outerMax.x : o.outerMax.y;
    // Origin 1 fills from the far edge back: amount 0.25 over 0 to 1 cuts at 0.75 and keeps the
    // positive side. Another origin cuts at 0.25 and keeps the negative one.
    const float at = origin == 1 ? Lerp(hi, lo, amount) : Lerp(lo, hi, amount);
    const Vector2 a = horizontal ? Vector2{at, 1} : Vector2{0, at}, b = horizontal ? Vector2{at, 0} : Vector2{1, at};
    ClearPointsMapping();
    ok = SplitCore(inTriangles, a, b, outTriangles1, outTriangles2);
    if (ok) Emit(vl, {origin == 1 ? &outTriangles2 : &outTriangles1}, c, place);
  } else {
    // The sweep in quarters about the centre, as the toolkit's radial fill runs them.
    const Vector2 lo = o.outerMin, hi = o.outerMax;
    const RadialSweep sweep = RadialSweepOf(method, origin, fillClockwise(), lo, hi);
    const Vector2 centre = sweep.centre;
    const int start = sweep.start, quarters = sweep.quarters, step = sweep.step;
    // The four quadrants about the centre: below / above, then left / right of it.
    ClearPointsMapping();
    ok = SplitCore(inTriangles, {0, centre.y}, {1, centre.y}, outTriangles1, outTriangles2);
    ClearPointsMapping();
    ok = ok && SplitCore(outTriangles1, {centre.x, 1}, {centre.x, 0}, s_Quadrants[0], s_Quadrants[1]);
    ok = ok && SplitCore(outTriangles2, {centre.x, 1}, {centre.x, 0}, s_Quadrants[2], s_Quadrants[3]);
    int kept = 0;
    for (int q = 0; q < quarters && ok; ++q) {
      // The filled share of quarter q: amount 0.625 of 4 quarters is 2.5, so the parts are 1, 1
      // and 0.5, and the loop ends at the 0 that follows.
      const float part = std::clamp(amount * static_cast<float>(quarters) - static_cast<float>(q), 0.0f, 1.0f);
      if (!(part > 0)) break;
      const Vector2 ds = Dir(start + step * q), dt = Dir(start + step * (q + 1));
      const auto& quadrant = s_Quadrants[static_cast<size_t>(QuadrantOf(ds, dt))];
      auto& out = s_Kept[static_cast<size_t>(kept++)];
      if (part >= 1) {
        out = quadrant;
        continue;
      }
      const Vector2 S = ds * Reach(lo, hi, centre, ds), T = dt * Reach(lo, hi, centre, dt);
      // The angle is taken in a square and stretched to the quarter's own proportions, so part 0.5
      // gives (1, 1), the quarter's far corner, and 0.25 gives about (1, 0.41). Swapping the axes
      // past one half keeps the tangent at 1 or below.
      const Vector2 f = part <= 0.5f ? Vector2{1, std::tan(part * 90.0f * kDeg2Rad)} : Vector2{std::tan((1.0f - part) * 90.0f * kDeg2Rad), 1};
      const Vector2 d = S * f.x + T * f.y;
      ClearPointsMapping();
      ok = SplitCore(quadrant, centre, centre + d, Indices1, Indices2);
      // S lies on the edge the sweep starts from, so the side of the cut that holds S is kept.
      // This works for either direction of turning.
      out = Cross(d, S) > 0 ? Indices2 : Indices1;
    }
    if (ok) {
      // Entries of s_Kept from kept onwards may still hold an earlier mesh's triangles, so an
      // empty list takes their place.
      static const std::vector<uint16_t> none;
      Emit(vl, {kept > 0 ? &s_Kept[0] : &none, kept > 1 ? &s_Kept[1] : &none, kept > 2 ? &s_Kept[2] : &none, kept > 3 ? &s_Kept[3] : &none},
           c, place);
    }
  }
  if (!ok) Refused(*this, "needs more than 65535 points when filled");
  return ok;
}

void ZVImageBase::OnPopulateMesh(VertexList& vl) {
  const auto& s = sprite();
  if (IsNone(s)) {
    Image::OnPopulateMesh(vl);
    return;
  }
  const Rect r = GetPixelAdjustedRect();
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  const Color32 c = ToColor32(color());
  const bool polygon = (PolygonMode() || useSpriteMesh()) && s->hasPolygon();
  const bool trimmed = HasTrim(CleanTrim(TrimSize()));
  SpriteUV o;
  const bool usable = UVOf(*s, o);
  // A usable polygon comes first. A trimmed sprite without one uses the toolkit's generator on the
  // trimmed rectangle, and the rest is left to Image. Sliced differs in falling back to
  // GenerateSliced with or without trim, and Tiled ignores both trim and polygon.
  switch (type()) {
    case Type::Simple: {
      const Rect drawn = MyGetDrawingDimensions(r, preserveAspect());
      if (polygon && usable) {
        if (!MyGenerateSimpleSprite(vl, drawn, c)) AddQuad(vl, {drawn.xMin(), drawn.yMin()}, {drawn.xMax(), drawn.yMax()}, c, o.outerMin, o.outerMax);
      } else if (trimmed) {
        GenerateSimple(vl, drawn, c);
      } else {
        Image::OnPopulateMesh(vl);
      }
      break;
    }
    case Type::Sliced:
      if (!polygon || !usable || !MyGenerateSlicedSprite(vl, r, c)) {
        vl.Clear();
        GenerateSliced(vl, r, c);
      }
      break;
    case Type::Filled: {
      const Rect drawn = MyGetDrawingDimensions(r, preserveAspect());
      if (polygon && usable) {
        if (!MyGenerateFilledSprite(vl, drawn, c)) {
          vl.Clear();
          GenerateFilled(vl, drawn, c);
        }
      } else if (trimmed) {
        GenerateFilled(vl, drawn, c);
      } else {
        Image::OnPopulateMesh(vl);
      }
      break;
    }
    case Type::Tiled: Image::OnPopulateMesh(vl); break;
  }
  // Whichever path above filled the list, the second UV channel ends up equal to the first.
  for (UIVertex& v : vl.vertices()) v.uv1 = v.uv0;
}

// ---------------------------------------------------------------- ZVImage

void ZVImage::OnEnable() {
  // Registered ahead of the base call, so vertices marked dirty during it already refresh the
  // sprite data. The test keeps a second listener from being added. The listener captures this,
  // which is why OnDisable removes it.
  if (!refreshListener_) refreshListener_ = AddVerticesDirtyListener([this] { RefreshZVSpriteInfo(); });
  ZVImageBase::OnEnable();
}

void ZVImage::OnDisable() {
  if (refreshListener_) RemoveDirtyListener(refreshListener_);
  refreshListener_ = 0;
  ZVImageBase::OnDisable();
}

// The fields are reset first, so a sprite or texture without an entry does not keep the last one's
// mask, trim and polygon mode. This runs when the vertices are marked dirty, so marking them dirty
// in here would call it again.
void ZVImage::RefreshZVSpriteInfo() {
  m_MaskInUV2 = false;
  m_MaskTexture.reset();
  m_TrimSize = {};
  m_PolygonMode = false;
  const auto& s = sprite();
  if (IsNone(s)) return;
  const auto& tex = s->texture();
  if (auto info = IsNone(tex) ? nullptr : ZV::ZVSpritesInfo::GetSpritesInfo(tex->name())) {
    m_MaskInUV2 = info->Mask().maskInUV2;
    if (!info->Mask().maskTexture.empty())
      if (auto* resources = ZV::ResourceManager::Instance()) m_MaskTexture = resources->Load<Texture2D>(info->Mask().maskTexture, false);
    info->GetSpriteInfo(s->name(), m_TrimSize, m_PolygonMode);
  }
  m_SpriteName = s->name();
}

// ---------------------------------------------------------------- ZVImageCustom

void ZVImageCustom::ReadFields(const FieldReader& f) {
  ZVImageBase::ReadFields(f);
  m_MaskInUV2 = f.Bool("m_MaskInUV2", m_MaskInUV2);
  m_PolygonMode = f.Bool("m_PolygonMode", m_PolygonMode);
  // Taken only as exactly four numbers, in the order left, bottom, right, top; anything else
  // leaves the trim as it was.
  const auto& t = f.Raw("m_TrimSize");
  if (t.is_array() && t.size() == 4 && std::all_of(t.begin(), t.end(), [](const auto& e) { return e.is_number(); }))
    m_TrimSize = {t[0].template get<float>(), t[1].template get<float>(), t[2].template get<float>(), t[3].template get<float>()};
}

// ---------------------------------------------------------------- scene types

void RegisterZVImageTypes() {
  // These strings are the type names scene data uses, so changing one breaks the scenes that name
  // it. The raw images and the vertex modifier are registered here as well, so one call covers
  // them together with the two image classes.
  ComponentTypes::Register<ZVImage>("vd.UI.ZVImage");
  ComponentTypes::Register<ZVImageCustom>("vd.UI.ZVImageCustom");
  ComponentTypes::Register<ZVRawImage>("vd.UI.ZVRawImage");
  ComponentTypes::Register<BlurRawImage>("vd.UI.BlurRawImage");
  ComponentTypes::Register<DiamondRawImage>("vd.UI.DiamondRawImage");
  ComponentTypes::Register<ZVVertexModifier>("vd.UI.ZVVertexModifier");
}

}  // namespace vd::ui
