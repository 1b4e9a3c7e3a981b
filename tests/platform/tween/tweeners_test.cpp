/*
 * Runs the move, scale, rotate, path and array tweens on a plain object or on local variables, and
 * compares positions and values after simulated time. Step splits a long time into short frames,
 * because the engine caps the length of one frame. The tests cover odd durations, killing by
 * target, even speed along paths, per-step durations, delay and unscaled time. As tweens and the
 * time scale are global, SetUp flushes a frame before it creates the object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene.h"
#include "platform/tween/tween.h"

using namespace vd;
using namespace vd::tween;

namespace {

class TweenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Time::SetTimeScale(1);
    Engine::Get().StepFrame(0.01f);  // tweens of earlier tests end with their targets
    go = SceneObject::Create("Thing");
  }
  void TearDown() override { Time::SetTimeScale(1); }
  // Frames of at most 0.1 s (frame times are capped).
  static void Step(float dt) {
    // Step(0.25f) runs frames of 0.1, 0.1 and about 0.05. The bound is a little above 0.1 so that
    // a rounding remainder does not add a tiny extra frame.
    for (; dt > 0.1001f; dt -= 0.1f) Engine::Get().StepFrame(0.1f);
    Engine::Get().StepFrame(dt);
  }
  Transform* T() const { return go->transform(); }

  SceneObject* go = nullptr;
};

// Compares axis by axis with a tolerance, for points reached through many summed frames.
void ExpectNear(Vector3 a, Vector3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

TEST_F(TweenersTest, DurationsThatAreNotPositiveCompleteAtTheNextStepWithTheExactEnd) {
  // NAN fails every ordinary comparison, so it has to be handled as "not positive" along with 0
  // and -1.
  for (float d : {0.0f, -1.0f, NAN}) {
    float value = 0.25f;
    int completions = 0;
    auto t = tween::Run(std::make_shared<FloatTweener>([&] { return value; }, [&](float v) { value = v; }, 0.7f, d));
    // The ease is elastic, yet the result must equal 0.7f exactly.
    t->OnComplete([&] { ++completions; })->SetEase(Ease::OutElastic);
    Step(0.01f);
    EXPECT_EQ(value, 0.7f) << d;
    EXPECT_EQ(completions, 1) << d;
    EXPECT_FALSE(t->IsActive()) << d;
  }
}

TEST_F(TweenersTest, KillByTargetWithAndWithoutCompleting) {
  SceneObject* other = SceneObject::Create("Other");
  int done = 0;
  DOLocalMove(T(), {10, 0, 0}, 1)->OnComplete([&] { ++done; });
  DOScale(T(), {3, 3, 3}, 1)->OnComplete([&] { ++done; });
  auto kept = DOLocalMove(other->transform(), {0, 5, 0}, 1);
  Step(0.5f);
  Vector3 halfway = T()->localPosition();
  // Counts the move and the scale, since killing goes by target and not by kind of tween; the
  // other object's move goes on.
  EXPECT_EQ(KillTweensOf(T(), false), 2u);
  Step(0.25f);
  EXPECT_EQ(T()->localPosition(), halfway);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(kept->IsActive());

  DOLocalMove(T(), {10, 0, 0}, 1)->OnComplete([&] { ++done; });
  Step(0.1f);
  EXPECT_EQ(KillTweensOf(T(), true), 1u);
  EXPECT_EQ(T()->localPosition(), Vector3(10, 0, 0));
  // One in total: the two tweens killed without completing added nothing.
  EXPECT_EQ(done, 1);
  // The finished tween is no longer counted, and a null target matches nothing.
  EXPECT_EQ(KillTweensOf(T(), true), 0u);
  EXPECT_EQ(KillTweensOf(nullptr, true), 0u);
}

TEST_F(TweenersTest, PathsMoveAtConstantSpeedAndShortPathsJump) {
  // Linear: lengths 1 and 3, so half the time is one unit up the second leg.
  auto line = DOPath(T(), {{0, 0, 0}, {1, 0, 0}, {1, 3, 0}}, 2);
  // The path is 4 long and takes 2 s, so after 1 s it has covered 2: the first leg of 1, then 1 of
  // the second.
  Step(1);
  ExpectNear(T()->position(), {1, 1, 0}, "linear half way");
  Step(1);
  EXPECT_EQ(T()->position(), Vector3(1, 3, 0));

  // Catmull-Rom passes through the waypoints, with equal distances in equal times.
  PathTweener spline({}, [](Vector3) {}, {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {6, 2, 0}}, 1, PathType::CatmullRom);
  // The points are asked for directly; this tweener is not run, so its getter can stay empty.
  ExpectNear(spline.PointAt(0), {0, 0, 0}, "start");
  ExpectNear(spline.PointAt(1), {6, 2, 0}, "end");
  std::vector<float> steps;
  for (int i = 0; i < 20; ++i) steps.push_back(Vector3::Distance(spline.PointAt(i / 20.0f), spline.PointAt((i + 1) / 20.0f)));
  // Straight distances between samples fall a little short of the curve's length, hence the 5%
  // tolerance.
  for (float s : steps) EXPECT_NEAR(s, spline.pathLength() / 20, spline.pathLength() / 20 * 0.05f);
  float best = 1e9f;
  for (int i = 0; i <= 200; ++i) best = std::min(best, Vector3::Distance(spline.PointAt(i / 200.0f), {2, 2, 0}));
  EXPECT_LT(best, 0.05f);

  struct Short {
    std::vector<Vector3> points;
    // One point is jumped to. An empty path leaves the object where it is, so the second row
    // relies on the position set by the first.
    Vector3 expected;
  } shorts[] = {{{{7, 8, 9}}, {7, 8, 9}}, {{}, {7, 8, 9}}};
  for (const auto& s : shorts) {
    auto t = DOPath(T(), s.points, 5);
    Step(0.01f);
    EXPECT_EQ(T()->position(), s.expected);
    EXPECT_TRUE(t->IsComplete());
  }
}

TEST_F(TweenersTest, ArrayStepsRunOnTheirOwnDurations) {
  Vector3 v{0, 0, 0};
  auto t = tween::Run(std::make_shared<Vector3ArrayTweener>([&] { return v; }, [&](Vector3 x) { v = x; },
                                                       std::vector<Vector3>{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
                                                       std::vector<float>{1, 3, NAN}));
  // 1 + 3, with the NAN step counting as 0.
  EXPECT_FLOAT_EQ(t->duration(), 4);
  struct At {
    float dt;
    Vector3 expected;
  } at[] = {{0.5f, {0.5f, 0, 0}}, {0.5f, {1, 0, 0}}, {1.5f, {1, 0.5f, 0}}, {1.5f, {0, 0, 0}}};
  // The times reached are 0.5, 1, 2.5 and 4 s. At 2.5 s the second step is 1.5 of 3 s in, so y is
  // 0.5; at 4 s the last step takes no time and jumps to the origin.
  for (const auto& a : at) {
    Step(a.dt);
    ExpectNear(v, a.expected, "step");
  }
  EXPECT_TRUE(t->IsComplete());
}

TEST_F(TweenersTest, DelayUnscaledTimeAndRotationAsEulerAngles) {
  Time::SetTimeScale(0);
  auto r = DOLocalRotate(T(), {0, 90, 0}, 1);
  // The true makes the rotation run on unscaled time, so it moves although the time scale is 0.
  r->SetUpdate(true)->SetDelay(1);
  // The counterpart on scaled time, which has to stay at its start.
  auto paused = DOScale(T(), {2, 2, 2}, 1);
  Step(1);  // the delay
  Step(0.5f);
  // Half a second after the delay of 1 s is half of the 90 degrees.
  EXPECT_NEAR(T()->localEulerAngles().y, 45, 1e-3f);
  EXPECT_EQ(T()->localScale(), Vector3(1, 1, 1));
  Step(0.5f);
  EXPECT_EQ(T()->localRotation(), Quaternion::Euler(0, 90, 0));
  EXPECT_TRUE(r->IsComplete());
  EXPECT_TRUE(paused->IsActive());
}

}  // namespace
