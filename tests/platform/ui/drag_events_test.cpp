// Drags, scrolls, the scroll bar and the event trigger, fed by posted touches and the injector.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using vd::input::TouchAction;

namespace {

// One log shared by the test components of this file, in call order across objects. It is returned
// by reference so that tests can clear it.
std::vector<std::string>& Events() {
  static std::vector<std::string> e;
  return e;
}

// Writes "<object> <event>" for the press events.
struct Presses : Component, IPointerDownHandler, IPointerUpHandler, IPointerClickHandler {
  // The same name is used to register the type and in the scene JSON.
  std::string TypeName() const override { return "test.Presses"; }
  void Note(const char* what) { Events().push_back(sceneObject()->name() + " " + what); }
  void OnPointerDown(PointerEventData&) override { Note("down"); }
  void OnPointerUp(PointerEventData&) override { Note("up"); }
  void OnPointerClick(PointerEventData&) override { Note("click"); }
};

// Writes "<object> <event>" for the drag and scroll events; may turn the threshold off.
struct Drags : Component, IInitializePotentialDragHandler, IBeginDragHandler, IDragHandler, IEndDragHandler, IScrollHandler {
  std::string TypeName() const override { return "test.Drags"; }
  // Static, so a test can set it without having the component in hand; SetUp turns it off again.
  static inline bool noThreshold = false;
  // Holds copies, so later changes to the event data do not alter what was recorded.
  static inline std::vector<PointerEventData> seen;
  void Note(const char* what, PointerEventData& d) {
    Events().push_back(sceneObject()->name() + " " + what);
    seen.push_back(d);
  }
  void OnInitializePotentialDrag(PointerEventData& d) override {
    // This event comes on the press, ahead of any move, so the flag is set in time for the first
    // distance check.
    if (noThreshold) d.useDragThreshold = false;
    Note("potential", d);
  }
  void OnBeginDrag(PointerEventData& d) override { Note("begin", d); }
  void OnDrag(PointerEventData& d) override { Note("drag", d); }
  void OnEndDrag(PointerEventData& d) override { Note("end", d); }
  // Scroll events go into seen too, which is where the wheel test reads its delta.
  void OnScroll(PointerEventData& d) override { Note("scroll", d); }
};

// A list "List" (0..600 x 0..400) that drags and scrolls, holding a button "Item" at
// (100..300, 100..200) that only takes presses.
constexpr const char* kList = R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
  {"name":"List","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[0,0],"sizeDelta":[600,400]}},{"type":"vd.UI.Image"},{"type":"test.Drags"}],
   "children":[{"name":"Item","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],
     "pivot":[0,0],"anchoredPosition":[100,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"test.Presses"}]}]}]})";

// Gives each test an empty engine, event system and input state with the test components
// registered. Tests build their own scene, feed touches through Input and compare the lines in
// Events().
class DragEventsTest : public ::testing::Test {
 protected:
  // The table tests call this again for every row, so it has to leave nothing behind from the
  // scene and settings of the row before.
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    Screen::SetResolution(1280, 720);
    // Types are registered after the engine reset and before any scene is instantiated, since the
    // JSON names components by type.
    RegisterComponentTypes();
    ComponentTypes::Register<Presses>("test.Presses");
    ComponentTypes::Register<Drags>("test.Drags");
    Drags::noThreshold = false;
    Drags::seen.clear();
    Events().clear();
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
  }
  static void Frame() { Engine::Get().StepFrame(0.02f); }
  // Down at the first point, a move to each next one (a frame each), up at the last.
  static std::vector<std::string> Path(const std::vector<Vector2>& points, bool cancel = false) {
    Events().clear();
    Input::PostTouch(0, TouchAction::Down, points.front());
    // One frame per posted touch, so that presses and moves are handled one at a time and give a
    // predictable order of events.
    Frame();
    for (size_t i = 1; i < points.size(); ++i) {
      Input::PostTouch(0, TouchAction::Move, points[i]);
      Frame();
    }
    // Released where the last move ended, so the release adds no movement of its own. A path of
    // one point is therefore a plain tap.
    Input::PostTouch(0, cancel ? TouchAction::Cancel : TouchAction::Up, points.back());
    Frame();
    // Returned as a copy; the next call clears the shared log.
    return Events();
  }
  using V = std::vector<std::string>;
};

