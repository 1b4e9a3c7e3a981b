// Accelerometer parallax with injected readings: targets, clamps (the minimum tested first),
// tilts, the interpolation fraction, objects without a rest position, and the manager's weak,
// first-come registry.
#include "presentation/ui_parallax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using namespace UIParallax;

namespace {

constexpr float kDt = 0.125f;
// Comparisons with it are false, so a clamp made of two comparisons would let it through into the
// position.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Feeds made-up accelerometer readings to parallax effects and checks where their objects end up.
// Object makes a rectangle at a known rest place, Initialize records that place, and Tilt delivers
// a reading in one engine frame. Some tests then refresh the effect by hand; others leave that to
// autoUpdate or the manager, which move the objects within the frame Tilt runs. Input and the
// manager are reached statically, so both are reset along with the engine.
class ParallaxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Input::Reset();
    UIParallaxEffectManager::ResetForTests();
  }
  void TearDown() override {
    Input::Reset();
    Engine::Reset();
    UIParallaxEffectManager::ResetForTests();
  }
  static RectTransform* Object(Vector2 at) {
    auto* r = RectTransform::Of(SceneObject::Create("layer object"));
    r->SetAnchoredPosition(at);
    return r;
  }
  // Posts the reading and runs the frame that takes it in.
  static void Tilt(Vector3 a) {
    Input::PostAcceleration(a);
    Engine::Get().StepFrame(kDt);
  }
};

void ExpectNear(Vector2 a, Vector2 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
}

// Tilt angles of a rotation as signed degrees about x and y.
Vector2 Tilts(const Transform* t) {
  // Euler angles come back from 0 up to 360, so a small negative tilt reads as a large angle: 355
  // becomes -5, while 180 and below stay as they are.
  Vector3 e = t->localEulerAngles();
  auto s = [](float d) { return d > 180 ? d - 360 : d; };
  return {s(e.x), s(e.y)};
}

