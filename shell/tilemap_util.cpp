/*
 * Gives scripts null-tolerant calls on a tile map, with float vectors standing for cells.
 * Positions pass through CellOf, which refuses what no int can hold, before the map is touched;
 * results go back through ToVector. Nothing is kept between calls, so all state lives in the map
 * passed in.
 */
#include "shell/tilemap_util.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/log.h"

using vd::Vector3;
using vd::tilemap::Cell;
using vd::tilemap::TileMap;

namespace {

bool Fits(float v) {
  // Truncated toward zero, v must land in the int range: (INT_MIN − 1, INT_MAX + 1).
  const double d = v;
  // The comparison is made in double because float cannot hold INT_MAX: it rounds to 2147483648,
  // which is refused here, while -2147483648 is accepted.
  return std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0;
}

// Above 16777216 a float skips whole numbers, so cell 16777217 comes back as 16777216.
Vector3 ToVector(Cell c) { return {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)}; }

}  // namespace

// z is neither read nor checked: (-0.5, 2.7, NaN) gives (0, 2, 0). World positions are floored
// instead, so -0.5 there would fall in cell -1 on a grid of unit cells.
std::optional<Cell> TilemapUtil::CellOf(Vector3 p) {
  if (!Fits(p.x) || !Fits(p.y)) {
    vd::Log::Error("[TilemapUtil] cell position (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                   ") is not a cell");
    return std::nullopt;
  }
  return Cell{static_cast<int>(std::trunc(static_cast<double>(p.x))),
              static_cast<int>(std::trunc(static_cast<double>(p.y))), 0};
}

Vector3 TilemapUtil::WorldToCell(TileMap* tilemap, Vector3 worldPosition) {
  if (!tilemap) return {};
  const auto c = tilemap->WorldToCell(worldPosition);
  // A refused position and the cell (0, 0, 0) give the same answer, so a caller cannot tell them
  // apart.
  return c ? ToVector(*c) : Vector3{};
}

Vector3 TilemapUtil::CellToWorld(TileMap* tilemap, Vector3 cellPosition) {
  if (!tilemap) return {};
  const auto c = CellOf(cellPosition);
  return c ? tilemap->CellToWorld(*c) : Vector3{};
}

std::shared_ptr<vd::tilemap::Tile> TilemapUtil::GetTile(TileMap* tilemap, Vector3 position) {
  if (!tilemap) return nullptr;
  const auto c = CellOf(position);
  return c ? tilemap->GetTile(*c) : nullptr;
}

void TilemapUtil::SetTile(TileMap* tilemap, Vector3 position, std::shared_ptr<vd::tilemap::Tile> tile) {
  if (!tilemap) return;
  if (const auto c = CellOf(position)) tilemap->SetTile(*c, std::move(tile));
}

void TilemapUtil::ClearTiles(TileMap* target) {
  if (target) target->ClearAllTiles();
}

void TilemapUtil::SetTileScale(TileMap* tilemap, Vector3 position, float scale) {
  if (!tilemap) return;
  if (!std::isfinite(scale)) {
    vd::Log::Error("[TilemapUtil] tile scale " + std::to_string(scale) + " is not finite");
    return;
  }
  const auto c = CellOf(position);
  if (!c) return;
  tilemap->SetTileFlags(*c, vd::tilemap::kTileFlagsNone);
  // The matrix is built from this scale alone, so a call with 2 and then one with 3 ask for 3, not
  // 6.
  tilemap->SetTransformMatrix(*c, vd::Matrix4x4::TRS({}, vd::Quaternion::identity(), {scale, scale, scale}));
}

void TilemapUtil::SetTileColor(TileMap* target, int x, int y, vd::Color color, std::shared_ptr<vd::Sprite> sprite) {
  if (!target) return;
  auto tile = std::make_shared<vd::tilemap::Tile>("tile");
  tile->sprite = std::move(sprite);
  tile->color = color;
  target->SetTile({x, y, 0}, std::move(tile));
}

// An angle of 0 is not the same as ReSetTileRotation, because the 125 degrees about Z remain.
void TilemapUtil::SetTileRotation(TileMap* target, float angle) {
  if (!target) return;
  if (!std::isfinite(angle)) {
    vd::Log::Error("[TilemapUtil] tile rotation " + std::to_string(angle) + " is not finite");
    return;
  }
  target->SetOrientation(vd::tilemap::Orientation::Custom);
  target->SetOrientationMatrix(vd::Matrix4x4::TRS({}, vd::Quaternion::Euler(0, angle, 125), {1, 1, 1}));
}

void TilemapUtil::ReSetTileRotation(TileMap* target) {
  if (!target) return;
  // The mode stays Custom with an identity matrix; whatever orientation the map had before
  // SetTileRotation is not brought back.
  target->SetOrientation(vd::tilemap::Orientation::Custom);
  target->SetOrientationMatrix(vd::Matrix4x4::TRS({}, vd::Quaternion::Euler(0, 0, 0), {1, 1, 1}));
}