TEST_F(DragEventsTest, DragsBeginPastTheThresholdAndEndWhereverThePointerIs) {
  // The threshold is a distance from the press point. A move from 150 to 158 is 8 and stays inside
  // 10; the next, to 170, is 20 and begins the drag. In that same frame the item gets its up and
  // the list its first drag, and the later release brings no click.
  struct Case {
    const char* what;
    float threshold;
    bool noThreshold;
    std::vector<Vector2> path;
    bool cancel;
    // The whole log in order; the item takes presses and the list behind it takes drags, so both
    // names appear.
    V expected;
  } cases[] = {
      {"a tap: potential only, and the click", 10, false, {{150, 150}}, false,
       {"Item down", "List potential", "Item up", "Item click"}},
      {"moves inside the threshold still click", 10, false, {{150, 150}, {155, 153}, {152, 158}}, false,
       {"Item down", "List potential", "Item up", "Item click"}},
      {"past the threshold: the item is let go at once, no click", 10, false, {{150, 150}, {158, 150}, {170, 150}, {190, 150}}, false,
       {"Item down", "List potential", "List begin", "Item up", "List drag", "List drag", "List end"}},
      {"released off the list, the drag still ends", 10, false, {{150, 150}, {200, 150}, {900, 600}}, false,
       {"Item down", "List potential", "List begin", "Item up", "List drag", "List drag", "List end"}},
      {"a cancelled touch ends the drag", 10, false, {{150, 150}, {200, 150}}, true,
       {"Item down", "List potential", "List begin", "Item up", "List drag", "List end"}},
      {"threshold 0: the first move begins", 0, false, {{150, 150}, {151, 150}}, false,
       {"Item down", "List potential", "List begin", "Item up", "List drag", "List end"}},
      {"a handler turns the threshold off", 10, true, {{150, 150}, {151, 150}}, false,
       {"Item down", "List potential", "List begin", "Item up", "List drag", "List end"}},
      {"pressed on the list itself", 10, false, {{450, 300}, {450, 250}}, false,
       {"List potential", "List begin", "List drag", "List end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each row from a fresh engine, as the drags of the last row would otherwise act on the
    // old list.
    SetUp();
    SceneManager::Instantiate(nlohmann::json::parse(kList));
    // Both settings come after SetUp, which resets the event system and clears noThreshold.
    EventSystem::SetDragThreshold(c.threshold);
    Drags::noThreshold = c.noThreshold;
    EXPECT_EQ(Path(c.path, c.cancel), c.expected);
  }
}

TEST_F(DragEventsTest, DragDataCarriesPositionsAndTheDragFlag) {
  SceneManager::Instantiate(nlohmann::json::parse(kList));
  Path({{150, 150}, {180, 160}, {200, 170}});
  // Asserted rather than expected, because the lines below index into the list.
  ASSERT_EQ(Drags::seen.size(), 5u);  // potential, begin, drag, drag, end
  const PointerEventData& potential = Drags::seen[0];
  EXPECT_FALSE(potential.dragging);
  // The press hit the item, which takes no drags, so the dragged object is its parent, the list.
  EXPECT_EQ(potential.pointerDrag.get(), SceneObject::Find("Canvas/List"));
  const PointerEventData& drag = Drags::seen[3];
  EXPECT_TRUE(drag.dragging);
  EXPECT_EQ(drag.position, (Vector2{200, 170}));
  // Measured from the previous position (180, 160), not from the press point.
  EXPECT_EQ(drag.delta, (Vector2{20, 10}));
  EXPECT_EQ(drag.pressPosition, (Vector2{150, 150}));
  EXPECT_EQ(drag.pointerCurrentWorldPosition, (Vector3{200, 170, 0})) << "an overlay hit gives its screen point";
  // Still the front object under the pointer, (200, 170) being inside the item, even though the
  // list receives the drag.
  EXPECT_EQ(drag.pointerCurrentRaycast.get(), SceneObject::Find("Canvas/List/Item"));
  EXPECT_FALSE(Drags::seen[2].eligibleForClick) << "no click once the drag began";
}

TEST_F(DragEventsTest, TheWheelScrollsTheFirstObjectUpThatTakesIt) {
  SceneManager::Instantiate(nlohmann::json::parse(kList));
  // Puts the pointer over the item first; the log is then cleared so that only the wheel's events
  // are compared.
  Input::PostPointer({150, 150});
  Frame();
  Events().clear();
  Input::PostScroll({0, -2});
  Frame();
  EXPECT_EQ(Events(), V{"List scroll"}) << "from the item up to the list";
  ASSERT_EQ(Drags::seen.size(), 1u);
  EXPECT_EQ(Drags::seen[0].scrollDelta, (Vector2{0, -2}));
  // The wheel delta lasts for one frame, so a further frame without a new post brings no event.
  Events().clear();
  Frame();
  EXPECT_TRUE(Events().empty()) << "no turn, no scroll";
}

// A horizontal bar 0..400 at y 0..40 whose handle fills its track ("Track" spans the bar).
nlohmann::json Bar(int direction, float value, float size, int steps) {
  // Builds a RectTransform entry with its pivot at the lower left, so positions count from that
  // corner.
  auto rt = [](std::vector<float> min, std::vector<float> max, std::vector<float> pos, std::vector<float> sizeDelta) {
    return nlohmann::json{{"type", "vd.RectTransform"},
                          {"fields", {{"anchorMin", min}, {"anchorMax", max}, {"pivot", {0, 0}}, {"anchoredPosition", pos}, {"sizeDelta", sizeDelta}}}};
  };
  // With a size delta of 0 the handle's rectangle is exactly what its anchors span, so the scroll
  // bar can place it by setting the anchors alone.
  nlohmann::json handle = {{"name", "Handle"}, {"components", {rt({0, 0}, {1, 1}, {0, 0}, {0, 0}), {{"type", "vd.UI.Image"}}}}};
  nlohmann::json track = {{"name", "Track"}, {"components", {rt({0, 0}, {1, 1}, {0, 0}, {0, 0})}}, {"children", {handle}}};
  // The handle is named by a path relative to the bar, and the size is the share of the track that
  // the handle covers.
  nlohmann::json bar = {{"name", "Bar"},
                        {"components",
                         {rt({0, 0}, {0, 0}, {0, 0}, {400, 400}),
                          {{"type", "vd.UI.Image"}},
                          {{"type", "vd.UI.Scrollbar"},
                           {"fields",
                            {{"handleRect", "Track/Handle"}, {"direction", direction}, {"value", value}, {"size", size}, {"numberOfSteps", steps}}}}}},
                        {"children", {track}}};
  return {{"name", "Canvas"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {bar}}};
}

// Checks where the handle's anchors end up. The free room is 1 - size and the value says how much
// of it lies before the handle: value 0.5 and size 0.2 give 0.5 * 0.8 = 0.4 to 0.6. Reversed
// directions count from the far end, so value 0.25 ends at 1 - 0.2 = 0.8 and starts at 0.6.
TEST_F(DragEventsTest, ScrollBarHandleCoversSizeAtValue) {
  struct Case {
    const char* what;
    int direction;
    float value, size;
    // 0 means no snapping. With 3 steps the values are 0, 0.5 and 1, so 0.3 becomes 0.5.
    int steps;
    // An optional change made after the scene is built; null leaves the loaded values as they are.
    std::function<void(Scrollbar&)> act;
    Vector2 anchorMin, anchorMax;
    float value_after;
  } cases[] = {
      {"left to right", 0, 0.5f, 0.2f, 0, nullptr, {0.4f, 0}, {0.6f, 1}, 0.5f},
      {"right to left", 1, 0.25f, 0.2f, 0, nullptr, {0.6f, 0}, {0.8f, 1}, 0.25f},
      {"bottom to top", 2, 1, 0.5f, 0, nullptr, {0, 0.5f}, {1, 1}, 1},
      {"top to bottom", 3, 1, 0.5f, 0, nullptr, {0, 0}, {1, 0.5f}, 1},
      {"steps snap", 0, 0.3f, 0.2f, 3, nullptr, {0.4f, 0}, {0.6f, 1}, 0.5f},
      {"held to [0, 1]", 0, 0, 0.2f, 0, [](Scrollbar& s) { s.SetValue(7); }, {0.8f, 0}, {1, 1}, 1},
      {"size held too", 0, 0.5f, 0.2f, 0, [](Scrollbar& s) { s.SetSize(3); }, {0, 0}, {1, 1}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SceneManager::Instantiate(Bar(c.direction, c.value, c.size, c.steps));
    auto* bar = SceneObject::Find("Canvas/Bar")->GetComponent<Scrollbar>();
    // Out-of-range input is clamped: SetValue(7) ends at 1, and SetSize(3) makes the handle fill
    // the track while the value stays 0.5.
    if (c.act) c.act(*bar);
    EXPECT_FLOAT_EQ(bar->value(), c.value_after);
    EXPECT_NEAR(bar->handleRect()->anchorMin().x, c.anchorMin.x, 1e-6);
    EXPECT_NEAR(bar->handleRect()->anchorMin().y, c.anchorMin.y, 1e-6);
    EXPECT_NEAR(bar->handleRect()->anchorMax().x, c.anchorMax.x, 1e-6);
    EXPECT_NEAR(bar->handleRect()->anchorMax().y, c.anchorMax.y, 1e-6);
  }
}

// A drag turns pointer distance into value by dividing by the free room: 80 / 320 = 0.25, then 160
// / 320 = 0.5. A press on the bare track moves the value by one page, which is the size of 0.2.
TEST_F(DragEventsTest, ScrollBarFollowsAHandleDragAndPagesOnTrackPresses) {
  struct Case {
    const char* what;
    int direction;
    std::vector<Vector2> path;
    // The values reported to onValueChanged, in order; an empty list means that no change may be
    // reported.
    std::vector<float> changes;
  } cases[] = {
      // Handle at 0..80 of the 400 track (value 0, size 0.2): 320 units of room.
      {"dragging the handle by 160 units", 0, {{40, 20}, {120, 20}, {200, 20}}, {0.25f, 0.5f}},
      {"dragging past the end holds at 1", 0, {{40, 20}, {1000, 20}}, {1}},
      {"a track press pages toward the pointer", 0, {{300, 20}}, {0.2f}},
      {"a press on the handle alone changes nothing", 0, {{40, 20}}, {}},
      // Reversed: the handle sits at 320..400 for value 0.
      {"reversed, dragged toward the start", 1, {{360, 20}, {200, 20}}, {0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SceneManager::Instantiate(Bar(c.direction, 0, 0.2f, 0));
    auto* bar = SceneObject::Find("Canvas/Bar")->GetComponent<Scrollbar>();
    std::vector<float> changes;
    // Added after the scene is built, so setting the initial value is not recorded.
    bar->onValueChanged().AddListener([&](float v) { changes.push_back(v); });
    Path(c.path);
    // Must stop here on a mismatch, as the loop below indexes both lists.
    ASSERT_EQ(changes.size(), c.changes.size());
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_NEAR(changes[i], c.changes[i], 1e-5);
  }
}

TEST_F(DragEventsTest, AHeldTrackPressRepeatsTowardThePointer) {
  // Handle 80 long on the 400 track (size 0.2); frames of 0.02 s; the press is held `frames` frames.
  struct Case {
    const char* what;
    // With 3 steps a page goes from 0 to 0.5 to 1. The handle then spans 320 to 400, beyond the
    // pointer at 300, and the paging ends instead of turning back.
    int direction, steps;
    Vector2 press;
    // 60 frames are 1.2 s, enough for the repeats in the table; 15 frames are 0.3 s, less than the
    // delay before the first one.
    int frames;
    // Frame 10 is 0.2 s in: after the first page and before the first repeat, so a change made
    // there decides whether any repeat follows.
    int atFrame;      // when `then` runs (0: never)
    Vector2 moveTo;   // then: the finger moves here (when no action)
    std::function<void(Scrollbar&)> act;
    std::vector<float> changes;
  } cases[] = {
      {"held: pages until the handle covers the pointer", 0, 0, {300, 20}, 60, 0, {}, nullptr, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"released before the delay: one page", 0, 0, {300, 20}, 15, 0, {}, nullptr, {0.2f}},
      {"the repeats follow the pointer on", 0, 0, {300, 20}, 60, 10, {390, 20}, nullptr, {0.2f, 0.4f, 0.6f, 0.8f, 1}},
      {"a pointer moved behind the handle: no page back", 0, 0, {300, 20}, 60, 10, {10, 20}, nullptr, {0.2f}},
      {"reversed", 1, 0, {100, 20}, 60, 0, {}, nullptr, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"steps: a page passing the pointer ends it", 0, 3, {300, 20}, 60, 0, {}, nullptr, {0.5f, 1}},
      {"no longer interactable", 0, 0, {300, 20}, 60, 10, {}, [](Scrollbar& b) { b.SetInteractable(false); }, {0.2f}},
      {"disabled and enabled again", 0, 0, {300, 20}, 60, 10, {}, [](Scrollbar& b) { b.set_enabled(false); b.set_enabled(true); }, {0.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SceneManager::Instantiate(Bar(c.direction, 0, 0.2f, c.steps));
    auto* bar = SceneObject::Find("Canvas/Bar")->GetComponent<Scrollbar>();
    std::vector<float> changes;
    bar->onValueChanged().AddListener([&](float v) { changes.push_back(v); });
    Input::PostTouch(0, TouchAction::Down, c.press);
    // Follows the finger, so that the release is posted where the finger really is.
    Vector2 at = c.press;
    for (int f = 0; f < c.frames; ++f) {
      // f > 0 is needed because atFrame 0 means never, yet would match the first frame.
      if (f > 0 && f == c.atFrame) {
        if (c.act) {
          c.act(*bar);
        } else {
          at = c.moveTo;
          Input::PostTouch(0, TouchAction::Move, at);
        }
      }
      Frame();
    }
    // Releases even when the bar was disabled on the way, so the touch does not stay down into the
    // frames that follow.
    Input::PostTouch(0, TouchAction::Up, at);
    Frame();
    for (int f = 0; f < 30; ++f) Frame();  // nothing more once released
    ASSERT_EQ(changes.size(), c.changes.size());
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_NEAR(changes[i], c.changes[i], 1e-5);
  }
}

// Entries can come from the scene or from Add, and both kinds are called. The scene's ids 4 and 13
// arrive here as the click and the begin of a drag, and the first also carries a listener set in
// the JSON.
TEST_F(DragEventsTest, EventTriggerCallsTheEntriesOfEachId) {
  SceneManager::Instantiate(nlohmann::json::parse(R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
    {"name":"T","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
       "anchoredPosition":[100,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},
       {"type":"vd.UI.EventTrigger","fields":{"triggers":[
         {"eventID":4,"callback":[{"target":"../Mark","type":"vd.SceneObject","method":"SetActive","argument":false}]},
         {"eventID":13}]}}]},
    {"name":"Mark"}]})"));
  auto* trigger = SceneObject::Find("Canvas/T")->GetComponent<EventTrigger>();
  ASSERT_EQ(trigger->triggers().size(), 2u);
  std::vector<std::string> got;
  // Makes a listener that writes its label and the pointer's x. The label is captured by value,
  // since the parameter is gone by the time the listener runs.
  auto note = [&](const char* what) { return [&got, what](PointerEventData& d) { got.push_back(what + std::string(" ") + std::to_string(int(d.position.x))); }; };
  // Joins the listener loaded from the scene; both run on the click.
  trigger->triggers()[0].callback->AddListener(note("click"));
  trigger->triggers()[1].callback->AddListener(note("begin"));
  trigger->Add(EventTriggerType::PointerDown).AddListener(note("down"));
  // A second entry for the click id, which has to be called after the one loaded from the scene.
  trigger->Add(EventTriggerType::PointerClick).AddListener(note("click2"));
  trigger->Add(EventTriggerType::EndDrag).AddListener(note("end"));
  Path({{150, 150}});
  EXPECT_EQ(got, (V{"down 150", "click 150", "click2 150"})) << "entries of one id in list order";
  // The listener deactivated Mark, and Find does not return an inactive object.
  EXPECT_FALSE(SceneObject::Find("Canvas/Mark")) << "the scene-set listener ran";
  got.clear();
  // The move of 100 passes the threshold, so there is a begin and an end but no click. The drag
  // event itself has no entry and leaves no line.
  Path({{150, 150}, {250, 150}});
  EXPECT_EQ(got, (V{"down 150", "begin 250", "end 250"}));
}

TEST_F(DragEventsTest, EventTriggerRefusesEntriesWithoutAKnownId) {
  // Captured before the scene is built, because the refusals are logged while the fields load.
  ScopedLogCapture log;
  SceneManager::Instantiate(nlohmann::json::parse(R"({"name":"T","components":[{"type":"vd.UI.EventTrigger","fields":{"triggers":[
    {"eventID":17},{"eventID":-1},{"eventID":"4"},{"callback":[]},{"eventID":2}]}}]})"));
  auto* trigger = SceneObject::Find("T")->GetComponent<EventTrigger>();
  // Two numbers outside the known ids, a string and an entry without an id are dropped with one
  // log line each; the entry with id 2 is kept, so one bad entry does not cost the others.
  ASSERT_EQ(trigger->triggers().size(), 1u);
  EXPECT_EQ(trigger->triggers()[0].eventID, EventTriggerType::PointerDown);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[EventTrigger]"), 4u);
}

}  // namespace

