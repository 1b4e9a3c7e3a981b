/*
 * Drives the timer manager by hand: a step advances the engine's clocks, and ZVUpdate then fires
 * what has become due. Due timers fire in the order they were added, a repeating one at most once
 * per tick, and callbacks may add, remove or clear timers or even destroy the manager while a tick
 * is running. Two further tests cover the id counter and the small countdown value, which need no
 * manager instance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/timer_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using ZV::TimerManager;

namespace {
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    TimerManager::DestroyInstance();
    tm = TimerManager::Instance();
  }
  void TearDown() override { TimerManager::DestroyInstance(); }
  // One frame: the clocks advance, then the manager ticks (as the main object does).
  void Frame(float dt) {
    vd::Engine::Get().StepFrame(dt);
    tm->ZVUpdate();
  }
  TimerManager* tm = nullptr;
  std::vector<std::string> fired;
  ZV::TimerData::Callback Rec(std::string name) {
    return [this, name](std::any&) { fired.push_back(name); };
  }
};
}  // namespace

TEST_F(TimerTest, DueTimersFireInOrderOfAdditionNotDueTime) {
  tm->AddTimer(0.5f, Rec("B"));
  tm->AddTimer(0.2f, Rec("A"));
  Frame(0.1f);
  EXPECT_TRUE(fired.empty());
  Frame(0.3f);  // A (due 0.2) fires alone
  EXPECT_EQ(fired, std::vector<std::string>{"A"});
  fired.clear();
  tm->AddTimer(0.3f, Rec("D"));  // due 0.7, after C
  tm->AddTimer(0.1f, Rec("C"));  // due 0.5
  Frame(0.3f);
  // The clock is now at 0.1 + 0.3 + 0.3 = 0.7, so all three are due and go in order of addition: B
  // 0.5, D 0.7, C 0.5.
  EXPECT_EQ(fired, (std::vector<std::string>{"B", "D", "C"}));
  EXPECT_TRUE(tm->timerList().empty());
}

TEST_F(TimerTest, RepeatingTimerFiresOncePerTickWhileCatchingUp) {
  tm->AddLoopTimer(1.0f, Rec("L"));
  vd::Time::SetTimeScale(1);
  Frame(0.3f);
  // A stall of 3.5 s without ticks (frames clamp scaled time to a third of a second each).
  for (int i = 0; i < 10; ++i) vd::Engine::Get().StepFrame(0.32f);  // 0.3 + 3.2 = 3.5 s
  fired.clear();
  tm->ZVUpdate();
  EXPECT_EQ(fired.size(), 1u);  // not three at once
  // Each firing moves the due time by one gap from the old due time, not from now, so the backlog
  // of 1, 2 and 3 s is worked off tick by tick.
  tm->ZVUpdate();
  tm->ZVUpdate();
  EXPECT_EQ(fired.size(), 3u);  // one firing per tick: due 1, 2, 3
  tm->ZVUpdate();
  EXPECT_EQ(fired.size(), 3u);  // caught up: next due at 4
}

TEST_F(TimerTest, RemoveTriggerChangeAndGet) {
  int loopId = 0;
  // Captured by reference, as the id is known only once AddLoopTimer has returned; the callback
  // reads it later, during the tick.
  loopId = tm->AddLoopTimer(0.1f, [&](std::any&) {
    fired.push_back("loop");
    tm->RemoveTimer(loopId);  // from its own callback: no further firing
  });
  int once = tm->AddTimer(10.0f, Rec("once"));
  // A one-shot timer has no gap to change: the call answers -1 and the gap stays 0, while success
  // answers the id.
  EXPECT_EQ(tm->ChangeLoopTime(once, 3.0f), -1);
  EXPECT_EQ(tm->GetTimer(once)->loopGap, 0.0f);
  int loop2 = tm->AddLoopTimer(5.0f, Rec("loop2"));
  float due = tm->GetTimer(loop2)->expireTime;
  tm->TriggerNow(loop2);
  EXPECT_EQ(tm->GetTimer(loop2)->expireTime, due);  // not moved
  EXPECT_EQ(tm->ChangeLoopTime(loop2, 2.0f), loop2);
  Frame(0.2f);
  Frame(0.2f);
  // loop2 comes first because TriggerNow calls it before any frame; after that it is not due
  // within these 0.4 s.
  EXPECT_EQ(fired, (std::vector<std::string>{"loop2", "loop"}));
  EXPECT_EQ(tm->GetTimer(loopId), nullptr);
  EXPECT_EQ(tm->GetTimer(12345), nullptr);
  tm->RemoveTimer(12345);
  tm->TriggerNow(12345);
}

TEST_F(TimerTest, UnscaledTimersRunWhileTimeScaleIsZero) {
  vd::Time::SetTimeScale(0);
  tm->AddUnscaledLoopTimer(1.0f, Rec("u"));
  tm->AddTimer(0.5f, Rec("scaled"));
  Frame(0.5f);
  EXPECT_TRUE(fired.empty());
  Frame(0.6f);
  EXPECT_EQ(fired, std::vector<std::string>{"u"});
  for (int i = 0; i < 4; ++i) Frame(0.5f);
  // Unscaled time goes 1.1, 1.6, 2.1, 2.6, 3.1, so firings come at 1.1, 2.1 and 3.1, while the
  // scaled timer never sees its clock move.
  EXPECT_EQ(fired, (std::vector<std::string>{"u", "u", "u"}));
  vd::Time::SetTimeScale(1);
}

TEST_F(TimerTest, ClearInsideACallbackEndsTheTickAndRecordsAreNotReusedMidTick) {
  ZV::TimerData* recordSeen = nullptr;
  int added = 0;
  tm->AddTimer(0, [&](std::any&) {
    fired.push_back("clearer");
    recordSeen = tm->GetTimer(tm->timerList().front() ? tm->timerList().front()->id : -1);
    // Clear drops the second timer although it is due in this same tick, and the timer added right
    // after it must survive.
    tm->Clear();
    added = tm->AddTimer(100, Rec("new"));
  });
  tm->AddTimer(0, Rec("never"));
  Frame(0.1f);
  EXPECT_EQ(fired, std::vector<std::string>{"clearer"});
  ASSERT_EQ(tm->timerList().size(), 1u);
  EXPECT_NE(tm->timerList().front().get(), recordSeen);  // the fired record was not handed out again
  EXPECT_EQ(tm->timerList().front()->id, added);
  Frame(0.1f);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, FailingCallbackIsLoggedCountsAsFiredAndDoesNotBlockOthers) {
  vd::ScopedLogCapture log;
  int bad = tm->AddTimer(0, [](std::any&) { throw std::runtime_error("bad timer"); });
  tm->AddTimer(0, Rec("after"));
  int badLoop = tm->AddLoopTimer(1.0f, [](std::any&) { throw std::runtime_error("bad loop"); });
  Frame(0.1f);
  EXPECT_EQ(fired, std::vector<std::string>{"after"});
  EXPECT_EQ(tm->GetTimer(bad), nullptr);  // the one-shot is gone
  EXPECT_TRUE(log->Contains("[TimerManager] Timer " + std::to_string(bad) + " callback failed: bad timer"));
  Frame(1.0f);
  ASSERT_NE(tm->GetTimer(badLoop), nullptr);
  EXPECT_GT(tm->GetTimer(badLoop)->expireTime, vd::Time::time());  // rescheduled
}

TEST_F(TimerTest, CallbacksReceiveDataAndZeroDelayAddsFireInTheSameTick) {
  std::string got;
  tm->AddTimer(0, [&](std::any& d) {
    // any_cast throws unless the stored type matches exactly, so the payload is passed as a
    // std::string: a bare literal would be stored as a const char pointer.
    got = std::any_cast<std::string>(d);
    tm->AddTimer(0, Rec("chained"));
  }, std::string("payload"));
  Frame(0.1f);
  EXPECT_EQ(got, "payload");
  EXPECT_EQ(fired, std::vector<std::string>{"chained"});
}

TEST(TimerIdTest, IdsWrapFrom2147483646To100000000) {
  // One below the largest 32-bit signed value: this id is still handed out, then the counter goes
  // on from 100000000 instead of overflowing.
  TimerManager::SetNextTimerIDForTests(2147483646);
  EXPECT_EQ(TimerManager::GetNextTimerID(), 2147483646);
  EXPECT_EQ(TimerManager::GetNextTimerID(), 100000000);
  EXPECT_EQ(TimerManager::GetNextTimerID(), 100000001);
}

TEST(TimerValueTest, CountdownTable) {
  ZV::Timer t(2.0f);
  EXPECT_FALSE(t.Increase(1.5f));
  EXPECT_TRUE(t.Increase(1.0f));
  EXPECT_FLOAT_EQ(t.Current(), 2.0f);
  EXPECT_TRUE(t.IsExceed());
  EXPECT_FLOAT_EQ(t.CurrentNormalized(), 1.0f);
  t.Redefine(-1);
  EXPECT_TRUE(t.IsInfinity());
  EXPECT_FALSE(t.IsPositiveFinity());
  // A negative duration means no end, yet the remaining time reads 0 and the normalized value 1,
  // so test IsInfinity before relying on them.
  EXPECT_EQ(t.Remain(), 0.0f);
  EXPECT_EQ(t.CurrentNormalized(), 1.0f);
  t.Redefine(4);
  t.Increase(1);
  EXPECT_FLOAT_EQ(t.Remain(), 3.0f);
  EXPECT_FLOAT_EQ(t.RemainNormalized(), 0.75f);
  t.Redefine(0);
  EXPECT_TRUE(t.IsZero());
}

TEST_F(TimerTest, ACallbackThatDestroysTheManagerEndsItsTickAndLeavesAFreshManager) {
  struct Case {
    const char* what;
    bool loop;
    bool triggered;  // called through TriggerNow instead of the tick
  } cases[] = {
      {"one-shot timer", false, false},
      {"repeating timer", true, false},
      {"TriggerNow", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimerManager::DestroyInstance();
    tm = TimerManager::Instance();
    fired.clear();
    const std::string name = c.what;  // read by the callback after the destroy
    // The copied name lives inside the closure, so the closure itself must stay alive until it
    // returns, even though the manager that held its timer is gone.
    auto destroyer = [this, name](std::any&) {
      TimerManager::DestroyInstance();
      fired.push_back(name + " destroyed");
    };
    int id = c.loop ? tm->AddLoopTimer(0.05f, destroyer) : tm->AddTimer(0.05f, destroyer);
    tm->AddTimer(0.01f, Rec("later"));  // due in the same tick, behind the destroyer
    if (c.triggered)
      tm->TriggerNow(id);
    else
      Frame(0.1f);
    EXPECT_EQ(fired, std::vector<std::string>{name + " destroyed"});
    // HasInstance is asked because Instance would create a manager; tm dangles until it is fetched
    // again below.
    EXPECT_FALSE(TimerManager::HasInstance());
    tm = TimerManager::Instance();
    EXPECT_TRUE(tm->timerList().empty());
    Frame(0.1f);
    EXPECT_EQ(fired.size(), 1u);
  }
}
