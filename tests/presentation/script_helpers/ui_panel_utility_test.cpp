// Panel show and hide effects: where each effect starts and ends, when the callback comes, the
// rest position kept from the first effect, and hits on a panel scaled to z 0.
#include "presentation/ui_panel_utility.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using E = UIPanelUtility::EffectType;

namespace {

constexpr float kDt = 0.125f;  // the effects' 0.5 s below are four exact frames

// Plays panel effects on a rectangle with a known rest place and checks it twice: straight after
// the call, for the starting state, and again once enough frames have passed. MakePanel builds the
// canvas and panel and stores the rectangle in rect, which Alpha and Scale read, so it has to run
// before them. After an engine reset rect is stale until MakePanel is called again.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(400, 400);
  }
  void TearDown() override {
    Engine::Reset();
    Screen::SetResolution(720, 1280);
  }
  // Makes a panel resting at the given place with a delta of 100 and a time of 0.5 s, which the
  // expected numbers in the tests rely on.
  UIPanelUtility* MakePanel(Vector2 at = {30, 40}) {
    SceneObject* canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
    SceneObject* go = SceneObject::Create("panel");
    go->transform()->SetParent(canvas->transform(), false);
    rect = RectTransform::Of(go);
    rect->SetAnchoredPosition(at);
    // A z of 7 is unlike the default, so an effect that dropped or overwrote the depth would be
    // noticed. X and y are passed back unchanged because the position is set as a whole.
    go->transform()->SetLocalPosition({go->transform()->localPosition().x, go->transform()->localPosition().y, 7});
    auto* p = go->AddComponent<UIPanelUtility>();
    p->delta = 100;
    p->time = 0.5f;
    return p;
  }
  // Gives -1, outside the range of a real alpha, when the panel has no canvas group. This lets a
  // test tell that an effect added none.
  float Alpha() const {
    auto* g = rect->GetComponent<CanvasGroup>();
    return g ? g->alpha() : -1;
  }
  Vector3 Scale() const { return rect->transform()->localScale(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(kDt);
  }
  RectTransform* rect = nullptr;
};

// What is compared at either end of an effect: the anchored position, the local scale and the
// alpha.
struct State {
  Vector2 pos;
  Vector3 scale;
  float alpha;  // -1: no canvas group
};

TEST_F(PanelTest, EachEffectStartsAndEndsWhereItShould) {
  // The scale effects write a z of 0 at both ends, while the others leave the scale at its initial
  // (1, 1, 1); that is why one and unit are kept apart.
  const Vector3 one{1, 1, 0}, big{100, 100, 0}, unit{1, 1, 1};
  struct Case {
    E effect;
    State start, end;
  };
  // Rest (30, 40); delta 100. The slides start off the rest place; SCALE and the combined effects
  // leave the position alone.
  const Case cases[] = {
      {E::NONE, {{30, 40}, unit, -1}, {{30, 40}, unit, -1}},
      {E::SLIDE_IN_X_LEFT, {{-70, 40}, unit, -1}, {{30, 40}, unit, -1}},
      {E::SLIDE_IN_X_RIGHT, {{130, 40}, unit, -1}, {{30, 40}, unit, -1}},
      {E::SLIDE_IN_Y_DOWN, {{30, -60}, unit, -1}, {{30, 40}, unit, -1}},
      {E::SLIDE_IN_Y_UP, {{30, 140}, unit, -1}, {{30, 40}, unit, -1}},
      {E::SLIDE_OUT_Y_UP, {{30, 40}, unit, -1}, {{30, 140}, unit, -1}},
      {E::SCALE, {{30, 40}, big, -1}, {{30, 40}, one, -1}},
      {E::FadeIn, {{30, 40}, unit, 0}, {{30, 40}, unit, 1}},
      {E::FadeOut, {{30, 40}, unit, 1}, {{30, 40}, unit, 0}},
      {E::FADE_IN_WITH_SCALE, {{30, 40}, big, 0}, {{30, 40}, one, 1}},
      {E::FADE_OUT_WITH_SCALE, {{30, 40}, one, 1}, {{30, 40}, big, 0}},
      {static_cast<E>(42), {{30, 40}, unit, -1}, {{30, 40}, unit, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.effect));
    // Each case needs a fresh panel, since the rest position is kept from the first effect a panel
    // plays.
    Engine::Reset();
    UIPanelUtility* p = MakePanel();
    p->PlayEffect(c.effect, nullptr);
    // This holds for NONE and the unknown value too: the rest position is recorded even when
    // nothing is animated.
    EXPECT_TRUE(p->inited);
    EXPECT_EQ(p->animRectTransform.get(), rect) << "its own rectangle when unset";
    EXPECT_EQ(p->oldPos, (Vector3{30, 40, 7})) << "the anchored position with the local z";
    // No frame has run yet, so the starting state has to be set inside PlayEffect itself;
    // otherwise the panel could be drawn once in the wrong place.
    EXPECT_EQ(rect->anchoredPosition(), c.start.pos);
    EXPECT_EQ(Scale(), c.start.scale);
    EXPECT_EQ(Alpha(), c.start.alpha);
    // Four frames of 0.125 s add up to exactly 0.5 s in binary floating point, so the end values
    // can be compared without a tolerance.
    Frames(4);
    EXPECT_EQ(rect->anchoredPosition(), c.end.pos);
    EXPECT_EQ(Scale(), c.end.scale);
    EXPECT_EQ(Alpha(), c.end.alpha);
    EXPECT_FLOAT_EQ(rect->transform()->localPosition().z, 7) << "z kept";
  }
}

