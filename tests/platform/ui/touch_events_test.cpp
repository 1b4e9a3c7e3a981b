// The event system fed by touches, the mouse and the back key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using vd::input::TouchAction;

namespace {

std::vector<std::string>& Events() {
  static std::vector<std::string> e;
  return e;
}

// Writes "<object> <event> <pointer id>" for every pointer event it receives; selects itself on
// a press.
struct Recorder : Component,
                  IPointerEnterHandler,
                  IPointerExitHandler,
                  IPointerDownHandler,
                  IPointerUpHandler,
                  IPointerClickHandler,
                  ICancelHandler,
                  ISelectHandler,
                  IDeselectHandler {
  std::string TypeName() const override { return "test.Recorder"; }
  void Note(const char* what, int id) { Events().push_back(sceneObject()->name() + " " + what + " " + std::to_string(id)); }
  void OnPointerEnter(PointerEventData& d) override { Note("enter", d.pointerId); }
  void OnPointerExit(PointerEventData& d) override { Note("exit", d.pointerId); }
  void OnPointerDown(PointerEventData& d) override {
    Note("down", d.pointerId);
    EventSystem::SetSelectedSceneObject(sceneObject());
  }
  void OnPointerUp(PointerEventData& d) override { Note("up", d.pointerId); }
  void OnPointerClick(PointerEventData& d) override { Note("click", d.pointerId); }
  void OnCancel() override { Events().push_back(sceneObject()->name() + " cancel"); }
  void OnSelect() override {}
  void OnDeselect() override {}
};

// Two panels side by side, each with a button; the buttons A (100..300) and B (400..600) at
// y 100..200, A with a label in its middle (a child without handlers of its own).
constexpr const char* kTwoButtons = R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
  {"name":"Left","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[0,0],"sizeDelta":[350,400]}},{"type":"vd.UI.Image"},{"type":"test.Recorder"}],
   "children":[{"name":"A","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],
     "pivot":[0,0],"anchoredPosition":[100,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"test.Recorder"}],
     "children":[{"name":"Label","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0.25,0.25],
       "anchorMax":[0.75,0.75],"sizeDelta":[0,0]}},{"type":"vd.UI.Image"}]}]}]},
  {"name":"B","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[400,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"test.Recorder"}]}]})";

class TouchEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    Screen::SetResolution(1280, 720);
    RegisterComponentTypes();
    ComponentTypes::Register<Recorder>("test.Recorder");
    SceneManager::Instantiate(nlohmann::json::parse(kTwoButtons));
    Events().clear();
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
    EventSystem::SetTouchReport(nullptr);
  }
  // Steps one frame after posting, and answers the events it delivered.
  static std::vector<std::string> Frame(const std::function<void()>& post = {}) {
    Events().clear();
    if (post) post();
    Engine::Get().StepFrame(0.02f);
    return Events();
  }
  using V = std::vector<std::string>;
};

TEST_F(TouchEventsTest, TwoFingersOnTwoButtonsAreTwoPointers) {
  EXPECT_EQ(Frame([] {
              Input::PostTouch(0, TouchAction::Down, {120, 120});
              Input::PostTouch(1, TouchAction::Down, {450, 150});
            }),
            (V{"A enter 0", "Left enter 0", "A down 0", "B enter 1", "B down 1"}));
  EXPECT_EQ(Frame(), V{}) << "standing still";
  // Finger 1 lifts on B: its click; finger 0 is still down on A.
  EXPECT_EQ(Frame([] { Input::PostTouch(1, TouchAction::Up, {460, 160}); }), (V{"B up 1", "B click 1", "B exit 1"}));
  // Finger 0 slides onto B and lifts there: no click, as on a single pointer.
  EXPECT_EQ(Frame([] { Input::PostTouch(0, TouchAction::Move, {500, 150}); }), (V{"A exit 0", "Left exit 0", "B enter 0"}));
  EXPECT_EQ(Frame([] { Input::PostTouch(0, TouchAction::Up, {500, 150}); }), (V{"A up 0", "B exit 0"}));
}

