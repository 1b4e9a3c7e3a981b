// The map listener on a 720 x 1280 screen, driven by real touches through the frame loop: the map
// camera "Cameras/MapCamera" (orthographic, the main camera, looking at the origin from z -10),
// the listener on "Map" with a box collider over the map, a canvas with a blocking panel on a UI
// layer, and the scripts' bridge table recording what it is told.
#define VD_COUNT_ALLOCATIONS_DEFINE
#include "tests/foundation/foundation_sched/count_allocations.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/lua/state.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui.h"
#include "script_host/lua_facade.h"
#include "shell/map_point_event_listener.h"
#include "tests/support/host_reset.h"
#include "tutorial/ftue_manager.h"
#include "tutorial/ftue_section.h"

namespace Map {
namespace {

using vd::Vector2;
using vd::Vector3;
using vd::input::Input;
using vd::input::TouchAction;
using vandorill::Lua::LuaFacade;

// An orthographic size is half the view's height, so size 7 shows 14 units and one pixel is
// 0.0109375 units. The value holds just while the size is 7 and the screen is 1280 high.
constexpr float kUnitsPerPixel = 14.0f / 1280;  // size 7 over 1280 pixels

// Table tests call SetUp, Build and TearDown again for each row, inside the pair that the
// framework runs itself. Both therefore have to work when called twice in a row, and the pointers
// set by Build are valid just until the next TearDown.
class MapListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    ZV::FTUE::FtueManager::ResetForTests();
    vd::ui::EventSystem::Reset();
    Input::Reset();
    vd::Time::SetTimeScale(1);
    // The expected numbers rest on this size. With the camera at size 7 the view is 14 units high
    // and 7.875 wide, so it reaches 3.9375 to each side of its centre.
    vd::Screen::SetResolution(720, 1280);
    vd::ui::RegisterComponentTypes();
  }
  void TearDown() override {
    injector.Clear();
    Input::Reset();
    vd::ui::EventSystem::Reset();
    ZV::FTUE::FtueManager::ResetForTests();
    vd::testing::ResetHost();
    // Some tests turn the screen to 1280 x 720, which must not carry over to the next one.
    vd::Screen::SetResolution(720, 1280);
  }

