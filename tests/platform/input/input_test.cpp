// The per-frame sample of touches and keys, driven by raw events and by the injector.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"

using namespace vd;
using namespace vd::input;

namespace {

// Frames of 1/8 s: the tap interval (0.5 s) is four frames, and sums stay exact.
constexpr float kDt = 0.125f;

// Raw events or injected gestures go into Input, Engine::StepFrame takes one sample of them, and
// the tests read that sample back. Input is static and outlives a test, so it is reset on both
// sides. The multi-touch switch is set by hand as well, because one table below turns it off.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Input::Reset();
    Input::SetMultiTouchEnabled(true);
  }
  void TearDown() override {
    Input::Reset();
    Input::SetMultiTouchEnabled(true);
  }
};

// Stream output drops trailing zeros, so 12.0f prints as "12" and 2.5f as "2.5"; std::to_string
// would give "12.000000" and break the expected strings.
std::string Num(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// This frame's touches: "id phase x,y +dx,dy" joined by " | ", phases by their initial.
std::string Touches() {
  std::string out;
  for (int i = 0; i < Input::touchCount(); ++i) {
    Touch t = Input::GetTouch(i);
    // Moves the pointer into the string by the phase's number: 0 gives B, 2 gives S, 4 gives C.
    // The letters must stay in the order of TouchPhase, and a new phase needs a letter here.
    const char* phase = "BMSEC" + static_cast<int>(t.phase);
    if (!out.empty()) out += " | ";
    out += std::to_string(t.fingerId) + " " + std::string(1, *phase) + " " + Num(t.position.x) + "," +
           Num(t.position.y) + " +" + Num(t.deltaPosition.x) + "," + Num(t.deltaPosition.y);
  }
  return out;
}

// Raw events of one frame, ';'-separated: "dF X Y" down, "mF X Y" move, "uF X Y" up, "cF X Y"
// cancel for finger F; "k+NAME" / "k-NAME" a key; "b+N" / "b-N" a mouse button.
void Post(const std::string& script) {
  std::istringstream in(script);
  std::string cmd;
  while (std::getline(in, cmd, ';')) {
    std::istringstream c(cmd);
    std::string op;
    c >> op;
    // An empty piece, as between two semicolons, posts nothing.
    if (op.empty()) continue;
    if (op[0] == 'k' || op[0] == 'b') {
      const bool down = op[1] == '+';
      // A name that is not known is posted as KeyCode::None, which lets "k+Nope" stand for a key
      // that no check asks about.
      if (op[0] == 'k')
        Input::PostKey(KeyCodeFromName(op.substr(2)).value_or(KeyCode::None), down);
      else
        Input::PostPointerButton(std::stoi(op.substr(2)), down);
      continue;
    }
    // Coordinates that are left out stay 0.
    float x = 0, y = 0;
    c >> x >> y;
    // Takes all that follows the letter, sign included, so "d10" is finger 10 and "d-1" is finger
    // -1.
    const int finger = std::stoi(op.substr(1));
    // A letter other than d, m or u falls through to a cancel.
    const TouchAction action = op[0] == 'd'   ? TouchAction::Down
                               : op[0] == 'm' ? TouchAction::Move
                               : op[0] == 'u' ? TouchAction::Up
                                              : TouchAction::Cancel;
    Input::PostTouch(finger, action, {x, y});
  }
}

// Runs the given number of frames and returns the touches seen in each. A frame's script is posted
// before its step, so the sample of that same frame takes it in. Frames past the last script run
// with nothing posted, which shows what lingers; scripts past the frame count are not posted.
std::vector<std::string> Play(const std::vector<std::string>& scripts, size_t frames) {
  std::vector<std::string> seen;
  for (size_t i = 0; i < frames; ++i) {
    if (i < scripts.size()) Post(scripts[i]);
    Engine::Get().StepFrame(kDt);
    seen.push_back(Touches());
  }
  return seen;
}

// A finger shows one phase per sample, and events that would need a second one wait. In the first
// row the finger goes down at 10,20 and up at 12,22 before one sample: frame 1 shows it began,
// already at 12,22, and frame 2 shows it ended with no movement left. Moved or still is judged by
// where the finger was at the last sample, so going to 5,5 and back to 0,0 counts as still. In the
// single-touch row finger 1 did not lift, so its move stays ignored after finger 0 has gone, while
// finger 2 may begin.
TEST_F(InputTest, RawEventsBecomeOnePhasePerFingerAndFrame) {
  struct Case {
    const char* what;
    bool multiTouch;
    std::vector<std::string> frames;
    std::vector<std::string> expected;
  } cases[] = {
      {"down and up before one sample: began, then ended", true, {"d0 10 20;u0 12 22"},
       {"0 B 12,22 +0,0", "0 E 12,22 +0,0", ""}},
      {"down, up, down before one sample: the second press waits", true, {"d0 10 20;u0 10 20;d0 30 40"},
       {"0 B 10,20 +0,0", "0 E 10,20 +0,0", "0 B 30,40 +0,0", "0 S 30,40 +0,0"}},
      {"moves after a press of the same frame keep it began", true, {"d0 0 0;m0 5 5", "m0 8 9", "", "m0 8 9;u0 8 9"},
       {"0 B 5,5 +0,0", "0 M 8,9 +3,4", "0 S 8,9 +0,0", "0 E 8,9 +0,0", ""}},
      {"a move back to where it was stands still", true, {"d0 0 0", "m0 5 5;m0 0 0"}, {"0 B 0,0 +0,0", "0 S 0,0 +0,0"}},
      {"cancel", true, {"d3 1 1", "c3 2 2"}, {"3 B 1,1 +0,0", "3 C 2,2 +1,1", ""}},
      {"fingers keep the order they went down in", true, {"d5 1 1", "d2 2 2;m5 3 3", "u5 3 3"},
       {"5 B 1,1 +0,0", "5 M 3,3 +2,2 | 2 B 2,2 +0,0", "5 E 3,3 +0,0 | 2 S 2,2 +0,0", "2 S 2,2 +0,0"}},
      {"single touch: a second finger is ignored until it lifts", false, {"d0 1 1;d1 2 2", "u0 1 1", "", "m1 3 3;d2 4 4"},
       {"0 B 1,1 +0,0", "0 E 1,1 +0,0", "", "2 B 4,4 +0,0"}},
      {"a finger id below 0 is dropped", true, {"d-1 1 1;m-1 2 2"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Some rows end with a finger still down, which would otherwise show up in the next row.
    Input::Reset();
    Input::SetMultiTouchEnabled(c.multiTouch);
    // The expected list sets the number of frames, so an empty string at its end checks that the
    // touch is gone.
    auto seen = Play(c.frames, c.expected.size());
    EXPECT_EQ(seen, c.expected);
  }
}

// Fingers 0 to 10 are eleven presses for ten places, so finger 10 gets none. Finger 0 lifts at
// step 2 and frees a place, but finger 10's move at step 3 does not claim it. Its lift at step 4
// ends the ignoring, and its new press at step 5 is taken.
TEST_F(InputTest, FingersPastTenAreIgnoredUntilTheyLift) {
  for (int f = 0; f <= 10; ++f) Input::PostTouch(f, TouchAction::Down, {static_cast<float>(f), 5});
  Input::PostTouch(11, TouchAction::Down, {1, std::nanf("")});  // not finite: dropped
  std::vector<std::string> frames = {"", "m10 1 1", "u0 0 5", "m10 2 2", "u10 2 2", "d10 7 7"};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    Post(frames[i]);
    Engine::Get().StepFrame(kDt);
    std::vector<int> ids;
    for (int t = 0; t < Input::touchCount(); ++t) ids.push_back(Input::GetTouch(t).fingerId);
    std::vector<int> expected;
    // Finger 0 is still listed at step 2, in the frame where it ends, and is missing from step 3
    // on.
    for (int f = i < 3 ? 0 : 1; f < 10; ++f) expected.push_back(f);
    if (i == 5) expected.push_back(10);  // lifted while ignored, then down again: a place is free
    EXPECT_EQ(ids, expected);
  }
  // Fingers 1 to 9 hold indexes 0 to 8, so the newcomer is at index 9.
  EXPECT_EQ(Input::GetTouch(9).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(9).position, (Vector2{7, 7}));
}

// A gesture begins in one frame and then takes its given number of frames, the last of which also
// lifts. The drag covers 300 in 3 frames, so it moves 100 a frame and ends at 400 with the last
// 100 as its delta. The pinch puts its fingers half the distance to either side of the centre: 360
// ± 100 gives 260 and 460, and at 400 apart they are at 160 and 560. The long press lasts 0.375 s,
// three frames of 1/8 s. In "+-50" the plus is the separator Touches() writes.
TEST_F(InputTest, InjectedGesturesOverFrames) {
  struct Case {
    const char* what;
    std::function<void(InputInjector&)> add;
    size_t gestures;
    std::vector<std::string> expected;
  } cases[] = {
      {"tap", [](InputInjector& i) { i.Tap({360, 640}); }, 1, {"0 B 360,640 +0,0", "0 E 360,640 +0,0", ""}},
      {"drag over three frames", [](InputInjector& i) { i.Drag({100, 100}, {400, 100}, 3); }, 1,
       {"0 B 100,100 +0,0", "0 M 200,100 +100,0", "0 M 300,100 +100,0", "0 E 400,100 +100,0", ""}},
      {"pinch out over two frames", [](InputInjector& i) { i.Pinch({360, 640}, 200, 400, 2); }, 1,
       {"0 B 260,640 +0,0 | 1 B 460,640 +0,0", "0 M 210,640 +-50,0 | 1 M 510,640 +50,0",
        "0 E 160,640 +-50,0 | 1 E 560,640 +50,0", ""}},
      {"long press of three frames' time", [](InputInjector& i) { i.LongPress({5, 6}, 3 * kDt); }, 1,
       {"0 B 5,6 +0,0", "0 S 5,6 +0,0", "0 S 5,6 +0,0", "0 E 5,6 +0,0", ""}},
      {"a tap during a drag takes the next finger", [](InputInjector& i) {
         i.Drag({0, 0}, {20, 0}, 2);
         i.Tap({50, 50});
       },
       2,
       {"0 B 0,0 +0,0 | 1 B 50,50 +0,0", "0 M 10,0 +10,0 | 1 E 50,50 +0,0", "0 E 20,0 +10,0", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input::Reset();
    InputInjector injector;
    c.add(injector);
    EXPECT_EQ(injector.pending(), c.gestures);
    // No scripts are passed: stepping the engine is enough to make the injector post its events.
    EXPECT_EQ(Play({}, c.expected.size()), c.expected);
    EXPECT_EQ(injector.pending(), 0u);
  }
}

// Clear has to deal with two states at once: a drag whose finger is down, and a gesture still
// waiting for its frame.
TEST_F(InputTest, ClearingTheInjectorCancelsItsFingersAndDropsWhatWaits) {
  InputInjector injector;
  injector.Drag({0, 0}, {30, 0}, 3);
  Gesture later;
  // Two frames are played before Clear and five after it, so frame 5 is the third of those five; a
  // gesture that survived would show there.
  later.frame = 5;
  later.from = {9, 9};
  injector.Add(later);
  EXPECT_EQ(Play({}, 2), (std::vector<std::string>{"0 B 0,0 +0,0", "0 M 10,0 +10,0"}));
  injector.Clear();
  EXPECT_EQ(injector.pending(), 0u);
  // The finger is cancelled where it last was, 10,0, and not at the drag's end, so that readers
  // see the touch finish.
  EXPECT_EQ(Play({}, 5), (std::vector<std::string>{"0 C 10,0 +0,0", "", "", "", ""}));
}

// A touch has no earlier sample in the frame it begins, so its first deltaTime is 0 whatever the
// length of that frame.
TEST_F(InputTest, DeltaTimeIsTheTimeSinceTheTouchsLastSample) {
  Post("d0 0 0");
  Engine::Get().StepFrame(kDt);
  EXPECT_EQ(Input::GetTouch(0).deltaTime, 0.0f);
  Engine::Get().StepFrame(0.25f);
  EXPECT_EQ(Input::GetTouch(0).deltaTime, 0.25f);
  // With one touch down, index 0 is the one valid index; 1 and -1 throw.
  EXPECT_THROW(Input::GetTouch(1), std::out_of_range);
  EXPECT_THROW(Input::GetTouch(-1), std::out_of_range);
}

// Rows turn on when the last tap ended, where it was, and whether it was a tap. In the second row
// the finger ends in frame 2 and is down again in frame 6: four frames, 0.5 s, which still counts.
// In the third it is down in frame 8, 0.75 s later, and the count starts again at 1. Ten pixels
// away still counts and 41 does not. The finger's id does not matter, as the last row shows.
TEST_F(InputTest, TapCountCountsQuickNearbyTaps) {
  // Frames are 1/8 s; "." is a frame with nothing posted. The counts of the touches that begin.
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    std::vector<int> counts;
  } cases[] = {
      {"three quick taps", {"d0 100 100;u0 100 100", ".", "d0 110 100;u0 110 100", ".", "d0 100 90;u0 100 90"}, {1, 2, 3}},
      {"within the interval: ended, then four frames", {"d0 1 1;u0 1 1", ".", ".", ".", ".", "d0 1 1"}, {1, 2}},
      {"past the interval", {"d0 1 1;u0 1 1", ".", ".", ".", ".", ".", ".", "d0 1 1"}, {1, 1}},
      {"too far from the first", {"d0 100 100;u0 100 100", ".", "d0 141 100;u0 141 100"}, {1, 1}},
      {"after a long press", {"d0 1 1", ".", ".", ".", ".", "u0 1 1", "d0 1 1"}, {1, 1}},
      {"after a drag", {"d0 1 1", "m0 60 1", "u0 1 1", "d0 1 1"}, {1, 1}},
      {"after a cancel", {"d0 1 1", "c0 1 1", "d0 1 1"}, {1, 1}},
      {"another finger nearby", {"d0 1 1;u0 1 1", "d1 2 2"}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input::Reset();
    std::vector<int> counts;
    // Two frames more than the script, so that events held back for a later sample are played out
    // and a touch that begins late is counted.
    for (size_t i = 0; i < c.frames.size() + 2; ++i) {
      if (i < c.frames.size() && c.frames[i] != ".") Post(c.frames[i]);
      Engine::Get().StepFrame(kDt);
      for (int t = 0; t < Input::touchCount(); ++t)
        if (Input::GetTouch(t).phase == TouchPhase::Began) counts.push_back(Input::GetTouch(t).tapCount);
    }
    EXPECT_EQ(counts, c.counts);
  }
}

// A key or button changes state at most once per sample, so that a reader polling once a frame
// misses no press. Press, release and press before one sample therefore take three frames: HD,
// then U, then HD again, and H while it stays down. Repeating the state it is already in gives no
// edge.
TEST_F(InputTest, KeysAndButtonsHaveOneEdgePerFrame) {
  // Per frame: "H" held, "D" down edge, "U" up edge, of Escape and of the left mouse button.
  auto state = [] {
    std::string k = std::string(Input::GetKey(KeyCode::Escape) ? "H" : "") + (Input::GetKeyDown(KeyCode::Escape) ? "D" : "") +
                    (Input::GetKeyUp(KeyCode::Escape) ? "U" : "");
    std::string b = std::string(Input::GetMouseButton(0) ? "H" : "") + (Input::GetMouseButtonDown(0) ? "D" : "") +
                    (Input::GetMouseButtonUp(0) ? "U" : "");
    return k + "/" + b;
  };
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    std::vector<std::string> expected;
  } cases[] = {
      {"press and release before one sample", {"k+Escape;k-Escape;b+0;b-0"}, {"HD/HD", "U/U", "/"}},
      {"held over frames", {"k+Escape;b+0", "", "k-Escape;b-0"}, {"HD/HD", "H/H", "U/U", "/"}},
      {"a second down while held has no edge", {"k+Escape;b+0", "k+Escape;b+0"}, {"HD/HD", "H/H"}},
      {"up without down", {"k-Escape;b-0"}, {"/"}},
      {"press, release, press before one sample", {"k+Escape;k-Escape;k+Escape"}, {"HD/", "U/", "HD/", "H/"}},
      {"other keys and buttons do not count", {"k+Return;b+1;b+7;k+Nope"}, {"/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input::Reset();
    std::vector<std::string> seen;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (i < c.frames.size()) Post(c.frames[i]);
      Engine::Get().StepFrame(kDt);
      seen.push_back(state());
    }
    EXPECT_EQ(seen, c.expected);
  }
  // The table asks about Escape and button 0 alone; this part checks that another key and button
  // do get edges of their own.
  Input::Reset();
  Post("k+Return;b+1");
  Engine::Get().StepFrame(kDt);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Return));
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
}

// Each pass posts two events, a key and a touch, so twice the cap is offered. Even passes press
// and odd ones release, which keeps the events from merging into one state.
TEST_F(InputTest, EventsBeyondTheWaitingCapAreDroppedWithOneLine) {
  ScopedLogCapture log;
  // Presses faster than one a frame wait in order; past the cap they are dropped, with one line.
  for (size_t i = 0; i < Input::kMaxWaitingEvents; ++i) {
    Input::PostKey(KeyCode::Space, i % 2 == 0);
    Input::PostTouch(0, i % 2 == 0 ? TouchAction::Down : TouchAction::Up, {1, 1});
  }
  // Thousands of events are dropped, yet the whole log holds one error: the line is not repeated
  // for each of them.
  EXPECT_EQ(log->Texts(LogLevel::Error),
            std::vector<std::string>{"[Input] more than 4096 events wait; dropping"});
  // The oldest events are the ones kept. The first press comes out in this frame and its release
  // in the next, so a full queue still plays in order from its start.
  Engine::Get().StepFrame(kDt);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  EXPECT_EQ(Touches(), "0 B 1,1 +0,0");
  Engine::Get().StepFrame(kDt);
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
  EXPECT_EQ(Touches(), "0 E 1,1 +0,0");
}

// Goes from code to name and back for the whole range. Two codes that shared a name would fail,
// since the name can lead back to just one of them.
TEST_F(InputTest, KeyNamesReadBack) {
  for (int code = 0; code < kKeyCodeLimit; ++code) {
    auto name = KeyCodeName(static_cast<KeyCode>(code));
    // Codes in the range need not all be keys; one without a name is skipped.
    if (name.empty()) continue;
    EXPECT_EQ(KeyCodeFromName(name), static_cast<KeyCode>(code)) << name;
  }
  // The loop above would pass even if no code had a name, so these names are required to exist.
  for (const char* name : {"Escape", "Return", "Space", "Backspace", "A", "Z", "Digit0", "Digit9", "ArrowUp", "ArrowLeft"})
    EXPECT_TRUE(KeyCodeFromName(name).has_value()) << name;
  // Holds the number itself in place, which a round trip through names would not notice changing.
  EXPECT_EQ(static_cast<int>(KeyCode::Escape), 27);
  // Names are matched with their case, and an empty name is not a key.
  EXPECT_FALSE(KeyCodeFromName("escape").has_value());
  EXPECT_FALSE(KeyCodeFromName("").has_value());
}

// Wheel steps posted before one sample add up into that frame's scroll delta, which the next frame
// forgets; steps that are not finite are dropped.
TEST_F(InputTest, WheelStepsAddUpPerSample) {
  struct Case {
    std::vector<Vector2> posted;
    Vector2 seen;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{{0, 1}}, {0, 1}},
      {{{0, 1}, {0, 2}, {-1, 0}}, {-1, 3}},
      {{{0, nan}, {0, -1}}, {0, -1}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    for (Vector2 v : c.posted) Input::PostScroll(v);
    Engine::Get().StepFrame(kDt);
    EXPECT_EQ(Input::mouseScrollDelta(), c.seen);
    Engine::Get().StepFrame(kDt);
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0})) << "gone in the next frame";
  }
}

