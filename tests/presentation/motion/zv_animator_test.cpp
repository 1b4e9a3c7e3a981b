/*
 * Tests curve-driven animation from the data up to the playing component. Slots are built as JSON
 * and turned into a data asset; Init binds each slot to an applier under a root object, and Apply
 * evaluates the curves at a time and writes the results through those appliers. ZVAnimator does
 * the same from the update driver while it advances its own time. The fixture's child starts with
 * distinct position and scale values, so a component that no slot drives can be recognised
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/renderers.h"
#include "presentation/zv_animator.h"

using namespace vd;
using namespace ZV::Animation;
using json = nlohmann::json;

namespace {

// A stepped curve through the given (time, value) pairs, or a linear one.
json Curve(std::vector<std::pair<float, float>> points, bool stepped = false) {
  json keys = json::array();
  for (size_t i = 0; i < points.size(); ++i) {
    // A linear key takes the slope of the segment to its right, and the last key that of the
    // segment to its left; a single key stays flat. For (0, 0) and (2, 2) both slopes are 1.
    // Neighbouring times must differ, since their difference is the divisor.
    float slope = 0;
    if (!stepped && i + 1 < points.size())
      slope = (points[i + 1].second - points[i].second) / (points[i + 1].first - points[i].first);
    else if (!stepped && i > 0)
      slope = (points[i].second - points[i - 1].second) / (points[i].first - points[i - 1].first);
    // JSON has no literal for infinity, so a stepped tangent is written as a string. Such a key
    // holds its value until the next one.
    json tangent = stepped ? json("inf") : json(slope);
    keys.push_back({points[i].first, points[i].second, tangent, tangent});
  }
  return {{"keys", keys}};
}

// The type and path together choose the applier; the property chooses what that applier writes.
json Slot(const char* path, const char* property, json curve, const char* type = "vd.Transform") {
  return {{"path", path}, {"property", property}, {"type", type}, {"curve", std::move(curve)}};
}

// The asset is made by class name through the registry, and the cast gives null if that yields
// another type. The default mode 2 repeats the cycle.
std::shared_ptr<ZVAnimatorData> Data(json slots, float length, int mode = 2) {
  auto d = std::dynamic_pointer_cast<ZVAnimatorData>(DataAssetTypes::Make(
      "anim", ZVAnimatorData::kClassName, {{"animatorData", std::move(slots)}, {"length", length}, {"mode", mode}}));
  EXPECT_NE(d, nullptr);
  return d;
}

class ZVAnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The capture ends with this block, so it covers the reset and not what the test itself
      // logs.
      ScopedLogCapture quiet;
      Engine::Reset();
    }
    ZV::Driver::ZVUpdateDriver::ResetForTests();
    ZV::Driver::ZVUpdateDriver::Instance();
    RegisterAnimatorTypes();
    root = SceneObject::Create("Root");
    child = SceneObject::Create("Child");
    child->transform()->SetParent(root->transform());
    child->transform()->SetLocalPosition({1, 2, 3});
    child->transform()->SetLocalScale({4, 5, 6});
  }
  static void Frame(float dt = 0.1f) { Engine::Get().StepFrame(dt); }
  SceneObject* root = nullptr;
  SceneObject* child = nullptr;
};

TEST_F(ZVAnimatorTest, FactoriesSitUnderTheClassesTypeNames) {
  EXPECT_EQ(std::string(kSceneObjectType), root->TypeName());
  for (const std::string& type : {root->TypeName(), root->transform()->TypeName(),
                                  root->AddComponent<render::ParticleRenderer>()->TypeName()})
    EXPECT_NE(ZVAnimatorProcessor::GetProcessor(type), nullptr) << type;
  // A type without a factory gives null, which Init passes on as an unbound slot.
  EXPECT_EQ(ZVAnimatorProcessor::GetProcessor("vd.Camera"), nullptr);
  for (const char* type : {"ZV.Animation.ZVAnimator", "ZV.Animation.Sheet4Image", "ZV.Animation.RotateAnimation",
                           "ZV.Animation.SimpleBillboard", "ZV.Animation.OrbitBillboard", "ZV.Util.ParticleSystemPreview"})
    EXPECT_TRUE(ComponentTypes::Has(type)) << type;
}

TEST_F(ZVAnimatorTest, TimeMapsIntoOneCycle) {
  // Mode 1 clamps to the cycle: with length 2, time 5 gives 2 and -3 gives 0. Modes 0, 2 and the
  // unlisted 7 wrap: 5 gives 1, -0.5 gives 1.5, and 4, a whole number of cycles, gives 0. A length
  // that is zero, negative or NaN, or a NaN time, gives 0.
  struct Case {
    float length;
    int mode;
    float time, expected;
  } cases[] = {
      {2, 2, 5, 1},  {2, 1, 5, 2},          {2, 0, -0.5f, 1.5f},  {2, 1, -3, 0},
      {0, 2, 5, 0},  {-1, 1, 5, 0},         {NAN, 2, 5, 0},       {2, 2, NAN, 0},
      {2, 2, 4, 0},  {2, 1, 1.5f, 1.5f},    {2, 7, 3601.5f, 1.5f},
  };
  for (const auto& c : cases) {
    auto d = Data(json::array(), c.length, c.mode);
    EXPECT_FLOAT_EQ(d->CurveTime(c.time), c.expected) << c.length << " " << c.mode << " " << c.time;
  }
  // The evaluated value follows: a linear curve 0..2 over 2 s at time 5.
  for (auto [mode, expected] : {std::pair{2, 1.0f}, std::pair{1, 2.0f}}) {
    auto d = Data(json::array({Slot("Child", "m_LocalPosition.x", Curve({{0, 0}, {2, 2}}))}), 2, mode);
    auto processors = d->Init(root);
    d->Apply(5, processors);
    EXPECT_NEAR(child->transform()->localPosition().x, expected, 1e-5f) << mode;
  }
}

TEST_F(ZVAnimatorTest, SlotsOfOneTypeAndPathShareOneApplierAndUndrivenComponentsKeep) {
  auto d = Data(json::array({
                    Slot("Child", "m_LocalPosition.x", Curve({{0, 10}, {1, 10}})),
                    Slot("Child", "m_LocalPosition.y", Curve({{0, 20}, {1, 20}})),
                    Slot("Child", "m_LocalScale.x", Curve({{0, 7}, {1, 7}})),
                    Slot("Missing", "m_LocalScale.y", Curve({{0, 7}, {1, 7}})),
                    Slot("Child", "m_LocalScale.z", Curve({{0, 9}, {1, 9}}), "vd.NoSuchType"),
                    Slot("Child", "m_LocalRotation.w", Curve({{0, 1}, {1, 1}}), "vd.SceneObject"),
                    Slot("Child", "localEulerAnglesRaw.y", Curve({{0, 90}, {1, 90}}), "vd.SceneObject"),
                    Slot("", "unknown.name", Curve({{0, 5}, {1, 5}})),
                }),
                1);
  auto p = d->Init(root);
  // The result has one entry per slot in slot order, and a slot that finds no object or no factory
  // keeps its place as null.
  ASSERT_EQ(p.size(), 8u);
  EXPECT_NE(p[0], nullptr);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[0], p[2]);
  EXPECT_EQ(p[3], nullptr);
  EXPECT_EQ(p[4], nullptr);
  // These two slots name the same child but another type, so they share an applier of their own.
  EXPECT_EQ(p[5], p[6]);
  EXPECT_NE(p[5], p[0]);
  // The caches are static and serve the binding alone; left filled, they could hand appliers of
  // this root to a later Init.
  EXPECT_TRUE(ZVAnimatorData::typeCache.empty() && ZVAnimatorData::pathCache.empty());
  // The list still contains nulls here, so Apply has to pass over them.
  d->Apply(0.5f, p);
  EXPECT_EQ(child->transform()->localPosition(), Vector3(10, 20, 3));
  // The slot for z has an unknown type, so its 9 is dropped and z keeps 6.
  EXPECT_EQ(child->transform()->localScale(), Vector3(7, 5, 6));
  // Both rotation groups are driven: the Euler angles are written last and win.
  EXPECT_NEAR(child->transform()->localEulerAngles().y, 90, 1e-3f);
  EXPECT_EQ(root->transform()->localPosition(), Vector3(0, 0, 0));
}

TEST_F(ZVAnimatorTest, ActiveFlagFollowsTheCurveAndOnTheOwnObjectEndsTheAnimator) {
  auto d = Data(json::array({Slot("Child", "m_IsActive", Curve({{0, 1}, {0.5f, 0}, {1, 1}}, true))}), 1);
  auto* a = root->AddComponent<ZVAnimator>();
  a->ApplyNewAnimatorData(d);
  struct Step {
    float time;
    bool active;
  } steps[] = {{0.25f, true}, {0.6f, false}, {0.99f, false}, {1.2f, true}, {1.7f, false}};
  for (const auto& s : steps) {
    // The time is set by hand and one update is run without a frame. On a cycle of 1 s, 1.2 wraps
    // to 0.2, where the flag is on, and 1.7 to 0.7, where it is off.
    a->time = s.time;
    a->ZVUpdate();
    EXPECT_EQ(child->activeSelf(), s.active) << s.time;
  }
  // Switched off so that the frames stepped below do not animate the child as well.
  a->set_enabled(false);

  // On the animator's own object the deactivation disables the animator: nothing turns it back on.
  auto own = Data(json::array({Slot("", "m_IsActive", Curve({{0, 1}, {0.5f, 0}, {1, 1}}, true))}), 1);
  SceneObject* blinker = SceneObject::Create("Blinker");
  auto* self = blinker->AddComponent<ZVAnimator>();
  self->ApplyNewAnimatorData(own);
  // Three seconds cover the curve's return to 1 several times, but a disabled animator gets no
  // updates that could apply it.
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  EXPECT_FALSE(blinker->activeSelf());
  EXPECT_FALSE(self->isActiveAndEnabled());
}

TEST_F(ZVAnimatorTest, DriverPlaysRepeatWrapsTheTimeAndRandomOffsetsDiffer) {
  auto d = Data(json::array({Slot("Child", "m_LocalPosition.z", Curve({{0, 0}, {2, 2}}))}), 2);
  auto* a = root->AddComponent<ZVAnimator>();
  a->ApplyNewAnimatorData(d);
  for (int i = 0; i < 25; ++i) Frame(0.1f);  // 2.5 s: the first frame applied time 0
  EXPECT_NEAR(a->time, 0.5f, 1e-3f);
  // Each frame applies the current time and then advances it, so the position lags the time by one
  // frame: 0.5 - 0.1 = 0.4.
  EXPECT_NEAR(child->transform()->localPosition().z, 0.4f, 1e-3f);

  std::vector<float> starts;
  for (int i = 0; i < 8; ++i) {
    auto* r = SceneObject::Create("R")->AddComponent<ZVAnimator>();
    r->randomOffset = 1.5f;
    // The offset is drawn on enabling, so the component is switched off and on again after
    // randomOffset is set.
    r->set_enabled(false);
    r->set_enabled(true);
    EXPECT_GE(r->time, 0);
    EXPECT_LE(r->time, 1.5f);
    starts.push_back(r->time);
  }
  bool differ = false;
  for (float s : starts) differ = differ || s != starts[0];
  EXPECT_TRUE(differ);
}

TEST_F(ZVAnimatorTest, ParticleApplierSetsTheStartRotationMultipliers) {
  auto* ps = child->AddComponent<render::ParticleRenderer>();
  EXPECT_TRUE(ps->isPlaying());
  auto d = Data(json::array({
                    Slot("Child", "InitialModule.startRotationY.scalar", Curve({{0, 3}, {1, 3}}), "vd.ParticleSystem"),
                    Slot("Child", "m_LocalScale.x", Curve({{0, 3}, {1, 3}}), "vd.ParticleSystem"),
                    Slot("", "InitialModule.startRotationX.scalar", Curve({{0, 3}, {1, 3}}), "vd.ParticleSystem"),
                }),
                1);
  auto p = d->Init(root);
  EXPECT_NE(p[0], nullptr);
  EXPECT_EQ(p[2], nullptr);  // no particle system on the root
  d->Apply(0.2f, p);
  EXPECT_EQ(ps->main().startRotationYMultiplier, 3);
  // No slot that found its target drives X, so its multiplier keeps the default 1.
  EXPECT_EQ(ps->main().startRotationXMultiplier, 1);
  // The particle applier does not take transform properties, even though the slot's path leads to
  // an object that has a transform.
  EXPECT_EQ(child->transform()->localScale().x, 4);
  ps->Pause();
  EXPECT_TRUE(ps->isPaused());
  ps->Stop();
  // Pausing acts on a playing system; one that is stopped stays stopped.
  ps->Pause();
  EXPECT_TRUE(ps->isStopped());
}

}  // namespace