  // The scene; with `bind`, the scripts' bridge table and the facade bound to it.
  void Build(bool bind = true) {
    vd::SceneObject* cameras = vd::SceneObject::Create("Cameras");
    vd::SceneObject* camObj = vd::SceneObject::Create("MapCamera");
    // With false the local values are kept as they are. The camera has to end up under "Cameras",
    // since the listener is expected to find it at that path.
    camObj->transform()->SetParent(cameras->transform(), false);
    camObj->transform()->SetLocalPosition({0, 0, -10});
    camObj->set_tag("MainCamera");
    camera = camObj->AddComponent<vd::render::Camera>();
    camera->SetOrthographic(true);

    vd::SceneObject* map = vd::SceneObject::Create("Map");
    auto* box = map->AddComponent<vd::BoxCollider>();
    // Much larger than the view, so a tap on any visible part of the map hits the box even after
    // the camera has moved.
    box->size = {400, 400, 1};
    listener = map->AddComponent<MapPointEventListener>();

    // A blocking panel on layer 5 over the screen's top-left corner (0..200, 1080..1280), and a
    // raycast target on layer 0 at the bottom-right that does not block.
    vd::SceneObject* canvas = vd::SceneObject::Create("Canvas");
    canvas->AddComponent<vd::ui::Canvas>();
    // One canvas unit equals one pixel at this size, so panel positions can be given as screen
    // positions.
    vd::ui::RectTransform::Of(canvas)->SetSizeDelta({720, 1280});
    blocker = Panel(canvas, "Blocker", {0, 1080}, 5);
    Panel(canvas, "Plain", {520, 0}, 0);

    if (bind) Bind();
    // Comes after Bind, so the listener starts with the scripts ready. Build(false) gives the
    // other order, in which the listener runs before anything can be told.
    Frames(1);  // the listener's start
  }
  static vd::SceneObject* Panel(vd::SceneObject* canvas, const char* name, Vector2 at, int layer) {
    vd::SceneObject* o = vd::SceneObject::Create(name);
    o->transform()->SetParent(canvas->transform(), false);
    auto* r = vd::ui::RectTransform::Of(o);
    // Anchors and pivot all sit at the lower left, which makes `at` the panel's lower left corner
    // in pixels. The panel at {0, 1080} thus covers 0..200 by 1080..1280.
    r->SetAnchorMin({0, 0}), r->SetAnchorMax({0, 0}), r->SetPivot({0, 0});
    r->SetAnchoredPosition(at), r->SetSizeDelta({200, 200});
    o->AddComponent<vd::ui::Image>();
    o->set_layer(layer);
    return o;
  }
  static void Bind() {
    if (!vd::lua::MainState()) vd::lua::CreateMainState();
    ASSERT_TRUE(vd::lua::RunChunk(R"(
      calls = {}
      local function rec(s) calls[#calls + 1] = s end
      LuaBridgeUtil = {
        OnMapPointDrag = function() rec("drag") end,
        OnMapClick = function(x, y) rec(string.format("click %.4f %.4f", x, y)) end,
        CallScriptMethod = function(name) rec(name) end,
      })",
                                  "bridge"));
    // Has to follow the chunk, because the facade is bound to the LuaBridgeUtil table that the
    // chunk creates.
    LuaFacade::Init();
  }
  // What the scripts were told since the last call, joined by ";".
  static std::string Calls() {
    if (!vd::lua::MainState()) return "<unbound>";
    // Joins the record and empties it in one go, so a second call returns just what came after the
    // first. Tests rely on this when they expect an empty string.
    EXPECT_TRUE(vd::lua::RunChunk("told = table.concat(calls, ';') calls = {}", "read"));
    lua_State* L = vd::lua::MainState();
    lua_getglobal(L, "told");
    // The text is copied before the pop, since Lua may free its own string once it is off the
    // stack.
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  static void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(dt);
  }
  static void Touch(int finger, TouchAction action, Vector2 at) { Input::PostTouch(finger, action, at); }
  // One finger down at `from`, then moves of `step` per frame, `moves` times (no release).
  static void Press(Vector2 from, Vector2 step, int moves) {
    Touch(0, TouchAction::Down, from);
    // A frame runs after each touch event, so the listener sees every move as a separate step and
    // not as one summed jump.
    Frames(1);
    for (int i = 1; i <= moves; ++i) {
      // Positions are counted from the start: a step of {2, 0} with 5 moves ends 10 px to the
      // right of `from`. The finger is still down on return, so a test can go on with the same
      // touch.
      Touch(0, TouchAction::Move, from + step * static_cast<float>(i));
      Frames(1);
    }
  }
  Vector3 CameraAt() const { return camera->transform()->localPosition(); }

  vd::render::Camera* camera = nullptr;
  MapPointEventListener* listener = nullptr;
  vd::SceneObject* blocker = nullptr;
  vd::input::InputInjector injector;
};

TEST_F(MapListenerTest, StartsWithItsDefaultsAndTheMapCamera) {
  Build();
  EXPECT_EQ(listener->mapCamera.get(), camera);
  EXPECT_FLOAT_EQ(camera->orthographicSize(), 7);
  EXPECT_FLOAT_EQ(listener->_maxSize, 11);
  // Together with the largest size of 11 this gives the zoom range, 5.5 to 11, and the starting
  // size of 7 lies inside it.
  EXPECT_FLOAT_EQ(listener->_baseSize, 5.5f);
  EXPECT_FLOAT_EQ(listener->_newSize, 11);
  EXPECT_FLOAT_EQ(listener->dragThreshold, 1);
  EXPECT_FLOAT_EQ(listener->SmoothTime, 2);
  EXPECT_FLOAT_EQ(MapPointEventListener::ScaleSpeed, 2);
  EXPECT_TRUE(listener->enableCustomOperate);
  EXPECT_TRUE(listener->isPortrait);
  EXPECT_EQ(listener->targetPos.x, 1);
  EXPECT_FLOAT_EQ(MapConstant::ONE_TILE_WORLD_WIDTH, 1.414f);
  EXPECT_EQ(MapConstant::ONE_TILE_PIC_SIZE, 238);
  EXPECT_EQ(Calls(), "") << "a portrait start tells nothing";
}

