// The circular list: box layout on the canvas, entries handed across the ends, Linear ends, the
// slide schedules of drags fed through the event system, the wheel, and lists that cannot move.
#include "presentation/list_position_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/scene_manager.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using vd::input::TouchAction;

namespace {

// Tests fill this with designated initializers, which must follow the declaration order below. A
// field left out keeps its default: five vertical boxes on a circular list of eight entries, entry
// 0 in the middle, moved by drags.
struct ListSpec {
  int boxes = 5;
  ListPositionCtrl::Direction direction = ListPositionCtrl::Direction::Vertical;
  ListPositionCtrl::ListType type = ListPositionCtrl::ListType::Circular;
  int entries = 8;
  int centered = 0;
  bool alignMiddle = false;
  float scaleFactor = 1;
  float gap = 2;
  ListPositionCtrl::ControlMode mode = ListPositionCtrl::ControlMode::Drag;
  bool zeroCanvas = false;  // the list carries a canvas of its own, of no size
  bool buttons = false;     // an up and a down button
  bool nestedCanvas = false;  // the list carries a canvas of its own, covering the root's
};

// Engine, events, input and screen are process-wide, so table-driven tests call SetUp again for
// each case to start from an empty scene. The raw pointers below belong to the scene and dangle
// after that reset until Make fills them again.
class CircularListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    // The expected distances rest on this size: at scale factor 1 the half height is 540 and the
    // half width 960.
    Screen::SetResolution(1920, 1080);
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
    Engine::Reset();
  }

  // A full-screen canvas whose hit area carries the controller and its bank, with the boxes as
  // children, each with a text and a button. Runs the two frames the boxes need to start.
  void Make(const ListSpec& s) {
    // Only the pointers are dropped here. The objects of an earlier case went with the engine
    // reset, so Make has to follow a fresh SetUp.
    boxes.clear();
    SceneObject* root = SceneObject::Create("Canvas");
    canvas = root->AddComponent<Canvas>();
    canvas->SetScaleFactor(s.scaleFactor);
    SceneObject* area = SceneObject::Create("List");
    area->transform()->SetParent(root->transform(), false);
    RectTransform* rt = RectTransform::Of(area);
    // Anchors at opposite corners with a zero size delta stretch the list over the whole canvas,
    // so a press anywhere on screen can land on it.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    // With both anchors in one corner and a zero size delta the rectangle shrinks to 0 × 0, and
    // the canvas added next has no extent to derive box distances from.
    if (s.zeroCanvas) rt->SetAnchorMax({0, 0});
    if (s.zeroCanvas || s.nestedCanvas) area->AddComponent<Canvas>();
    area->AddComponent<Image>();
    bank = area->AddComponent<ListBank>();
    bank->InitCellCount(s.entries);
    ctrl = area->AddComponent<ListPositionCtrl>();
    // These fields have to be in place before the first Frame below, because start-up derives the
    // unit, the bounds and the first entries from them.
    ctrl->direction = s.direction;
    ctrl->listType = s.type;
    ctrl->centeredContentID = s.centered;
    ctrl->alignMiddle = s.alignMiddle;
    ctrl->boxGapFactor = s.gap;
    ctrl->controlMode = s.mode;
    ctrl->listBank = bank;
    controls.clear();
    if (s.buttons)
      for (const char* name : {"Up", "Down"}) {
        SceneObject* b = SceneObject::Create(name);
        b->transform()->SetParent(root->transform(), false);
        controls.push_back(b);
        ctrl->controlButtons.emplace_back(b->AddComponent<Button>());
      }
    for (int i = 0; i < s.boxes; ++i) {
      SceneObject* go = SceneObject::Create("Box" + std::to_string(i));
      go->transform()->SetParent(area->transform(), false);
      RectTransform* brt = RectTransform::Of(go);
      brt->SetSizeDelta({10, 10});
      ListBox* box = go->AddComponent<ListBox>();
      box->content = go->AddComponent<Text>();
      go->AddComponent<Button>();
      // The order of this list gives the box ids and the starting places: the first box stands at
      // the top, or at the left when horizontal.
      ctrl->listBoxes.emplace_back(box);
      boxes.push_back(box);
    }
    Frame();
    Frame();
  }
  // The step is fixed at a sixtieth of a second. The slides under test are counted in frames, so
  // the expectations are frame counts and not times.
  static void Frame() { Engine::Get().StepFrame(1.0f / 60); }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Runs frames until the slide ends (bounded); answers how many frames moved the boxes.
  int RunSlide() {
    // The limit of 1000 keeps a slide that never ends from hanging the test run; the caller's
    // frame count check then fails instead.
    int n = 0;
    while (ctrl->slidingFramesLeft() > 0 && n < 1000) {
      Frame();
      ++n;
    }
    return n;
  }
  float AxisOf(const ListBox* b) const {
    const Vector3 p = b->transform()->localPosition();
    return ctrl->direction == ListPositionCtrl::Direction::Vertical ? p.y : p.x;
  }
  // Values come in box index order, not in order on screen: a box that has crossed an end keeps
  // its slot, as in {-540, 540, 270, 0, -270}. Each stored box is read, so this must not run after
  // one has been destroyed.
  std::vector<float> Places() const {
    std::vector<float> out;
    for (const ListBox* b : boxes) out.push_back(AxisOf(b));
    return out;
  }
  std::vector<int> Entries() const {
    std::vector<int> out;
    for (const ListBox* b : boxes) out.push_back(b->GetContentID());
    return out;
  }
  std::vector<bool> Shown() const {
    std::vector<bool> out;
    for (const ListBox* b : boxes) out.push_back(b->sceneObject()->activeSelf());
    return out;
  }
  // A touch pressed at `from` moving by `step` per frame `moves` times, then released.
  static void Drag(Vector2 from, Vector2 step, int moves) {
    // Press and moves each get a frame of their own, so the controller sees one delta of `step`
    // per frame. Posted together they would reach it in a single frame.
    Input::PostTouch(0, TouchAction::Down, from);
    Frame();
    Vector2 p = from;
    for (int i = 0; i < moves; ++i) {
      p = p + step;
      Input::PostTouch(0, TouchAction::Move, p);
      Frame();
    }
    // The release is only queued. The drag ends in the caller's next Frame, which lets a test look
    // at the slide right after its first step.
    Input::PostTouch(0, TouchAction::Up, p);
  }

  Canvas* canvas = nullptr;
  ListBank* bank = nullptr;
  ListPositionCtrl* ctrl = nullptr;
  std::vector<ListBox*> boxes;
  std::vector<SceneObject*> controls;
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 0.01f) {
  // A fatal assertion leaves just this helper, not the calling test. It is needed here because the
  // loop indexes `want` by the size of `got`.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "box " << i;
}

