// Map.MapPointEventListener as scripts reach it: the rectangles, the switch and the fields.
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "shell/map_point_event_listener.h"
#include "tests/script_host/script_exports/exports_fixture.h"

namespace ZV::Script::test {
namespace {

class MapListenerScript : public ExportsTest {};

// The camera is put under "Cameras" before the listener is added, and a frame runs before the
// script, because the script's first assert needs mapCamera to be set and the test never assigns
// it.
TEST_F(MapListenerScript, ScriptsSupplyRectanglesAndThresholds) {
  vd::SceneObject* cameras = vd::SceneObject::Create("Cameras");
  vd::SceneObject* cam = vd::SceneObject::Create("MapCamera");
  cam->transform()->SetParent(cameras->transform(), false);
  auto* camera = cam->AddComponent<vd::render::Camera>();
  camera->SetOrthographic(true);
  auto* listener = vd::SceneObject::Create("Map")->AddComponent<Map::MapPointEventListener>();
  vd::Engine::Get().StepFrame(1.0f / 60);
  SetGlobal("listener", listener);
  Run(R"(
    assert(listener.mapCamera ~= nil and listener.mapCamera.orthographicSize == 7)
    listener:AddViewport(-10, 10, -6, 6)
    listener:CheckCameraOrthographicSizeMax(-10, 10, -6, 6)
    listener:CheckMapRageLimit(9, 0, -10, true)
    listener.dragThreshold = 4
    listener.SmoothTime = 0.5
    listener.isForce = true
    listener:SetCustomOperateEnable(false)
  )");
  ASSERT_EQ(listener->viewportList.size(), 1u);
  // YMax is the fourth number passed to AddViewport, so this also pins the argument order: left,
  // right, bottom, top.
  EXPECT_FLOAT_EQ(listener->viewportList[0].YMax, 6);
  EXPECT_FLOAT_EQ(listener->_maxSize, 5);
  EXPECT_FLOAT_EQ(camera->orthographicSize(), 5) << "shrunk to the rectangle's largest size";
  // The script asked for x = 9. At size 5 on a 720 × 1280 screen half the view is 5 * 0.5625 =
  // 2.8125 wide, so the right edge would reach 11.8125. It is held at the rectangle's 10, which
  // puts the centre at 7.1875.
  EXPECT_NEAR(camera->transform()->localPosition().x, 10 - 5 * 720.0f / 1280, 1e-4);
  EXPECT_FLOAT_EQ(listener->dragThreshold, 4);
  EXPECT_FLOAT_EQ(listener->SmoothTime, 0.5f);
  EXPECT_TRUE(listener->isForce);
  EXPECT_FALSE(listener->enableCustomOperate);
  Run("listener:ClearViewport()");
  EXPECT_TRUE(listener->viewportList.empty());
}

}  // namespace
}  // namespace ZV::Script::test
