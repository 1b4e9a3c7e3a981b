// Tile-map fields as a scene file gives them, from arbitrary bytes: the map reads them, keeps at
// most one tile per entry, its cell box holds every tile, and cells near the origin convert to the
// world and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/tilemap/tilemap.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vd::Log::SetDefaultLevel(vd::LogLevel::Error);
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>(), true);
    vd::tilemap::RegisterComponentTypes();
    return true;
  }();
  (void)ready;
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  vd::Engine::Reset();
  vd::SceneObject* go = vd::SceneObject::Create("Fuzz");
  auto* map = dynamic_cast<vd::tilemap::TileMap*>(vd::ComponentTypes::Create("vd.TileMap", *go, read.value));
  Check(map != nullptr);
  const auto& tiles = read.value.contains("tiles") ? read.value["tiles"] : nlohmann::json();
  Check(map->tileCount() <= (tiles.is_array() ? static_cast<int>(tiles.size()) : 0));
  const auto box = map->cellBounds();
  Check(box.has_value() == (map->tileCount() > 0));
  if (box) Check(box->sizeX() >= 1 && box->sizeY() >= 1 && box->sizeZ() >= 1);
  (void)map->bounds();
  if (box && box->min.x > -(1 << 20) && box->min.x < (1 << 20) && box->min.y > -(1 << 20) && box->min.y < (1 << 20)) {
    for (const vd::tilemap::Cell c : {box->min, vd::tilemap::Cell{box->min.x + 1, box->min.y - 1, 0}}) {
      const auto back = map->WorldToCell(map->GetCellCenterWorld({c.x, c.y, 0}));
      Check(back && back->x == c.x && back->y == c.y && back->z == 0);
    }
  }
  map->ClearAllTiles();
  Check(map->tileCount() == 0);
  return 0;
}
