// Delayed actions and tasks on the engine's runner of the shared service object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coroutine_manager.h"
#include "foundation/yield_helper.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using namespace vd;
using ZV::CoroutineManager;

namespace {

class CoroutineManagerTest : public ::testing::Test {
 protected:
  // Instance comes after both resets, so that mgr points to a service made on the fresh engine and
  // not to one that the reset has destroyed.
  void SetUp() override {
    {
      // The inner block ends the capture before the new service is made, so later log lines are
      // not swallowed.
      ScopedLogCapture quiet;  // the reset destroys the previous test's service
      Engine::Reset();
    }
    CoroutineManager::ResetForTests();
    ZV::Yield::YieldHelper::Clear();
    mgr = CoroutineManager::Instance();
    ASSERT_NE(mgr, nullptr);
  }
  // Steps frames of dt until the predicate holds (at most limit frames); answers the frames taken.
  template <class P>
  int FramesUntil(P done, float dt = 0.1f, int limit = 50) {
    int frames = 0;
    // The predicate is tested before each step, so a condition that already holds answers 0, and
    // one that never holds answers the limit instead of looping for ever.
    while (!done() && frames < limit) {
      Engine::Get().StepFrame(dt);
      ++frames;
    }
    return frames;
  }
  CoroutineManager* mgr = nullptr;
};

// Counts before it yields, so n rises once at the start and once in each later frame. It never
// ends by itself, and n must outlive it.
Routine Counts(int* n) {
  for (;;) {
    ++*n;
    co_yield nullptr;
  }
}

}  // namespace

TEST_F(CoroutineManagerTest, FrameActionsRunInTheNthFrameAfterTheCall) {
  for (int n : {1, 3}) {
    bool ran = false;
    mgr->PlayAfterFrames(n, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(FramesUntil([&] { return ran; }), n);
  }
  bool next = false;
  mgr->PlayNextFrame([&] { next = true; });
  EXPECT_EQ(FramesUntil([&] { return next; }), 1);
  // Finished routines are gone from the count, which makes 0 a valid base for the refusals below.
  EXPECT_EQ(Engine::Get().RoutineCount(), 0u);

  // Refused: no routine is started.
  mgr->PlayAfterFrames(0, [] {});
  mgr->PlayAfterFrames(-1, [] {});
  mgr->PlayAfterFrames(5, nullptr);
  mgr->PlayNextFrame(nullptr);
  EXPECT_EQ(Engine::Get().RoutineCount(), 0u);
}

TEST_F(CoroutineManagerTest, SecondsActionsCarryTheirArguments) {
  // A delay of zero or less, or an empty function, gives a null handle and starts no routine.
  EXPECT_EQ(mgr->PlayAfterSeconds(0.0f, [] {}), nullptr);
  EXPECT_EQ(mgr->PlayAfterSeconds(-1.0f, [] {}), nullptr);
  EXPECT_EQ(mgr->PlayAfterSeconds(1.0f, std::function<void()>()), nullptr);
  EXPECT_EQ(mgr->PlayAfterSeconds<int>(1.0f, std::function<void(int)>(), 3), nullptr);
  EXPECT_EQ(Engine::Get().RoutineCount(), 0u);

  std::vector<std::string> got;
  auto h0 = mgr->PlayAfterSeconds(0.5f, [&] { got.push_back("none"); });
  auto h1 = mgr->PlayAfterSeconds(0.5f, [&](int a) { got.push_back("one " + std::to_string(a)); }, 7);
  auto h2 = mgr->PlayAfterSeconds(
      0.5f, [&](std::string a, double b) { got.push_back("two " + a + " " + std::to_string(int(b))); }, std::string("x"), 2.0);
  auto h3 = mgr->PlayAfterSeconds(
      0.5f, [&](int a, int b, std::string c) { got.push_back("three " + std::to_string(a + b) + c); }, 1, 2, std::string("!"));
  for (auto& h : {h0, h1, h2, h3}) ASSERT_NE(h, nullptr);
  // 0.5 s of scaled time at 0.1 s a frame.
  EXPECT_EQ(FramesUntil([&] { return got.size() == 4; }), 5);
  // All four fall due in the same frame and run in the order in which they were started.
  EXPECT_EQ(got, (std::vector<std::string>{"none", "one 7", "two x 2", "three 3!"}));
  EXPECT_TRUE(h0->isDone());
}

TEST_F(CoroutineManagerTest, TasksRunOnTheServiceAndEndWithIt) {
  int n = 0;
  auto handle = mgr->StartCoroutine(Counts(&n));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(n, 1);  // first step inside the start
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(n, 2);
  mgr->StopCoroutine(handle);
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(n, 2);

  bool ran = false;
  mgr->PlayAfterFrames(2, [&] { ran = true; });
  // The new routine takes its first step here, so n goes from 2 to 3 before the service is
  // destroyed.
  mgr->StartCoroutine(Counts(&n));
  ScopedLogCapture capture;
  CoroutineManager::DestroyInstance();
  EXPECT_TRUE(capture->Contains("ZV.CoroutineManager is Destroyed"));
  // Four frames are more than the two the pending action waits for, so it would have run if it had
  // outlived the service.
  for (int i = 0; i < 4; ++i) Engine::Get().StepFrame(0.1f);
  EXPECT_FALSE(ran);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Engine::Get().RoutineCount(), 0u);
}
