/*
 * Exercises the UI layer from scene JSON down to pointer input. Trees are parsed and instantiated
 * as scene objects, and the tests then drive buttons, sliders, input fields and layout through
 * direct calls, simulated presses or stepped frames. Receiver stands at the far end of the
 * listener path: scene entries name its methods as text, and its calls end up in a shared trace or
 * in its own list. Engine, event system, screen size and trace are process-wide, so the fixture
 * resets them before each test and registers the types before a tree is built. Expected
 * coordinates rest on a 1280 x 720 screen with y growing upwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using nlohmann::json;

namespace {

// One list for the whole process, because listeners on different objects and plain lambdas must
// write to the same place for their relative order to be visible. SetUp empties it, so entries
// don't leak from one test into the next.
std::vector<std::string>& Trace() {
  static std::vector<std::string> t;
  return t;
}

// A scene component whose methods scene-set listeners call.
struct Receiver : Component {
  std::string TypeName() const override { return "test.Receiver"; }
  void Ping() { Trace().push_back("ping"); }
  void Take(float v) { taken.push_back(v); }
  void Fail() { throw std::runtime_error("boom"); }
  // The trace entry has to come first: destroying the scene object can free this component at
  // once, so nothing after that call may touch a member.
  void DestroySelf() {
    Trace().push_back("destroy");
    Object::DestroyImmediate(sceneObject());
  }
  // Kept per instance, unlike the trace, so it is lost when the component is destroyed.
  std::vector<float> taken;
};

class UiTest : public ::testing::Test {
 protected:
  // Resets come before registration, and registration before the first Build, since the trees name
  // components and methods by the strings registered here.
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(1280, 720);
    RegisterComponentTypes();
    // The same string serves as TypeName(), as the key here and as "type" in the JSON trees; the
    // three must stay equal for a listener entry to find its component.
    ComponentTypes::Register<Receiver>("test.Receiver");
    PersistentMethods::Register<Receiver>("test.Receiver", "Ping", &Receiver::Ping);
    PersistentMethods::Register<Receiver>("test.Receiver", "Take", &Receiver::Take);
    PersistentMethods::Register<Receiver>("test.Receiver", "Fail", &Receiver::Fail);
    PersistentMethods::Register<Receiver>("test.Receiver", "DestroySelf", &Receiver::DestroySelf);
    Trace().clear();
  }

  // Returns the root of the new tree. Malformed JSON makes json::parse throw, which fails the test
  // rather than giving a null root.
  static SceneObject* Build(const char* tree) { return SceneManager::Instantiate(json::parse(tree)); }
  // Null means either that the path found no object or that the object lacks a T, so tests assert
  // on the result before using it where that matters.
  template <class T>
  static T* At(const char* path) {
    SceneObject* go = SceneObject::Find(path);
    return go ? go->GetComponent<T>() : nullptr;
  }
};

// The update panel of the start scene, cut down to what its screen uses.
constexpr const char* kPanel = R"({"name":"UIRoot","layer":5,
 "components":[{"type":"vd.Canvas","fields":{"sortingOrder":2}}],
 "children":[{"name":"UpdatePanel",
   "components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]}},
                 {"type":"test.Receiver"}],
   "children":[
     {"name":"StateText","components":[{"type":"vd.UI.Text",
        "fields":{"text":"正在加载基础资源·...","fontSize":24,"alignment":4,"color":[1,0.5,0,0.25]}}]},
     {"name":"Bar","components":[{"type":"vd.UI.Slider",
        "fields":{"minValue":0,"maxValue":100,"value":150,"fillRect":"Fill Area/Fill",
                  "onValueChanged":[{"target":"..","type":"test.Receiver","method":"Take","dynamic":true}]}}],
      "children":[{"name":"Fill Area","children":[{"name":"Fill","components":[
        {"type":"vd.RectTransform"},{"type":"vd.UI.Image","fields":{"color":[0,1,0]}}]}]}]},
     {"name":"TipPanel","active":false,"children":[{"name":"TipButton",
        "components":[{"type":"vd.UI.Image"},
                      {"type":"vd.UI.Button","fields":{"onClick":[
                        {"target":"../..","type":"test.Receiver","method":"Ping"},
                        {"target":"..","type":"vd.SceneObject","method":"SetActive","argument":false}]}}]}]},
     {"name":"Input","components":[{"type":"vd.UI.InputField","fields":{"text":"http://cdn.example"}}]},
     {"name":"Logo","components":[{"type":"vd.UI.Image","fields":{"sprite":"UI/Logo","raycastTarget":false}}]}
   ]}]})";

}  // namespace

TEST_F(UiTest, SceneTreeCreatesComponentsWithTheirFields) {
  ScopedLogCapture log;
  Build(kPanel);
  EXPECT_FALSE(log->Contains("unknown component type"));

  auto* canvas = At<Canvas>("UIRoot");
  ASSERT_NE(canvas, nullptr);
  // Fields missing from the JSON keep their defaults, so each value checked here was either
  // written in kPanel or is the default being tested.
  EXPECT_EQ(canvas->sortingOrder(), 2);
  EXPECT_TRUE(canvas->isRootCanvas());

  auto* text = At<Text>("UIRoot/UpdatePanel/StateText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "正在加载基础资源·...");
  EXPECT_EQ(text->fontSize(), 24);
  // The scene stores alignment as a number; 4 has to read as MiddleCenter.
  EXPECT_EQ(text->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(text->color(), (Color{1, 0.5f, 0, 0.25f}));
  EXPECT_NE(text->GetComponent<RectTransform>(), nullptr);  // graphics always get a rectangle

  auto* bar = At<Slider>("UIRoot/UpdatePanel/Bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maxValue(), 100);
  // The scene gives value 150 with maxValue 100, so 100 is read back. The bar has a scene listener
  // on Receiver.Take, and the empty list on the next line proves that loading did not call it.
  EXPECT_EQ(bar->value(), 100);  // clamped at reading, without an event
  EXPECT_TRUE(At<Receiver>("UIRoot/UpdatePanel")->taken.empty());
  ASSERT_NE(bar->fillRect(), nullptr);  // found by its path when enabled
  EXPECT_EQ(bar->fillRect()->anchorMax(), (Vector2{1, 1}));
  // The JSON colour has three numbers, [0,1,0]; the absent alpha becomes 1.
  EXPECT_EQ(At<Image>("UIRoot/UpdatePanel/Bar/Fill Area/Fill")->color(), (Color{0, 1, 0, 1}));
  // The entry is marked dynamic, so Take gets the event's own value, 30, instead of an argument
  // stored in the scene. The fill then ends at 30 / 100 = 0.3 of its parent's width.
  bar->SetValue(30);  // the scene's listener takes the new value
  EXPECT_EQ(At<Receiver>("UIRoot/UpdatePanel")->taken, std::vector<float>{30});
  EXPECT_FLOAT_EQ(bar->fillRect()->anchorMax().x, 0.3f);

  auto* logo = At<Image>("UIRoot/UpdatePanel/Logo");
  EXPECT_EQ(logo->spritePath(), "UI/Logo");
  EXPECT_FALSE(logo->raycastTarget());
  EXPECT_EQ(logo->color(), Color::white());

  EXPECT_EQ(At<InputField>("UIRoot/UpdatePanel/Input")->text(), "http://cdn.example");

  // TipPanel starts inactive, so its button is reached by walking down from the active
  // UpdatePanel's transform.
  Transform* tip = SceneObject::Find("UIRoot/UpdatePanel")->transform()->Find("TipPanel/TipButton");
  auto* button = tip->sceneObject()->GetComponent<Button>();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->interactable());
  // Scene entries and listeners added by code are counted apart: two persistent calls here, and a
  // listenerCount of 0.
  ASSERT_EQ(button->onClick().GetPersistentEventCount(), 2);
  EXPECT_EQ(button->onClick().GetPersistentMethodName(0), "Ping");
  EXPECT_EQ(button->onClick().GetPersistentMethodName(1), "SetActive");
  EXPECT_EQ(button->onClick().listenerCount(), 0);
}

TEST_F(UiTest, SceneListenersRunFirstAndSurviveRemoveAllListeners) {
  Build(kPanel);
  SceneObject* tipPanel = SceneObject::Find("UIRoot/UpdatePanel")->transform()->Find("TipPanel")->sceneObject();
  auto* button = tipPanel->transform()->Find("TipButton")->sceneObject()->GetComponent<Button>();
  button->onClick().AddListener([] { Trace().push_back("code"); });

  tipPanel->SetActive(true);
  // The second scene call hides the button's own parent in the middle of the invoke, yet the code
  // listener still runs and the click counts as delivered. SetActive writes nothing to the trace,
  // so its effect is checked through activeSelf.
  EXPECT_TRUE(Click(button));
  // The scene's calls first, in file order: Ping, then hiding the tip panel; the code's after them.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"ping", "code"}));
  EXPECT_FALSE(tipPanel->activeSelf());

  // Removing the handlers that code has added leaves the scene's.
  button->onClick().RemoveAllListeners();
  button->onClick().AddListener([] { Trace().push_back("retry"); });
  // The first click hid the panel, so it must be shown again before the next one can be delivered.
  tipPanel->SetActive(true);
  Trace().clear();
  Click(button);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"ping", "retry"}));
  EXPECT_EQ(button->onClick().GetPersistentEventCount(), 2);
  EXPECT_EQ(button->onClick().listenerCount(), 1);

  // A hidden button is not clickable.
  Trace().clear();
  // The second click hid the panel once more, which is the state the refused click below needs.
  EXPECT_FALSE(tipPanel->activeSelf());
  EXPECT_FALSE(Click(button));
  EXPECT_TRUE(Trace().empty());
}

// Changes a listener list while it is being invoked. An invoke works on the listeners present when
// it began, and one that throws is logged without stopping those after it.
TEST_F(UiTest, RuntimeListenersRemovalSnapshotAndFailures) {
  ScopedLogCapture log;
  UIEvent<int> ev;
  std::vector<int> got;
  auto first = ev.AddListener([&](int v) { got.push_back(v); });
  ev.AddListener([&](int v) {
    got.push_back(v * 10);
    // Added and removed during the invoke: takes effect from the next one.
    ev.AddListener([&](int w) { got.push_back(w * 100); });
    ev.RemoveListener(first);
  });
  ev.AddListener([](int) { throw std::runtime_error("listener broke"); });
  ev.AddListener([&](int v) { got.push_back(-v); });

  // Traced with 1: the first listener adds 1, the second adds 10 and changes the list, the third
  // throws, the fourth adds -1. The listener added on the way stays silent this time.
  ev.Invoke(1);
  EXPECT_EQ(got, (std::vector<int>{1, 10, -1}));
  EXPECT_TRUE(log->Contains("listener broke"));

  got.clear();
  EXPECT_FALSE(ev.RemoveListener(first));  // already gone
  // Traced with 2: the first listener is gone, so the second gives 20, the fourth -2, and the one
  // added during the previous invoke gives 200, last because it was appended. This invoke appends
  // another copy, which would first run on the next one.
  ev.Invoke(2);
  EXPECT_EQ(got, (std::vector<int>{20, -2, 200}));
  // Clears the listeners added during the two invokes as well, so the third invoke leaves the list
  // empty.
  ev.RemoveAllListeners();
  got.clear();
  ev.Invoke(3);
  EXPECT_TRUE(got.empty());
}

TEST_F(UiTest, BrokenSceneListenersAreLoggedAndTheOthersRun) {
  // Capture starts before Build because the entry without a "type" is reported while the scene is
  // being read, not when the button is clicked.
  ScopedLogCapture log;
  Build(R"({"name":"Root","components":[{"type":"vd.Canvas"},{"type":"test.Receiver"}],
    "children":[{"name":"B","components":[{"type":"vd.UI.Button","fields":{"onClick":[
      {"target":"../Nowhere","type":"test.Receiver","method":"Ping"},
      {"target":"..","type":"test.Receiver","method":"NoSuchMethod"},
      {"target":"..","type":"vd.SceneObject","method":"SetActive","argument":"yes"},
      {"target":"..","type":"test.Receiver","method":"Fail"},
      {"method":"Ping"},
      {"target":"/Root","type":"test.Receiver","method":"Ping"}]}}]}]})");
  EXPECT_TRUE(log->Contains("skipped: it needs a \"type\" and a \"method\""));
  auto* button = At<Button>("Root/B");
  // Six entries are written and the one without a "type" is dropped at loading, leaving five. The
  // other faulty ones stay in the list and fail only when invoked.
  ASSERT_EQ(button->onClick().GetPersistentEventCount(), 5);
  Click(button);
  EXPECT_EQ(Trace(), std::vector<std::string>{"ping"});  // only the last call could run
  EXPECT_TRUE(log->Contains("no test.Receiver at \"../Nowhere\""));
  EXPECT_TRUE(log->Contains("test.Receiver.NoSuchMethod of B skipped: no such method"));
  EXPECT_TRUE(log->Contains("vd.SceneObject.SetActive of B failed"));
  EXPECT_TRUE(log->Contains("test.Receiver.Fail of B failed: boom"));
  // The SetActive entry carries the string "yes" where a bool is needed; it must fail without
  // changing the object, so Root is still active.
  EXPECT_TRUE(SceneObject::Find("Root")->activeSelf());
}

TEST_F(UiTest, ListenerThatDestroysTheButtonLetsTheOthersRun) {
  // Outside a frame the destroyed button's memory goes at once; the event must not touch it.
  Build(R"({"name":"Root","components":[{"type":"vd.Canvas"},{"type":"test.Receiver"}],
    "children":[{"name":"B","components":[{"type":"test.Receiver"},{"type":"vd.UI.Button","fields":{"onClick":[
      {"type":"test.Receiver","method":"DestroySelf"},
      {"target":"/Root","type":"test.Receiver","method":"Ping"},
      {"type":"test.Receiver","method":"Ping"}]}}]}]})");
  // A Ref turns null when its object is destroyed, while a raw pointer would dangle; the check
  // after the click depends on that.
  Ref<Button> button = At<Button>("Root/B");
  // This listener belongs to the event inside the button that the first scene call destroys. Its
  // entry is still expected, so the running invoke must hold what it needs outside the button.
  button->onClick().AddListener([] { Trace().push_back("code"); });
  Click(button.get());
  EXPECT_FALSE(button);
  // The third call's target went with the button.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"destroy", "ping", "code"}));
}

// Each case starts at the range's minimum, so the event count tells whether the clamped and
// rounded result differs from that minimum. For example, -5 in 0..100 clamps to 0, the starting
// value, and gives no event. Of the two rounding cases, 2.5 to 2 is the one that tells
// half-to-even from half-up, since 3.5 becomes 4 either way.
TEST_F(UiTest, SliderClampsRoundsAndReportsOnlyChanges) {
  struct Case {
    const char* name;
    float min, max;
    bool whole;
    float set;
    float expected;
    int events;
  };
  const Case cases[] = {
      {"inside", 0, 100, false, 42.5f, 42.5f, 1},
      {"above", 0, 100, false, 150, 100, 1},
      {"below", 0, 100, false, -5, 0, 0},  // already 0: no change, no event
      {"whole half to even", 0, 100, true, 2.5f, 2, 1},
      {"whole rounds up", 0, 100, true, 3.5f, 4, 1},
      {"negative range", -10, -2, false, 0, -2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = SceneObject::Create("S")->AddComponent<Slider>();
    s->SetWholeNumbers(c.whole);
    s->SetMaxValue(c.max);
    s->SetMinValue(c.min);
    // Placed after the range is set so the start value is inside it, and before the listener is
    // added so that setup is not counted.
    s->SetValueWithoutNotify(c.min);
    std::vector<float> seen;
    s->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
    s->SetValue(c.set);
    EXPECT_EQ(s->value(), c.expected);
    EXPECT_EQ(static_cast<int>(seen.size()), c.events);
    // back() on an empty vector is undefined, and the "below" case records nothing.
    if (!seen.empty()) {
      EXPECT_EQ(seen.back(), c.expected);
    }
    s->SetValue(c.set);  // the same again changes nothing
    EXPECT_EQ(static_cast<int>(seen.size()), c.events);
  }

  auto* s = SceneObject::Create("S")->AddComponent<Slider>();
  s->SetMaxValue(100);
  s->SetValue(80);
  std::vector<float> seen;
  s->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
  // The value 80 no longer fits and moves to 50, which is reported once. Setting the normalized
  // value 0.5 then gives 25 and a second event, while SetValueWithoutNotify(10) adds none, hence
  // two in total.
  s->SetMaxValue(50);  // a bound that moves the value reports it
  EXPECT_EQ(seen, std::vector<float>{50});
  EXPECT_FLOAT_EQ(s->normalizedValue(), 1);
  s->SetNormalizedValue(0.5f);
  EXPECT_EQ(s->value(), 25);
  s->SetValueWithoutNotify(10);
  EXPECT_EQ(s->value(), 10);
  EXPECT_EQ(seen.size(), 2u);
  // With an empty range the fraction would divide zero by zero; the result is defined as 0.
  s->SetMaxValue(0);  // min == max
  EXPECT_EQ(s->normalizedValue(), 0);
}

// The fill is expressed purely in anchors, as a share of its parent. 50 of 200 is 0.25, so
// left-to-right ends at x = 0.25 and right-to-left starts at 1 - 0.25 = 0.75; the vertical
// directions do the same in y. No canvas is needed because no screen position is read.
TEST_F(UiTest, SliderFillFollowsValueAlongItsDirection) {
  struct Case {
    Slider::Direction dir;
    Vector2 anchorMin, anchorMax;
  };
  const Case cases[] = {
      {Slider::Direction::LeftToRight, {0, 0}, {0.25f, 1}},
      {Slider::Direction::RightToLeft, {0.75f, 0}, {1, 1}},
      {Slider::Direction::BottomToTop, {0, 0}, {1, 0.25f}},
      {Slider::Direction::TopToBottom, {0, 0.75f}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dir));
    SceneObject* go = Build(R"({"name":"Bar","components":[{"type":"vd.UI.Slider",
      "fields":{"maxValue":200,"fillRect":"Fill"}}],"children":[{"name":"Fill","components":[{"type":"vd.RectTransform"}]}]})");
    // Taken from the returned root and not looked up by path, since every pass adds another root
    // object named "Bar".
    auto* s = go->GetComponent<Slider>();
    s->SetDirection(c.dir);
    s->SetValue(50);
    EXPECT_EQ(s->fillRect()->anchorMin(), c.anchorMin);
    EXPECT_EQ(s->fillRect()->anchorMax(), c.anchorMax);
  }
}

// The size is the anchor span times the parent's size plus sizeDelta; the pivot point sits at the
// matching spot between the anchors, moved by anchoredPosition. For the centred case x is 640 + 10
// - 0.5 * 100 = 590 + 10 = 600 and y is 360 - 20 - 25 = 315.
TEST_F(UiTest, RectTransformLaysOutInItsParentRectangle) {
  struct Case {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Rect expected;
  };
  const Case cases[] = {
      {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1280, 720}},
      {"stretched with inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {10, 20, 1260, 680}},
      {"centred and moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, -20}, {600, 315, 100, 50}},
      {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {30, 40}, {5, 5}, {5, 5, 30, 40}},
      {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {200, 100}, {0, 0}, {1080, 620, 200, 100}},
      {"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 60}, {0, 10}, {0, 10, 1280, 60}},
  };
  SceneObject* canvas = Build(R"({"name":"C","components":[{"type":"vd.Canvas"}]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* go = SceneObject::Create("R");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin(c.anchorMin);
    rt->SetAnchorMax(c.anchorMax);
    rt->SetPivot(c.pivot);
    rt->SetSizeDelta(c.sizeDelta);
    rt->SetAnchoredPosition(c.anchoredPosition);
    EXPECT_EQ(rt->ScreenRect(), c.expected);
    // rect() is the same rectangle with the pivot as origin: the inset case gives (-630, -340,
    // 1260, 680).
    EXPECT_EQ(rt->rect(), (Rect{-c.expected.width * c.pivot.x, -c.expected.height * c.pivot.y, c.expected.width, c.expected.height}));
  }

  // Nested: a centred 100 x 100 child of the inset panel.
  SceneObject* panel = Build(R"({"name":"P","components":[{"type":"vd.RectTransform",
    "fields":{"anchorMin":[0,0],"anchorMax":[0.5,1],"sizeDelta":[0,-20]}}],"children":[{"name":"Child","components":[{"type":"vd.UI.Image"}]}]})");
  // The panel covers half the width, 640, and 720 - 20 = 700 in height, so its centre is (320,
  // 360). The child has the default size of 100 x 100 and starts at (270, 310).
  panel->transform()->SetParent(canvas->transform(), false);
  EXPECT_EQ(panel->transform()->Find("Child")->sceneObject()->GetComponent<RectTransform>()->ScreenRect(), (Rect{270, 310, 100, 100}));
  // The event system's own top-down layout agrees.
  ASSERT_NE(EventSystem::RaycastTop({270, 310}), nullptr);
  EXPECT_EQ(EventSystem::RaycastTop({270, 310})->name(), "Child");
  // The left and bottom edges belong to a rectangle, the right and top ones do not: (270, 310)
  // hits, while y = 410 misses. The "R" objects from the loop also lie here but have no graphic,
  // so they are not hit.
  EXPECT_EQ(EventSystem::RaycastTop({269.5f, 360}), nullptr);
  EXPECT_EQ(EventSystem::RaycastTop({320, 410}), nullptr);
}

namespace {
// Two overlapping buttons on one canvas: A at (100..300, 100..200), B at (250..450, 100..200)
// after it (in front); A has a label child in its middle; a second canvas may cover the screen.
constexpr const char* kButtons = R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
  {"name":"A","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[100,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"vd.UI.Button"}],
   "children":[{"name":"Label","components":[{"type":"vd.UI.Text","fields":{"text":"OK"}}]}]},
  {"name":"B","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[250,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"vd.UI.Button"}]}]})";
}  // namespace

TEST_F(UiTest, PointerClicksReachTheFrontmostControl) {
  Build(kButtons);
  auto* a = At<Button>("Canvas/A");
  auto* b = At<Button>("Canvas/B");
  int ca = 0, cb = 0;
  a->onClick().AddListener([&] { ++ca; });
  b->onClick().AddListener([&] { ++cb; });
  // A click is a press and a release at one point; the press and release on different buttons
  // further down is therefore written out by hand.
  auto click = [](Vector2 p) {
    EventSystem::PointerDown(p);
    EventSystem::PointerUp(p);
  };

  click({275, 150});  // overlap: B is in front
  EXPECT_EQ(std::make_pair(ca, cb), std::make_pair(0, 1));
  click({200, 150});  // A's label: the click goes up to A
  EXPECT_EQ(EventSystem::RaycastTop({200, 150})->name(), "Label");
  EXPECT_EQ(std::make_pair(ca, cb), std::make_pair(1, 1));
  click({600, 600});  // nothing there
  EXPECT_EQ(std::make_pair(ca, cb), std::make_pair(1, 1));

  EventSystem::PointerDown({150, 150});  // down on A, up on B: no click
  EventSystem::PointerUp({400, 150});
  EXPECT_EQ(std::make_pair(ca, cb), std::make_pair(1, 1));

  b->GetComponent<Image>()->SetRaycastTarget(false);  // B lets the pointer through
  click({275, 150});
  EXPECT_EQ(std::make_pair(ca, cb), std::make_pair(2, 1));

  a->SetInteractable(false);
  click({150, 150});
  EXPECT_EQ(ca, 2);
  a->SetInteractable(true);

  // A covering canvas in front takes the pointer; behind the first one it does not.
  SceneObject* cover = Build(R"({"name":"Cover","components":[{"type":"vd.Canvas","fields":{"sortingOrder":5}},
    {"type":"vd.UI.Image"}]})");
  // The cover has an image but no button, so it absorbs the click without any handler running.
  EXPECT_EQ(EventSystem::RaycastTop({150, 150}), cover);
  click({150, 150});
  EXPECT_EQ(ca, 2);
  cover->GetComponent<Canvas>()->SetSortingOrder(-1);
  click({150, 150});
  EXPECT_EQ(ca, 3);
  // The label is 100 wide and centred in A, spanning x from 150 to 250, so a point at x = 150 is
  // on its included left edge.
  EXPECT_EQ(EventSystem::RaycastAll({150, 150}).size(), 3u);  // label, A's image, the cover

  SceneObject::Find("Canvas")->SetActive(false);
  EXPECT_EQ(EventSystem::RaycastTop({150, 150}), cover);
}

TEST_F(UiTest, QueuedPointerActionsArriveInTheNextFrame) {
  Build(kButtons);
  int clicks = 0;
  // No frame has the number -1, so a handler that never ran can't be mistaken for one that ran in
  // a frame.
  int frameOfClick = -1;
  At<Button>("Canvas/A")->onClick().AddListener([&] {
    ++clicks;
    frameOfClick = Time::frameCount();
  });
  EventSystem::QueueClick({150, 150});
  EXPECT_EQ(clicks, 0);
  Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(frameOfClick, 1);
  // The second frame shows that a queued click is used up once it is delivered.
  Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, InputFieldEditsBetweenFocusAndLeaving) {
  Build(R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
    {"name":"Input","components":[{"type":"vd.UI.Image"},{"type":"vd.UI.InputField"}]}]})");
  auto* field = At<InputField>("Canvas/Input");
  std::vector<std::string> changed, ended;
  field->onValueChanged().AddListener([&](std::string s) { changed.push_back(s); });
  field->onEndEdit().AddListener([&](std::string s) { ended.push_back(s); });

  EXPECT_FALSE(TypeText(field, "x"));  // not focused
  field->SetText("");                   // unchanged: no event
  EXPECT_TRUE(changed.empty());

  // The field has the default 100 x 100 size in the screen's centre, covering (590, 310) to (690,
  // 410); (640, 360) hits it and (10, 10) does not.
  EventSystem::PointerDown({640, 360});
  EventSystem::PointerUp({640, 360});
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(EventSystem::currentSelectedSceneObject(), field->sceneObject());
  EXPECT_TRUE(TypeText(field, "ab"));
  EXPECT_TRUE(TypeText(field, "c"));
  EXPECT_EQ(changed, (std::vector<std::string>{"ab", "abc"}));
  EXPECT_TRUE(ended.empty());

  EventSystem::PointerDown({640, 360});  // pressing the field again keeps the edit
  EventSystem::PointerUp({640, 360});
  EXPECT_TRUE(ended.empty());

  // The edit ends on the press itself, which is why the checks stand before the matching
  // PointerUp.
  EventSystem::PointerDown({10, 10});  // a press elsewhere ends it
  EXPECT_EQ(ended, std::vector<std::string>{"abc"});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(EventSystem::currentSelectedSceneObject(), nullptr);
  EventSystem::PointerUp({10, 10});

  // Focusing again keeps the earlier text, so typing "d" gives "abcd" and hiding the field reports
  // that whole text.
  Click(field);
  TypeText(field, "d");
  field->sceneObject()->SetActive(false);  // hiding ends the edit too
  EXPECT_EQ(ended, (std::vector<std::string>{"abc", "abcd"}));
}

// A relative path starts at B, with ".." climbing one parent, and a leading slash starts at the
// scene's roots. "../../.." climbs from B past Root and finds nothing; "../C/" shows that a
// trailing slash is ignored. B itself is inactive, and "/Root/A/B" still has to reach it.
TEST_F(UiTest, PathsResolveFromTheComponentsObject) {
  Build(R"({"name":"Root","children":[{"name":"A","children":[{"name":"B","active":false},{"name":"C"}]},{"name":"D"}]})");
  Transform* b = SceneObject::Find("Root/A")->transform()->Find("B");
  struct Case {
    const char* path;
    const char* expected;  // null: nothing
  };
  const Case cases[] = {
      {"", "B"}, {".", "B"}, {"..", "A"}, {"../C", "C"}, {"../../D", "D"}, {"/Root/A/B", "B"},
      {"/Root", "Root"}, {"../../..", nullptr}, {"Missing", nullptr}, {"/Nope/A", nullptr}, {"../C/", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SceneObject* got = ResolvePath(b, c.path);
    if (!c.expected) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->name(), c.expected);
  }
  EXPECT_EQ(ResolvePath(nullptr, "A"), nullptr);
}
