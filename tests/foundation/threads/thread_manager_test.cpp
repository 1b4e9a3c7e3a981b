// Main-thread dispatch and the bounded thread pool; this program also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

using namespace std::chrono_literals;
using ZV::ThreadManager;

namespace {

// Sets up in a fixed order: engine reset, manager reset, then a new instance. StepFrame afterwards
// advances game time and drains the queued actions, so the tests decide exactly when main-thread
// work runs.
class ThreadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      vd::ScopedLogCapture quiet;  // the reset destroys the previous test's service
      vd::Engine::Reset();
    }
    ThreadManager::ResetForTests();
    ASSERT_NE(ThreadManager::Instance(), nullptr);
  }
  void TearDown() override {
    vd::ScopedLogCapture quiet;
    ThreadManager::DestroyInstance();
  }
  // Steps frames of dt until game time reaches t.
  static void StepTo(float t, float dt = 0.1f) {
    while (vd::Time::time() < t - 1e-4f) vd::Engine::Get().StepFrame(dt);
  }
  std::mutex mutex;
  std::vector<std::string> ran;  // the main thread's record of what ran, in order
  // The returned action keeps its own copy of the name but only a pointer to the fixture, so it
  // must have run or been dropped before the test ends.
  ThreadManager::Action Record(std::string name) {
    return [this, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  }
};

}  // namespace

TEST_F(ThreadManagerTest, ActionsFromSeveralThreadsRunOnceEachInTheNextDrainInAppendOrder) {
  constexpr int kThreads = 4, kEach = 50;
  const auto main = std::this_thread::get_id();
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ThreadManager::RunOnMainThread([&, t, i] {
          if (std::this_thread::get_id() != main) ++offMain;
          // Written without the mutex, which holds up only because the drain runs the actions one
          // after another on the main thread; offMain would show one that ran elsewhere.
          ran.push_back(std::to_string(t) + ":" + std::to_string(i));
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the drain";
  vd::Engine::Get().StepFrame(0.1f);
  ASSERT_EQ(ran.size(), size_t(kThreads * kEach));
  EXPECT_EQ(offMain.load(), 0);
  // Each thread's appends keep their order; all of them ran exactly once.
  for (int t = 0; t < kThreads; ++t) {
    int next = 0;
    for (const auto& r : ran) {
      if (r.starts_with(std::to_string(t) + ":")) {
        // next is the number the thread's following entry must carry, so a lost, repeated or
        // swapped action shows up as a mismatch, and the final value must be 50.
        EXPECT_EQ(r, std::to_string(t) + ":" + std::to_string(next++));
      }
    }
    EXPECT_EQ(next, kEach);
  }
  vd::Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(ran.size(), size_t(kThreads * kEach)) << "no action runs twice";
}

TEST_F(ThreadManagerTest, DelayedActionsRunInTheFirstDrainAtOrAfterTheirDueTime) {
  // Beginning at 10 s exposes a due time counted from zero: a delay of 0.5 would then be long past
  // and run in the first frame.
  StepTo(10.0f);
  const float start = vd::Time::time();
  struct Case {
    const char* name;
    float delay;
    bool fromOtherThread;
    float due;  // after start
  } cases[] = {
      {"main 0.5", 0.5f, false, 0.5f},
      {"worker 0.5", 0.5f, true, 0.5f},  // the published frame time, not a clock read off the main thread
      {"main 0.25", 0.25f, false, 0.25f},
      {"negative", -3.0f, false, 0.1f},  // due at once: the next drain
  };
  for (const auto& c : cases) {
    if (c.fromOtherThread) {
      std::thread([&] { ThreadManager::RunOnMainThread(Record(c.name), c.delay); }).join();
    } else {
      ThreadManager::RunOnMainThread(Record(c.name), c.delay);
    }
  }
  std::vector<std::pair<std::string, float>> at;  // name, game time of the drain that ran it
  for (int frame = 0; frame < 12; ++frame) {
    const size_t before = ran.size();
    vd::Engine::Get().StepFrame(0.1f);
    for (size_t i = before; i < ran.size(); ++i) at.emplace_back(ran[i], vd::Time::time() - start);
  }
  ASSERT_EQ(at.size(), std::size(cases));
  for (const auto& c : cases) {
    auto it = std::find_if(at.begin(), at.end(), [&](auto& p) { return p.first == c.name; });
    ASSERT_NE(it, at.end()) << c.name;
    // The first frame of 0.1 s steps whose time is at or past the due time.
    EXPECT_GE(it->second, c.due - 1e-4f) << c.name;
    // For 0.25 the frame at 0.2 is too early and the one at 0.3 falls in the window from 0.25 up
    // to 0.35; 1e-4 absorbs float rounding.
    EXPECT_LT(it->second, c.due + 0.1f - 1e-4f) << c.name;
  }
}

TEST_F(ThreadManagerTest, WithinADrainImmediatesComeFirstAndDueDelayedRunInQueuingOrder) {
  ThreadManager::RunOnMainThread(Record("late"), 0.3f);
  ThreadManager::RunOnMainThread(Record("early"), 0.1f);
  ThreadManager::RunOnMainThread(Record("negative"), -1.0f);
  ThreadManager::RunOnMainThread(Record("now"));
  ThreadManager::RunOnMainThread([this] {
    ran.push_back("chained");
    ThreadManager::RunOnMainThread(Record("queued during the drain"));
  });
  // 0.05 s is short of both positive delays, so of the delayed actions just the negative one is
  // due. It runs last although it was queued before the immediate ones, and the action queued by
  // "chained" waits for the next drain.
  vd::Engine::Get().StepFrame(0.05f);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "chained", "negative"}));
  ran.clear();
  vd::Engine::Get().StepFrame(0.5f);  // both delayed ones are due in this drain
  // "late" precedes "early" because due actions keep their queuing order, not the order of their
  // due times 0.3 and 0.1.
  EXPECT_EQ(ran, (std::vector<std::string>{"queued during the drain", "late", "early"}));
}

