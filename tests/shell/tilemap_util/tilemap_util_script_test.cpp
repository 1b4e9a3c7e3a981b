// TilemapUtil as scripts call it: tables for vectors and colours, maps and sprites as objects.
#include <memory>

#include "platform/tilemap/tilemap.h"
#include "tests/script_host/script_exports/exports_fixture.h"

namespace ZV::Script::test {
namespace {

// Runs one script against a real map placed in its globals, then checks the same map from C++, so
// that argument conversion and the effect on the map are both covered.
class TilemapUtilScript : public ExportsTest {};

TEST_F(TilemapUtilScript, ScriptsPaintReadAndTurnAMap) {
  auto* map = vd::SceneObject::Create("map")->AddComponent<vd::tilemap::TileMap>();
  auto sprite = vd::Sprite::Create(std::make_shared<vd::Texture2D>(2, 2, "tex"), vd::Rect{0, 0, 2, 2},
                                   vd::Vector2{0.5f, 0.5f});
  SetGlobal("map", map);
  SetGlobal("sprite", sprite);
  // The script's x = 3.7, y = -2.9 truncates to cell (3, -2), the one just painted, and z = 8 is
  // dropped. World x = -0.5 instead rounds down to cell -1.
  Run(R"(
    TilemapUtil.SetTileColor(map, 3, -2, {r = 1, g = 0, b = 0, a = 1}, sprite)
    local tile = TilemapUtil.GetTile(map, {x = 3.7, y = -2.9, z = 8})
    assert(tile ~= nil and tile.color.r == 1 and tile.color.g == 0 and tile.sprite == sprite)
    local cell = TilemapUtil.WorldToCell(map, {x = -0.5, y = 0.5, z = 0})
    assert(cell.x == -1 and cell.y == 0 and cell.z == 0)
    local world = TilemapUtil.CellToWorld(map, {x = -1.5, y = 2.5, z = 0})
    assert(world.x == -1 and world.y == 2)
    TilemapUtil.SetTile(map, {x = 0, y = 0, z = 0}, tile)
    TilemapUtil.SetTileScale(map, {x = 0, y = 0, z = 0}, 2)
    TilemapUtil.SetTileRotation(map, 30)
  )");
  EXPECT_EQ(map->tileCount(), 2);
  // GetTile hands the script the tile itself, and SetTile stores that same object in the second
  // cell, so the pointers are equal.
  EXPECT_EQ(map->GetTile({3, -2, 0}), map->GetTile({0, 0, 0}));
  EXPECT_FLOAT_EQ(map->GetTransformMatrix({0, 0, 0}).m[0], 2);
  EXPECT_EQ(map->orientation(), vd::tilemap::Orientation::Custom);
  Run("TilemapUtil.ClearTiles(map)");
  EXPECT_EQ(map->tileCount(), 0);
}

}  // namespace
}  // namespace ZV::Script::test
