// Map.MapPointEventListener offered to scripts: the switch, the view rectangles and their checks,
// and the fields scripts read and write.
#include "platform/lua/bind_support.h"
#include "shell/map_point_event_listener.h"
#include "shell/shell_bind.h"

namespace ZV::Script {

void BindMapPointEventListener(lua_State* L) {
  using M = Map::MapPointEventListener;
  vd::lua::Class<M, vd::Component>(L, "Map.MapPointEventListener")
      .Method("SetCustomOperateEnable", &M::SetCustomOperateEnable)
      .Method("AddViewport", &M::AddViewport)
      .Method("ClearViewport", &M::ClearViewport)
      .Method("CheckBeginDragViewport", &M::CheckBeginDragViewport)
      .Method("CheckMapRageLimit", &M::CheckMapRageLimit)
      .Method("CheckCameraOrthographicSizeMax", &M::CheckCameraOrthographicSizeMax)
      .Property("mapCamera", [](M& self) { return self.mapCamera.get(); },
                [](M& self, vd::render::Camera* camera) { self.mapCamera = camera; })
      .Field("isForce", &M::isForce)
      .Field("dragThreshold", &M::dragThreshold)
      .Field("SmoothTime", &M::SmoothTime);
}

}  // namespace ZV::Script