namespace {

// Writes "<object> move <direction> <x> <y>" and "<object> submit" for the key events.
struct Keys : Component, IMoveHandler, ISubmitHandler {
  std::string TypeName() const override { return "test.Keys"; }
  void OnMove(AxisEventData& a) override {
    // The enum and the floats are cast to int so that the expected lines stay short, as in "move 0
    // -1 0" for left.
    Events().push_back(sceneObject()->name() + " move " + std::to_string(static_cast<int>(a.moveDir)) + " " +
                       std::to_string(static_cast<int>(a.moveVector.x)) + " " + std::to_string(static_cast<int>(a.moveVector.y)));
  }
  void OnSubmit() override { Events().push_back(sceneObject()->name() + " submit"); }
};

// "Src" (0..200) drags; "Dst" (400..600) is an event trigger with a label child; "Other"
// (700..900) takes the key events; all at y 100..200.
constexpr const char* kDropScene = R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
  {"name":"Src","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[0,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"test.Drags"}]},
  {"name":"Dst","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[400,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"vd.UI.EventTrigger"}],
   "children":[{"name":"Label","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0.25,0.25],
     "anchorMax":[0.75,0.75],"sizeDelta":[0,0]}},{"type":"vd.UI.Image"}]}]},
  {"name":"Other","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[700,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},{"type":"test.Keys"}]}]})";

// Adds one scene to the base fixture and makes the trigger on Dst write its events to the shared
// log, so they can be compared in order with those of Src and Other.
class DropAndKeysTest : public DragEventsTest {
 protected:
  void SetUp() override {
    // The base goes first: it resets the engine, which would otherwise discard the scene built
    // below, and registers the Drags type that the scene uses.
    DragEventsTest::SetUp();
    ComponentTypes::Register<Keys>("test.Keys");
    SceneManager::Instantiate(nlohmann::json::parse(kDropScene));
    auto* trigger = SceneObject::Find("Canvas/Dst")->GetComponent<EventTrigger>();
    static constexpr std::pair<EventTriggerType, const char*> kForwarded[] = {
        {EventTriggerType::Drop, "Dst drop"},
        {EventTriggerType::UpdateSelected, "Dst update-selected"},
        {EventTriggerType::Move, "Dst move"},
        {EventTriggerType::Submit, "Dst submit"}};
    // The init capture copies the pointer, as C++17 lambdas cannot capture a structured binding by
    // name. It points at a string literal, so it stays valid after SetUp returns.
    for (const auto& [id, text] : kForwarded)
      trigger->Add(id).AddListener([text = text](PointerEventData&) { Events().push_back(text); });
    Events().clear();
  }
  // Presses a key for one frame and returns the events of that frame. The release gets a frame of
  // its own, so the next press of the same key counts as new.
  static V KeyFrame(input::KeyCode key) {
    Events().clear();
    Input::PostKey(key, true);
    Frame();
    // Copied before the release frame, whose events are not part of the result.
    V out = Events();
    Input::PostKey(key, false);
    Frame();
    return out;
  }
};

// The drop comes before the end of the drag and goes to the nearest object upward that handles it.
// The label covers 450 to 550 by 125 to 175, so (410, 110) hits Dst itself and (500, 150) hits the
// label, whose drop rises to Dst.
TEST_F(DropAndKeysTest, ADragReleasedOverAnObjectDropsOnIt) {
  struct Case {
    const char* what;
    std::vector<Vector2> path;
    bool cancel;
    V expected;
  } cases[] = {
      {"released over the trigger: drop, then the end", {{100, 150}, {300, 150}, {410, 110}}, false,
       {"Src potential", "Src begin", "Src drag", "Src drag", "Dst drop", "Src end"}},
      {"released over its label: the drop goes up to it", {{100, 150}, {300, 150}, {500, 150}}, false,
       {"Src potential", "Src begin", "Src drag", "Src drag", "Dst drop", "Src end"}},
      {"released over an object without a drop handler", {{100, 150}, {800, 150}}, false,
       {"Src potential", "Src begin", "Src drag", "Src end"}},
      {"a cancelled touch over the trigger drops nothing", {{100, 150}, {500, 150}}, true,
       {"Src potential", "Src begin", "Src drag", "Src end"}},
      {"no drag begun: a release over the trigger drops nothing", {{500, 150}}, false, {}},
  };
  // The rows share one scene without a new SetUp; each path ends with a release or a cancel and
  // clears the log first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Path(c.path, c.cancel), c.expected);
  }
}