// Each case plays one refresh from the rest place (100, 50). The target is the rest place plus
// reading times multiplier, held within the multiplier on either side, and the speed says what
// share of the way is covered.
TEST_F(ParallaxTest, OneRefreshMovesTowardTheClampedTargetAndTilt) {
  struct Case {
    const char* name;
    Vector3 a;
    float px, py, pr, speed;
    Vector2 pos;   // rest (100, 50)
    Vector2 tilt;  // degrees about x, y
  };
  // In the first case x goes to 100 + 0.5 * 20 = 110 and y to 50 - 0.25 * 40 = 40. The tilt about
  // x comes from the y reading with its sign turned, 0.25 * 10 = 2.5, and that about y from the x
  // reading, 5. With a multiplier of -20 the lower bound is 20 and the upper -20: a shift of -10
  // is below the first and becomes 20, while 40 passes it and is cut to -20.
  const Case cases[] = {
      {"within the bounds, all the way", {0.5f, -0.25f, 0}, 20, 40, 10, 1, {110, 40}, {2.5f, 5}},
      {"half way", {0.5f, 0, 0}, 20, 40, 10, 0.5f, {105, 50}, {0, 2.5f}},
      {"a speed above 1 counts as 1", {0.5f, 0, 0}, 20, 0, 0, 7, {110, 50}, {0, 0}},
      {"a speed below 0 does not move", {0.5f, 0.5f, 0}, 20, 20, 10, -1, {100, 50}, {0, 0}},
      {"a speed that is not a number does not move", {0.5f, 0.5f, 0}, 20, 20, 10, kNaN, {100, 50}, {0, 0}},
      {"a strong reading is held at the bounds", {3, -2, 0}, 20, 40, 10, 1, {120, 10}, {10, 10}},
      {"a negative multiplier pins to the first bound", {0.5f, -0.5f, 0}, -20, -40, 0, 1, {120, 90}, {0, 0}},
      {"negative multiplier, large reading: the second bound", {-2, -2, 0}, -20, -40, 0, 1, {80, 10}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    // Clears the reading of the previous case as well, so only this case's own can count.
    Input::Reset();
    auto* effect = SceneObject::Create("effect")->AddComponent<UIParallaxEffect>();
    RectTransform* r = Object({100, 50});
    effect->parallaxLayers.push_back({"layer", {r}, c.px, c.py, c.pr, c.speed});
    // Has to follow the filling of the layers, since it records rest positions for the objects
    // listed at that moment.
    effect->Initialize();
    Tilt(c.a);
    // This effect is neither auto-updating nor registered with the manager, so the frame inside
    // Tilt does not move it and this is its only refresh.
    effect->RefreshParallaxEffect();
    ExpectNear(r->anchoredPosition(), c.pos);
    const Vector2 tilt = Tilts(r->transform());
    EXPECT_NEAR(tilt.x, c.tilt.x, 1e-3f);
    EXPECT_NEAR(tilt.y, c.tilt.y, 1e-3f);
    EXPECT_NEAR(r->transform()->localEulerAngles().z, 0, 1e-3f) << "no roll";
  }
}

TEST_F(ParallaxTest, RepeatedRefreshesCloseInOnTheTarget) {
  auto* effect = SceneObject::Create("effect")->AddComponent<UIParallaxEffect>();
  RectTransform* r = Object({0, 0});
  effect->parallaxLayers.push_back({"layer", {r}, 16, 16, 0, 0.5f});
  effect->Initialize();
  Tilt({1, 0, 0});
  std::vector<float> xs;
  for (int i = 0; i < 4; ++i) {
    effect->RefreshParallaxEffect();
    xs.push_back(r->anchoredPosition().x);
  }
  // The target is 16 and each refresh covers half of what is left: 8, then 4, 2 and 1. These are
  // exact in binary, so plain equality is enough.
  EXPECT_EQ(xs, (std::vector<float>{8, 12, 14, 15}));
  Tilt({0, 0, 0});
  // The target returns to 0, and half the way from 15 is 7.5.
  effect->RefreshParallaxEffect();
  EXPECT_FLOAT_EQ(r->anchoredPosition().x, 7.5f) << "back toward the rest position";
}

TEST_F(ParallaxTest, ObjectsWithoutARestPositionOrGoneAreSkipped) {
  auto* effect = SceneObject::Create("effect")->AddComponent<UIParallaxEffect>();
  RectTransform* kept = Object({0, 0});
  RectTransform* gone = Object({0, 0});
  effect->parallaxLayers.push_back({"front", {kept, gone}, 10, 10, 5, 1});
  effect->Initialize();
  RectTransform* late = Object({3, 3});
  // Added after Initialize, so it has no recorded rest place, unlike the others in its layer. The
  // layer added below has none for any object.
  effect->parallaxLayers[0].ObjectsRect.push_back(late);
  effect->parallaxLayers.push_back({"added later", {Object({1, 1})}, 10, 10, 5, 1});
  // This one does have a rest place but no longer exists, and its entry stays in the list. The
  // refresh has to step over it and still move kept.
  Object::DestroyImmediate(gone->sceneObject());
  Tilt({1, 1, 0});
  effect->RefreshParallaxEffect();
  ExpectNear(kept->anchoredPosition(), {10, 10});
  ExpectNear(late->anchoredPosition(), {3, 3});
  // The layer tilts its objects as well, so an untouched rotation shows that late was skipped
  // altogether.
  EXPECT_EQ(late->transform()->localRotation(), Quaternion::identity());
  ExpectNear(effect->parallaxLayers[1].ObjectsRect[0]->anchoredPosition(), {1, 1});

  // Never initialised: nothing moves.
  auto* fresh = SceneObject::Create("fresh")->AddComponent<UIParallaxEffect>();
  RectTransform* r = Object({0, 0});
  fresh->parallaxLayers.push_back({"layer", {r}, 10, 10, 5, 1});
  fresh->RefreshParallaxEffect();
  ExpectNear(r->anchoredPosition(), {0, 0});
}

TEST_F(ParallaxTest, AnAutoUpdatingEffectInitialisesAtStartAndFollowsEveryFrame) {
  SceneObject* go = SceneObject::Create("effect");
  RectTransform* r = Object({20, 0});
  auto* effect = go->AddComponent<UIParallaxEffect>();
  effect->autoUpdate = true;
  effect->parallaxLayers.push_back({"layer", {r}, 10, 10, 0, 1});
  Input::PostAcceleration({0.5f, 0, 0});
  // This single frame both initialises the effect and refreshes it with the waiting reading,
  // giving 20 + 0.5 * 10 = 25.
  Engine::Get().StepFrame(kDt);
  // The start positions are nested by layer and object, each optional, so an object can lack one.
  EXPECT_TRUE(effect->startPosition.size() == 1 && effect->startPosition[0][0].has_value());
  ExpectNear(r->anchoredPosition(), {25, 0});
  Tilt({-0.5f, 0, 0});
  ExpectNear(r->anchoredPosition(), {15, 0});
  effect->SetAutoUpdate(false);
  // The reading would put the object at 30, so staying at 15 shows that it was not followed.
  Tilt({1, 0, 0});
  ExpectNear(r->anchoredPosition(), {15, 0});  // off: not refreshed
}

TEST_F(ParallaxTest, TheManagerKeepsTheFirstEffectOfAnIdWeaklyAndCanStop) {
  // Builds an initialised effect with one object and hands that object back through out. The
  // effects do not update themselves, so movement in this test comes from the manager.
  auto make = [](Vector2 at, RectTransform** out) {
    auto* e = SceneObject::Create("effect")->AddComponent<UIParallaxEffect>();
    *out = Object(at);
    e->parallaxLayers.push_back({"layer", {*out}, 10, 10, 0, 1});
    e->Initialize();
    return e;
  };
  RectTransform *ra, *rb, *rc;
  UIParallaxEffect* a = make({0, 0}, &ra);
  UIParallaxEffect* b = make({0, 0}, &rb);
  UIParallaxEffect* c = make({0, 0}, &rc);
  UIParallaxEffectManager* m = UIParallaxEffectManager::Instance();
  m->AddEffect(1, a);
  m->AddEffect(1, b);
  m->AddEffect(2, c);
  EXPECT_EQ(m->m_effectDic.at(1).get(), a) << "the first registration stays";
  Tilt({0.5f, 0, 0});
  EXPECT_FLOAT_EQ(ra->anchoredPosition().x, 5);
  EXPECT_FLOAT_EQ(rb->anchoredPosition().x, 0) << "never registered";
  EXPECT_FLOAT_EQ(rc->anchoredPosition().x, 5);

  // Stopping keeps the registrations, so StartEffect below resumes both effects without adding
  // them again.
  m->StopEffect();
  Tilt({1, 0, 0});
  EXPECT_FLOAT_EQ(ra->anchoredPosition().x, 5) << "stopped";
  m->StartEffect();
  // No new reading is posted; the one of 1 that arrived while stopped is still current and gives
  // 10.
  Engine::Get().StepFrame(kDt);
  EXPECT_FLOAT_EQ(ra->anchoredPosition().x, 10);

  // The effect is destroyed without being removed from the manager. Its entry is gone after the
  // next frame, which frees id 1 for b.
  Object::DestroyImmediate(a->sceneObject());
  m->RemoveEffect(2);
  Tilt({-1, 0, 0});
  // The object reached 10 in the frame after the restart; had its effect still been registered,
  // the reading of -1 would have taken it to -10.
  EXPECT_FLOAT_EQ(rc->anchoredPosition().x, 10) << "removed";
  EXPECT_TRUE(m->m_effectDic.empty()) << "the destroyed effect is dropped";
  m->AddEffect(1, b);
  EXPECT_EQ(m->m_effectDic.at(1).get(), b) << "the id is free again";
}

}  // namespace
