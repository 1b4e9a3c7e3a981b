// The time-sliced task scheduler: start, budget, waits, compaction, cancel, clear, failures.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/frame_clock.h"
#include "foundation/text.h"
#include "foundation/yield_helper.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/foundation/foundation_sched/count_allocations.h"

using namespace vd;
using ZV::FrameClock;
using ZV::Yield::WaitForFrames;
using ZV::Yield::YieldHelper;
using ZV::Yield::ZVCoroutine;
using ZV::Yield::ZVCoroutineMgr;
using ZV::Yield::ZVCoroutinePool;

namespace {

using Log_ = std::vector<std::string>;

// Logs "<name><i>" in each of its steps, yielding nothing in between; n steps that answer true.
Routine Steps(std::string name, int n, Log_* log, double spend = 0) {
  for (int i = 0; i < n; ++i) {
    log->push_back(name + std::to_string(i));
    if (spend > 0) Engine::Get().AdvanceRealTime(spend);
    co_yield nullptr;
  }
  log->push_back(name + "end");
}

Routine YieldsThen(Yield y, std::string name, Log_* log) {
  co_yield y;
  log->push_back(name);
}

Routine FailsAt(int step, Log_* log) {
  for (int i = 0; i < step; ++i) co_yield nullptr;
  log->push_back("fail");
  throw std::runtime_error("task failed");
}

struct ThrowingWait : CustomYieldInstruction {
  bool keepWaiting() override { throw std::runtime_error("wait failed"); }
};

// A task that can be rewound, so that steady-state runs allocate nothing of their own.
class Counter final : public Enumerator {
 public:
  explicit Counter(int steps) : steps_(steps) {}
  bool MoveNext() override { return ++done_ < steps_; }
  const Yield& Current() const override { return current_; }
  void Rewind() { done_ = 0; }
  int done() const { return done_; }

 private:
  int steps_;
  int done_ = 0;
  Yield current_;
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    ZVCoroutineMgr::DestroyInstance();
    YieldHelper::Clear();
    FrameClock::Stamp();
    mgr = ZVCoroutineMgr::Instance();
  }
  void TearDown() override { ZVCoroutineMgr::DestroyInstance(); }
  // One frame of the scheduler: the stamp, then the step.
  void Frame() {
    Engine::Get().StepFrame(1.0f / 60);
    FrameClock::Stamp();
    mgr->OnUpdate();
  }
  ZVCoroutineMgr* mgr = nullptr;
  Log_ log;
};

}  // namespace

TEST_F(SchedulerTest, StartRunsTheFirstStepAndQueuesOnlyTasksThatGoOn) {
  ScopedLogCapture capture;
  struct Case {
    const char* what;
    TaskRef task;
    bool queued;
  } cases[] = {
      {"null task", nullptr, false},
      {"ends in its first step", Steps("a", 0, &log), false},
      {"fails in its first step", FailsAt(0, &log), false},
      {"yields", Steps("b", 1, &log), true},
  };
  for (auto& c : cases) {
    std::shared_ptr<ZVCoroutine> entry = std::make_shared<ZVCoroutine>();
    mgr->StartCoroutine(c.task, entry);
    EXPECT_EQ(entry != nullptr, c.queued) << c.what;
    if (entry) {
      EXPECT_EQ(entry->Coroutine, c.task) << c.what;
    }
  }
  EXPECT_EQ(log, (Log_{"aend", "fail", "b0"}));
  EXPECT_EQ(mgr->Pool().Count(), 1);
  EXPECT_TRUE(capture->Texts(LogLevel::Error).empty());  // failures are swallowed silently
}

TEST_F(SchedulerTest, OldestFirstWithinTheBudgetAndStartsAfterTheBudgetWait) {
  // Each step spends 0.04 s of real time: three steps fit (0, 0.04, 0.08 elapsed), the fourth
  // finds 0.12 s spent and the scan stops.
  for (const char* name : {"a", "b", "c", "d"}) mgr->StartCoroutine(Steps(name, 5, &log, 0.04));
  log.clear();
  Frame();
  EXPECT_EQ(log, (Log_{"a1", "b1", "c1"}));

  // Started with the budget spent: queued without a step, first step in the next frame.
  Engine::Get().AdvanceRealTime(0.2);
  std::shared_ptr<ZVCoroutine> late;
  mgr->StartCoroutine(Steps("late", 1, &log), late);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(log.size(), 3u);
  mgr->Clear();
  mgr->StartCoroutine(late->Coroutine);  // budget still spent: queued again without a step
  log.clear();
  Frame();
  EXPECT_EQ(log, (Log_{"late0"}));
}

