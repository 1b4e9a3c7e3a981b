#pragma once
// The tile-map classes that TilemapUtil takes and returns: vd.Grid, vd.TileMap and vd.Tile.
#include <lua.hpp>

namespace ZV::Script {

void BindTileMap(lua_State* L);

}  // namespace ZV::Script
