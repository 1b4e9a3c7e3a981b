/*
 * Runs the rotation component and the material float tweens through engine frames and checks where
 * they end up. The engine, the update driver and the time scale are global, so the fixture resets
 * them before each test. Frames of a fixed length are then stepped, and each expected angle or
 * value follows from frame count times dt.
 */
#include <gtest/gtest.h>

#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "presentation/rotate_animation.h"
#include "presentation/zv_mat_helper.h"

using namespace vd;
using ZV::Util::DoMatFloatProperty;
using ZV::Util::ZVMatHelper;

namespace {

class SpinAndMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      ScopedLogCapture quiet;
      Engine::Reset();
    }
    ZV::Driver::ZVUpdateDriver::ResetForTests();
    ZV::Driver::ZVUpdateDriver::Instance();
    Time::SetTimeScale(1);
  }
  void TearDown() override { Time::SetTimeScale(1); }
  static void Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(dt);
  }
};

TEST_F(SpinAndMaterialTest, SpinTurnsAboutLocalOrWorldAxesOnScaledOrUnscaledTime) {
  struct Case {
    bool isLocal, ignoreTimeScale;
    float timeScale;
  } cases[] = {{true, false, 1}, {false, false, 1}, {true, false, 0}, {true, true, 0}};
  for (const auto& c : cases) {
    auto* parent = SceneObject::Create("P");
    parent->transform()->SetLocalEulerAngles({0, 0, 90});
    auto* go = SceneObject::Create("Spin");
    // With false the child keeps its local values, so it starts with no local rotation and takes
    // its world rotation from the parent's roll.
    go->transform()->SetParent(parent->transform(), false);
    auto* spin = go->AddComponent<ZV::Animation::RotateAnimation>();
    spin->rotateSpeed = {0, 45, 0};
    spin->isLocal = c.isLocal;
    spin->ignoreTimeScale = c.ignoreTimeScale;
    Time::SetTimeScale(c.timeScale);
    Frames(10, 0.1f);
    Time::SetTimeScale(1);
    // 1 s at 45 degrees a second under a parent rolled by 90: a local turn is about the child's own
    // y axis, a world turn about the world's.
    Vector3 local = go->transform()->localEulerAngles();
    float turned = c.timeScale > 0 || c.ignoreTimeScale ? 45.0f : 0.0f;
    if (c.isLocal) {
      EXPECT_NEAR(local.y, turned, 0.05f) << c.isLocal << c.ignoreTimeScale << c.timeScale;
    } else {
      // The world turn is the left factor, so it applies after the parent's roll; swapped factors
      // would describe the local turn.
      Quaternion expected = Quaternion::Euler(0, turned, 0) * Quaternion::Euler(0, 0, 90);
      EXPECT_LT(Quaternion::Angle(go->transform()->rotation(), expected), 0.1f);
    }
    Object::DestroyImmediate(parent);
  }
}

TEST_F(SpinAndMaterialTest, MaterialTweensInterpolateEndOnTheirTargetAndDropDestroyedMaterials) {
  auto mat = std::make_shared<Material>(nullptr, "m");
  auto gone = std::make_shared<Material>(nullptr, "gone");
  int id = render::PropertyId("_Glow");
  mat->SetFloat("_Glow", 0);
  gone->SetFloat("_Glow", 5);
  Frames(1, 0.1f);
  float now = Time::time();
  auto* helper = ZVMatHelper::Instance();
  // The fields are material, property, target, duration, start value and start time. This tween
  // goes from 0 to 1 in one second, so five frames of 0.1 s reach 0.5.
  helper->PushMatDoFloat({mat, id, 1, 1, 0, now});
  helper->PushMatDoFloat({gone, id, 9, 1, 5, now});
  Frames(5, 0.1f);
  EXPECT_NEAR(mat->GetFloat("_Glow"), 0.5f, 1e-3f);
  // The tween still holds a shared pointer to this material, so it has to notice the destroyed
  // object rather than an empty pointer.
  Object::DestroyImmediate(gone.get());
  Frames(1, 0.1f);
  EXPECT_EQ(helper->doFloatProperties.size(), 1u);
  Frames(4, 0.1f);
  Frames(2, 0.07f);  // past the end: the exact target, and the tween is gone
  EXPECT_EQ(mat->GetFloat("_Glow"), 1);
  EXPECT_TRUE(helper->doFloatProperties.empty());

  // A zero, negative or NaN duration leaves nothing to interpolate: the first frame writes the
  // target and drops the tween.
  for (float d : {0.0f, -2.0f, NAN}) {
    mat->SetFloat("_Glow", 0);
    helper->PushMatDoFloat({mat, id, 0.25f, d, 0, Time::time()});
    Frames(1, 0.1f);
    EXPECT_EQ(mat->GetFloat("_Glow"), 0.25f) << d;
    EXPECT_TRUE(helper->doFloatProperties.empty()) << d;
  }
  // Two tweens of one property: the one pushed last wins.
  helper->PushMatDoFloat({mat, id, 10, 1, 0, Time::time()});
  helper->PushMatDoFloat({mat, id, 20, 1, 0, Time::time()});
  // Halfway, the first tween alone would give 5 and the second gives 10.
  Frames(5, 0.1f);
  EXPECT_NEAR(mat->GetFloat("_Glow"), 10, 1e-2f);
  DoMatFloatProperty a{mat, id, 1, 2, 3, 4}, b = a;
  EXPECT_TRUE(a.Equals(b));
  b.originTime = 5;
  EXPECT_FALSE(a == b);
  // The end is inclusive: start time 4 plus duration 2 is 6.
  EXPECT_TRUE(a.IsValid(6));
  EXPECT_FALSE(a.IsValid(6.01f));
}

}  // namespace
