#include "platform/lua/camera_bind.h"

#include <memory>
#include <vector>

#include "platform/lua/bind_support.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"

namespace ZV::Script {

void BindCamera(lua_State* L) {
  using vd::lua::Class;
  using vd::render::Camera;
  using vd::render::ClearFlags;
  using vd::render::RenderTexture;
  Class<RenderTexture, vd::Texture2D>(L, "vd.RenderTexture");
  vd::lua::Enum<ClearFlags>(L, "vd.CameraClearFlags",
                            {{"Skybox", ClearFlags::Skybox},
                             {"SolidColor", ClearFlags::SolidColor},
                             {"Depth", ClearFlags::Depth},
                             {"Nothing", ClearFlags::Nothing}});
  Class<Camera, vd::Component>(L, "vd.Camera")
      .Property("orthographic", &Camera::orthographic, &Camera::SetOrthographic)
      .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
      .Property("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView)
      .Property("nearClipPlane", &Camera::nearClipPlane, &Camera::SetNearClipPlane)
      .Property("farClipPlane", &Camera::farClipPlane, &Camera::SetFarClipPlane)
      .Property("clearFlags", &Camera::clearFlags, &Camera::SetClearFlags)
      .Property("backgroundColor", &Camera::backgroundColor, &Camera::SetBackgroundColor)
      .Property("cullingMask", &Camera::cullingMask, &Camera::SetCullingMask)
      .Property("depth", &Camera::depth, &Camera::SetDepth)
      .Property(
          "targetTexture", [](Camera& c) { return c.targetTexture(); },
          [](Camera& c, std::shared_ptr<RenderTexture> rt) { c.SetTargetTexture(std::move(rt)); })
      .Property("pixelWidth", &Camera::pixelWidth)
      .Property("pixelHeight", &Camera::pixelHeight)
      .Property("aspect", &Camera::aspect)
      .Method("Render", &Camera::Render)
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
      .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
      .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
      .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
      .StaticProperty("main", [] { return Camera::main(); })
      .StaticProperty("allCameras", [] { return Camera::allCameras(); });
}

}  // namespace ZV::Script