TEST_F(MapListenerTest, PointerWorldPositionGoesThroughTheMapCamera) {
  Build();
  camera->transform()->SetLocalPosition({2, -1, -10});
  // This point is 100 px right of and 100 px below the centre at {360, 640}. At 0.0109375 units a
  // pixel that is 1.09375 units each way from the camera, so the result is x 3.09375 and y
  // -2.09375.
  Input::PostPointer({460, 540});
  Frames(1);
  const Vector3 w = listener->GetWorldPositionFormMousePosition();
  EXPECT_NEAR(w.x, 2 + 100 * kUnitsPerPixel, 1e-4);
  EXPECT_NEAR(w.y, -1 - 100 * kUnitsPerPixel, 1e-4);
  EXPECT_EQ(w.z, 0);
  EXPECT_FALSE(MapPointEventListener::IsLandscape());
  vd::Screen::SetResolution(1280, 720);
  EXPECT_TRUE(MapPointEventListener::IsLandscape());
}

TEST_F(MapListenerTest, OneFingerDragsPastTheThresholdOnly) {
  struct Case {
    const char* what;
    bool rectangle;
    Vector2 step;
    int moves;
    const char* calls;
    // A value of -10 stands for 5 moves of 2 px to the right, which take the camera 10 * 0.0109375
    // = 0.109 units to the left.
    float dx;  // camera move in pixels' worth of world units (opposite the finger)
  } cases[] = {
      {"exactly 1 px a frame is no drag", true, {1, 0}, 5, "", 0},
      {"1 px in y neither", true, {0, -1}, 5, "", 0},
      {"2 px a frame drags, told once", true, {2, 0}, 5, "drag", -10},
      {"a drag without rectangles tells but does not move", false, {2, 0}, 5, "drag", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // A drag moves the camera just when a rectangle exists to hold it in. Without one it is still
    // told to the scripts, as the last row shows.
    if (c.rectangle) listener->AddViewport(-50, 50, -50, 50);
    Press({360, 640}, c.step, c.moves);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(listener->isDrag, std::string(c.calls) == "drag");
    EXPECT_NEAR(CameraAt().x, c.dx * kUnitsPerPixel, 1e-4);
    EXPECT_NEAR(CameraAt().y, 0, 1e-4);
    EXPECT_FLOAT_EQ(CameraAt().z, -10);
    if (c.rectangle && c.dx != 0) {
      // The target has to follow the camera, or its default x of 1 would still be there after the
      // drag.
      EXPECT_NEAR(listener->targetPos.x, CameraAt().x, 1e-5);
    }
    TearDown();
  }
}

TEST_F(MapListenerTest, DragsStayInsideTheRectangle) {
  Build();
  // Half-width 7 * 720 / 1280 = 3.9375; a rectangle 2 units wider than the view on the left.
  listener->AddViewport(-6, 20, -20, 20);
  // The view's left edge may not pass -6, so its centre stops at -6 + 3.9375 = -2.0625, although
  // the finger asks for -4.375.
  Press({360, 640}, {40, 0}, 10);  // would move 400 px * 0.0109 = 4.375 units left
  EXPECT_NEAR(CameraAt().x, -6 + 3.9375f, 1e-4) << "held at the rectangle's left edge";
  EXPECT_NEAR(listener->_maxSize, 11, 1e-5) << "a rectangle 40 high leaves the largest size at 11";
  // The size limit follows the rectangle the move was held in: 16 high gives 7.
  listener->ClearViewport();
  // The largest size is half the rectangle's height less 1, capped at 11: 16 / 2 - 1 = 7 here,
  // where the 40 high rectangle gave 19 and was capped.
  listener->AddViewport(-20, 20, -8, 8);
  // The finger was left at {760, 640}, so this is a move of 100 px straight down. It asks for 1.09
  // units up, while the top edge at 8 allows a centre no higher than 8 - 7 = 1.
  Touch(0, TouchAction::Move, {760, 540});
  Frames(1);
  EXPECT_FLOAT_EQ(listener->_maxSize, 7);
  EXPECT_NEAR(CameraAt().y, 8 - 7, 1e-4) << "the finger went down, the view up to the top edge";
}

TEST_F(MapListenerTest, RangeLimitPicksTheRectangleWithSlack) {
  struct Case {
    const char* what;
    Vector3 pos;
    bool isUpdate;
    int startId;
    Vector3 want;
    int idAfter;
  } cases[] = {
      // Rectangle 0 is narrow around the origin, rectangle 1 lies to the right.
      {"inside the current one, no update: stays", {0, 0, -10}, false, 0, {0, 0, -10}, 0},
      {"inside, with update: moves there", {1, 1, -10}, true, 0, {1, 1, -10}, 0},
      {"past the right edge: held", {3, 0, -10}, false, 0, {5 - 3.9375f, 0, -10}, 0},
      {"inside the other with 1 unit of slack: that one bounds", {32.5f, 0, -10}, false, 0, {36 - 3.9375f, 0, -10}, 0},
      {"an id out of range is set back to 0", {0, 0, -10}, false, 7, {0, 0, -10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // Seen from the camera's centre, the first rectangle allows x from -1.0625 to 1.0625 and y
    // from -1 to 1, and the second allows x from 29.9375 to 32.0625.
    listener->AddViewport(-5, 5, -8, 8);
    listener->AddViewport(26, 36, -8, 8);
    // The id 7 in the last row is past the two rectangles in the list, and it has to be reset
    // before it is used as an index.
    listener->beginDratViewportID = c.startId;
    camera->SetOrthographicSize(7);
    camera->transform()->SetLocalPosition({0, 0, -10});
    // At x 32.5 the view's right edge is at 36.4375, outside the second rectangle but within its
    // slack of 1 unit. That rectangle is chosen and holds the centre at 32.0625. The stored id
    // stays 0, so the choice is made for this call alone.
    listener->CheckMapRageLimit(c.pos.x, c.pos.y, c.pos.z, c.isUpdate);
    EXPECT_NEAR(CameraAt().x, c.want.x, 1e-4);
    EXPECT_NEAR(CameraAt().y, c.want.y, 1e-4);
    EXPECT_EQ(listener->beginDratViewportID, c.idAfter);
    TearDown();
  }
}

TEST_F(MapListenerTest, PinchZoomsBetweenTheLimits) {
  struct Case {
    const char* what;
    float from, to;
    float want;
  } cases[] = {
      {"fingers apart zoom in down to the base size", 200, 700, 5.5f},
      {"fingers together zoom out up to the largest size", 700, 100, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    injector.Pinch({360, 640}, c.from, c.to, 40);
    // Runs just the touch-down, so the start of the pinch can be checked before any zoom.
    Frames(1);
    EXPECT_EQ(Calls(), "drag") << "both fingers begin in one frame: told once";
    EXPECT_TRUE(listener->isDrag);
    // The distance is noted at touch-down and serves as the reference for the whole gesture, which
    // the same check after the moves confirms.
    EXPECT_FLOAT_EQ(listener->_lastDis, c.from);
    Frames(40);
    EXPECT_FLOAT_EQ(camera->orthographicSize(), c.want);
    EXPECT_FLOAT_EQ(listener->_newSize, c.want);
    EXPECT_FLOAT_EQ(listener->_lastDis, c.from) << "kept from the touch-down";
    TearDown();
  }
}

TEST_F(MapListenerTest, PinchSpeedFollowsTheDistanceSinceTouchDown) {
  Build();
  Touch(0, TouchAction::Down, {260, 640});
  Touch(1, TouchAction::Down, {460, 640});
  Frames(1);
  // The distance grows from 200 to 300 px, half of it from each finger.
  Touch(0, TouchAction::Move, {210, 640});
  Touch(1, TouchAction::Move, {510, 640});  // 100 px farther apart
  Frames(1, 0.1f);
  // 0.1 s * 100 px * 2 * 0.1 = 2 units smaller.
  EXPECT_NEAR(camera->orthographicSize(), 5.5f, 1e-5) << "7 - 2 is held at 5.5";
  // Set by hand to leave the lower limit, so that the next step shows its full length.
  camera->SetOrthographicSize(9);
  // Just 1 px more than in the last frame, but 101 px more than at touch-down. The step is 0.1 *
  // 101 * 0.2 = 2.02, which gives 6.98; measured from the last frame it would be 0.02.
  Touch(1, TouchAction::Move, {511, 640});
  Frames(1, 0.1f);
  EXPECT_NEAR(camera->orthographicSize(), 9 - 0.1f * 101 * 0.2f, 1e-4);
}

TEST_F(MapListenerTest, ZoomLimitTestsTheLowerBoundFirst) {
  struct Case {
    const char* what;
    float size, maxSize;
    float want;
  } cases[] = {
      // One small step of zooming in: size - 0.0017.
      {"inside the limits", 7, 11, 7 - 0.1f / 60 * 0.1f * 2 * 5},
      {"below the base size", 5.5f, 11, 5.5f},
      {"above a largest size", 7, 6, 6},
      // A largest size below the base size: a value between them is raised to the base size
      // (testing the upper bound first would give 3).
      {"between a largest size below the base size and it", 4.5f, 3, 5.5f},
      {"above both", 7, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // Written directly, because the rows need limits that do not come from a rectangle, such as
    // one below the base size.
    listener->_maxSize = c.maxSize;
    camera->SetOrthographicSize(c.size);
    Input::PostTouch(0, TouchAction::Down, {300, 640});
    Input::PostTouch(1, TouchAction::Down, {400, 640});
    // The first frame with two fingers records their distance of 100 px. The move to 105 in the
    // next frame then gives the 5 px that the zoom uses.
    Frames(1);
    Input::PostTouch(1, TouchAction::Move, {405, 640});
    // So short a frame keeps the step near 0.0017, far smaller than the gaps between the limits,
    // so the result shows which limit was applied. From 4.5 it is the lower test that gives 5.5;
    // from 7 that test passes and the upper one gives 3.
    Frames(1, 0.1f / 60);
    EXPECT_NEAR(camera->orthographicSize(), c.want, 1e-5);
    TearDown();
  }
}

TEST_F(MapListenerTest, TutorialAndMaskStopPinches) {
  struct Case {
    const char* what;
    int blocker;  // 0 none, 1 running section, 2 active mask, 3 inactive mask, 4 section at quit
    bool zooms;
  } cases[] = {
      {"nothing in the way", 0, true},
      {"a running tutorial section", 1, false},
      {"an active TopCanvas/MaskPanel", 2, false},
      {"an inactive TopCanvas/MaskPanel", 3, true},
      {"the tutorial gone at quit counts as no section", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // Row 4 also gets a section, so that without the quit it would be stopped just like row 1.
    if (c.blocker == 1 || c.blocker == 4)
      ZV::FTUE::FtueManager::Instance()->CurrentSection = std::make_shared<ZV::FTUE::FtueSection>();
    if (c.blocker == 4) {
      vd::ScopedLogCapture quiet;
      vd::Engine::Get().SendQuit();
      // After the quit Instance answers null, and the listener has to read that as no running
      // section and not follow the pointer.
      ASSERT_EQ(ZV::FTUE::FtueManager::Instance(), nullptr);
    }
    if (c.blocker == 2 || c.blocker == 3) {
      vd::SceneObject* top = vd::SceneObject::Create("TopCanvas");
      vd::SceneObject* mask = vd::SceneObject::Create("MaskPanel");
      // The mask is expected under "TopCanvas", and its active flag is the one difference between
      // rows 2 and 3.
      mask->transform()->SetParent(top->transform(), false);
      mask->SetActive(c.blocker == 2);
    }
    listener->isForce = true;
    injector.Pinch({360, 640}, 200, 700, 20);
    // The expected taps at -1.0938 and 1.0938 are 100 px from the centre. That is where the
    // fingers went down 200 px apart, not where they ended, and the scale still fits size 7
    // because no zoom took place.
    Frames(21);
    // Stopped, the pinch sets no drag, so its two releases on the map are taps.
    EXPECT_EQ(Calls(), c.zooms ? "drag" : "click -1.0938 0.0000;click 1.0938 0.0000");
    EXPECT_EQ(camera->orthographicSize() < 7, c.zooms);
    EXPECT_FALSE(listener->isForce) << "two touches clear it before the stop";
    TearDown();
  }
}

TEST_F(MapListenerTest, TapsReportTheWorldHitUnlessDragging) {
  struct Case {
    const char* what;
    bool handling;
    int gesture;  // 0 clean tap, 1 tap after a drag (released where it went), 2 tap on UI
    Vector2 at;
    const char* calls;
  } cases[] = {
      {"a clean tap at the centre", true, 0, {360, 640}, "click 0.0000 0.0000"},
      {"a clean tap off centre", true, 0, {460, 540}, "click 1.0938 -1.0938"},
      {"the release of a drag is no tap", true, 1, {360, 640}, "drag"},
      {"a tap on the UI panel goes to the panel", true, 2, {100, 1180}, ""},
      {"handling off: nothing", false, 0, {360, 640}, ""},
      {"handling off: a drag does nothing either", false, 1, {360, 640}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    // A wide rectangle lets a drag move the camera, so the check on a still camera below has a
    // meaning when handling is off.
    listener->AddViewport(-50, 50, -50, 50);
    listener->SetCustomOperateEnable(c.handling);
    if (c.gesture == 1)
      injector.Drag(c.at, c.at + Vector2{200, 0}, 10);
    else
      injector.Tap(c.at);
    // Enough frames for the longer gesture, a touch-down and ten moves, to end with its release.
    // That is why isDrag is expected to be false in each row.
    Frames(15);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_FALSE(listener->isDrag);
    // With handling on, the drag row moves the camera and glides on afterwards, so just the rows
    // with handling off can ask for a still camera.
    if (!c.handling) {
      EXPECT_NEAR(CameraAt().x, 0, 1e-6);
    }
    TearDown();
  }
}

TEST_F(MapListenerTest, ReleaseGlidesAndTouchesStopIt) {
  Build();
  listener->AddViewport(-50, 50, -50, 50);
  injector.Drag({360, 640}, {560, 640}, 10);  // 20 px a frame, the last one with the release
  // One frame for the touch-down and ten for the moves, so the reading is taken in the frame of
  // the release.
  Frames(11);
  // The speed is the last move as a share of the screen's width: 20 / 720, about 0.028.
  const float released = CameraAt().x, v0 = 20.0f / 720;
  EXPECT_NEAR(listener->_velocity.x, v0, 1e-6) << "dx / W of the last move; the first glide step keeps it whole";
  // 200 frames are about 3.3 s, longer than the 2 s of SmoothTime, so the glide has time to run
  // out.
  Frames(200);
  const float glided = CameraAt().x;
  EXPECT_LT(glided, released - v0) << "the view goes on the way the finger pushed it";
  // With the check above, this keeps the way of the glide between about 0.028 and 0.56 units
  // without fixing its exact curve.
  EXPECT_GT(glided, released - 20 * v0);
  Frames(10);
  EXPECT_NEAR(CameraAt().x, glided, 1e-6) << "the glide ended";
  EXPECT_GT(listener->_time, listener->SmoothTime);

  // A finger down stops a glide at once.
  injector.Drag({360, 640}, {560, 640}, 10);
  Frames(11);
  // Comes right after the release, while the glide still has speed, so a velocity of 0 one frame
  // later is due to the touch and not to time.
  Touch(0, TouchAction::Down, {300, 300});
  Frames(1);
  EXPECT_EQ(listener->_velocity.x, 0);
}

TEST_F(MapListenerTest, TurnsAreToldOncePerChange) {
  Build();
  Frames(3);
  EXPECT_EQ(Calls(), "");
  vd::Screen::SetResolution(1280, 720);
  // Several frames pass after the turn, yet one call is expected, because isPortrait is changed
  // together with the telling.
  Frames(5);
  EXPECT_EQ(Calls(), "LandscapeHandler");
  EXPECT_FALSE(listener->isPortrait);
  vd::Screen::SetResolution(720, 1280);
  Frames(5);
  EXPECT_EQ(Calls(), "PortraitHandler");
  // Handling off: the test still runs; isForce skips it until two fingers clear it.
  listener->SetCustomOperateEnable(false);
  vd::Screen::SetResolution(1280, 720);
  Frames(2);
  EXPECT_EQ(Calls(), "LandscapeHandler");
  // While this is set the turn back to portrait goes untold and isPortrait keeps its old value.
  listener->isForce = true;
  vd::Screen::SetResolution(720, 1280);
  Frames(3);
  EXPECT_EQ(Calls(), "");
  listener->isForce = false;
  // The stored orientation still differs from the screen's, so the turn held back above is told in
  // the first frame that tests it.
  Frames(1);
  EXPECT_EQ(Calls(), "PortraitHandler");
}

TEST_F(MapListenerTest, LandscapeStartIsToldOnceTheFacadeIsBound) {
  vd::Screen::SetResolution(1280, 720);
  Build(false);
  Frames(3);
  // Leaving the flag alone keeps the turn pending. Had it changed here, the scripts would not hear
  // of the landscape start after Bind.
  EXPECT_TRUE(listener->isPortrait) << "nothing changes while the call would be lost";
  Bind();
  EXPECT_EQ(Calls(), "");
  Frames(1);
  EXPECT_EQ(Calls(), "LandscapeHandler");
  Frames(3);
  EXPECT_EQ(Calls(), "");
}

TEST_F(MapListenerTest, OnlyUILayersFiveAndEightBlockDrags) {
  struct Case {
    const char* what;
    Vector2 at;
    int layer;
    bool drags;
  } cases[] = {
      {"layer 5", {100, 1180}, 5, false},
      {"layer 8", {100, 1180}, 8, false},
      {"layer 0 panel", {600, 100}, 0, true},
      {"layer 3", {100, 1180}, 3, true},
      {"bare map", {360, 640}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build();
    listener->AddViewport(-50, 50, -50, 50);
    // Changes just the panel at the top left. The touch at {600, 100} meets the other panel, which
    // is always on layer 0, and {360, 640} meets neither.
    blocker->set_layer(c.layer);
    // Four moves of 5 px are well past the threshold of 1, and they keep the finger within the
    // panel it started on, so the layer alone decides the outcome.
    Press(c.at, {0, -5}, 4);
    EXPECT_EQ(listener->isDrag, c.drags);
    EXPECT_EQ(CameraAt().y != 0, c.drags);
    TearDown();
  }
}

TEST_F(MapListenerTest, AFrameWithOneTouchOverUIAllocatesNothing) {
  Build();
  Press({100, 1180}, {0, -5}, 3);  // the shared record and list have grown
  Touch(0, TouchAction::Move, {100, 1100});
  vd::Engine::Get().StepFrame(1.0f / 60);  // the event system's and input's own buffers too
  // Without a touch Update could return early, and a count of 0 would show nothing.
  ASSERT_EQ(Input::touchCount(), 1);
  vd_test::AllocationCount count;
  // Called directly and not through a frame, so the count covers the listener alone and leaves out
  // the engine, the input and the event system.
  listener->Update();
  EXPECT_EQ(count.count(), 0u);
  EXPECT_FALSE(listener->isDrag);
}

TEST_F(MapListenerTest, RefusesWhatIsNotFiniteAndSizesAtOrBelowZero) {
  Build();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  vd::ScopedLogCapture logs;
  listener->AddViewport(nan, 1, -1, 1);
  listener->AddViewport(-1, inf, -1, 1);
  EXPECT_TRUE(listener->viewportList.empty());
  // A valid rectangle has to be there for the next two calls. Without one the camera might stay
  // still for that reason and not because the values were refused.
  listener->AddViewport(-20, 20, -20, 20);
  listener->CheckMapRageLimit(nan, 0, -10, true);
  listener->CheckMapRageLimit(0, 0, inf, true);
  EXPECT_FLOAT_EQ(CameraAt().x, 0);
  EXPECT_FLOAT_EQ(CameraAt().z, -10);
  listener->CheckCameraOrthographicSizeMax(-inf, 1, -1, 1);
  EXPECT_FLOAT_EQ(listener->_maxSize, 11);
  // One line per refusal; the log folds the same line repeated within a second.
  EXPECT_EQ(logs->Count("[MapPointEventListener]"), 3u);

  struct Case {
    const char* what;
    float xmin, xmax, ymin, ymax;
    float want;
    size_t lines;
  } cases[] = {
      {"16 high, wide", -40, 40, -8, 8, 7, 0},
      {"far taller than 22: 11", -40, 40, -30, 30, 11, 0},
      {"narrow: from the width", -3, 3, -30, 30, 3 * 1280.0f / 720 - 1, 0},
      {"2 high gives 0: kept", -40, 40, -1, 1, 3 * 1280.0f / 720 - 1, 1},
      {"a line gives -1: kept", -40, 40, 0, 0, 3 * 1280.0f / 720 - 1, 1},
  };
  // The rows build on one another, as no fresh scene is made between them. The last two expect
  // 4.3333 because the third row set it: 3 * 1280 / 720 - 1, smaller than the 29 that its height
  // of 60 would give.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logs->Clear();
    listener->CheckCameraOrthographicSizeMax(c.xmin, c.xmax, c.ymin, c.ymax);
    EXPECT_NEAR(listener->_maxSize, c.want, 1e-5);
    EXPECT_EQ(logs->Count("[MapPointEventListener]"), c.lines);
    // A lower limit also has to pull the camera in. The third row, for example, brings the limit
    // to 4.3333, below the starting size of 7.
    EXPECT_LE(camera->orthographicSize(), listener->_maxSize);
  }
}

TEST_F(MapListenerTest, BeginDragViewportIsTheFirstHoldingTheWholeView) {
  Build();
  listener->AddViewport(10, 30, -10, 10);   // does not hold the view
  // The view spans -3.9375..3.9375 by -7..7, so this one fits with its top and bottom edges
  // exactly on the view's, which still counts as holding it.
  listener->AddViewport(-4, 4, -7, 7);      // holds it exactly
  listener->AddViewport(-50, 50, -50, 50);  // holds it too, later
  listener->CheckBeginDragViewport();
  EXPECT_EQ(listener->beginDratViewportID, 1);
  listener->ClearViewport();
  listener->AddViewport(10, 30, -10, 10);
  listener->CheckBeginDragViewport();
  // Clearing the list does not reset the id either, so it can point past the end of a shorter
  // list. CheckMapRageLimit deals with that by setting it back to 0.
  EXPECT_EQ(listener->beginDratViewportID, 1) << "none holds it: unchanged";
  // The second finger's touch-down picks it.
  listener->ClearViewport();
  listener->AddViewport(10, 30, -10, 10);
  listener->AddViewport(-50, 50, -50, 50);
  listener->AddViewport(-20, 20, -20, 20);
  listener->beginDratViewportID = 0;
  // The distance stays at 200 px, so nothing is zoomed and the view keeps the size for which the
  // rectangles were chosen.
  injector.Pinch({360, 640}, 200, 200, 5);
  Frames(1);
  // Both later rectangles hold the view. The first of them is taken, although the last is the
  // tighter one.
  EXPECT_EQ(listener->beginDratViewportID, 1);
}

}  // namespace
}  // namespace Map
