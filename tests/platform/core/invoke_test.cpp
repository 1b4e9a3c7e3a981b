// Named delayed invocation: timing on scaled game time, cancelling, the component's end, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/invoke.h"
#include "tests/support/log_count.h"

using namespace vd;

namespace {

// Writes "<name>@<game time in ms>" for each call.
struct Clock : Component, Invoker<Clock> {
  // Entries are added in the order the calls really ran, so comparing this list checks times and
  // order together.
  std::vector<std::string> calls;
  // Runs after Tick has noted itself, so a hook that looks at calls already finds the current call
  // in it.
  std::function<void(Clock&)> onTick;
  // Rounds to the nearest millisecond because game time is summed from float steps: 0.2999 s gives
  // 299.9 and is written as 300, where cutting off would give 299.
  void Note(const char* what) { calls.push_back(std::string(what) + "@" + std::to_string(std::lround(Time::timeAsDouble() * 1000))); }
  void Tick() {
    Note("Tick");
    if (onTick) onTick(*this);
  }
  void Tock() { Note("Tock"); }
  // Notes itself before it throws, so calls shows that the method was reached even though it never
  // returns normally.
  void Fail() {
    Note("Fail");
    throw std::runtime_error("broken");
  }
};
// Nothing is registered for this class itself; its methods can only be found through the
// registrations for Clock.
struct SubClock : Clock {};
// Can schedule like Clock but has no registered method, so every name is unknown to it.
struct Other : Component, Invoker<Other> {};

class InvokeTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests rely on these registrations outlasting the
  // Engine::Reset in each SetUp.
  static void SetUpTestSuite() {
    InvokeMethods::Register<Clock>("Tick", &Clock::Tick);
    InvokeMethods::Register<Clock>("Tock", &Clock::Tock);
    InvokeMethods::Register<Clock>("Fail", &Clock::Fail);
  }
  // The table tests also call this by hand before each case, without TearDown in between. It
  // therefore has to put back everything a case may change: the engine, the time scale and the
  // clock. A Clock pointer taken before the call must not be used after it.
  void SetUp() override {
    Engine::Reset();
    Time::SetTimeScale(1);
    clock = SceneObject::Create("C")->AddComponent<Clock>();
  }
  void TearDown() override { Time::SetTimeScale(1); }
  // dt is the unscaled frame length: at scale 0.5 a step of 0.1 moves game time by 0.05, so four
  // frames make 0.2 s.
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(dt);
  }
  using V = std::vector<std::string>;
  Clock* clock = nullptr;
};

