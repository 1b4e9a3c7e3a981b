/*
 * Checks when coroutines resume, frame by frame, by having small routines append labelled lines to
 * one shared log and comparing that log after a known number of engine steps. Many lines carry the
 * frame count, so a resume that is one frame early or late changes the text. The fixture resets
 * the engine and the log before each test, which is what makes absolute frame numbers such as "@5"
 * valid. The later tests cover how a routine ends: by a stop, with its component, or by an
 * exception.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"

using namespace vd;

namespace {
std::vector<std::string> g_log;

struct Host : Component {};

// The name is taken by value because a coroutine keeps its parameters in its own frame; a
// reference to a temporary would dangle after the first yield.
Routine Child(std::string name, int frames) {
  g_log.push_back(name + ":begin");
  for (int i = 0; i < frames; ++i) co_yield nullptr;
  g_log.push_back(name + ":end");
}

Routine Parent() {
  g_log.push_back("parent:begin");
  // Yielding a routine runs it as a nested one, and the parent continues after the child's last
  // step.
  co_yield Child("child", 2);
  g_log.push_back("parent:after-child@" + std::to_string(Time::frameCount()));
}

Routine Waits(std::shared_ptr<AsyncOperation> op) {
  co_yield std::make_shared<WaitForSeconds>(0.5f);
  g_log.push_back("seconds@" + std::to_string(Time::frameCount()));
  co_yield std::make_shared<WaitEndOfFrame>();
  g_log.push_back("endofframe@" + std::to_string(Time::frameCount()));
  co_yield std::make_shared<WaitForFixedUpdate>();
  g_log.push_back("fixed@" + std::to_string(Time::frameCount()));
  co_yield op;
  g_log.push_back("async@" + std::to_string(Time::frameCount()));
}

struct CountDown : CustomYieldInstruction {
  int n;
  explicit CountDown(int n_) : n(n_) {}
  // Asking changes the state, so the number of calls matters: from n = 2 the answers are true (1),
  // true (0), false (-1).
  bool keepWaiting() override { return --n >= 0; }
};

Routine Custom() {
  co_yield std::make_shared<CountDown>(2);
  g_log.push_back("custom@" + std::to_string(Time::frameCount()));
}

// Counts its own steps through the pointer, so the counter must outlive the routine.
Routine Forever(int* counter) {
  for (;;) {
    ++*counter;
    co_yield nullptr;
  }
}

Routine Throws() {
  // This yield moves the throw out of StartCoroutine and into the next engine step.
  co_yield nullptr;
  throw std::runtime_error("routine broke");
}

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    g_log.clear();
    host = SceneObject::Create("Host")->AddComponent<Host>();
  }
  Host* host = nullptr;
};
}  // namespace

TEST_F(RoutineTest, FirstStepRunsInsideStartAndParentResumesInSameStepAsChildEnds) {
  host->StartCoroutine(Parent());
  std::vector<std::string> first{"parent:begin", "child:begin"};
  EXPECT_EQ(g_log, first);
  // The child yields twice: once inside StartCoroutine and once in frame 1. It therefore ends in
  // frame 2, and the parent's line bears the same frame.
  Engine::Get().StepFrame(0.01f);
  EXPECT_EQ(g_log.size(), 2u);
  Engine::Get().StepFrame(0.01f);
  std::vector<std::string> want{"parent:begin", "child:begin", "child:end", "parent:after-child@2"};
  EXPECT_EQ(g_log, want);
}

TEST_F(RoutineTest, EveryWaitKind) {
  auto op = std::make_shared<AsyncOperation>();
  host->StartCoroutine(Waits(op));
  // Stops at the third entry, which leaves the engine in frame 6 with the routine now waiting on
  // op. The limit of 30 keeps a broken wait from looping forever.
  for (int f = 1; f <= 30 && g_log.size() < 3; ++f) Engine::Get().StepFrame(0.1f);
  // 0.5 s of scaled time at 0.1 s a frame: resumed in frame 5; end of frame in the same frame;
  // the fixed step comes at the start of the next frame.
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[0], "seconds@5");
  EXPECT_EQ(g_log[1], "endofframe@5");
  EXPECT_EQ(g_log[2], "fixed@6");
  // Frame 7 passes with op still open, so nothing is logged; completing it lets the routine go on
  // in frame 8.
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(g_log.size(), 3u);
  op->Complete();
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(g_log.back(), "async@8");

  g_log.clear();
  host->StartCoroutine(Custom());  // asked once per frame: true, true, false
  int start = Time::frameCount();
  // One frame more than needed, so a second log line would show up too.
  for (int i = 0; i < 4; ++i) Engine::Get().StepFrame(0.1f);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "custom@" + std::to_string(start + 3));
}

TEST_F(RoutineTest, RoutinesEndWithTheirComponentAndOnStop) {
  int a = 0, b = 0;
  host->StartCoroutine(Forever(&a));
  auto* other = SceneObject::Create("O")->AddComponent<Host>();
  auto co = other->StartCoroutine(Forever(&b));
  Engine::Get().StepFrame(0.01f);
  // One step ran inside StartCoroutine and one in the frame.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  other->StopCoroutine(co);
  EXPECT_TRUE(co->isDone());
  // Deactivating the object ends its routine, just as the explicit stop ended the other one.
  host->sceneObject()->SetActive(false);
  Engine::Get().StepFrame(0.01f);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  host->sceneObject()->SetActive(true);
  host->StartCoroutine(Forever(&a));
  Object::DestroyImmediate(host->sceneObject());
  Engine::Get().StepFrame(0.01f);
  // The new routine's first step made this 3 at once; destroying the object kept the next frame
  // from adding another.
  EXPECT_EQ(a, 3);
  EXPECT_EQ(Engine::Get().RoutineCount(), 0u);
}

TEST_F(RoutineTest, ExceptionEndsRoutineWithLogLine) {
  ScopedLogCapture log;
  auto co = host->StartCoroutine(Throws());
  Engine::Get().StepFrame(0.01f);
  EXPECT_TRUE(co->isDone());
  EXPECT_TRUE(log->Contains("routine broke"));
  EXPECT_TRUE(log->Contains("[Host ("));
}

TEST_F(RoutineTest, WaitingOnAStartedRoutine) {
  auto child = host->StartCoroutine(Child("c", 3));
  // The handle is a parameter, not a capture: captures live in the lambda object, while parameters
  // are copied into the coroutine frame.
  auto waiter = [](std::shared_ptr<Coroutine> c) -> Routine {
    co_yield c;
    g_log.push_back("waiter@" + std::to_string(Time::frameCount()));
  };
  host->StartCoroutine(waiter(child));
  for (int i = 0; i < 3; ++i) Engine::Get().StepFrame(0.01f);
  // The child ends in frame 3 and its waiter resumes in that same frame.
  std::vector<std::string> want{"c:begin", "c:end", "waiter@3"};
  EXPECT_EQ(g_log, want);
}
