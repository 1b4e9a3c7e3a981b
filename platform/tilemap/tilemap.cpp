/*
 * Keeps tiles in a sparse map from cell to entry, converts between cells, local space and world
 * space, and draws the entries as sprites. Setting a tile copies its colour, flags and matrix into
 * the cell's entry, so a cell can be changed later without touching a tile that others share,
 * while the sprite is still read through the tile. The range of used cells and the draw order are
 * kept and rebuilt on demand when their dirty flags are set. Cell size and gap come from a Grid
 * looked up on each call. Tiles read from scene fields go in through SetTile, like those set by
 * code.
 */
#include "platform/tilemap/tilemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/render/raster.h"
#include "platform/render/shader.h"

namespace vd::tilemap {

// ---------------------------------------------------------------- grid

void Grid::ReadFields(const FieldReader& f) {
  cellSize_ = f.Vec3("cellSize", cellSize_);
  cellGap_ = f.Vec3("cellGap", cellGap_);
}

// ---------------------------------------------------------------- layout

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The cell on one axis: floor(p / pitch), or 0 on an axis without a pitch; false when it does not
// fit an int.
bool AxisCell(float p, float pitch, int& out) {
  // Written as a negation so that a NaN pitch lands here too, with zero and negative ones, and is
  // not divided by.
  if (!(pitch > 0)) {
    out = 0;
    return true;
  }
  // A plain cast would cut towards zero and make cell 0 twice as wide: with pitch 1, p = -0.5
  // belongs to cell -1.
  const double c = std::floor(static_cast<double>(p) / static_cast<double>(pitch));
  // Tested as a double, since casting a value outside int's range is undefined; the negated form
  // turns away NaN as well.
  if (!(c >= static_cast<double>(std::numeric_limits<int>::min()) &&
        c <= static_cast<double>(std::numeric_limits<int>::max())))
    return false;
  out = static_cast<int>(c);
  return true;
}

std::string VecText(Vector3 v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace

// Looked up each time and not stored, so putting the object under another Grid takes effect at
// once.
const Grid* TileMap::grid() const { return sceneObject() ? sceneObject()->GetComponentInParent<Grid>() : nullptr; }

Vector3 TileMap::cellSize() const {
  const Grid* g = grid();
  // Without a Grid the depth is 0 and so is the gap, which leaves z without a pitch: LocalToCell
  // then gives z = 0 for every point it accepts.
  return g ? g->cellSize() : Vector3{1, 1, 0};
}

Vector3 TileMap::cellGap() const {
  const Grid* g = grid();
  return g ? g->cellGap() : Vector3{};
}

// The cell's lower corner, not its centre. Cells repeat every size plus gap: with size 1 and gap
// 0.5, cell 3 starts at 4.5. The product is formed in double because a float cannot hold every int
// exactly.
Vector3 TileMap::CellToLocal(Cell c) const {
  const Vector3 s = cellSize(), g = cellGap();
  return {static_cast<float>(static_cast<double>(c.x) * (s.x + g.x)),
          static_cast<float>(static_cast<double>(c.y) * (s.y + g.y)),
          static_cast<float>(static_cast<double>(c.z) * (s.z + g.z))};
}

Vector3 TileMap::CellToWorld(Cell c) const {
  const Vector3 local = CellToLocal(c);
  return transform() ? transform()->TransformPoint(local) : local;
}

Vector3 TileMap::GetCellCenterWorld(Cell c) const {
  // Half the size without the gap: the gap lies beyond the cell and does not shift its centre.
  const Vector3 local = CellToLocal(c) + cellSize() * 0.5f;
  return transform() ? transform()->TransformPoint(local) : local;
}

// A point in a gap belongs to the cell before it: with size 1 and gap 0.5, x = 1.2 gives cell 0. A
// point whose cell does not fit an int is logged and gives none.
std::optional<Cell> TileMap::LocalToCell(Vector3 p) const {
  const Vector3 s = cellSize(), g = cellGap();
  Cell c;
  if (!Finite(p) || !AxisCell(p.x, s.x + g.x, c.x) || !AxisCell(p.y, s.y + g.y, c.y) ||
      !AxisCell(p.z, s.z + g.z, c.z)) {
    Log::Error("[TileMap] '" + name() + "': no cell for the point " + VecText(p));
    return std::nullopt;
  }
  return c;
}

std::optional<Cell> TileMap::WorldToCell(Vector3 world) const {
  // Checked before the transform so that the message shows the caller's own point; LocalToCell
  // tests the transformed one again.
  if (!Finite(world)) {
    Log::Error("[TileMap] '" + name() + "': no cell for the point " + VecText(world));
    return std::nullopt;
  }
  return LocalToCell(transform() ? transform()->InverseTransformPoint(world) : world);
}

// ---------------------------------------------------------------- tiles

std::shared_ptr<Tile> TileMap::GetTile(Cell c) const {
  auto it = tiles_.find(c);
  return it == tiles_.end() ? nullptr : it->second.tile;
}

void TileMap::SetTile(Cell c, std::shared_ptr<Tile> tile) {
  // A null tile empties the cell, and Changed() runs only if there was something to remove.
  if (!tile) {
    if (tiles_.erase(c)) Changed();
    return;
  }
  // Makes the entry or reuses the old one. The four assignments replace what was set for the
  // previous tile, and the lock flags are not asked: they hold back SetColor and
  // SetTransformMatrix only.
  Entry& e = tiles_[c];
  e.color = tile->color;
  e.flags = tile->flags;
  e.matrix = tile->matrix;
  // Moved last, because the lines above still read through `tile`.
  e.tile = std::move(tile);
  Changed();
}

void TileMap::ClearAllTiles() {
  tiles_.clear();
  tiles_.rehash(0);  // a cleared map gives its buckets back
  Changed();
}

Color TileMap::GetColor(Cell c) const {
  auto it = tiles_.find(c);
  return it == tiles_.end() ? Color::white() : it->second.color;
}

void TileMap::SetColor(Cell c, Color color) {
  auto it = tiles_.find(c);
  // An empty or locked cell ignores the call without a message; to recolour a locked one, clear
  // the flag with SetTileFlags first.
  if (it == tiles_.end() || (it->second.flags & kLockColor)) return;
  it->second.color = color;
}

uint32_t TileMap::GetTileFlags(Cell c) const {
  auto it = tiles_.find(c);
  return it == tiles_.end() ? kTileFlagsNone : it->second.flags;
}

void TileMap::SetTileFlags(Cell c, uint32_t flags) {
  auto it = tiles_.find(c);
  if (it != tiles_.end()) it->second.flags = flags;
}

Matrix4x4 TileMap::GetTransformMatrix(Cell c) const {
  auto it = tiles_.find(c);
  return it == tiles_.end() ? Matrix4x4::identity() : it->second.matrix;
}

void TileMap::SetTransformMatrix(Cell c, const Matrix4x4& m) {
  auto it = tiles_.find(c);
  if (it == tiles_.end() || (it->second.flags & kLockTransform)) return;
  // No Changed() is needed: the draw order and cellBounds depend on the cells alone, and bounds()
  // reads the matrix afresh.
  it->second.matrix = m;
}

// Both corners are inclusive: cells (0, 0, 0) and (3, -1, 0) give (0, -1, 0) to (3, 0, 0). An
// empty map gives none, and that answer is kept too, so it is not scanned again.
std::optional<CellBounds> TileMap::cellBounds() const {
  if (!boundsDirty_) return cellBounds_;
  bool any = false;
  Cell lo, hi;
  for (const auto& [c, e] : tiles_) {
    if (!any) {
      lo = hi = c;
      any = true;
    } else {
      lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
      hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
  }
  cellBounds_ = any ? std::optional<CellBounds>(CellBounds{lo, hi}) : std::nullopt;
  boundsDirty_ = false;
  return cellBounds_;
}

Matrix4x4 TileMap::GetOrientationMatrix() const {
  switch (orientation_) {
    case Orientation::XY: return Matrix4x4::identity();
    case Orientation::XZ: return Matrix4x4::TRS({}, Quaternion::Euler(90, 0, 0), {1, 1, 1});
    case Orientation::Custom: return orientationMatrix_;
  }
  return Matrix4x4::identity();
}

// The product acts from right to left: the cell's own matrix first, in the sprite's space, then
// the orientation, then the move to the anchor. tileAnchor_ is a fraction of the cell size: with
// size 2, no gap and anchor 0.5, cell 3 is anchored at 3 * 2 + 1 = 7.
Matrix4x4 TileMap::TileToLocal(Cell c, const Entry& e) const {
  const Vector3 s = cellSize();
  const Vector3 anchor = CellToLocal(c) + Vector3{s.x * tileAnchor_.x, s.y * tileAnchor_.y, s.z * tileAnchor_.z};
  return Matrix4x4::TRS(anchor, Quaternion::identity(), {1, 1, 1}) * GetOrientationMatrix() * e.matrix;
}

// ---------------------------------------------------------------- drawing

namespace {

// Corners of a sprite in its own units, around its pivot.
void SpriteCorners(const Sprite& s, Vector3 out[4]) {
  // Falls back to 100 when the sprite's value is not above 0, which would divide by zero or mirror
  // the corners.
  const float ppu = s.pixelsPerUnit() > 0 ? s.pixelsPerUnit() : 100;
  // The pivot is in pixels from the rectangle's lower left: width 64 and pivot 16 at 32 pixels per
  // unit give l = -0.5 and r = 1.5.
  const float l = -s.pivot().x / ppu, r = (s.rect().width - s.pivot().x) / ppu;
  const float b = -s.pivot().y / ppu, t = (s.rect().height - s.pivot().y) / ppu;
  out[0] = {l, b, 0};
  out[1] = {r, b, 0};
  out[2] = {r, t, 0};
  out[3] = {l, t, 0};
}

const std::shared_ptr<Material>& TileDefault() {
  // The initialiser of a local static runs once, on first use. The shaders are registered first so
  // that Find can look one up by name.
  static auto m = [] {
    render::RegisterPlatformShaders();
    return std::make_shared<Material>(Shader::Find(render::shaders::kSprite),
                                      std::string("Default ") + render::shaders::kSprite);
  }();
  return m;
}

}  // namespace

// Measured on every call: a tile's sprite may be given after the tile was set.
render::Bounds TileMap::bounds() const {
  const Matrix4x4 world = transform() ? transform()->localToWorldMatrix() : Matrix4x4::identity();
  bool any = false;
  // With no sprite to measure, this leaves a box of zero size at the object's position. The first
  // corner found replaces it, so the origin does not widen the real bounds.
  Vector3 lo = world.MultiplyPoint({}), hi = lo;
  for (const auto& [c, e] : tiles_) {
    if (!e.tile->sprite) continue;
    Vector3 corners[4];
    SpriteCorners(*e.tile->sprite, corners);
    const Matrix4x4 m = world * TileToLocal(c, e);
    // Every corner is measured after the transform, since under a rotation any of the four may be
    // the outermost.
    for (auto& p : corners) {
      const Vector3 q = m.MultiplyPoint(p);
      if (!any) {
        lo = hi = q;
        any = true;
      }
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
  }
  return render::Bounds::FromMinMax(lo, hi);
}

void TileMap::Draw(const render::CameraView& view, render::RenderTarget& target, bool opaquePass) {
  if (orderDirty_) {
    order_.clear();
    order_.reserve(tiles_.size());
    for (const auto& [c, e] : tiles_) order_.push_back(c);
    // Lower z first, then higher rows, then left to right: (0, 0), (1, 0) and (0, 1) on one z come
    // out as (0, 1), (0, 0), (1, 0). Cells are unique keys, so no two tie and the map's own order
    // does not show.
    std::sort(order_.begin(), order_.end(), [](const Cell& a, const Cell& b) {
      if (a.z != b.z) return a.z < b.z;
      if (a.y != b.y) return a.y > b.y;
      return a.x < b.x;
    });
    orderDirty_ = false;
  }
  const Matrix4x4 world = transform()->localToWorldMatrix();
  for (const Cell& c : order_) {
    // at() throws for a cell that is not in the map, so whatever adds or removes cells must set
    // orderDirty_ before the next draw.
    const Entry& e = tiles_.at(c);
    if (!e.tile->sprite || !e.tile->sprite->texture()) continue;
    const Sprite& s = *e.tile->sprite;
    const Texture2D& tex = *s.texture();
    const Matrix4x4 m = world * TileToLocal(c, e);
    // The cell's colour and the map's multiply, alpha too: 0.5 and 0.5 draw at 0.25.
    const Color tint{e.color.r * color_.r, e.color.g * color_.g, e.color.b * color_.b, e.color.a * color_.a};
    render::SpriteMesh mesh;
    render::BuildSpriteMesh(s, view, m, {1, 1}, tint, mesh);
    render::DrawState state;
    state.depthTest = true;
    // Transparent tiles are tested against depth but do not write it, so they do not hide what is
    // drawn behind them later.
    state.depthWrite = opaquePass;
    state.mainTexture = &tex;
    DrawWith(TileDefault(), target, {mesh.v, static_cast<size_t>(mesh.nv)}, {mesh.idx, static_cast<size_t>(mesh.ni)}, state);
  }
}

// ---------------------------------------------------------------- scene fields

namespace {

// `out` is written only after all 16 numbers pass, so a failed read leaves the caller's matrix
// whole.
bool ReadMatrix(const nlohmann::json& j, Matrix4x4& out) {
  if (!j.is_array() || j.size() != 16) return false;
  Matrix4x4 m;
  for (size_t i = 0; i < 16; ++i) {
    if (!j[i].is_number()) return false;
    m.m[i] = j[i].get<float>();
    // Tested after narrowing to float, where a number such as 1e300 no longer fits.
    if (!std::isfinite(m.m[i])) return false;
  }
  out = m;
  return true;
}

// Two numbers leave z at 0. `out` is untouched on failure.
bool ReadCell(const nlohmann::json& j, Cell& out) {
  if (!j.is_array() || j.size() < 2 || j.size() > 3) return false;
  int v[3] = {0, 0, 0};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number_integer()) return false;
    // Read as 64 bits so that the range test sees the value before it is narrowed: 3000000000 is
    // refused, not wrapped.
    const auto n = j[i].get<int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
    v[i] = static_cast<int>(n);
  }
  out = {v[0], v[1], v[2]};
  return true;
}

}  // namespace

// Fields: the renderer's, "orientation" ("XY", "XZ", "Custom"), "orientationMatrix" (16 numbers,
// column-major), "tileAnchor", "color", "palette" (tiles: {"sprite", "color", "flags", "matrix"}) and
// "tiles" ({"cell": [x, y] or [x, y, z], "tile": palette index}). A malformed entry is logged and
// skipped.
void TileMap::ReadFields(const FieldReader& f) {
  SceneRenderer::ReadFields(f);
  const std::string o = f.String("orientation", "");
  // The names are matched with regard to case; an empty one keeps the present orientation without
  // a message.
  if (o == "XY") orientation_ = Orientation::XY;
  else if (o == "XZ") orientation_ = Orientation::XZ;
  else if (o == "Custom") orientation_ = Orientation::Custom;
  else if (!o.empty()) Log::Error("[TileMap] '" + name() + "': unknown orientation '" + o + "'");
  if (f.Has("orientationMatrix") && !ReadMatrix(f.Raw("orientationMatrix"), orientationMatrix_))
    Log::Error("[TileMap] '" + name() + "': orientationMatrix is not 16 finite numbers");
  tileAnchor_ = f.Vec3("tileAnchor", tileAnchor_);
  color_ = f.Col("color", color_);
  std::vector<std::shared_ptr<Tile>> palette;
  if (const auto& p = f.Raw("palette"); p.is_array()) {
    for (const auto& entry : p) {
      auto tile = std::make_shared<Tile>("tile");
      // An entry that is not an object still adds a plain tile, because "tiles" refers to the
      // palette by position and dropping one would shift all that follow.
      if (entry.is_object()) {
        FieldReader t(entry);
        tile->spritePath = t.String("sprite");
        tile->color = t.Col("color", tile->color);
        tile->flags = static_cast<uint32_t>(t.Int("flags", static_cast<int>(tile->flags)));
        if (t.Has("matrix") && !ReadMatrix(t.Raw("matrix"), tile->matrix))
          Log::Error("[TileMap] '" + name() + "': a palette matrix is not 16 finite numbers");
      }
      palette.push_back(std::move(tile));
    }
  }
  if (const auto& t = f.Raw("tiles"); t.is_array()) {
    for (const auto& entry : t) {
      Cell c;
      // The order of the tests matters: each key is known to exist before it is indexed, and the
      // index is known to be an integer before it is read. It must lie in 0 .. palette.size() - 1,
      // so an empty palette rejects every entry.
      const bool ok = entry.is_object() && entry.contains("cell") && ReadCell(entry["cell"], c) &&
                      entry.contains("tile") && entry["tile"].is_number_integer() &&
                      entry["tile"].get<int64_t>() >= 0 &&
                      entry["tile"].get<int64_t>() < static_cast<int64_t>(palette.size());
      if (!ok) {
        Log::Error("[TileMap] '" + name() + "': a tile entry is not {\"cell\": [x, y, z], \"tile\": index}");
        continue;
      }
      // Cells with the same index share one Tile. A cell listed twice keeps the later entry, and
      // tiles already in the map stay unless an entry names their cell.
      SetTile(c, palette[static_cast<size_t>(entry["tile"].get<int64_t>())]);
    }
  }
}

void RegisterComponentTypes() {
  ComponentTypes::Register<Grid>("vd.Grid");
  ComponentTypes::Register<TileMap>("vd.TileMap");
}

}  // namespace vd::tilemap
