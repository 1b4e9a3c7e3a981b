// ZV.CameraController offered to scripts: moves, pans (the callback is a script function called
// without arguments), following, and the fields scripts read and write.
#include <utility>

#include "platform/lua/bind_support.h"
#include "shell/camera_controller.h"
#include "shell/shell_bind.h"

namespace ZV::Script {

// Field entries give scripts direct access to the members, so a value written there passes through
// no controller code; a script that changes minFov or maxFov has to keep minFov at or below maxFov
// itself. cameraFollowingState is not bound, which means that writing isCameraFollowing changes
// that flag alone.
void BindCameraController(lua_State* L) {
  using C = ZV::CameraController;
  using vd::lua::LuaFunction;
  // The three object references use Property because the members are vd::Ref holders: a script
  // reads the plain pointer, and a pointer it writes is put back into the holder. Writing
  // FollowingTarget this way only swaps the reference; the work of SetFollowingObj does not run.
  vd::lua::Class<C, vd::Component>(L, "ZV.CameraController")
      .Method("SetCameraPos", &C::SetCameraPos)
      .Method("SetCameraPanningPos",
              [](C& self, float x, float y, float time, int easeType, bool disableFollowing, LuaFunction fn) {
                // The script function is wrapped as a std::function<void()>, the type the
                // controller takes, so the controller itself needs to know nothing of Lua.
                self.SetCameraPanningPos(x, y, time, easeType, disableFollowing,
                                         ToCallback<std::function<void()>>(std::move(fn)));
              },
              NoFunction())
      .Method("SetFollowingObj", &C::SetFollowingObj)
      .Method("SetCameraFollow", &C::SetCameraFollow)
      .Method("SetUsingJoyStick", &C::SetUsingJoyStick)
      .Method("CalculateFollowOffset", &C::CalculateFollowOffset)
      .Static("GetAngle", &C::GetAngle)
      .Static("GetDirection", &C::GetDirection)
      .Property("mapCamera", [](C& self) { return self.mapCamera.get(); },
                [](C& self, vd::render::Camera* camera) { self.mapCamera = camera; })
      .Property("FollowingTarget", [](C& self) { return self.FollowingTarget.get(); },
                [](C& self, vd::SceneObject* o) { self.FollowingTarget = o; })
      .Property("BackedUpFollowingTarget", [](C& self) { return self.BackedUpFollowingTarget.get(); },
                [](C& self, vd::SceneObject* o) { self.BackedUpFollowingTarget = o; })
      .Field("scaleSensitivity", &C::scaleSensitivity)
      .Field("minFov", &C::minFov)
      .Field("maxFov", &C::maxFov)
      .Field("DragMoveThreshold", &C::DragMoveThreshold)
      .Field("DragLerpModifier", &C::DragLerpModifier)
      .Field("IsUsingJoyStick", &C::IsUsingJoyStick)
      .Field("isCameraFollowing", &C::isCameraFollowing)
      .Field("CurrentCenterPos", &C::CurrentCenterPos)
      .Field("NeedUpdateCorner", &C::NeedUpdateCorner)
      .Field("VerticalPanningTime", &C::VerticalPanningTime)
      .Field("HorizonPanningTime", &C::HorizonPanningTime)
      .Field("rotateSensitivity", &C::rotateSensitivity)
      .Field("clickDiffThreshold", &C::clickDiffThreshold)
      .Field("dragSensitivity", &C::dragSensitivity)
      .Field("enableDragging", &C::enableDragging)
      .Field("HitWorldX", &C::HitWorldX)
      .Field("HitWorldY", &C::HitWorldY)
      .Field("WorldCenterX", &C::WorldCenterX)
      .Field("WorldCenterY", &C::WorldCenterY);
}

}  // namespace ZV::Script
