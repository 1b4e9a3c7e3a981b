/*
 * Checks the animator helper's parameter lookup, its logical state and its per-animator memory of
 * the entry state. A two-state controller supplies the states: the bool "go" leads from Idle to
 * Walk over one second. The remembered entries are static and outlive an animator, so the test
 * clears them before it starts.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "presentation/zv_animator_extension.h"

using namespace vd;
using namespace vd::anim;

namespace {

// A failed read is reported with its reason, but the controller is returned all the same, so the
// caller's later checks may fail as well.
std::shared_ptr<MotionController> Controller() {
  auto c = std::make_shared<MotionController>();
  std::string reason;
  EXPECT_TRUE(c->ReadControllerFields(nlohmann::json::parse(R"({
    "parameters": [{"name": "go", "type": "bool"}, {"name": "speed", "type": "float"}],
    "layers": [{"name": "Base", "defaultState": "Idle", "states": [
      {"name": "Idle", "transitions": [{"to": "Walk", "duration": 1, "conditions": [{"parameter": "go", "mode": "if"}]}]},
      {"name": "Walk"}]}]})"),
                                      false, &reason))
      << reason;
  return c;
}

TEST(ZVAnimatorExtensionTest, ParametersLogicalStateAndTheRememberedEntry) {
  Engine::Reset();
  ZVAnimatorExtension::ClearData();
  auto* a = SceneObject::Create("A")->AddComponent<StateAnimator>();
  a->SetController(Controller());
  struct Has {
    const char* name;
    // A negative value picks the overload that takes no type.
    int type;  // -1: any type
    bool expected;
  } cases[] = {{"go", -1, true}, {"go", int(ParameterType::Bool), true}, {"go", int(ParameterType::Trigger), false},
               {"speed", int(ParameterType::Float), true}, {"nothing", -1, false}};
  for (const auto& c : cases) {
    bool has = c.type < 0 ? ZVAnimatorExtension::HasParameter(a, NameHash(c.name))
                          : ZVAnimatorExtension::HasParameter(a, NameHash(c.name), ParameterType(c.type));
    EXPECT_EQ(has, c.expected) << c.name << " " << c.type;
  }
  EXPECT_FALSE(ZVAnimatorExtension::HasParameter(nullptr, NameHash("go")));

  EXPECT_EQ(ZVAnimatorExtension::GetEntryClipNameHash(a), NameHash("Base.Idle"));
  a->SetBool("go", true);
  a->Advance(0.1f);
  ASSERT_TRUE(a->IsInTransition(0));
  // Only 0.1 s of the one-second transition has passed, yet the logical state is already the
  // destination.
  EXPECT_EQ(ZVAnimatorExtension::GetLogicalAnimatorStateInfo(a, 0).shortNameHash, NameHash("Walk"));
  a->Advance(1);
  EXPECT_EQ(ZVAnimatorExtension::GetLogicalAnimatorStateInfo(a, 0).shortNameHash, NameHash("Walk"));
  // Remembered from the first call; forgotten by ClearData.
  EXPECT_EQ(ZVAnimatorExtension::GetEntryClipNameHash(a), NameHash("Base.Idle"));
  ZVAnimatorExtension::ClearData();
  // With the memory cleared, the state current at this call becomes the new entry.
  EXPECT_EQ(ZVAnimatorExtension::GetEntryClipNameHash(a), NameHash("Base.Walk"));

  // More animators than the first capacity of the cache: each keeps its own entry.
  std::vector<StateAnimator*> many;
  for (int i = 0; i < 8; ++i) {
    auto* m = SceneObject::Create("M")->AddComponent<StateAnimator>();
    m->SetController(Controller());
    // Odd animators start in Walk, so neighbours expect different answers and a mixed-up cache
    // entry shows.
    if (i % 2) m->Play("Walk");
    many.push_back(m);
  }
  // The first pass fills the cache past its initial size; the second reads the entries back after
  // that growth.
  for (int i = 0; i < 8; ++i) ZVAnimatorExtension::GetEntryClipNameHash(many[i]);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ZVAnimatorExtension::GetEntryClipNameHash(many[i]), NameHash(i % 2 ? "Base.Walk" : "Base.Idle"));
}

}  // namespace
