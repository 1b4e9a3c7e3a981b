// The camera rig on a 720 x 1280 screen: a rig at the origin carrying an orthographic camera of size
// 5 at (0, 10, -10) pitched 45 degrees down at the ground, driven by real touches through the frame
// loop; an overlay canvas "UICanvas" holds the follow panel when a test makes one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/tween/tween.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui.h"
#include "shell/camera_controller.h"
#include "tests/support/host_reset.h"

namespace ZV {
namespace {

using vd::Vector2;
using vd::Vector3;
using vd::input::Input;
using vd::input::TouchAction;

// Drives the camera controller with posted touches and direct calls, steps the engine by hand, and
// checks where the rig and the view size end up. Build makes the scene and must come before the
// rig, camera or controller is used. The table tests call SetUp, Build and TearDown themselves for
// each case, so no touch, follow target or pan carries over. The fixture's own SetUp and TearDown
// still run around them, so both have to stand being repeated.
constexpr float kUnitsPerPixel = 10.0f / 1280;  // size 5 over 1280 pixels

class CameraControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    vd::ui::EventSystem::Reset();
    Input::Reset();
    vd::Time::SetTimeScale(1);
    vd::Screen::SetResolution(720, 1280);
    vd::ui::RegisterComponentTypes();
  }
  void TearDown() override {
    Input::Reset();
    vd::ui::EventSystem::Reset();
    vd::testing::ResetHost();
  }

  // The camera is 10 up, 10 back and pitched 45 degrees, so its centre ray meets the ground at the
  // rig's own origin. That is why tests can compare the rig's position directly with the point
  // looked at. The closing frame lets the new components take a step before a test acts on them.
  void Build() {
    rig = vd::SceneObject::Create("Rig");
    vd::SceneObject* camObj = vd::SceneObject::Create("MapCamera");
    camObj->transform()->SetParent(rig->transform(), false);
    camObj->transform()->SetLocalPosition({0, 10, -10});
    camObj->transform()->SetLocalRotation(vd::Quaternion::Euler(45, 0, 0));
    camObj->set_tag("MainCamera");
    camera = camObj->AddComponent<vd::render::Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    controller = rig->AddComponent<CameraController>();
    Frames(1);
  }
  // "/UICanvas/CameraRectPanel" over the screen rectangle (x, y, w, h), on `layer`.
  static vd::SceneObject* Panel(const char* name, vd::Rect r, int layer, bool image) {
    // The canvas is shared: the first panel creates it and later ones find it by path.
    vd::SceneObject* canvas = vd::SceneObject::Find("/UICanvas");
    if (!canvas) {
      canvas = vd::SceneObject::Create("UICanvas");
      canvas->AddComponent<vd::ui::Canvas>();
    }
    vd::SceneObject* o = vd::SceneObject::Create(name);
    o->transform()->SetParent(canvas->transform(), false);
    auto* rt = vd::ui::RectTransform::Of(o);
    // With anchors and pivot all in the lower-left corner, the anchored position and size delta
    // are simply the rectangle's corner and extent in canvas units.
    rt->SetAnchorMin({0, 0}), rt->SetAnchorMax({0, 0}), rt->SetPivot({0, 0});
    rt->SetAnchoredPosition({r.x, r.y}), rt->SetSizeDelta({r.width, r.height});
    if (image) o->AddComponent<vd::ui::Image>();
    o->set_layer(layer);
    return o;
  }
  static void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(dt);
  }
  // Steps a frame after the one event, so the controller sees successive calls in separate frames.
  // Fingers that must change in the same frame are posted through Input::PostTouch first.
  static void Touch(int finger, TouchAction action, Vector2 at) {
    Input::PostTouch(finger, action, at);
    Frames(1);
  }
  Vector3 RigAt() const { return rig->transform()->position(); }

  // Filled by Build, so a case that resets the host has to call Build again before it uses them.
  vd::SceneObject* rig = nullptr;
  vd::render::Camera* camera = nullptr;
  CameraController* controller = nullptr;
};