TEST_F(DropAndKeysTest, TheSelectedObjectGetsUpdatesEveryFrameAndTheKeys) {
  // Lets the new scene run a frame before the log is compared.
  Frame();
  Events().clear();
  Frame();
  EXPECT_EQ(Events(), V{}) << "nothing selected";
  EventSystem::SetSelectedSceneObject(SceneObject::Find("Canvas/Dst"));
  Frame();
  Frame();
  // One update for each frame while the object is selected, without any input.
  EXPECT_EQ(Events(), (V{"Dst update-selected", "Dst update-selected"}));
  // The update comes before the key's own event within the frame.
  EXPECT_EQ(KeyFrame(input::KeyCode::Return), (V{"Dst update-selected", "Dst submit"}));
  EXPECT_EQ(KeyFrame(input::KeyCode::ArrowUp), (V{"Dst update-selected", "Dst move"}));

  // This object has no update handler, so its log holds key events alone.
  EventSystem::SetSelectedSceneObject(SceneObject::Find("Canvas/Other"));
  struct Case {
    input::KeyCode key;
    // The numbers are the direction (0 left, 1 up, 2 right, 3 down) and the unit vector. Space is
    // listed to show that it does not submit as Return does.
    V expected;
  } cases[] = {
      {input::KeyCode::ArrowLeft, {"Other move 0 -1 0"}},
      {input::KeyCode::ArrowUp, {"Other move 1 0 1"}},
      {input::KeyCode::ArrowRight, {"Other move 2 1 0"}},
      {input::KeyCode::ArrowDown, {"Other move 3 0 -1"}},
      {input::KeyCode::Return, {"Other submit"}},
      {input::KeyCode::Space, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(input::KeyCodeName(c.key)));
    EXPECT_EQ(KeyFrame(c.key), c.expected);
  }
  // Held: one move per press.
  Events().clear();
  // The key stays down for three frames, yet the move is sent just once.
  Input::PostKey(input::KeyCode::ArrowLeft, true);
  Frame();
  Frame();
  Frame();
  Input::PostKey(input::KeyCode::ArrowLeft, false);
  Frame();
  EXPECT_EQ(Events(), V{"Other move 0 -1 0"});
  // With the selection cleared, the key that submitted before reaches no object.
  EventSystem::SetSelectedSceneObject(nullptr);
  EXPECT_EQ(KeyFrame(input::KeyCode::Return), V{}) << "nothing selected";
}

}  // namespace