TEST_F(TouchEventsTest, EnterAndExitFollowTheFingerThroughTheHierarchy) {
  struct Case {
    const char* what;
    std::vector<Vector2> path;  // the finger's positions, one a frame: down at the first, up after the last
    V expected;
  } cases[] = {
      {"from the panel onto its button and out of both",
       {{50, 50}, {120, 120}, {700, 500}},
       {"Left enter 0", "Left down 0", "A enter 0", "A exit 0", "Left exit 0", "Left up 0"}},
      {"from the button's label to the button: no change", {{200, 150}, {110, 110}},
       {"A enter 0", "Left enter 0", "A down 0", "A up 0", "A click 0", "A exit 0", "Left exit 0"}},
      {"from one panel's button to the other button", {{120, 120}, {450, 150}},
       {"A enter 0", "Left enter 0", "A down 0", "A exit 0", "Left exit 0", "B enter 0", "A up 0", "B exit 0"}},
      {"cancelled on a button: up without a click", {{450, 150}}, {"B enter 0", "B down 0", "B up 0", "B exit 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V seen;
    const bool cancel = std::string(c.what).rfind("cancelled", 0) == 0;
    for (size_t i = 0; i < c.path.size(); ++i) {
      Vector2 p = c.path[i];
      for (auto& e : Frame([&] { Input::PostTouch(0, i == 0 ? TouchAction::Down : TouchAction::Move, p); })) seen.push_back(e);
    }
    Vector2 last = c.path.back();
    for (auto& e : Frame([&] { Input::PostTouch(0, cancel ? TouchAction::Cancel : TouchAction::Up, last); })) seen.push_back(e);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(Frame(), V{}) << "nothing after the finger left";
  }
}

TEST_F(TouchEventsTest, BackKeyCancelsTheSelectedObject) {
  EXPECT_EQ(Frame([] { Input::PostKey(input::KeyCode::Escape, true); }), V{}) << "nothing selected";
  Frame([] { Input::PostKey(input::KeyCode::Escape, false); });
  EventSystem::SetSelectedSceneObject(SceneObject::Find("Canvas/B"));
  EXPECT_EQ(Frame([] { Input::PostKey(input::KeyCode::Escape, true); }), V{"B cancel"});
  EXPECT_EQ(Frame(), V{}) << "held: one cancel per press";
  EXPECT_EQ(Frame([] { Input::PostKey(input::KeyCode::Return, true); }), V{}) << "another key";
  // A tap on A selects it; the next back key goes there.
  Frame([] {
    Input::PostTouch(0, TouchAction::Down, {120, 120});
    Input::PostTouch(0, TouchAction::Up, {120, 120});
  });
  Frame([] { Input::PostKey(input::KeyCode::Escape, false); });
  EXPECT_EQ(EventSystem::currentSelectedSceneObject(), SceneObject::Find("Canvas/Left/A"));
  EXPECT_EQ(Frame([] {
              Input::PostKey(input::KeyCode::Escape, true);
              Input::PostKey(input::KeyCode::Escape, false);
            }),
            V{"A cancel"});
}

TEST_F(TouchEventsTest, MouseHoversAndClicksOnlyWithoutTouches) {
  EXPECT_EQ(Frame([] { Input::PostPointer({450, 150}); }), V{"B enter -1"});
  EXPECT_EQ(Frame([] { Input::PostPointerButton(0, true); }), V{"B down -1"});
  EXPECT_EQ(Frame([] { Input::PostPointerButton(0, false); }), (V{"B up -1", "B click -1"})) << "still hovering";
  EXPECT_EQ(Frame([] { Input::PostPointer({120, 120}); }), (V{"B exit -1", "A enter -1", "Left enter -1"}));
  // A finger on the screen: the mouse's button is not a second press.
  EXPECT_EQ(Frame([] {
              Input::PostTouch(0, TouchAction::Down, {450, 150});
              Input::PostPointerButton(0, true);
            }),
            (V{"B enter 0", "B down 0"}));
  EXPECT_EQ(Frame([] {
              Input::PostTouch(0, TouchAction::Up, {450, 150});
              Input::PostPointerButton(0, false);
            }),
            (V{"B up 0", "B click 0", "B exit 0"}));
}

TEST_F(TouchEventsTest, QueuedAndDirectPressesStillWorkBesideTouches) {
  EXPECT_EQ(Frame([] {
              EventSystem::QueueClick({450, 150});
              Input::PostTouch(3, TouchAction::Down, {120, 120});
            }),
            (V{"B enter -1", "B down -1", "B up -1", "B click -1", "B exit -1", "A enter 3", "Left enter 3", "A down 3"}));
  EXPECT_TRUE(Click(SceneObject::Find("Canvas/B")));
  // Input forgets the finger (a reset between runs): it leaves without a click.
  EXPECT_EQ(Frame([] { Input::Reset(); }), (V{"A up 3", "A exit 3", "Left exit 3"}));
}

TEST_F(TouchEventsTest, TouchReportHearsOfEveryFrameAFingerIsDown) {
  int reports = 0;
  std::vector<int> perFrame;
  EventSystem::SetTouchReport([&] { ++reports; });
  input::InputInjector injector;
  injector.LongPress({900, 600}, 0.05f);  // on nothing: still a touch
  for (int i = 0; i < 6; ++i) {
    reports = 0;
    Engine::Get().StepFrame(0.02f);
    perFrame.push_back(reports > 0 ? 1 : 0);
  }
  // Down in frame 1, up posted in frame 4 (0.06 s later), ended there; frame 5 has no touch.
  EXPECT_EQ(perFrame, (std::vector<int>{1, 1, 1, 1, 0, 0}));
}

// After the UI finds nothing, a press goes through the main camera to the nearest collider, which
// gets the pointer's events like a UI object, with the point where the ray met it.
TEST_F(TouchEventsTest, PressesMissingTheUIReachTheNearestColliderThroughTheMainCamera) {
  // An orthographic main camera showing the screen one unit per pixel: world = screen - (640, 360).
  SceneObject* camObject = SceneObject::Create("Main Camera");
  camObject->set_tag("MainCamera");
  camObject->transform()->SetPosition({0, 0, -10});
  auto* camera = camObject->AddComponent<render::Camera>();
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(360);
  auto box = [](const char* name, Vector3 at, Vector3 size) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetPosition(at);
    go->AddComponent<BoxCollider>()->size = size;
    go->AddComponent<Recorder>();
    return go;
  };
  // Far behind Near over screen x 850..950, y 450..550; Far alone over 950..1050.
  box("Far", {300, 140, 20}, {200, 100, 2});
  box("Near", {260, 140, 0}, {100, 100, 2});
  PointerRaycast pressed;
  struct Probe : Component, IPointerDownHandler {
    std::string TypeName() const override { return "test.Probe"; }
    PointerRaycast* out = nullptr;
    void OnPointerDown(PointerEventData& d) override { *out = d.pointerPressRaycast; }
  };
  struct Case {
    Vector2 at;
    V events;
    const char* object;  // the press hit's object, "" for none
    Vector3 world;
  };
  ASSERT_EQ(render::Camera::main(), camera);
  const Case cases[] = {
      {{900, 500}, {"Near enter 0", "Near down 0", "Near up 0", "Near click 0", "Near exit 0"}, "Near", {260, 140, -1}},
      {{1000, 500}, {"Far enter 0", "Far down 0", "Far up 0", "Far click 0", "Far exit 0"}, "Far", {360, 140, 19}},
      {{1200, 500}, {}, "", {}},
      // The UI is in front of every collider.
      {{450, 150}, {"B enter 0", "B down 0", "B up 0", "B click 0", "B exit 0"}, "B", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    pressed = {};
    for (const char* name : {"Near", "Far", "Canvas/B"}) {
      SceneObject* go = SceneObject::Find(name);
      ASSERT_NE(go, nullptr);
      if (!go->GetComponent<Probe>()) go->AddComponent<Probe>()->out = &pressed;
    }
    input::InputInjector injector;
    injector.Tap(c.at);
    V seen;
    for (int i = 0; i < 3; ++i)
      for (auto& e : Frame()) seen.push_back(e);
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(pressed.isValid() ? pressed.sceneObject->name() : "", c.object);
    if (pressed.collider) {
      EXPECT_NEAR(pressed.worldPosition.x, c.world.x, 1e-3f);
      EXPECT_NEAR(pressed.worldPosition.y, c.world.y, 1e-3f);
      EXPECT_NEAR(pressed.worldPosition.z, c.world.z, 1e-3f);
    }
    EXPECT_EQ(pressed.collider, c.world.z != 0);
  }
}

}  // namespace
