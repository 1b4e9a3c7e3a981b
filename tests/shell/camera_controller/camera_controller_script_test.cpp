// ZV.CameraController as scripts drive it: a pan whose callback is a script function, following a
// scene object, and the fields scripts set.
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "shell/camera_controller.h"
#include "tests/script_host/script_exports/exports_fixture.h"

namespace ZV::Script::test {
namespace {

// Runs the controller through the script binding instead of C++ calls. Native objects are
// published as script globals, a script chunk sets fields and starts a pan, frames are stepped
// from C++, and a second chunk checks the callback and the follow state with its own asserts. The
// test body keeps both sides in step, since the pan advances only when a frame is stepped.
class CameraControllerScript : public ExportsTest {};

TEST_F(CameraControllerScript, ScriptsPanFollowAndTune) {
  vd::SceneObject* rig = vd::SceneObject::Create("Rig");
  vd::SceneObject* cam = vd::SceneObject::Create("Cam");
  cam->transform()->SetParent(rig->transform(), false);
  cam->AddComponent<vd::render::Camera>()->SetOrthographic(true);
  auto* controller = rig->AddComponent<ZV::CameraController>();
  vd::SceneObject* target = vd::SceneObject::Create("Target");
  SetGlobal("controller", controller);
  SetGlobal("target", target);
  vd::Engine::Get().StepFrame(1.0f / 60);
  Run(R"(
    arrived = 0
    controller.minFov = 2
    controller.DragLerpModifier = 1
    controller:SetCameraPanningPos(4, -3, 0.5, 9, false, function() arrived = arrived + 1 end)
  )");
  EXPECT_TRUE(controller->isPanning);
  EXPECT_FLOAT_EQ(controller->minFov, 2);
  EXPECT_FLOAT_EQ(controller->DragLerpModifier, 1);
  // The pan lasts 0.5 s, which is 30 steps of 1/60 s, so 31 leaves one spare for rounding.
  for (int i = 0; i < 31; ++i) vd::Engine::Get().StepFrame(1.0f / 60);
  // The last pan has zero time and lands within the call, so the position checks below need no
  // frame.
  Run(R"(
    assert(arrived == 1, "the script function is called once the pan is over")
    controller:SetFollowingObj(target)
    assert(controller.isCameraFollowing and controller.FollowingTarget == target)
    controller:SetCameraFollow(0)
    assert(controller.FollowingTarget == nil and controller.BackedUpFollowingTarget == target)
    controller:SetCameraPanningPos(1, 1, 0, 1, false)
  )");
  EXPECT_FLOAT_EQ(rig->transform()->localPosition().x, 1) << "a pan without a callback";
  EXPECT_FLOAT_EQ(rig->transform()->localPosition().z, 1);
}

}  // namespace
}  // namespace ZV::Script::test