TEST_F(CameraControllerTest, CentreOfTheViewLiesOnTheGround) {
  Build();
  EXPECT_NEAR(controller->screen_center_view_port.z, 10 * std::sqrt(2.0f), 1e-3) << "camera height over sin(pitch)";
  // The height of 7 is dropped and x and z are kept, so both the rig and the view centre end at
  // (3, 0, 4).
  controller->SetCameraPos({3, 7, 4});
  EXPECT_EQ(RigAt().y, 0);
  EXPECT_NEAR(controller->CurrentCenterPos.x, 3, 1e-3);
  EXPECT_NEAR(controller->CurrentCenterPos.y, 0, 1e-3);
  EXPECT_NEAR(controller->CurrentCenterPos.z, 4, 1e-3);
  EXPECT_TRUE(controller->NeedUpdateCorner);
}

TEST_F(CameraControllerTest, OneFingerDragsTheGroundUnderIt) {
  struct Case {
    const char* what;
    int setup;  // 0 plain, 1 down on a layer-5 panel, 2 down on a layer-0 panel, 3 joystick, 4 a pinch first
    float rigX;
  } cases[] = {
      // The second move goes 40 px from the touch-down: the rig covers half of it, opposite.
      {"a drag", 0, -40 * kUnitsPerPixel * 0.5f},
      {"down on UI of layer 5", 1, 0},
      {"down on UI of another layer", 2, -40 * kUnitsPerPixel * 0.5f},
      {"while the joystick is used", 3, 0},
      {"a finger left from a pinch", 4, 0},
  };
  // The view is twice the orthographic size tall, so a pixel is 10 / 1280 = 0.0078125 units. 40 px
  // to the right at half weight therefore puts the rig at x = -0.15625.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // The blocker spans x 300 to 500 and y 600 to 700, so the touch at (360, 640) lands on it. The
    // two setups differ in layer alone, which shows that the layer decides whether UI stops the
    // drag.
    if (c.setup == 1 || c.setup == 2) Panel("Blocker", {300, 600, 200, 100}, c.setup == 1 ? 5 : 0, true);
    if (c.setup == 3) controller->SetUsingJoyStick(true);
    if (c.setup == 4) {
      // Posted without a frame of its own, so both fingers go down in the same step. Finger 1 then
      // lifts, and the remaining finger must not turn into a drag.
      Input::PostTouch(1, TouchAction::Down, {100, 100});
      Touch(0, TouchAction::Down, {360, 640});
      Touch(1, TouchAction::Up, {100, 100});
    } else {
      Touch(0, TouchAction::Down, {360, 640});
    }
    Touch(0, TouchAction::Move, {380, 640});  // past the threshold: moving from the next step
    EXPECT_NEAR(RigAt().x, 0, 1e-6);
    Touch(0, TouchAction::Move, {400, 640});
    EXPECT_NEAR(RigAt().x, c.rigX, 1e-4);
    EXPECT_NEAR(RigAt().z, 0, 1e-4);
    EXPECT_EQ(RigAt().y, 0);
    Touch(0, TouchAction::Up, {400, 640});
    EXPECT_FALSE(controller->isDragging);
    EXPECT_FALSE(controller->isRotatingOrMoving);
    TearDown();
  }
}

// A move of 0.3 on both axes is about 0.42 long, yet it must not start a drag, so the threshold is
// not applied to the length of the move. The last move is 0.7 px from the touch-down and passes.
TEST_F(CameraControllerTest, MovesWithinTheThresholdDoNotStartADrag) {
  Build();
  Touch(0, TouchAction::Down, {360, 640});
  Touch(0, TouchAction::Move, {360.3f, 640.3f});
  EXPECT_FALSE(controller->isRotatingOrMoving) << "0.3 px is not past 0.3";
  Touch(0, TouchAction::Move, {360.7f, 640});
  EXPECT_TRUE(controller->isRotatingOrMoving);
}

