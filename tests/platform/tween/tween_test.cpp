/*
 * Drives fades by stepping the engine by hand and reads the results from the image's alpha, the
 * completion callbacks and the tween handles. The fixture supplies one transparent image, so a
 * fade to 1 shows its progress directly as alpha. The tests cover time scaling, the frame a fade
 * ends in, destroyed targets, both forms of Kill, chained and throwing callbacks, and the ease
 * curves. Engine, time scale and active tweens are global state, so SetUp resets them and flushes
 * one frame before a test begins.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/tween/tween.h"
#include "platform/ui/graphic.h"

using namespace vd;
using vd::tween::DOFade;
using vd::tween::TweenHandle;

namespace {

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the flush frame runs after the reset, when earlier targets are gone, and
    // before the new image exists, so that frame cannot touch it.
    Engine::Reset();
    Time::SetTimeScale(1);
    // Tweens left over from an earlier test end with their destroyed targets in this frame.
    Engine::Get().StepFrame(0.01f);
    image = SceneObject::Create("Logo")->AddComponent<ui::Image>();
    // Alpha starts at 0 while red, green and blue differ from one another, so a fade that wrote a
    // color channel would show.
    image->SetColor({0.2f, 0.4f, 0.6f, 0});
  }
  // The time scale is static and the paused case leaves it at 0, which would freeze tests that run
  // later.
  void TearDown() override { Time::SetTimeScale(1); }
  static void Step(float dt) { Engine::Get().StepFrame(dt); }

  ui::Image* image = nullptr;
};

// Starts a fade in its first Update, as a state's OnEnter would, and records the completion frame.
struct FadeOnFirstUpdate : Component {
  ui::Graphic* target = nullptr;
  float duration = 2;
  // -1 stands for "not yet"; completedInFrame keeps it if the callback never runs.
  int madeInFrame = -1, completedInFrame = -1, completions = 0;
  void Update() override {
    // Update comes every frame, so this guard keeps it to one fade.
    if (madeInFrame >= 0) return;
    madeInFrame = Time::frameCount();
    // The callback holds a raw this, so the component has to live until the fade ends or is
    // killed.
    DOFade(target, 1, duration)->OnComplete([this] {
      ++completions;
      completedInFrame = Time::frameCount();
    });
  }
};

}  // namespace

// Runs one fade to alpha 1 per row and checks alpha after every frame. With scale 0.5 and dt 0.25,
// a frame advances a 1 s fade by 0.125.
TEST_F(TweenTest, FadeFollowsScaledTimeAndCompletesOnce) {
  // Frames stay within the engine's largest delta time (1/3 s).
  struct Case {
    const char* name;
    float duration, timeScale, dt;
    std::vector<float> alphas;  // after each frame
    // -1 means the fade does not complete within the listed frames.
    int completedAfterFrame;    // 1-based
  };
  // In the overshooting row 0.3 / 0.5 gives 0.6, then 0.6 / 0.5 would give 1.2 and is held at 1.
  const Case cases[] = {
      {"quarter-second frames", 1, 1, 0.25f, {0.25f, 0.5f, 0.75f, 1, 1}, 4},
      {"half time scale", 1, 0.5f, 0.25f, {0.125f, 0.25f, 0.375f, 0.5f, 0.625f}, -1},
      {"paused", 1, 0, 0.25f, {0, 0, 0}, -1},
      {"overshooting frame", 0.5f, 1, 0.3f, {0.6f, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before may have left alpha at 1, from where a fade to 1 would show no progress.
    image->SetColor({0.2f, 0.4f, 0.6f, 0});
    Time::SetTimeScale(c.timeScale);
    int completions = 0, completedAt = -1;
    TweenHandle t = DOFade(image, 1, c.duration);
    ASSERT_TRUE(t);
    t->OnComplete([&] { ++completions; });
    for (size_t i = 0; i < c.alphas.size(); ++i) {
      Step(c.dt);
      EXPECT_FLOAT_EQ(image->color().a, c.alphas[i]) << "frame " << i + 1;
      // Records the first frame after which the count is 1; i counts from 0 and the table from 1,
      // hence the + 1.
      if (completions == 1 && completedAt < 0) completedAt = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(completedAt, c.completedAfterFrame);
    EXPECT_LE(completions, 1);
    EXPECT_EQ(image->color().r, 0.2f);  // the other channels stay
    EXPECT_EQ(image->color().b, 0.6f);
    // The half-speed and paused fades are still running here. Without the kill they would go on
    // writing the image in the next row and hold references to counters that have gone out of
    // scope.
    t->Kill();
  }
}

// A fade made in frame N gets its first step in N + 1, so 2 s at 0.02 s a frame end in N + 100.
TEST_F(TweenTest, TweenMadeInAFrameCountsFromTheNextAndEndsAtItsDuration) {
  // 0.02 s frames sum to slightly less than 2 s after 100 frames; the fade still ends in that frame.
  auto* starter = SceneObject::Create("State")->AddComponent<FadeOnFirstUpdate>();
  starter->target = image;
  // 20 or so frames more than needed, in which a second completion would be counted.
  for (int i = 0; i < 120; ++i) Step(0.02f);
  ASSERT_GT(starter->madeInFrame, 0);
  EXPECT_EQ(starter->completedInFrame, starter->madeInFrame + 100);
  EXPECT_EQ(starter->completions, 1);
  EXPECT_EQ(image->color().a, 1);
  EXPECT_EQ(tween::ActiveCount(), 0u);
}

// Destroying the target ends its tween as neither active nor complete, and the callback stays
// silent.
TEST_F(TweenTest, DestroyedTargetEndsTheTweenWithoutCompletion) {
  struct Case {
    const char* name;
    bool destroyObject;  // else only the image component
  };
  for (const Case c : {Case{"object", true}, Case{"component", false}}) {
    SCOPED_TRACE(c.name);
    auto* img = SceneObject::Create("Img")->AddComponent<ui::Image>();
    int completions = 0;
    TweenHandle t = DOFade(img, 1, 0.5f)->OnComplete([&] { ++completions; });
    Step(0.25f);
    if (c.destroyObject)
      Object::Destroy(img->sceneObject());
    else
      Object::Destroy(img);
    // 0.25 + 0.3 is past the 0.5 s duration, so a tween still running would have completed here.
    Step(0.3f);  // past the end
    Step(0.3f);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(t->IsActive());
    EXPECT_FALSE(t->IsComplete());
    t->Kill(true);  // nothing to complete
    EXPECT_EQ(completions, 0);
  }
  EXPECT_EQ(tween::ActiveCount(), 0u);
  // A null target yields a null handle, so callers must test the handle before using it.
  EXPECT_EQ(DOFade(nullptr, 1, 1), nullptr);
}

TEST_F(TweenTest, KillStopsAndKillWithCompleteJumpsToTheEnd) {
  int completions = 0;
  TweenHandle t = DOFade(image, 1, 1)->OnComplete([&] { ++completions; });
  Step(0.25f);
  t->Kill();
  EXPECT_FALSE(t->IsActive());
  // Had the fade gone on, alpha would now be 0.5 instead of 0.25.
  Step(0.25f);
  EXPECT_FLOAT_EQ(image->color().a, 0.25f);
  EXPECT_EQ(completions, 0);

  TweenHandle u = DOFade(image, 0.5f, 2)->OnComplete([&] { ++completions; });
  // Writes the end value and runs the callback at once, with no frame in between.
  u->Kill(true);  // before its first step
  EXPECT_EQ(image->color().a, 0.5f);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(u->IsComplete());
  // A second completing kill must not run the callback again.
  u->Kill(true);
  Step(0.3f);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(image->color().a, 0.5f);
}

TEST_F(TweenTest, CompletionMayStartTheNextTweenAndFailuresAreLogged) {
  ScopedLogCapture log;
  // Lives outside the callback so that the test can reach the tween made inside it.
  TweenHandle back;
  DOFade(image, 1, 0.25f)->OnComplete([&] {
    back = DOFade(image, 0, 0.5f)->OnComplete([] { throw std::runtime_error("callback broke"); });
  });
  Step(0.25f);  // the first ends; the second is made in this frame and waits for the next
  EXPECT_EQ(image->color().a, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Elapsed(), 0);
  // 0.125 of 0.5 s is a quarter of the way from 1 to 0, so alpha is 0.75. The next two frames
  // bring the time to 0.625 s, past the end.
  Step(0.125f);
  EXPECT_FLOAT_EQ(image->color().a, 0.75f);
  Step(0.25f);
  Step(0.25f);
  EXPECT_EQ(image->color().a, 0);
  // The exception is caught and logged rather than leaving StepFrame, and the tween still counts
  // as complete.
  EXPECT_TRUE(log->Contains("[Tween] completion callback failed: callback broke"));
  EXPECT_TRUE(back->IsComplete());
}

TEST_F(TweenTest, EasesAndZeroDuration) {
  using tween::Ease;
  struct Case {
    Ease ease;
    // Progress above 1 is held at 1: OutQuad at 1.5 gives 1, where the bare curve would give 0.75.
    float t, expected;
  };
  // Unset and the numbers outside the named eases, here 36 and -4, behave as linear. Elastic and
  // back curves may leave the range 0 to 1 on the way.
  const Case cases[] = {
      {Ease::Linear, 0.3f, 0.3f},    {Ease::InQuad, 0.5f, 0.25f},    {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f}, {Ease::InOutQuad, 0.75f, 0.875f}, {Ease::OutQuad, 1.5f, 1},
      {Ease::Unset, 0.3f, 0.3f},     {Ease(36), 0.3f, 0.3f},         {Ease(-4), 0.6f, 0.6f},
      {Ease::InSine, 0.5f, 0.29289322f}, {Ease::OutSine, 0.5f, 0.70710678f}, {Ease::InOutSine, 0.25f, 0.14644661f},
      {Ease::InCubic, 0.5f, 0.125f}, {Ease::OutCubic, 0.5f, 0.875f},  {Ease::InOutCubic, 0.25f, 0.0625f},
      {Ease::InQuart, 0.5f, 0.0625f}, {Ease::OutQuart, 0.5f, 0.9375f}, {Ease::InOutQuart, 0.75f, 0.96875f},
      {Ease::InQuint, 0.5f, 0.03125f}, {Ease::OutQuint, 0.5f, 0.96875f}, {Ease::InOutQuint, 0.25f, 0.015625f},
      {Ease::InExpo, 0.5f, 0.03125f}, {Ease::OutExpo, 0.5f, 0.96875f}, {Ease::InOutExpo, 0.5f, 0.5f},
      {Ease::InCirc, 0.5f, 0.13397460f}, {Ease::OutCirc, 0.5f, 0.86602540f}, {Ease::InOutCirc, 0.5f, 0.5f},
      {Ease::InElastic, 0.5f, -0.015625f}, {Ease::OutElastic, 0.5f, 1.015625f}, {Ease::InOutElastic, 0.5f, 0.5f},
      {Ease::InBack, 0.5f, -0.08769750f}, {Ease::OutBack, 0.5f, 1.08769750f}, {Ease::InOutBack, 0.5f, 0.5f},
      {Ease::InBounce, 0.5f, 0.234375f}, {Ease::OutBounce, 0.5f, 0.765625f}, {Ease::InOutBounce, 0.25f, 0.1171875f},
      {Ease::Flash, 0.5f, 0.75f},    {Ease::InFlash, 0.5f, 0.4375f}, {Ease::OutFlash, 0.5f, 0.8125f},
      {Ease::InOutFlash, 0.5f, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(tween::Evaluate(c.ease, c.t), c.expected, 1e-5f) << int(c.ease) << " at " << c.t;
  // Every ease starts at 0 and ends at 1, whatever it does on the way.
  for (int n = 0; n <= 36; ++n) {
    EXPECT_NEAR(tween::Evaluate(n, 0), 0, 1e-6f) << n;
    EXPECT_NEAR(tween::Evaluate(n, 1), 1, 1e-6f) << n;
  }

  // Half the duration under OutQuad gives 1 - 0.5 * 0.5 = 0.75.
  TweenHandle eased = DOFade(image, 1, 0.5f)->SetEase(Ease::OutQuad);
  Step(0.25f);
  EXPECT_FLOAT_EQ(image->color().a, 0.75f);
  // Ends this fade so that it does not write the same alpha as the next one.
  eased->Kill();

  int completions = 0;
  DOFade(image, 0.1f, 0)->OnComplete([&] { ++completions; });
  Step(0.01f);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(image->color().a, 0.1f);
}