TEST_F(CircularListTest, BoxesStandOnUnitsOfTheCanvas) {
  using D = ListPositionCtrl::Direction;
  // One unit is half the canvas divided by the gap factor: 540 / 2 = 270, or 960 / 2 = 480 across,
  // whatever the box count. The bounds lie boxes / 2 + 1 units out, so 3 × 270 = 810 for five
  // boxes. An even count takes off half a unit: 2.5 × 270 = 675 for four and 1.5 × 270 = 405 for
  // two.
  struct Case {
    const char* what;
    int boxes;
    D direction;
    float unit, lower, upper;
    std::vector<float> places;
  } cases[] = {
      {"five boxes, 1080 high", 5, D::Vertical, 270, -810, 810, {540, 270, 0, -270, -540}},
      {"four boxes: half a unit inwards", 4, D::Vertical, 270, -675, 675, {405, 135, -135, -405}},
      {"five boxes across 1920", 5, D::Horizontal, 480, -1440, 1440, {-960, -480, 0, 480, 960}},
      {"two boxes", 2, D::Vertical, 270, -405, 405, {135, -135}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make({.boxes = c.boxes, .direction = c.direction});
    const bool vertical = c.direction == D::Vertical;
    EXPECT_FLOAT_EQ(vertical ? ctrl->unitPos_L.y : ctrl->unitPos_L.x, c.unit);
    EXPECT_FLOAT_EQ(vertical ? ctrl->lowerBoundPos_L.y : ctrl->lowerBoundPos_L.x, c.lower);
    EXPECT_FLOAT_EQ(vertical ? ctrl->upperBoundPos_L.y : ctrl->upperBoundPos_L.x, c.upper);
    ExpectNear(Places(), c.places);
    // Integer division: at most 2 of 5 boxes, or 1 of 2, may be hidden on one side, which leaves a
    // box for the centre.
    EXPECT_EQ(ctrl->maxNumOfDisabledBoxes(), c.boxes / 2);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // The boxes form a ring by index, the last one followed by the first. Adding size - 1 before
      // the modulo finds the previous box without an unsigned underflow at index 0.
      EXPECT_EQ(boxes[i]->listBoxID, static_cast<int>(i));
      EXPECT_EQ(boxes[i]->nextListBox.get(), boxes[(i + 1) % boxes.size()]);
      EXPECT_EQ(boxes[i]->lastListBox.get(), boxes[(i + boxes.size() - 1) % boxes.size()]);
    }
  }
}