TEST_F(CameraControllerTest, PinchSizeIsHeldBetweenTheLimits) {
  struct Case {
    const char* what;
    std::vector<float> distances;  // the first is the touch-down's
    float size;
  } cases[] = {
      {"closer by 30 px: 0.9 larger", {200, 170}, 5.9f},
      {"far closer: held at 7", {300, 100}, 7},
      {"farther apart: held at 4", {100, 400}, 4},
      {"each step from the last distance", {200, 230, 200}, 5},
  };
  // Every pixel the fingers close adds 0.03 to the size. Closing by 200 would give 11 and is held
  // at 7; opening by 300 would give -4 and is held at 4. In the last case the size goes 5, 4.1, 5;
  // measuring from the touch-down distance would leave it at 4.1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // Both fingers are posted before the single frame and sit evenly about x = 360, so the
    // distance changes while their midpoint stays still.
    auto place = [](float d, TouchAction a) {
      Input::PostTouch(0, a, {360 - d / 2, 640});
      Input::PostTouch(1, a, {360 + d / 2, 640});
      Frames(1);
    };
    place(c.distances[0], TouchAction::Down);
    for (size_t i = 1; i < c.distances.size(); ++i) place(c.distances[i], TouchAction::Move);
    EXPECT_NEAR(camera->orthographicSize(), c.size, 1e-4);
    EXPECT_TRUE(controller->moreTouches);
    EXPECT_NEAR(RigAt().x, 0, 1e-6) << "a pinch does not move the rig";
    TearDown();
  }
}

TEST_F(CameraControllerTest, FollowKeepsTheOffsetOnlyInsideThePanel) {
  struct Case {
    const char* what;
    int panel;  // 0 none, 1 over the whole screen, 2 in a corner away from the target
    Vector3 goal;
    size_t lines;
  } cases[] = {
      {"inside the panel: the offset holds", 1, {0.5f, 0, 0.5f}, 0},
      {"outside the panel: on the target", 2, {2.5f, 0, 3.5f}, 0},
      {"no panel counts as outside, logged once", 0, {2.5f, 0, 3.5f}, 1},
  };
  // The offset is rig minus target, here (-2, 0, -3), and the goals show a further 0.5 on x and z.
  // Inside the panel, x settles at 2 - 2 + 0.5 = 0.5; outside, the offset is left out and x
  // settles at 2 + 0.5 = 2.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    if (c.panel == 1) Panel("CameraRectPanel", {0, 0, 720, 1280}, 0, false);
    if (c.panel == 2) Panel("CameraRectPanel", {0, 0, 50, 50}, 0, false);
    vd::SceneObject* target = vd::SceneObject::Create("Target");
    target->transform()->SetPosition({2, 0, 3});
    vd::ScopedLogCapture logs;
    controller->SetFollowingObj(target);
    EXPECT_EQ(controller->cameraFollowingState, 1);
    EXPECT_TRUE(controller->isCameraFollowing);
    EXPECT_NEAR(controller->followedOffset.x, -2, 1e-6);
    // Long enough for the glide to settle, and for a message repeated per frame to show up in the
    // log count below.
    Frames(200);
    EXPECT_NEAR(RigAt().x, c.goal.x, 1e-3);
    EXPECT_NEAR(RigAt().z, c.goal.z, 1e-3);
    EXPECT_EQ(controller->cameraFollowingState, 1) << "following goes on";
    EXPECT_EQ(logs->Count("[CameraController]"), c.lines);
    TearDown();
  }
}