TEST_F(InvokeTest, CallsComeDueOnScaledGameTime) {
  struct Case {
    const char* what;
    float scale;
    void (*schedule)(Clock&);
    V expected;  // over 8 frames of 0.1 s
  } cases[] = {
      {"once", 1, [](Clock& c) { c.Invoke("Tick", 0.3f); }, {"Tick@300"}},
      {"a negative delay is the next phase", 1, [](Clock& c) { c.Invoke("Tick", -5); }, {"Tick@100"}},
      {"repeating on its grid", 1, [](Clock& c) { c.InvokeRepeating("Tick", 0.2f, 0.2f); },
       {"Tick@200", "Tick@400", "Tick@600", "Tick@800"}},
      {"first delay apart from the interval", 1, [](Clock& c) { c.InvokeRepeating("Tick", 0.5f, 0.1f); },
       {"Tick@500", "Tick@600", "Tick@700", "Tick@800"}},
      {"at half speed", 0.5f, [](Clock& c) { c.Invoke("Tick", 0.2f); }, {"Tick@200"}},  // game time 0.2 after 4 frames
      {"earliest due first, then in order scheduled", 1,
       [](Clock& c) {
         // The Tick due at 0.2 overtakes the Tock scheduled before it. The two calls due at 0.3
         // tie and keep their scheduling order, Tock first. Tick is pending twice here, so a
         // second Invoke of the same name must not replace the first.
         c.Invoke("Tock", 0.3f);
         c.Invoke("Tick", 0.2f);
         c.Invoke("Tick", 0.3f);
       },
       {"Tick@200", "Tock@300", "Tick@300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Has to follow SetUp, which sets the scale back to 1.
    Time::SetTimeScale(c.scale);
    c.schedule(*clock);
    Frames(8);
    EXPECT_EQ(clock->calls, c.expected);
    // Tick cannot be checked this way, as the repeating cases leave it pending.
    EXPECT_FALSE(clock->IsInvoking("Tock"));
  }
}

TEST_F(InvokeTest, ALongFrameSkipsTheCallsItPassedOver) {
  clock->InvokeRepeating("Tick", 0.1f, 0.1f);
  // Takes game time from 0 to 0.3 in one step. The single call is noted with the time at the end
  // of the step, 300, and the next one is due at 0.4, so the three short frames give 400, 500 and
  // 600.
  Frames(1, 0.3f);
  Frames(3);
  EXPECT_EQ(clock->calls, (V{"Tick@300", "Tick@400", "Tick@500", "Tick@600"}))
      << "due at 0.1, 0.2 and 0.3 within the long frame: one call, then back on the grid";
}

TEST_F(InvokeTest, CancellingByNameOrAllAndFromInsideACall) {
  struct Case {
    const char* what;
    void (*act)(Clock&);
    V expected;  // over 5 frames of 0.1 s
  } cases[] = {
      {"by name", [](Clock& c) { c.Invoke("Tick", 0.2f), c.Invoke("Tock", 0.2f), c.CancelInvoke("Tick"); }, {"Tock@200"}},
      {"all", [](Clock& c) { c.Invoke("Tick", 0.2f), c.InvokeRepeating("Tock", 0.1f, 0.1f), c.CancelInvoke(); }, {}},
      {"a repeating call that cancels itself",
       [](Clock& c) {
         c.onTick = [](Clock& self) {
           // The size is already 2 inside the second call, at 200 ms. Cancelling there must also
           // stop the running call from being queued again for 300 ms.
           if (self.calls.size() == 2) self.CancelInvoke("Tick");
         };
         c.InvokeRepeating("Tick", 0.1f, 0.1f);
       },
       {"Tick@100", "Tick@200"}},
      {"an earlier call cancels a later one due in the same phase",
       [](Clock& c) {
         // Both calls are due at 0.2 and Tick runs first, so Tock is cancelled when it is already
         // due; being due must not be enough to run it.
         c.onTick = [](Clock& self) { self.CancelInvoke("Tock"); };
         c.Invoke("Tick", 0.2f);
         c.Invoke("Tock", 0.2f);
       },
       {"Tick@200"}},
      {"a call scheduled in the phase waits for the next frame",
       [](Clock& c) {
         // Tock is due at once, at 200 ms, yet runs at 300. If the same phase took it, a method
         // that reschedules itself with no delay would never let the frame end.
         c.onTick = [](Clock& self) { self.Invoke("Tock", 0); };
         c.Invoke("Tick", 0.2f);
       },
       {"Tick@200", "Tock@300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.act(*clock);
    Frames(5);
    EXPECT_EQ(clock->calls, c.expected);
  }
}

TEST_F(InvokeTest, IsInvokingFollowsThePendingCalls) {
  EXPECT_FALSE(clock->IsInvoking());
  // Due between the frames ending at 0.1 and 0.2, so it runs in the second one.
  clock->Invoke("Tick", 0.15f);
  clock->onTick = [](Clock& self) { EXPECT_FALSE(self.IsInvoking("Tick")) << "a once-call is no longer pending while it runs"; };
  EXPECT_TRUE(clock->IsInvoking("Tick"));
  EXPECT_FALSE(clock->IsInvoking("Tock"));
  EXPECT_TRUE(clock->IsInvoking());
  Frames(2);
  EXPECT_FALSE(clock->IsInvoking());
  clock->InvokeRepeating("Tock", 0.1f, 0.1f);
  Frames(3);
  EXPECT_TRUE(clock->IsInvoking("Tock")) << "a repeating call stays";
}

TEST_F(InvokeTest, CallsEndWithTheComponentButNotWithItsDisabling) {
  auto* gone = SceneObject::Create("G")->AddComponent<Clock>();
  gone->InvokeRepeating("Tick", 0.1f, 0.1f);
  clock->InvokeRepeating("Tick", 0.1f, 0.1f);
  Frames(1);
  Object::DestroyImmediate(gone->sceneObject());
  // Only the component is switched off here and its whole object a frame later; the calls at 200
  // and 300 ms show that neither stops the repeating.
  clock->set_enabled(false);
  Frames(1);
  clock->sceneObject()->SetActive(false);
  Frames(1);
  EXPECT_EQ(clock->calls, (V{"Tick@100", "Tick@200", "Tick@300"}));
  EXPECT_EQ(Invocations::PendingCount(), 1u) << "the destroyed component's call is dropped";
  Object::DestroyImmediate(clock->sceneObject());
  // Both counts are read after a frame has run since the destroying, so the test does not demand
  // that the call disappear at once.
  Frames(1);
  EXPECT_EQ(Invocations::PendingCount(), 0u);
}

TEST_F(InvokeTest, MethodsAreFoundThroughTheClassAndItsBases) {
  auto* sub = SceneObject::Create("S")->AddComponent<SubClock>();
  auto* other = SceneObject::Create("O")->AddComponent<Other>();
  EXPECT_TRUE(InvokeMethods::Has(*sub, "Tick"));
  EXPECT_FALSE(InvokeMethods::Has(*other, "Tick"));
  sub->Invoke("Tick", 0.1f);
  Frames(1);
  EXPECT_EQ(sub->calls, V{"Tick@100"});
}

TEST_F(InvokeTest, RefusalsScheduleNothingAndLogOneLine) {
  auto* other = SceneObject::Create("O")->AddComponent<Other>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // These cases capture local variables, which the plain function pointers of the other tables
    // could not hold.
    std::function<void()> act;
  } cases[] = {
      {"unknown name", [&] { clock->Invoke("Nothing", 0.1f); }},
      {"a name of another class", [&] { other->Invoke("Tick", 0.1f); }},
      {"NaN delay", [&] { clock->Invoke("Tick", nan); }},
      {"infinite delay", [&] { clock->InvokeRepeating("Tick", inf, 1); }},
      {"zero interval", [&] { clock->InvokeRepeating("Tick", 0.1f, 0); }},
      {"NaN interval", [&] { clock->InvokeRepeating("Tick", 0.1f, nan); }},
      {"no component", [&] { Invocations::Invoke(nullptr, "Tick", 0.1f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLogCapture log;
    c.act();
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Invoke]"), 1u);
    // The cases share one clock with no SetUp between them, so a call left behind by one case
    // would also fail the later ones.
    EXPECT_EQ(Invocations::PendingCount(), 0u);
  }
}

TEST_F(InvokeTest, AThrowingMethodIsLoggedAndKeepsRepeating) {
  ScopedLogCapture log;
  clock->InvokeRepeating("Fail", 0.1f, 0.1f);
  Frames(2);
  // The second entry shows both that the exception did not leave StepFrame and that the call
  // stayed scheduled.
  EXPECT_EQ(clock->calls, (V{"Fail@100", "Fail@200"}));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "Fail failed: broken"), 2u);
}

}  // namespace