TEST_F(PanelTest, TheCallbackComesAtOnceWithoutATweenElseWhenItsTweenEnds) {
  struct Case {
    E effect;
    int framesUntilCalled;  // 0: inside PlayEffect
  };
  const Case cases[] = {
      {E::NONE, 0}, {static_cast<E>(-3), 0}, {E::SLIDE_IN_X_LEFT, 4}, {E::SLIDE_OUT_Y_UP, 4},
      {E::SCALE, 4}, {E::FadeIn, 4},         {E::FADE_OUT_WITH_SCALE, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.effect));
    Engine::Reset();
    UIPanelUtility* p = MakePanel();
    int calls = 0, calledAt = -1;
    // The callback reads this by reference. It is still 0 during PlayEffect and is the loop's
    // counter afterwards, so calledAt holds the frame in which the callback came.
    int frame = 0;
    p->PlayEffect(c.effect, [&] {
      ++calls;
      calledAt = frame;
    });
    // Runs two frames past the tween's end, so that a second call would be counted.
    for (frame = 1; frame <= 6; ++frame) Engine::Get().StepFrame(kDt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledAt, c.framesUntilCalled);
  }
}

TEST_F(PanelTest, EnableAndDisableEffectsShareTheFirstRestPosition) {
  UIPanelUtility* p = MakePanel();
  p->OnDisableEffect = E::SLIDE_OUT_Y_UP;
  p->OnEnableEffect = E::SLIDE_IN_Y_DOWN;
  // Hiding comes first and records (30, 40) as the rest place before it leaves the panel at y 140.
  p->ShowDisablePanelEffect(nullptr);
  Frames(4);
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, 140}));
  p->ShowEnablePanelEffect(nullptr);
  // The start is 40 - 100 = -60. Measured from where the panel then stood, it would have been 140
  // - 100 = 40.
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, -60})) << "from below the rest place, not below where it is";
  Frames(2);
  // Half the time covers half the way from -60 to 40, which is -10.
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, -10}));
  Frames(2);
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, 40}));

  // A rest position recorded elsewhere stays: moving the panel later does not change it.
  rect->SetAnchoredPosition({0, 0});
  // A fade moves nothing by itself, yet starting it puts the panel back at the recorded rest
  // place.
  p->PlayEffect(E::FadeIn, nullptr);
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, 40}));
}

TEST_F(PanelTest, AnEffectGivenAnotherRectangleAnimatesThatOne) {
  UIPanelUtility* p = MakePanel();
  SceneObject* inner = SceneObject::Create("inner");
  inner->transform()->SetParent(rect->transform(), false);
  auto* innerRect = RectTransform::Of(inner);
  innerRect->SetAnchoredPosition({5, 5});
  // Set before the first effect, because that is when the rest position is taken: here the inner
  // rectangle's (5, 5), so the slide starts at x 105.
  p->animRectTransform = innerRect;
  p->PlayEffect(E::SLIDE_IN_X_RIGHT, nullptr);
  EXPECT_EQ(innerRect->anchoredPosition(), (Vector2{105, 5}));
  EXPECT_EQ(rect->anchoredPosition(), (Vector2{30, 40}));
}

// The scale effects leave z at 0; hits are tested on the laid-out rectangle, which the transform's
// scale does not enter, so the panel keeps catching the pointer where it is drawn.
TEST_F(PanelTest, APanelScaledToZeroDepthIsStillHit) {
  // At (0, 0) the panel is centred on the 400 by 400 screen, which puts its middle at (200, 200).
  // Its edge lies between the last two probes: 240 is inside and 260 outside.
  UIPanelUtility* p = MakePanel({0, 0});
  // The raycast returns graphics, so the panel needs an Image to be found.
  rect->sceneObject()->AddComponent<Image>();
  p->PlayEffect(E::SCALE, nullptr);
  Frames(4);
  EXPECT_EQ(Scale(), (Vector3{1, 1, 0}));
  std::vector<Graphic*> hits = EventSystem::RaycastAll({200, 200});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->sceneObject(), rect->sceneObject());
  EXPECT_EQ(EventSystem::RaycastTop({240, 240}), rect->sceneObject()) << "to the rectangle's edge";
  EXPECT_EQ(EventSystem::RaycastTop({260, 200}), nullptr);
}

}  // namespace