TEST_F(CameraControllerTest, ReleasedTargetGlideEndsWithinAThousandthFromEitherSide) {
  struct Case {
    const char* what;
    Vector3 rigStart;
    bool destroy;
  } cases[] = {
      {"from below", {-4, 0, -4}, false},
      {"from above", {6, 0, 6}, false},
      {"the target destroyed: its last position", {6, 0, -4}, true},
  };
  // The goal is the target's position plus 0.5 on x and z. Starting on both sides of it catches an
  // end test that compares a signed gap, which would stop at once when coming from one side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    vd::SceneObject* target = vd::SceneObject::Create("Target");
    target->transform()->SetPosition({1, 0, 1});
    controller->SetCameraPos(c.rigStart);
    {
      vd::ScopedLogCapture quiet;  // no panel
      controller->SetFollowingObj(target);
      // Passing null does not stop the rig: state 2 carries it on to the released target.
      // SetCameraFollow(0) in the next test goes straight to state 0.
      controller->SetFollowingObj(nullptr);
      EXPECT_EQ(controller->cameraFollowingState, 2);
      EXPECT_FALSE(controller->isCameraFollowing);
      if (c.destroy) vd::Object::DestroyImmediate(target);
      const Vector3 goal{1.5f, 0, 1.5f};
      int frames = 0;
      float lastGap = 0;
      // The frame limit keeps a glide that fails to converge from hanging the test; the state
      // check after the loop then reports it.
      while (controller->cameraFollowingState == 2 && frames < 1000) {
        // Taken before the step, so after the loop it holds the gap as it was ahead of the final
        // frame. It must still be at least 0.001, or the glide ran a frame too long.
        lastGap = std::fmax(std::fabs(RigAt().x - goal.x), std::fabs(RigAt().z - goal.z));
        Frames(1);
        ++frames;
      }
      EXPECT_EQ(controller->cameraFollowingState, 0);
      EXPECT_GT(frames, 20) << "it glides there";
      EXPECT_GE(lastGap, 0.001f) << "it ends as soon as it is within";
      EXPECT_LT(std::fabs(RigAt().x - goal.x), 0.001f);
      EXPECT_LT(std::fabs(RigAt().z - goal.z), 0.001f);
      const Vector3 stopped = RigAt();
      Frames(5);
      EXPECT_EQ(RigAt().x, stopped.x) << "state 0 leaves the rig alone";
    }
    TearDown();
  }
}

TEST_F(CameraControllerTest, FollowSwitchRemembersTheTarget) {
  Build();
  vd::SceneObject* target = vd::SceneObject::Create("Target");
  controller->SetFollowingObj(target);
  // Switching off moves the target into BackedUpFollowingTarget, and switching on moves it back,
  // so the two fields do not hold it at once.
  controller->SetCameraFollow(0);
  EXPECT_EQ(controller->cameraFollowingState, 0) << "stops at once";
  EXPECT_EQ(controller->FollowingTarget.get(), nullptr);
  EXPECT_EQ(controller->BackedUpFollowingTarget.get(), target);
  controller->SetCameraFollow(1);
  EXPECT_EQ(controller->FollowingTarget.get(), target);
  EXPECT_EQ(controller->BackedUpFollowingTarget.get(), nullptr);
  EXPECT_EQ(controller->cameraFollowingState, 1);
  // A drag that starts while following ends it.
  vd::ScopedLogCapture quiet;
  Touch(0, TouchAction::Down, {360, 640});
  Touch(0, TouchAction::Move, {380, 640});
  EXPECT_EQ(controller->cameraFollowingState, 0);
  EXPECT_EQ(controller->FollowingTarget.get(), nullptr);
  // Placing the camera directly also ends following; otherwise the next step would pull the rig
  // back toward the target.
  controller->SetFollowingObj(target);
  controller->SetCameraPos({0, 0, 0});
  EXPECT_EQ(controller->cameraFollowingState, 0);
}