TEST_F(SchedulerTest, BudgetStopKeepsUnvisitedEntriesAndStillCompactsEveryDeadOne) {
  TaskRef a = Steps("a", 5, &log), b = Steps("b", 5, &log, 0.2), c = Steps("c", 5, &log), d = Steps("d", 5, &log);
  for (auto& t : {a, b, c, d}) mgr->StartCoroutine(t);
  EXPECT_TRUE(mgr->CancelCoroutine(a));
  EXPECT_TRUE(mgr->CancelCoroutine(d));
  log.clear();
  Frame();  // a dead (noted), b stepped and spends the budget, c and d not visited
  EXPECT_EQ(log, (Log_{"b1"}));
  ASSERT_EQ(mgr->Pool().Count(), 2);
  EXPECT_EQ(mgr->Pool()[0]->Coroutine, b);
  EXPECT_EQ(mgr->Pool()[1]->Coroutine, c);
  // The dead entries lie behind, their tasks released.
  EXPECT_EQ(mgr->Pool()[2]->Coroutine, nullptr);
  EXPECT_EQ(mgr->Pool()[3]->Coroutine, nullptr);
}

TEST_F(SchedulerTest, OnlyCustomWaitsHoldATaskBack) {
  Log_ nested;
  struct Case {
    const char* name;
    Yield yield;
  } cases[] = {
      {"nothing", nullptr},
      {"number", 3},
      {"text", "x"},
      {"seconds", std::make_shared<WaitForSeconds>(5.0f)},
      {"endofframe", YieldHelper::EndOfFrameWait()},
      {"fixed", YieldHelper::FixedStepWait()},
      {"task", Steps("nested", 3, &nested)},
  };
  for (auto& c : cases) mgr->StartCoroutine(YieldsThen(c.yield, c.name, &log));
  nested.clear();
  Frame();
  EXPECT_EQ(log, (Log_{"nothing", "number", "text", "seconds", "endofframe", "fixed", "task"}));
  EXPECT_TRUE(nested.empty());  // a yielded task is not run by this scheduler
  EXPECT_EQ(mgr->Pool().Count(), 0);
}

TEST_F(SchedulerTest, WaitForFramesHoldsForItsCountOfFrames) {
  // Yielded in frame F (the start), stepped again in frame F + n + 1; n <= 0 behaves as 0.
  for (int n : {3, 1, 0, -2}) {
    log.clear();
    mgr->StartCoroutine(YieldsThen(YieldHelper::GetWaitForFrames(n), "go", &log));
    int frames = 0;
    while (log.empty() && frames < 20) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(frames, std::max(n, 0) + 1) << n;
  }
  // A real-time wait is a custom wait too.
  log.clear();
  mgr->StartCoroutine(YieldsThen(std::make_shared<WaitForSecondsRealtime>(0.05f), "rt", &log));
  Frame();  // 1/60 s
  Frame();  // 2/60 s
  EXPECT_TRUE(log.empty());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(log, (Log_{"rt"}));
}

TEST_F(SchedulerTest, CompactionIsStableAndEntriesAreReused) {
  std::vector<TaskRef> tasks;
  std::vector<ZVCoroutine*> entries;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(Steps("t" + std::to_string(i), 10, &log));
    std::shared_ptr<ZVCoroutine> e;
    mgr->StartCoroutine(tasks.back(), e);
    entries.push_back(e.get());
  }
  entries[1]->Cancel();
  entries[3]->IsDone = true;
  Frame();
  ASSERT_EQ(mgr->Pool().Count(), 3);
  for (int slot : {0, 1, 2}) EXPECT_EQ(mgr->Pool()[slot]->Coroutine, tasks[static_cast<size_t>(slot * 2)]);
  // The two dead entries now follow the live ones and serve the next two starts, in slot order.
  ZVCoroutine* reuse3 = mgr->Pool()[3];
  ZVCoroutine* reuse4 = mgr->Pool()[4];
  EXPECT_TRUE((reuse3 == entries[1] && reuse4 == entries[3]) || (reuse3 == entries[3] && reuse4 == entries[1]));
  std::shared_ptr<ZVCoroutine> e;
  mgr->StartCoroutine(Steps("n", 2, &log), e);
  EXPECT_EQ(e.get(), reuse3);
  EXPECT_FALSE(e->IsCancelled);
  mgr->StartCoroutine(Steps("m", 2, &log), e);
  EXPECT_EQ(e.get(), reuse4);
  EXPECT_FALSE(e->IsDone);
  EXPECT_EQ(mgr->Pool().Capacity(), ZVCoroutineMgr::kInitialCapacity);
}