TEST_F(ThreadManagerTest, AFailingDrainActionIsLoggedAndTheRestOfItsBatchRuns) {
  ThreadManager::RunOnMainThread(Record("a"));
  ThreadManager::RunOnMainThread([] { throw std::runtime_error("boom"); });
  ThreadManager::RunOnMainThread(Record("b"));
  // A negative delay takes the delayed path yet is due in the same drain, so both failure messages
  // can be checked with one frame.
  ThreadManager::RunOnMainThread([] { throw std::runtime_error("late boom"); }, -1.0f);
  ThreadManager::RunOnMainThread(Record("c"), -1.0f);
  vd::ScopedLogCapture log;
  vd::Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  const auto lines = log->Texts(vd::LogLevel::Error);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "[ThreadManager] a main-thread action failed: boom");
  EXPECT_EQ(lines[1], "[ThreadManager] a delayed action failed: late boom");
  ran.clear();
  vd::Engine::Get().StepFrame(0.1f);
  EXPECT_TRUE(ran.empty()) << "nothing runs a second time";
}

TEST_F(ThreadManagerTest, NeverMoreThanEightRunsAtOnceEvenWithManyCallers) {
  // The actions refer to these locals, so the test waits up to 5 s for done to reach 6 * 8 = 48
  // before it goes on.
  std::atomic<int> inProgress{0}, highest{0}, done{0};
  constexpr int kCallers = 6, kEach = 8;
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        ThreadManager::RunAsync([&] {
          int now = ++inProgress;
          int seen = highest.load();
          // A failed exchange reloads seen. With now 5 and seen 3, another thread may store 6
          // first; seen becomes 6 and the loop ends with the higher value kept.
          while (now > seen && !highest.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(5ms);
          --inProgress;
          ++done;
        });
      }
    });
  }
  for (auto& th : callers) th.join();
  for (int i = 0; i < 500 && done.load() < kCallers * kEach; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done.load(), kCallers * kEach);
  EXPECT_LE(highest.load(), ThreadManager::maxThreads);
  EXPECT_GE(highest.load(), 2) << "the pool runs actions side by side";
}

TEST_F(ThreadManagerTest, ANinthRunWaitsForAFreeSlotAndAFailingRunFreesItsSlot) {
  ThreadManager* manager = ThreadManager::Instance();
  std::latch release(1);
  std::atomic<int> started{0};
  for (int i = 0; i < ThreadManager::maxThreads; ++i) {
    ThreadManager::RunAsync([&] {
      ++started;
      // Counting before waiting means that started at maxThreads proves every slot is held by a
      // blocked action.
      release.wait();
    });
  }
  for (int i = 0; i < 500 && started.load() < ThreadManager::maxThreads; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(started.load(), ThreadManager::maxThreads);
  EXPECT_EQ(manager->numThreadsNow(), ThreadManager::maxThreads);

  std::atomic<bool> ninthQueued{false}, ninthRan{false};
  std::thread caller([&] {
    // RunAsync blocks its caller while no slot is free, so it needs its own thread: called from
    // the test's thread, it would wait for a latch which that thread has yet to open.
    ThreadManager::RunAsync([&] { ninthRan = true; });
    ninthQueued = true;
  });
  std::this_thread::sleep_for(60ms);  // several 10 ms waits of the caller
  EXPECT_FALSE(ninthQueued.load()) << "the ninth caller must wait while 8 run";
  release.count_down();
  caller.join();
  for (int i = 0; i < 500 && !ninthRan.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(ninthRan.load());

  vd::ScopedLogCapture log;
  for (int i = 0; i < 3 * ThreadManager::maxThreads; ++i) {
    // 24 failing runs are three times the slots; if a throw kept its slot, the calls would block
    // after the first eight.
    ThreadManager::RunAsync([i] { throw std::runtime_error("pool boom " + std::to_string(i)); });
  }
  for (int i = 0; i < 500 && manager->numThreadsNow() != 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(manager->numThreadsNow(), 0) << "every failed run gave its slot back";
  // Waited for separately, so the test does not depend on the line being logged before the slot is
  // given back.
  for (int i = 0; i < 500 && log->Texts(vd::LogLevel::Error).size() < size_t(3 * ThreadManager::maxThreads); ++i)
    std::this_thread::sleep_for(2ms);
  const auto lines = log->Texts(vd::LogLevel::Error);
  ASSERT_EQ(lines.size(), size_t(3 * ThreadManager::maxThreads));
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("[ThreadManager] a thread-pool action failed: pool boom ")) << line;
}
