// TilemapUtil offered to scripts: static helpers only.
#include "platform/lua/bind_support.h"
#include "shell/shell_bind.h"
#include "shell/tilemap_util.h"

namespace ZV::Script {

// Registers the tile-map helpers as static functions of one script class. They are bound directly,
// without adapters, so scripts get the helpers' own answers for a missing map or a refused
// position, and no instance is needed.
void BindTilemapUtil(lua_State* L) {
  vd::lua::Class<TilemapUtil>(L, "TilemapUtil")
      .Static("WorldToCell", &TilemapUtil::WorldToCell)
      .Static("CellToWorld", &TilemapUtil::CellToWorld)
      .Static("GetTile", &TilemapUtil::GetTile)
      .Static("SetTile", &TilemapUtil::SetTile)
      .Static("ClearTiles", &TilemapUtil::ClearTiles)
      .Static("SetTileScale", &TilemapUtil::SetTileScale)
      .Static("SetTileColor", &TilemapUtil::SetTileColor)
      .Static("SetTileRotation", &TilemapUtil::SetTileRotation)
      .Static("ReSetTileRotation", &TilemapUtil::ReSetTileRotation);
}

}  // namespace ZV::Script