// A reading counts from the sample after it is posted and holds until the next one; the last of
// several before one sample wins; readings that are not finite are dropped; Reset zeroes it.
TEST_F(InputTest, AccelerationHoldsTheLastReadingTakenIn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Vector3> posted;
    Vector3 seen;
  };
  const Case cases[] = {
      {"one reading", {{0.5f, -0.25f, -1}}, {0.5f, -0.25f, -1}},
      {"nothing posted keeps it", {}, {0.5f, -0.25f, -1}},
      {"the last wins", {{1, 0, 0}, {0, 1, 0}}, {0, 1, 0}},
      {"not finite is dropped", {{nan, 0, 0}, {0, 0, inf}}, {0, 1, 0}},
      {"a finite one after a dropped one", {{0, nan, 0}, {0.125f, 0, 0}}, {0.125f, 0, 0}},
  };
  EXPECT_EQ(Input::acceleration(), (Vector3{0, 0, 0})) << "zero before any reading";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept so that the check after posting can show that the visible value changes at the step and
    // not at the post.
    const Vector3 before = Input::acceleration();
    for (Vector3 v : c.posted) Input::PostAcceleration(v);
    EXPECT_EQ(Input::acceleration(), before) << "not before the sample";
    Engine::Get().StepFrame(kDt);
    EXPECT_EQ(Input::acceleration(), c.seen);
  }
  Input::Reset();
  EXPECT_EQ(Input::acceleration(), (Vector3{0, 0, 0}));
  // Posted but not yet sampled: Reset must empty the waiting reading as well as the visible one,
  // or the next step would bring back 1,1,1.
  Input::PostAcceleration({1, 1, 1});
  Input::Reset();
  Engine::Get().StepFrame(kDt);
  EXPECT_EQ(Input::acceleration(), (Vector3{0, 0, 0})) << "a reading waiting at Reset is forgotten";
}

}  // namespace