TEST_F(CircularListTest, BoxesBendOnTheCurveAndGrowTowardsTheCentre) {
  Make({});
  // Vertical: x = 0.3 × 960 × (-0.7 + cos(y / 810 × π/2)); scale = 1 + 0.32 × (1 - |y| / 810).
  struct Expect {
    int box;
    float x, scale;
  } expects[] = {
      {2, 288 * 0.3f, 1.32f},
      {1, 288 * (-0.7f + std::cos(270.0f / 810 * 1.5707963f)), 1 + 0.32f * (1 - 270.0f / 810)},
      {4, 288 * (-0.7f + std::cos(540.0f / 810 * 1.5707963f)), 1 + 0.32f * (1 - 540.0f / 810)},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.box);
    EXPECT_NEAR(boxes[e.box]->transform()->localPosition().x, e.x, 0.01f);
    EXPECT_NEAR(boxes[e.box]->transform()->localScale().y, e.scale, 1e-4f);
    // The canvas draws the box where it stands.
    const Vector2 drawn = boxes[e.box]->GetComponent<RectTransform>()->anchoredPosition();
    EXPECT_NEAR(drawn.x, e.x, 0.01f);
  }
}

TEST_F(CircularListTest, EntriesWrapAndTravelAcrossTheEnds) {
  Make({});
  // Box 2 is the middle one and holds the centred entry 0. The boxes above it count backwards and
  // wrap over the eight entries: -1 becomes 7 and -2 becomes 6.
  EXPECT_EQ(Entries(), (std::vector<int>{6, 7, 0, 1, 2}));
  EXPECT_EQ(boxes[2]->content->text(), "1");  // entry 0 is the bank's first number
  // The callbacks hold this vector by reference and also run in the later slides of this test, so
  // it has to stay in scope until the end.
  std::vector<std::pair<int, int>> scaled;  // (box, entry) per scale callback
  for (int i = 0; i < 5; ++i)
    boxes[i]->localScaleCallback = [&scaled, i](int entry) { scaled.emplace_back(i, entry); };

  // Box 0 starts at 540, and one unit up takes it to the upper bound of 810. There it jumps by the
  // whole ring of 5 × 270 = 1350 to -540 and takes the entry after that of the lowest box.
  ctrl->MoveOneUnitUp();
  const int frames = RunSlide();
  EXPECT_EQ(frames, 35);
  EXPECT_EQ(scaled.size(), 35u * 5) << "every moving box, every frame";
  EXPECT_EQ(ctrl->GetCenteredContentID(), 1);
  EXPECT_EQ(Entries(), (std::vector<int>{3, 7, 0, 1, 2})) << "the top box went to the bottom with the entry after 2";
  // Boxes are updated in index order, so the last call of the slide comes from box 4, which still
  // holds entry 2.
  EXPECT_EQ(scaled.back(), (std::pair<int, int>{4, 2}));
  EXPECT_EQ(boxes[0]->content->text(), "4");
  ExpectNear(Places(), {-540, 540, 270, 0, -270}, 0.05f);

  {
    ScopedLogCapture log;
    boxes[0]->ShowBoxInfo();
    EXPECT_EQ(log->Count("Box ID: 0, Content ID: 3, Content: 4"), 1u);
  }
  int clicked = -1;
  ctrl->onBoxClick->AddListener([&](int entry) { clicked = entry; });
  EXPECT_TRUE(Click(boxes[0]->sceneObject()));
  EXPECT_EQ(clicked, 3);

  ctrl->MoveOneUnitDown();
  ctrl->MoveOneUnitDown();  // added to the slide still running
  // No frame has run since the two calls, so the full sum of 2 × -270 is still there. A second
  // request adds to the distance and does not replace it.
  EXPECT_NEAR(ctrl->slidingDistanceLeft().y, -540, 1e-3f);
  RunSlide();
  EXPECT_EQ(ctrl->GetCenteredContentID(), 7);
  // Box 0 crosses the lower end first and takes 6, the entry before box 1's 7. Box 4 follows and
  // takes 5, the entry before that 6. Each box that crosses reads the entry of the box it lands
  // next to, so the order of crossing matters.
  EXPECT_EQ(Entries(), (std::vector<int>{6, 7, 0, 1, 5}));
  ExpectNear(Places(), {270, 0, -270, -540, 540}, 0.05f);
  EXPECT_EQ(ctrl->GetCenteredBox()->GetContentID(), 7);
}

