// vd.Camera for scripts: its projection and the conversions between screen and world points.
#include "platform/lua/camera_bind.h"

#include "platform/lua/bind_support.h"
#include "platform/render/camera.h"

namespace ZV::Script {

void BindCamera(lua_State* L) {
  using vd::render::Camera;
  vd::lua::Class<Camera, vd::Component>(L, "vd.Camera")
      .Property("orthographic", &Camera::orthographic, &Camera::SetOrthographic)
      .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
      .Property("depth", &Camera::depth, &Camera::SetDepth)
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
}

}  // namespace ZV::Script