TEST_F(SchedulerTest, PoolGrowsByTheGrowthRuleAndDropsDeadEntriesThatAreNotRecyclable) {
  struct Case {
    int initial, spawns, capacity;
  } cases[] = {{0, 1, 4}, {0, 5, 8}, {32, 33, 64}, {256, 257, 512}, {512, 513, 768}};
  for (auto& c : cases) {
    ZVCoroutinePool pool(c.initial);
    ZVCoroutine* first = nullptr;
    for (int i = 0; i < c.spawns; ++i) {
      ZVCoroutine* e = pool.Spawn(std::make_shared<Counter>(2), true).get();
      if (i == 0) first = e;
    }
    EXPECT_EQ(pool.Capacity(), c.capacity) << c.initial << "+" << c.spawns;
    EXPECT_EQ(pool.Count(), c.spawns);
    EXPECT_EQ(pool[0], first);  // growth keeps the entries
  }
  ZVCoroutinePool pool(4);
  pool.Spawn(std::make_shared<Counter>(2), false)->IsDone = true;
  pool.Spawn(std::make_shared<Counter>(2), true);
  pool.Recycle();
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool[1], nullptr);  // the non-recyclable entry left its slot
  EXPECT_NE(pool.Spawn(std::make_shared<Counter>(2), true).get(), nullptr);
}

TEST_F(SchedulerTest, CancelMarksOnlyTheFirstEntryOfATask) {
  auto counter = std::make_shared<Counter>(100);
  mgr->StartCoroutine(counter);
  mgr->StartCoroutine(counter);  // queued twice: two steps per frame
  EXPECT_EQ(counter->done(), 2);
  Frame();
  EXPECT_EQ(counter->done(), 4);
  EXPECT_TRUE(mgr->CancelCoroutine(TaskRef(counter)));
  Frame();
  EXPECT_EQ(counter->done(), 5);
  EXPECT_EQ(mgr->Pool().Count(), 1);

  EXPECT_FALSE(mgr->CancelCoroutine(TaskRef()));
  EXPECT_FALSE(mgr->CancelCoroutine(TaskRef(std::make_shared<Counter>(3))));
  TaskRef var = counter;
  mgr->CancelCoroutine(&var);
  EXPECT_EQ(var, nullptr);
  Frame();
  EXPECT_EQ(counter->done(), 5);
  EXPECT_EQ(mgr->Pool().Count(), 0);
}

TEST_F(SchedulerTest, FailuresMarkTheEntryDoneWithoutALogLine) {
  ScopedLogCapture capture;
  mgr->StartCoroutine(FailsAt(2, &log));
  mgr->StartCoroutine(YieldsThen(std::make_shared<ThrowingWait>(), "never", &log));
  mgr->StartCoroutine(Steps("ok", 3, &log));
  log.clear();
  Frame();
  EXPECT_EQ(log, (Log_{"ok1"}));
  EXPECT_EQ(mgr->Pool().Count(), 2);  // the failed wait is gone
  Frame();
  EXPECT_EQ(log, (Log_{"ok1", "fail", "ok2"}));
  EXPECT_EQ(mgr->Pool().Count(), 1);
  EXPECT_TRUE(capture->Texts(LogLevel::Error).empty());
}

