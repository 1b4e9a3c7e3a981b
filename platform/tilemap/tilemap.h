#pragma once
// Tile maps: a grid that lays out cells, and a map of tiles by integer cell drawn as sprites.
//
// Rules:
// - Grid: cell (x, y, z) starts at (x·(size.x + gap.x), y·(size.y + gap.y), z·(size.z + gap.z)) in the
//   local space of the tile map's object; a local point belongs to the cell whose start is the
//   greatest at or below it on each axis (a point in a gap belongs to the cell before the gap). An axis
//   whose size + gap is 0 or less (z of a flat grid) always gives cell 0. The grid is the first Grid
//   on the map's object or its parents; a map without one lays out cells of 1 × 1 × 0 with no gap.
// - Tiles are kept in a hash map by cell: far-apart cells cost one entry each, never a dense grid.
//   Setting a tile copies the tile's colour, flags and matrix into the cell; the cell's own values can
//   then be changed. LockColor keeps the colour, LockTransform the matrix, against the setters.
// - A tile is drawn as its sprite with its pivot at the cell's anchor point (start + anchor × size),
//   turned by the map's orientation (XY: none; XZ: lying on the local ground, +90° about x; Custom:
//   the map's matrix), then the cell's matrix, in cell colour × map colour. Tiles draw in order of
//   cell: z, then y from high to low, then x, so nearer rows cover farther ones.
// - World positions that are not finite, or whose cell would not fit an int, are refused with one
//   line and answer cell (0, 0, 0).
// - cellBounds is the smallest box of cells holding every tile (none when empty).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"
#include "platform/render/renderers.h"

namespace vd::tilemap {

struct Cell {
  int x = 0, y = 0, z = 0;
  constexpr bool operator==(const Cell&) const = default;
};

struct CellHash {
  size_t operator()(const Cell& c) const {
    uint64_t h = static_cast<uint32_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint32_t>(c.y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
    h ^= (static_cast<uint32_t>(c.z) + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2));
    return static_cast<size_t>(h);
  }
};

// A box of cells, both corners included.
struct CellBounds {
  Cell min;
  Cell max;
  constexpr bool operator==(const CellBounds&) const = default;
  // Cells on each axis (wider than an int: a box may span every int).
  int64_t sizeX() const { return int64_t{max.x} - min.x + 1; }
  int64_t sizeY() const { return int64_t{max.y} - min.y + 1; }
  int64_t sizeZ() const { return int64_t{max.z} - min.z + 1; }
};

enum TileFlags : uint32_t {
  kTileFlagsNone = 0,
  kLockColor = 1,
  kLockTransform = 2,
};

// A tile asset: what one or more cells show.
class Tile : public Asset {
 public:
  using Asset::Asset;
  std::string TypeName() const override { return "vd.Tile"; }
  std::shared_ptr<Sprite> sprite;
  std::string spritePath;  // the content path scene files name it by; whoever resolves paths sets sprite
  Color color = Color::white();
  uint32_t flags = kTileFlagsNone;
  Matrix4x4 matrix;
};

class Grid : public Component {
 public:
  std::string TypeName() const override { return "vd.Grid"; }
  void ReadFields(const FieldReader& fields) override;
  Vector3 cellSize() const { return cellSize_; }
  void SetCellSize(Vector3 s) { cellSize_ = s; }
  Vector3 cellGap() const { return cellGap_; }
  void SetCellGap(Vector3 g) { cellGap_ = g; }

 private:
  Vector3 cellSize_{1, 1, 0};
  Vector3 cellGap_{};
};

enum class Orientation : uint8_t { XY = 0, XZ = 1, Custom = 2 };

class TileMap : public render::SceneRenderer {
 public:
  std::string TypeName() const override { return "vd.TileMap"; }
  void ReadFields(const FieldReader& fields) override;

  // Layout (from the grid).
  Vector3 cellSize() const;
  Vector3 cellGap() const;
  Vector3 CellToLocal(Cell c) const;
  Vector3 CellToWorld(Cell c) const;
  Vector3 GetCellCenterWorld(Cell c) const;
  // The cell of a local or world point; not finite or out of range: one line, and none.
  std::optional<Cell> LocalToCell(Vector3 local) const;
  std::optional<Cell> WorldToCell(Vector3 world) const;

  // Tiles.
  std::shared_ptr<Tile> GetTile(Cell c) const;
  bool HasTile(Cell c) const { return tiles_.count(c) != 0; }
  void SetTile(Cell c, std::shared_ptr<Tile> tile);  // none removes the cell's tile
  void ClearAllTiles();
  int tileCount() const { return static_cast<int>(tiles_.size()); }
  size_t bucketCount() const { return tiles_.bucket_count(); }
  Color GetColor(Cell c) const;  // white without a tile
  void SetColor(Cell c, Color color);
  uint32_t GetTileFlags(Cell c) const;
  void SetTileFlags(Cell c, uint32_t flags);
  Matrix4x4 GetTransformMatrix(Cell c) const;  // identity without a tile
  void SetTransformMatrix(Cell c, const Matrix4x4& m);
  std::optional<CellBounds> cellBounds() const;  // none when the map is empty

  // Whole-map look.
  Orientation orientation() const { return orientation_; }
  void SetOrientation(Orientation o) { orientation_ = o; }
  const Matrix4x4& orientationMatrix() const { return orientationMatrix_; }  // used by Custom
  void SetOrientationMatrix(const Matrix4x4& m) { orientationMatrix_ = m; }
  // The matrix the orientation stands for.
  Matrix4x4 GetOrientationMatrix() const;
  Vector3 tileAnchor() const { return tileAnchor_; }
  void SetTileAnchor(Vector3 a) { tileAnchor_ = a; }
  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }

  render::Bounds bounds() const override;
  void Draw(const render::CameraView& view, render::RenderTarget& target, bool opaquePass) override;

 private:
  struct Entry {
    std::shared_ptr<Tile> tile;
    Color color;
    uint32_t flags = 0;
    Matrix4x4 matrix;
  };
  const Grid* grid() const;
  // The cell's matrix from the map's local space to the tile's sprite space.
  Matrix4x4 TileToLocal(Cell c, const Entry& e) const;
  void Changed() { orderDirty_ = boundsDirty_ = true; }

  std::unordered_map<Cell, Entry, CellHash> tiles_;
  Orientation orientation_ = Orientation::XY;
  Matrix4x4 orientationMatrix_;
  Vector3 tileAnchor_{0.5f, 0.5f, 0};
  Color color_ = Color::white();
  mutable std::vector<Cell> order_;
  mutable bool orderDirty_ = true;
  mutable bool boundsDirty_ = true;
  mutable std::optional<CellBounds> cellBounds_;
};

// Makes "vd.Grid" and "vd.TileMap" creatable from scene files.
void RegisterComponentTypes();

}  // namespace vd::tilemap
