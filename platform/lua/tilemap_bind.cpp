// vd.Grid, vd.TileMap and vd.Tile offered to scripts: the layout, the map's look and the tile's
// values; cells are reached through TilemapUtil.
#include "platform/lua/tilemap_bind.h"

#include <memory>

#include "platform/lua/bind_support.h"
#include "platform/tilemap/tilemap.h"

namespace ZV::Script {

void BindTileMap(lua_State* L) {
  using vd::lua::Class;
  using vd::tilemap::Grid;
  using vd::tilemap::Tile;
  using vd::tilemap::TileMap;
  Class<Grid, vd::Component>(L, "vd.Grid")
      .Property("cellSize", &Grid::cellSize, &Grid::SetCellSize)
      .Property("cellGap", &Grid::cellGap, &Grid::SetCellGap);
  Class<TileMap, vd::Component>(L, "vd.TileMap")
      .Property("color", [](TileMap& m) { return m.color(); }, [](TileMap& m, vd::Color c) { m.SetColor(c); })
      .Property("tileAnchor", &TileMap::tileAnchor, &TileMap::SetTileAnchor)
      .Property("tileCount", &TileMap::tileCount)
      .Property("sortingOrder", &TileMap::sortingOrder, &TileMap::SetSortingOrder);
  Class<Tile, vd::Asset>(L, "vd.Tile")
      .Property("sprite", [](Tile& t) { return t.sprite; }, [](Tile& t, std::shared_ptr<vd::Sprite> s) { t.sprite = std::move(s); })
      .Property("color", [](Tile& t) { return t.color; }, [](Tile& t, vd::Color c) { t.color = c; });
}

}  // namespace ZV::Script