TEST_F(CircularListTest, ALinearListHidesBeyondItsEntriesAndStopsAtItsEnds) {
  Make({.type = ListPositionCtrl::ListType::Linear, .entries = 3});
  // With entry 0 centred, the two boxes above would stand for entries -2 and -1, which a linear
  // list does not have. They are hidden, yet still carry the wrapped ids 1 and 2, so the id alone
  // does not tell whether a box shows an entry.
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, true, true}));
  EXPECT_EQ(ctrl->numOfUpperDisabledBoxes, 2);
  EXPECT_EQ(ctrl->numOfLowerDisabledBoxes, 0);
  EXPECT_EQ(Entries(), (std::vector<int>{1, 2, 0, 1, 2}));

  // The steps build on each other, each starting where the one before ended. The last goes down
  // four times from entry 2: two moves reach entry 0 and the other two must change nothing.
  struct Step {
    const char* what;
    int ups;  // negative: downs
    int centred;
  } steps[] = {
      {"towards the hidden top: stays on entry 0", -1, 0},
      {"one up", 1, 1},
      {"one more up: the last entry", 1, 2},
      {"past the last entry: stays on it", 2, 2},
      {"all the way back and past the first", -4, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (int i = 0; i < std::abs(s.ups); ++i) {
      if (s.ups > 0)
        ctrl->MoveOneUnitUp();
      else
        ctrl->MoveOneUnitDown();
      // Each slide finishes before the next request, so every move meets the end of the list by
      // itself and not as part of a summed distance.
      RunSlide();
    }
    EXPECT_EQ(ctrl->GetCenteredContentID(), s.centred);
    EXPECT_NEAR(AxisOf(ctrl->GetCenteredBox()), 0, 0.5f);
    EXPECT_TRUE(ctrl->GetCenteredBox()->sceneObject()->activeSelf());
    int shown = 0;
    for (bool b : Shown()) shown += b;
    // A box is either shown or counted on exactly one hidden side. A sum other than 5 means the
    // counters have drifted from the real active states.
    EXPECT_EQ(shown + ctrl->numOfUpperDisabledBoxes + ctrl->numOfLowerDisabledBoxes, 5) << "every box counted once";
  }
}