TEST_F(CameraControllerTest, PansEaseThenCallBack) {
  struct Case {
    const char* what;
    int ease;
    bool linear;
  } cases[] = {
      {"ease 0 is linear", 0, true},
      {"ease 1 is linear", 1, true},
      {"ease 40 is linear", 40, true},
      {"ease 2 (sine in) is slower at first", 2, false},
      {"ease 35 is its own curve", 35, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    int calls = 0;
    // The first two arguments are the goal's x and z, followed by the time in seconds and the ease
    // number.
    controller->SetCameraPanningPos(6, 3, 1, c.ease, false, [&] { ++calls; });
    EXPECT_TRUE(controller->isPanning);
    Frames(30);  // half of the second
    const float half = RigAt().x / 6;
    if (c.linear) {
      EXPECT_NEAR(half, 0.5f, 1e-3);
    } else {
      EXPECT_GT(std::fabs(half - vd::tween::Evaluate(1, 0.5f)), 0.05f);
    }
    // Ease numbers outside 2 to 35 fall back to 1, the linear curve, so 0 and 40 both give 0.5
    // halfway.
    EXPECT_NEAR(half, vd::tween::Evaluate(c.ease >= 2 && c.ease <= 35 ? c.ease : 1, 0.5f), 1e-3);
    // Touches wait for the pan.
    Touch(0, TouchAction::Down, {360, 640});
    EXPECT_FALSE(controller->isDragging);
    Touch(0, TouchAction::Up, {360, 640});
    EXPECT_EQ(calls, 0);
    // The two touches above took a frame each, so this makes 62 frames in all, just past the 60
    // the pan needs.
    Frames(30);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(controller->isPanning);
    EXPECT_NEAR(rig->transform()->localPosition().x, 6, 1e-6);
    EXPECT_NEAR(rig->transform()->localPosition().z, 3, 1e-6);
    Frames(5);
    EXPECT_EQ(calls, 1);
    TearDown();
  }
}

TEST_F(CameraControllerTest, PanWithoutTimeMovesAtOnceAndCallsBackNextFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Zero, negative, NaN and infinite times are all treated as no duration. The rig jumps within
  // the call, but the callback waits for the next frame, so a caller does not get it before
  // SetCameraPanningPos returns.
  for (float time : {0.0f, -1.0f, nan, inf}) {
    SCOPED_TRACE(time);
    SetUp();
    Build();
    int calls = 0;
    controller->SetCameraPanningPos(-2, 5, time, 7, true, [&] { ++calls; });
    EXPECT_NEAR(rig->transform()->localPosition().x, -2, 1e-6);
    EXPECT_NEAR(rig->transform()->localPosition().z, 5, 1e-6);
    EXPECT_EQ(calls, 0);
    Frames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(controller->isPanning);
    TearDown();
  }
  // A position that is not finite is refused with one line.
  SetUp();
  Build();
  vd::ScopedLogCapture logs;
  int calls = 0;
  // A refused pan drops its callback as well, so code waiting for it gets no call. The pan and the
  // SetCameraPos below log one line each, hence the count of two.
  controller->SetCameraPanningPos(nan, 1, 1, 1, false, [&] { ++calls; });
  controller->SetCameraPos({inf, 0, 0});
  Frames(2);
  EXPECT_FALSE(controller->isPanning);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(RigAt().x, 0);
  EXPECT_EQ(logs->Count("[CameraController]"), 2u);
}

TEST_F(CameraControllerTest, AngleAndDirection) {
  // The angle is that of the first point minus the second, about 0.785 here; the reverse order
  // would give about -2.356.
  EXPECT_NEAR(CameraController::GetAngle({1, 1}, {0, 0}), std::atan2(1.0f, 1.0f), 1e-6);
  struct Case {
    Vector2 diff;
    int direction;
  } cases[] = {{{0, 0}, 1}, {{-1, -1}, 1}, {{0, 1}, 2}, {{1, 1}, 3}, {{1, 0}, 4}, {{1, -1}, 4}};
  // Zero counts with the negative side on both axes: (0, 0) falls in 1 with (-1, -1), and (1, 0)
  // falls in 4 with (1, -1).
  for (const Case& c : cases) EXPECT_EQ(CameraController::GetDirection(c.diff), c.direction) << c.diff.x << "," << c.diff.y;
}

}  // namespace
}  // namespace ZV