TEST_F(SchedulerTest, ClearForgetsEveryTaskAndStartsReuseTheEntriesFromSlotZero) {
  std::shared_ptr<ZVCoroutine> first;
  mgr->StartCoroutine(Steps("a", 5, &log), first);
  mgr->StartCoroutine(Steps("b", 5, &log));
  mgr->Clear();
  log.clear();
  Frame();
  EXPECT_TRUE(log.empty());
  std::shared_ptr<ZVCoroutine> again;
  mgr->StartCoroutine(Steps("c", 5, &log), again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(mgr->Pool().Count(), 1);
}

namespace {
// Clears the scheduler from inside its own step, then starts one more task.
Routine ClearsThenStarts(ZVCoroutineMgr* mgr, Log_* log) {
  co_yield nullptr;
  mgr->Clear();
  mgr->StartCoroutine(Steps("fresh", 3, log));
  log->push_back("cleared");
  co_yield nullptr;
  log->push_back("clearer-again");
}
Routine StartsAnother(ZVCoroutineMgr* mgr, Log_* log) {
  co_yield nullptr;
  mgr->StartCoroutine(Steps("child", 3, log));
  co_yield nullptr;
}
}  // namespace

TEST_F(SchedulerTest, StepsThatStartOrClearDoNotDisturbTheScan) {
  mgr->StartCoroutine(StartsAnother(mgr, &log));
  mgr->StartCoroutine(Steps("b", 5, &log));
  log.clear();
  Frame();  // the child takes its first step at once and is not visited again in this scan
  EXPECT_EQ(log, (Log_{"child0", "b1"}));
  Frame();
  EXPECT_EQ(log, (Log_{"child0", "b1", "b2", "child1"}));

  mgr->Clear();
  mgr->StartCoroutine(ClearsThenStarts(mgr, &log));
  mgr->StartCoroutine(Steps("after", 5, &log));
  log.clear();
  Frame();  // the clearing step ends the scan; "after" is forgotten, "fresh" reused slot 0
  EXPECT_EQ(log, (Log_{"fresh0", "cleared"}));
  ASSERT_EQ(mgr->Pool().Count(), 1);
  Frame();
  EXPECT_EQ(log, (Log_{"fresh0", "cleared", "fresh1"}));
}

TEST_F(SchedulerTest, EntryTextForm) {
  std::shared_ptr<ZVCoroutine> e;
  mgr->StartCoroutine(Steps("a", 2, &log), e);
  e->Cancel();
  EXPECT_EQ(ZV::Text::ToText(*e), "[ZVCoroutine] Coroutine:Routine, IsDone:False, IsCancelled:True, IsRecyclable:True.");
  ZVCoroutine empty;
  EXPECT_EQ(empty.ToString(), "[ZVCoroutine] Coroutine:, IsDone:False, IsCancelled:False, IsRecyclable:False.");
}

TEST_F(SchedulerTest, SteadyStateStartsAndFinishesAllocateNothing) {
  std::vector<std::shared_ptr<Counter>> tasks;
  for (int i = 0; i < 40; ++i) tasks.push_back(std::make_shared<Counter>(3));
  auto round = [&] {
    for (auto& t : tasks) {
      t->Rewind();
      mgr->StartCoroutine(t);
    }
    for (int f = 0; f < 3; ++f) {
      FrameClock::Stamp();
      mgr->OnUpdate();
    }
  };
  round();  // grows the pool to hold 40
  ASSERT_EQ(mgr->Pool().Count(), 0);
  YieldHelper::GetWaitForSeconds(0.5f);
  auto frames = YieldHelper::GetWaitForFrames(2);
  while (frames->keepWaiting()) {
  }
  vd_test::AllocationCount allocations;
  round();
  YieldHelper::GetWaitForSeconds(0.5f);  // cached: no allocation after the first request
  YieldHelper::GetWaitForFrames(2);
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(mgr->Pool().Count(), 0);
}

// ---------------------------------------------------------------- shared waits

TEST(YieldHelperTest, SecondsAreKeyedInSinglePrecision) {
  YieldHelper::Clear();
  struct Case {
    float duration, key;
  } cases[] = {{0.005f, 0.0f}, {0.999f, 0.99f}, {0.29f, 0.29f}, {1.0f, 1.0f}, {2.5f, 2.5f}, {-0.004f, -0.01f}};
  for (auto& c : cases) {
    EXPECT_EQ(YieldHelper::SecondsKey(c.duration), c.key) << c.duration;
    EXPECT_EQ(YieldHelper::GetWaitForSeconds(c.duration)->seconds(), c.key) << c.duration;
  }
  EXPECT_EQ(YieldHelper::GetWaitForSeconds(0.291f), YieldHelper::GetWaitForSeconds(0.299f));
  EXPECT_NE(YieldHelper::GetWaitForSeconds(0.29f), YieldHelper::GetWaitForSeconds(0.28f));
  EXPECT_EQ(YieldHelper::GetWaitForSeconds(0.0f), YieldHelper::GetWaitForSeconds(-0.0f));
  size_t before = YieldHelper::CachedSecondsCount();
  YieldHelper::GetWaitForSeconds(std::nanf(""));
  YieldHelper::GetWaitForSeconds(std::nanf(""));
  EXPECT_EQ(YieldHelper::CachedSecondsCount(), before + 1);

  auto endOfFrame = YieldHelper::EndOfFrameWait();
  auto fixed = YieldHelper::FixedStepWait();
  YieldHelper::GetWaitForFrames(4);
  YieldHelper::Clear();
  EXPECT_EQ(YieldHelper::CachedSecondsCount(), 0u);
  EXPECT_EQ(YieldHelper::CachedFramesCount(), 0u);
  EXPECT_EQ(YieldHelper::EndOfFrameWait(), endOfFrame);
  EXPECT_EQ(YieldHelper::FixedStepWait(), fixed);
}

TEST(YieldHelperTest, FrameWaitsHandedOutOneAfterTheOtherOrAtOnce) {
  YieldHelper::Clear();
  WaitForFrames direct(2);
  EXPECT_TRUE(direct.keepWaiting());
  EXPECT_TRUE(direct.keepWaiting());
  EXPECT_FALSE(direct.keepWaiting());

  // One after the other: the same object, counting 3 each time.
  auto first = YieldHelper::GetWaitForFrames(3);
  int held = 0;
  while (first->keepWaiting()) ++held;
  auto second = YieldHelper::GetWaitForFrames(3);
  EXPECT_EQ(second, first);
  int heldAgain = 0;
  while (second->keepWaiting()) ++heldAgain;
  EXPECT_EQ(held, 3);
  EXPECT_EQ(heldAgain, 3);

  // At once: the second waiter gets its own counter, so both wait their 3 frames.
  auto a = YieldHelper::GetWaitForFrames(3);
  EXPECT_TRUE(a->keepWaiting());
  auto b = YieldHelper::GetWaitForFrames(3);
  EXPECT_NE(a, b);
  int heldA = 1, heldB = 0;
  for (int frame = 0; frame < 5; ++frame) {
    heldA += a->keepWaiting();
    heldB += b->keepWaiting();
  }
  EXPECT_EQ(heldA, 3);
  EXPECT_EQ(heldB, 3);
  EXPECT_EQ(YieldHelper::GetWaitForFrames(3), a);  // the cached one is free again
}

namespace {
// Destroys the scheduler in step `at` (0: its first step, inside the start call), then goes on.
Routine DestroysTheScheduler(int at, Log_* log) {
  for (int i = 0; i < at; ++i) co_yield nullptr;
  log->push_back("destroy");
  ZVCoroutineMgr::DestroyInstance();
  log->push_back("after");
  co_yield nullptr;
  log->push_back("stepped by a destroyed scheduler");
}
}  // namespace

TEST_F(SchedulerTest, ATaskThatDestroysItsSchedulerEndsTheStartOrTheScanSafely) {
  struct Case {
    const char* what;
    int at;
    Log_ expected;
  } cases[] = {
      {"in its first step", 0, {"b0", "destroy", "after"}},
      {"in a later step", 1, {"b0", "c0", "b1", "destroy", "after"}},  // "c" behind it is not stepped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZVCoroutineMgr::DestroyInstance();
    mgr = ZVCoroutineMgr::Instance();
    log.clear();
    mgr->StartCoroutine(Steps("b", 5, &log));
    std::shared_ptr<ZVCoroutine> entry;
    mgr->StartCoroutine(DestroysTheScheduler(c.at, &log), entry);
    if (c.at == 0) {
      EXPECT_EQ(entry, nullptr);  // not queued by a scheduler that is gone
    } else {
      mgr->StartCoroutine(Steps("c", 5, &log));
      Frame();
    }
    EXPECT_EQ(log, c.expected);
    EXPECT_FALSE(ZVCoroutineMgr::HasInstance());
    mgr = ZVCoroutineMgr::Instance();  // a fresh scheduler, with nothing queued
    EXPECT_EQ(mgr->Pool().Count(), 0);
    Frame();
    EXPECT_EQ(log, c.expected);
  }
}
