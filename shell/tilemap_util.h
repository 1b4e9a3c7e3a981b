#pragma once
// TilemapUtil: static tile-map helpers for scripts.
//
// Rules:
// - Cell positions given as float vectors are truncated toward zero to whole numbers, with z 0
//   ((1.9, −1.9, 5) is cell (1, −1, 0)); a position that is not finite or does not fit an int is
//   refused with one line (a read answers none, a change does nothing).
// - A world position is converted by the map's own rule (tilemap.h): floor within its grid.
// - SetTileColor puts a new tile of the given sprite and colour at (x, y, 0), never a change of the
//   tile already there, which other cells may share.
// - SetTileRotation gives the whole map the custom orientation of the rotation Euler(0, angle, 125)
//   (degrees, Z then X then Y); ReSetTileRotation the same with no rotation.
// - Calls without a map do nothing and answer none or zero.
#include <memory>
#include <optional>

#include "platform/core/math.h"
#include "platform/tilemap/tilemap.h"

class TilemapUtil {
 public:
  // The cell of a float cell position, truncated toward zero with z 0; none (and one line) when a
  // coordinate is not finite or does not fit an int.
  static std::optional<vd::tilemap::Cell> CellOf(vd::Vector3 cellPosition);

  // The map's cell of a world position as a float vector; zero when refused.
  static vd::Vector3 WorldToCell(vd::tilemap::TileMap* tilemap, vd::Vector3 worldPosition);
  static vd::Vector3 CellToWorld(vd::tilemap::TileMap* tilemap, vd::Vector3 cellPosition);
  static std::shared_ptr<vd::tilemap::Tile> GetTile(vd::tilemap::TileMap* tilemap, vd::Vector3 position);
  static void SetTile(vd::tilemap::TileMap* tilemap, vd::Vector3 position, std::shared_ptr<vd::tilemap::Tile> tile);
  static void ClearTiles(vd::tilemap::TileMap* target);
  // Clears the cell's flags, then gives it the matrix of a uniform scale.
  static void SetTileScale(vd::tilemap::TileMap* tilemap, vd::Vector3 position, float scale);
  static void SetTileColor(vd::tilemap::TileMap* target, int x, int y, vd::Color color,
                           std::shared_ptr<vd::Sprite> sprite);
  static void SetTileRotation(vd::tilemap::TileMap* target, float angle);
  static void ReSetTileRotation(vd::tilemap::TileMap* target);
};
