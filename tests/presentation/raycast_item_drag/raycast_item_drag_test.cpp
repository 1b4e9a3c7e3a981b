// The drag hit area: touches fed through the event system become its events, only while it is
// active and enabled; events replaced whole; Get finds or adds the component.
#include "presentation/raycast_item_drag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using vd::input::TouchAction;

namespace {

// Builds one drag area on a canvas and records what its events report as short strings, so a test
// can compare a whole gesture with one list. Path posts touches to Input and steps the engine
// after each; the event system then calls the component, whose listeners append to events. SetUp
// clears the engine, the event system and the input before it builds anything. The table test
// calls it again for each case, so no touch or recorded event carries over.
class RaycastItemDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    Screen::SetResolution(800, 600);
    events.clear();
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<Canvas>();
    area = SceneObject::Create("Area");
    area->transform()->SetParent(root->transform(), false);
    RectTransform* rt = RectTransform::Of(area);
    rt->SetSizeDelta({200, 200});  // 300..500 x 200..400
    drag = RaycastItemDrag::Get(area);
    Listen(*drag);
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
    Engine::Reset();
  }
  void Listen(RaycastItemDrag& d) {
    d.onPointerDown().AddListener([this] { events.push_back("down"); });
    d.onPointerUp().AddListener([this] { events.push_back("up"); });
    d.onBeginDrag()->AddListener([this](PointerEventData& p) { events.push_back("begin " + Where(p)); });
    d.onDrag()->AddListener([this](PointerEventData& p) { events.push_back("drag " + Where(p)); });
    d.onEndDrag()->AddListener([this](PointerEventData& p) { events.push_back("end " + Where(p)); });
  }
  // Cuts the coordinates to whole numbers so they compare as plain text; the paths in these tests
  // use whole pixels, so nothing is lost.
  static std::string Where(const PointerEventData& p) {
    return std::to_string(static_cast<int>(p.position.x)) + "," + std::to_string(static_cast<int>(p.position.y));
  }
  static void Frame() { Engine::Get().StepFrame(1.0f / 60); }
  // Plays one finger's gesture: press at the first point, move through the rest, release at the
  // last. A single point is therefore a tap, and the list must not be empty. Each touch gets its
  // own frame, so the steps reach the event system one by one.
  std::vector<std::string> Path(const std::vector<Vector2>& points) {
    events.clear();
    Input::PostTouch(0, TouchAction::Down, points.front());
    Frame();
    for (std::size_t i = 1; i < points.size(); ++i) {
      Input::PostTouch(0, TouchAction::Move, points[i]);
      Frame();
    }
    Input::PostTouch(0, TouchAction::Up, points.back());
    Frame();
    return events;
  }

  SceneObject* area = nullptr;
  RaycastItemDrag* drag = nullptr;
  std::vector<std::string> events;
};

using V = std::vector<std::string>;

TEST_F(RaycastItemDragTest, TouchesBecomeItsEvents) {
  enum class State { Live, Disabled, Inactive };
  // In the drag case the first move, to 430,300, gives both begin and drag, and the second gives a
  // drag alone. On release, up comes before end.
  struct Case {
    const char* what;
    State state;
    std::vector<Vector2> path;
    V expected;
  } cases[] = {
      {"a tap: down and up", State::Live, {{400, 300}}, {"down", "up"}},
      {"a drag: the pointer data with each drag event", State::Live, {{400, 300}, {430, 300}, {460, 310}},
       {"down", "begin 430,300", "drag 430,300", "drag 460,310", "up", "end 460,310"}},
      {"released outside, the drag still ends", State::Live, {{400, 300}, {450, 300}, {700, 100}},
       {"down", "begin 450,300", "drag 450,300", "drag 700,100", "up", "end 700,100"}},
      {"a press outside the area", State::Live, {{100, 100}, {150, 100}}, {}},
      {"disabled: nothing", State::Disabled, {{400, 300}, {450, 300}}, {}},
      {"inactive: nothing", State::Inactive, {{400, 300}, {450, 300}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.state == State::Disabled) drag->set_enabled(false);
    if (c.state == State::Inactive) area->SetActive(false);
    EXPECT_EQ(Path(c.path), c.expected);
  }
}

// Calls the handlers directly, past the event system, so the component itself has to check that it
// is enabled.
TEST_F(RaycastItemDragTest, DisabledComponentIgnoresDirectCalls) {
  drag->set_enabled(false);
  PointerEventData d;
  drag->OnPointerDown(d);
  drag->OnBeginDrag(d);
  drag->OnDrag(d);
  drag->OnEndDrag(d);
  drag->OnPointerUp(d);
  EXPECT_TRUE(events.empty());
}

TEST_F(RaycastItemDragTest, ReplacedEventsAreTheOnesInvoked) {
  auto fresh = std::make_shared<RaycastItemDrag::DragEvent>();
  int freshCalls = 0;
  fresh->AddListener([&](PointerEventData&) { ++freshCalls; });
  // The new event takes the place of the one Listen subscribed to, so "drag" disappears from the
  // recorded list and freshCalls counts the two moves instead.
  drag->SetOnDrag(fresh);
  drag->SetOnEndDrag(nullptr);  // an empty event, not none
  EXPECT_EQ(Path({{400, 300}, {430, 300}, {460, 300}}), (V{"down", "begin 430,300", "up"}));
  EXPECT_EQ(freshCalls, 2);
  EXPECT_EQ(drag->onDrag(), fresh);
  ASSERT_TRUE(drag->onEndDrag());
  EXPECT_EQ(drag->onEndDrag()->listenerCount(), 0);
}

TEST_F(RaycastItemDragTest, GetFindsOrAdds) {
  // SetUp has already called Get on this object, so a second call must return the same component
  // and leave just one on it.
  EXPECT_EQ(RaycastItemDrag::Get(area), drag) << "the one it has";
  EXPECT_EQ(area->GetComponents<RaycastItemDrag>().size(), 1u);
  SceneObject* other = SceneObject::Create("Other");
  RaycastItemDrag* added = RaycastItemDrag::Get(other);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(other->GetComponent<RaycastItemDrag>(), added);
  EXPECT_EQ(RaycastItemDrag::Get(nullptr), nullptr);
}

}  // namespace