TEST_F(CircularListTest, DragsSetTheirSlideBySpeedAndSnapping) {
  // A drag is fast when its travel exceeds 2/3 of the half height, 360 units at scale 1. Fast
  // slides take five times the last delta and twice the 35 frames; slow ones take the delta once
  // over 35. Snapping keeps a quarter of the frames, rounded down: 70 / 4 = 17 and 35 / 4 = 8. At
  // scale 2 a step of 36 pixels is 18 units, and 162 stays below the limit of 180.
  struct Case {
    const char* what;
    bool alignMiddle;
    float scaleFactor;
    Vector2 step;  // per move, ten moves
    float left;    // distance left when the drag ends
    int slideFrames;
    int snapFrames;  // 0: no snap
    bool nested = false;
  } cases[] = {
      {"fast, up: five times the last delta over 70 frames", false, 1, {0, 50}, 250, 70, 0},
      {"fast, down: the travel counts whatever its sign", false, 1, {0, -50}, -250, 70, 0},
      {"fast with snapping: 17 frames and a 35-frame snap", true, 1, {0, 50}, 250, 17, 35},
      {"slow: the last delta over 35 frames", false, 1, {0, 20}, 20, 35, 0},
      {"slow with snapping: 8 frames and the snap", true, 1, {0, 20}, 20, 8, 35},
      {"a scale factor of 2 halves the pointer's travel", false, 2, {0, 50}, 125, 70, 0},
      {"at scale 2 a travel of 162 units is under 2/3 of 270", false, 2, {0, 36}, 18, 35, 0},
      {"a nested canvas drags at its root's scale", false, 2, {0, 50}, 125, 70, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make({.entries = 8, .alignMiddle = c.alignMiddle, .scaleFactor = c.scaleFactor, .nestedCanvas = c.nested});
    // The downward case runs the pointer from 100 to -400, below the screen. The drag belongs to
    // the list that was pressed, so those moves still count.
    Drag({960, 100}, c.step, 10);
    Frame();  // the release ends the drag, and this frame's update is the slide's first step
    // One step covers a fifth of the remaining distance, so after the first frame 250 has become
    // 200.
    EXPECT_NEAR(ctrl->slidingDistanceLeft().y, c.left * 0.8f, 0.01f);
    // Starts at 1 because the Frame after the drag has already taken one step of the slide.
    int slide = 1;
    if (c.alignMiddle) {
      // The flag stays set while the first slide runs and clears in the frame that sets up the
      // snap. Waiting for the frame count to reach 0 would run through both slides and lose the
      // boundary between them.
      while (ctrl->needToAlignToCenter() && slide < 1000) {
        Frame();
        ++slide;
      }
    } else {
      slide += RunSlide();
    }
    EXPECT_EQ(slide, c.slideFrames);
    if (c.snapFrames) {
      EXPECT_EQ(ctrl->slidingFramesLeft(), c.snapFrames);
      EXPECT_EQ(RunSlide(), c.snapFrames);
      EXPECT_NEAR(AxisOf(ctrl->GetCenteredBox()), 0, 0.01f) << "the snap ends centred";
    }
  }
}

TEST_F(CircularListTest, AFastDragDoublesTheLargestFrameCountWithoutOverflow) {
  Make({});
  ctrl->boxSlidingFrames = std::numeric_limits<int>::max();  // a script may set any count
  Drag({960, 100}, {0, 50}, 10);
  Frame();
  // Doubling this count would overflow an int, so the expected value is the largest int, less the
  // one step already taken.
  EXPECT_EQ(ctrl->slidingFramesLeft(), std::numeric_limits<int>::max() - 1);
}

TEST_F(CircularListTest, TheWheelMovesOneUnitByDirection) {
  using D = ListPositionCtrl::Direction;
  using M = ListPositionCtrl::ControlMode;
  // The distance carries a unit on both axes, 960 / 2 = 480 and 540 / 2 = 270, whatever the
  // direction; direction decides only the sign.
  struct Case {
    const char* what;
    D direction;
    M mode;
    float turn;
    Vector3 left;
    int frames;
  } cases[] = {
      {"vertical, up", D::Vertical, M::MouseWheel, 1, {480, 270, 0}, 35},
      {"vertical, down", D::Vertical, M::MouseWheel, -1, {-480, -270, 0}, 35},
      {"horizontal: a positive turn moves down", D::Horizontal, M::MouseWheel, 1, {-480, -270, 0}, 35},
      {"horizontal, negative: up", D::Horizontal, M::MouseWheel, -1, {480, 270, 0}, 35},
      {"no turn", D::Vertical, M::MouseWheel, 0, {0, 0, 0}, 0},
      {"the wheel is ignored in drag mode", D::Vertical, M::Drag, 1, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make({.direction = c.direction, .mode = c.mode});
    PointerEventData data;
    data.scrollDelta = {0, c.turn};
    // The handler is called directly and no frame follows, so the whole distance and all 35 frames
    // are still left when they are checked.
    ctrl->OnScroll(data);
    EXPECT_EQ(ctrl->slidingFramesLeft(), c.frames);
    const Vector3 left = ctrl->slidingDistanceLeft();
    EXPECT_NEAR(left.x, c.left.x, 1e-3f);
    EXPECT_NEAR(left.y, c.left.y, 1e-3f);
  }
}

TEST_F(CircularListTest, ControlButtonsShowOnlyInButtonMode) {
  using M = ListPositionCtrl::ControlMode;
  for (M mode : {M::Drag, M::Button, M::MouseWheel}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SetUp();
    Make({.mode = mode, .buttons = true});
    for (SceneObject* b : controls) EXPECT_EQ(b->activeSelf(), mode == M::Button);
    const std::vector<float> before = Places();
    Drag({960, 100}, {0, 50}, 10);
    // A fast drag slides for 70 frames, so 100 are enough for the boxes to come to rest in drag
    // mode.
    Frames(100);
    EXPECT_EQ(Places() != before, mode == M::Drag) << "only drag mode follows drags";
  }
}

TEST_F(CircularListTest, CallbacksThatDestroyBoxesDuringASlide) {
  // Deferred destruction leaves the box alive for the rest of the callback, while immediate
  // destruction removes it in the middle of the controller's pass over its boxes. Both have to
  // leave the slide running.
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    SetUp();
    Make({});
    ListBox* victim = boxes[3];
    int calls = 0;
    boxes[1]->localScaleCallback = [&, victim](int) {
      // Destroys on the third call only. After that `victim` dangles and must not be used again,
      // and the same goes for boxes[3], which is why the checks below go through the controller.
      if (++calls != 3) return;
      if (immediate)
        Object::DestroyImmediate(victim->sceneObject());
      else
        Object::Destroy(victim->sceneObject());
    };
    ctrl->MoveOneUnitUp();
    ctrl->MoveOneUnitUp();
    RunSlide();
    EXPECT_GE(calls, 35);
    EXPECT_NE(ctrl->GetCenteredBox(), nullptr);
  }
}

TEST_F(CircularListTest, ListsThatCannotMoveStayStill) {
  struct Case {
    const char* what;
    ListSpec setup;
    const char* line;  // the one error line
  } cases[] = {
      {"a gap factor of 0", {.gap = 0}, "boxGapFactor"},
      {"a negative gap factor", {.gap = -2}, "boxGapFactor"},
      {"a canvas of no size", {.zeroCanvas = true}, "has no size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Capturing has to start before Make, since the error is logged while the list starts up.
    ScopedLogCapture log;
    Make(c.setup);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
    EXPECT_FALSE(ctrl->ready());
    const std::vector<float> before = Places();
    ctrl->MoveOneUnitUp();
    Drag({960, 100}, {0, 50}, 10);
    Frames(80);
    // Exact comparison is intended: a list that is not ready must not shift its boxes at all,
    // neither for a unit move nor for a drag. The finiteness check matters most for a gap factor
    // of 0, which would divide by zero.
    EXPECT_EQ(Places(), before);
    for (float p : Places()) EXPECT_TRUE(std::isfinite(p));
  }
}

TEST_F(CircularListTest, AnEmptyBankGivesNoEntriesAndNoSnap) {
  using T = ListPositionCtrl::ListType;
  for (T type : {T::Circular, T::Linear}) {
    SCOPED_TRACE(static_cast<int>(type));
    SetUp();
    int shown = 0;
    Make({.type = type, .entries = 0, .alignMiddle = true});
    // Set after Make, so calls during start-up are not counted and only those caused by the moves
    // would show.
    for (ListBox* b : boxes) b->delegateFunction = [&] { ++shown; };
    const std::vector<int> before = Entries();
    ctrl->MoveOneUnitUp();
    ctrl->MoveOneUnitUp();
    RunSlide();
    EXPECT_EQ(Entries(), before) << "no wrap";
    EXPECT_EQ(shown, 0) << "no entry shown";
    for (float p : Places()) EXPECT_TRUE(std::isfinite(p));
    Drag({960, 100}, {0, 50}, 10);
    Frame();
    RunSlide();  // the snap asks for a centring distance of 0 and ends
    EXPECT_EQ(ctrl->slidingFramesLeft(), 0);
    EXPECT_FALSE(ctrl->needToAlignToCenter());
  }
}

// A scene-form list: a canvas, the controller with its bank, three boxes with texts.
nlohmann::json SceneList(const nlohmann::json& ctrlFields, const nlohmann::json& bankFields) {
  nlohmann::json boxes = nlohmann::json::array();
  for (int i = 0; i < 3; ++i)
    boxes.push_back({{"name", "Box" + std::to_string(i)},
                     {"components", {{{"type", "vd.UI.Text"}}, {{"type", "vd.UI.ListBox"}, {"fields", {{"content", "."}}}}}}});
  // Paths are resolved from the object that carries the component: \".\" is the object itself and
  // \"Box0\" a child of it.
  nlohmann::json fields = {{"listBank", "."}, {"listBoxes", {"Box0", "Box1", "Box2"}}};
  // A key given by the caller replaces the default of the same name, which is how one case swaps
  // the box paths for numbers.
  for (auto& [k, v] : ctrlFields.items()) fields[k] = v;
  return {{"name", "Canvas"},
          {"components", {{{"type", "vd.Canvas"}}}},
          {"children",
           {{{"name", "List"},
             {"components",
              {{{"type", "vd.UI.ListBank"}, {"fields", bankFields}}, {{"type", "vd.UI.ListPositionCtrl"}, {"fields", fields}}}},
             {"children", boxes}}}}};
}

TEST_F(CircularListTest, SceneFieldsAreReadAndBadOnesKeepTheirDefaults) {
  struct Case {
    const char* what;
    nlohmann::json ctrl, bank;
    const char* line;  // the one error line, or null
    float gap;
    int slidingFrames;
    ListPositionCtrl::Direction direction;
    // Three boxes around entry 0 show the last, first and second entry. For the bank 10 to 40 that
    // is 40, 10, 20; the default bank of eight numbers gives 8, 1, 2. With unusable box paths no
    // box is attached, and the texts stay empty.
    std::vector<std::string> texts;
  } cases[] = {
      {"good fields", {{"boxGapFactor", 3}, {"boxSlidingFrames", 20}, {"direction", 1}}, {{"contents", {10, 20, 30, 40}}},
       nullptr, 3, 20, ListPositionCtrl::Direction::Horizontal, {"40", "10", "20"}},
      {"an unknown direction", {{"direction", 7}}, {}, "\"direction\"", 2, 35, ListPositionCtrl::Direction::Vertical,
       {"8", "1", "2"}},
      {"a gap that is text", {{"boxGapFactor", "wide"}}, {}, "\"boxGapFactor\"", 2, 35, ListPositionCtrl::Direction::Vertical,
       {"8", "1", "2"}},
      {"a fractional frame count", {{"boxSlidingFrames", 2.5}}, {}, "\"boxSlidingFrames\"", 2, 35,
       ListPositionCtrl::Direction::Vertical, {"8", "1", "2"}},
      {"boxes that are not paths", {{"listBoxes", {1, 2}}}, {}, "\"listBoxes\"", 2, 35, ListPositionCtrl::Direction::Vertical,
       {"", "", ""}},
      {"contents that are not whole numbers", {}, {{"contents", {1, "two"}}}, "\"contents\"", 2, 35,
       ListPositionCtrl::Direction::Vertical, {"8", "1", "2"}},
      {"an unknown control mode", {{"controlMode", -1}}, {}, "\"controlMode\"", 2, 35, ListPositionCtrl::Direction::Vertical,
       {"8", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The scene names its components by type string, so the types are registered before
    // Instantiate has to look them up.
    RegisterListTypes();
    RegisterComponentTypes();
    ScopedLogCapture log;
    // An empty pair of braces in the table makes a null json value, so it is turned into an empty
    // object for the bank's fields. A null `ctrl` needs no such step, because iterating over its
    // items yields nothing.
    SceneObject* root = SceneManager::Instantiate(SceneList(c.ctrl, c.bank.is_null() ? nlohmann::json::object() : c.bank));
    Frame();
    Frame();
    ctrl = root->transform()->Find("List")->sceneObject()->GetComponent<ListPositionCtrl>();
    ASSERT_NE(ctrl, nullptr);
    if (c.line) {
      EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
      // Together with the check above, this shows that the bad field causes a single line, and
      // that the line carries both the field and the object's name.
      EXPECT_EQ(vd::testing::LoggedTimes(*log, "'List'"), 1u) << "the line names the object";
    } else {
      EXPECT_EQ(log->Count("[List"), 0u);
    }
    EXPECT_EQ(ctrl->boxGapFactor, c.gap);
    EXPECT_EQ(ctrl->boxSlidingFrames, c.slidingFrames);
    EXPECT_EQ(ctrl->direction, c.direction);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
      Transform* box = root->transform()->Find("List/Box" + std::to_string(i));
      texts.push_back(box->sceneObject()->GetComponent<Text>()->text());
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_F(CircularListTest, SceneButtonsMoveTheListByUnits) {
  RegisterListTypes();
  RegisterComponentTypes();
  // Mode 1 is the button mode. The button paths go up to the canvas first, because Up and Down are
  // siblings of the list and are added to the tree below.
  nlohmann::json tree = SceneList({{"controlMode", 1}, {"controlButtons", {"../Up", "../Down"}}}, nlohmann::json::object());
  for (const char* name : {"Up", "Down"}) {
    // Gives MoveOneUnitUp and MoveOneUnitDown, the method names that the click handlers call on
    // the list.
    const std::string method = std::string("MoveOneUnit") + name;
    tree["children"].push_back(
        {{"name", name},
         {"components",
          {{{"type", "vd.UI.Button"},
            {"fields", {{"onClick", {{{"target", "../List"}, {"type", "vd.UI.ListPositionCtrl"}, {"method", method}}}}}}}}}});
  }
  SceneObject* root = SceneManager::Instantiate(tree);
  Frame();
  Frame();
  ctrl = root->transform()->Find("List")->sceneObject()->GetComponent<ListPositionCtrl>();
  SceneObject* up = root->transform()->Find("Up")->sceneObject();
  SceneObject* down = root->transform()->Find("Down")->sceneObject();
  EXPECT_TRUE(up->activeSelf() && down->activeSelf()) << "button mode shows them";
  // No frame runs between the clicks, so the distances add up exactly: 270 - 2 × 270 = -270. The
  // frame count does not add up; each move sets it back to 35.
  EXPECT_TRUE(Click(up));
  EXPECT_NEAR(ctrl->slidingDistanceLeft().y, 270, 1e-3f);
  EXPECT_TRUE(Click(down));
  EXPECT_TRUE(Click(down));
  EXPECT_NEAR(ctrl->slidingDistanceLeft().y, -270, 1e-3f);
  EXPECT_EQ(ctrl->slidingFramesLeft(), 35);
}

}  // namespace
