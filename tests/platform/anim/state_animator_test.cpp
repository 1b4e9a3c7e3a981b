/*
 * Drives a state animator through controllers written as JSON and checks which state is current
 * after each step. Parameters are set first, and Advance then evaluates transitions and moves time
 * on, so a changed parameter shows up in the state only after the next Advance, whereas Play takes
 * effect at once. Other tests cover how a controller is read: the run-time reading logs and
 * carries on where the content tool's reading refuses. States are compared by name hash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "platform/anim/asset_check.h"
#include "platform/anim/state_animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using namespace vd;
using namespace vd::anim;
using json = nlohmann::json;

namespace {

// Idle has length 1, so its times and normalised times have equal numbers. Transitions without a
// duration switch within a single Advance, while the one to Run blends for 0.25.
const char* kController = R"({
  "parameters": [{"name": "speed", "type": "float"}, {"name": "jump", "type": "trigger"},
                 {"name": "wave", "type": "bool"}, {"name": "stage", "type": "int", "default": 2}],
  "layers": [{"name": "Base", "defaultState": "Idle",
    "states": [
      {"name": "Idle", "length": 1, "loop": true,
       "transitions": [
         {"to": "Run", "duration": 0.25, "conditions": [{"parameter": "speed", "mode": "greater", "threshold": 0.5}]},
         {"to": "Wave", "hasExitTime": true, "exitTime": 0.5, "conditions": [{"parameter": "wave", "mode": "if"}]}]},
      {"name": "Run", "length": 0.5, "loop": true,
       "transitions": [{"to": "Idle", "duration": 0.1, "conditions": [{"parameter": "speed", "mode": "less", "threshold": 0.5}]}]},
      {"name": "Wave", "length": 2},
      {"name": "Jump", "length": 0.8}],
    "anyState": [{"to": "Jump", "conditions": [{"parameter": "jump", "mode": "if"},
                                               {"parameter": "stage", "mode": "notEqual", "threshold": 0}]}]}]})";

// With false as the second argument, reading tolerates unknown states and parameters, logs them
// and still succeeds. MotionController::Read is the strict counterpart.
std::shared_ptr<MotionController> Controller(const char* text) {
  auto c = std::make_shared<MotionController>();
  std::string reason;
  EXPECT_TRUE(c->ReadControllerFields(json::parse(text), false, &reason)) << reason;
  return c;
}

// Each test starts from a reset engine and a new animator on the controller above, so parameters
// and state do not carry over between tests.
class StateAnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    animator = SceneObject::Create("Hero")->AddComponent<StateAnimator>();
    animator->SetController(Controller(kController));
  }
  int32_t Current() const { return animator->GetCurrentStateInfo(0).shortNameHash; }
  StateAnimator* animator = nullptr;
};

TEST(NameHashTest, IsThirtyTwoBitFnv1aReadSigned) {
  // The hash is computed unsigned and then reinterpreted: 0xe40c292c is above 0x7fffffff, so "a"
  // has a negative hash.
  EXPECT_EQ(NameHash(""), static_cast<int32_t>(2166136261u));
  EXPECT_EQ(NameHash("a"), static_cast<int32_t>(0xe40c292cu));
  EXPECT_EQ(NameHash("foobar"), static_cast<int32_t>(0xbf9cf968u));
}

// The steps share one animator and build on each other, so their order matters. "greater" is
// strict: 0.5 against a threshold of 0.5 does not hold. The blend starts in the third step; at
// most 0.2 of it has run after the fourth and at least 0.3 after the fifth, on either side of its
// duration of 0.25.
TEST_F(StateAnimatorTest, TransitionsFollowConditionsExitTimesAndDurations) {
  struct Step {
    const char* what;
    std::function<void(StateAnimator&)> act;
    float dt;
    const char* current;
    bool inTransition;
  } steps[] = {
      {"starts in the default state", [](StateAnimator&) {}, 0.1f, "Idle", false},
      {"speed below the threshold stays", [](StateAnimator& a) { a.SetFloat("speed", 0.5f); }, 0.1f, "Idle", false},
      {"speed above starts the blend", [](StateAnimator& a) { a.SetFloat("speed", 1); }, 0.1f, "Idle", true},
      {"the blend is still running", [](StateAnimator&) {}, 0.1f, "Idle", true},
      {"after its duration the next state is current", [](StateAnimator&) {}, 0.2f, "Run", false},
      {"a trigger goes through the any state at once", [](StateAnimator& a) { a.SetTrigger("jump"); }, 0.01f, "Jump", false},
      {"the used trigger was reset", [](StateAnimator&) {}, 0.01f, "Jump", false},
  };
  for (const auto& s : steps) {
    s.act(*animator);
    animator->Advance(s.dt);
    EXPECT_EQ(Current(), NameHash(s.current)) << s.what;
    EXPECT_EQ(animator->IsInTransition(0), s.inTransition) << s.what;
  }
  // Taking the transition consumed the trigger, which GetBool reads like a bool.
  EXPECT_FALSE(animator->GetBool("jump"));
}

TEST_F(StateAnimatorTest, ExitTimeWaitsForTheLoopPointAndNextStateIsReported) {
  animator->Advance(0.6f);  // past the exit time of the first loop while the bool is off
  animator->SetBool("wave", true);
  animator->Advance(0.3f);  // 0.9: no crossing of 0.5 this frame
  EXPECT_EQ(Current(), NameHash("Idle"));
  animator->Advance(0.7f);  // 1.6 crosses 1.5
  EXPECT_EQ(Current(), NameHash("Wave"));
  // Wave started from 0 and did not inherit the 0.1 by which the last step overran 1.5: 0.5 / 2 =
  // 0.25, where carrying the rest over would give 0.3.
  animator->Advance(0.5f);
  auto info = animator->GetCurrentStateInfo(0);
  EXPECT_EQ(info.fullPathHash, NameHash("Base.Wave"));
  EXPECT_FLOAT_EQ(info.length, 2);
  EXPECT_FLOAT_EQ(info.normalizedTime, 0.25f);

  // Play accepts the hash of the full path as well as the short name. Advancing by 0.01 starts the
  // blend to Run but is far from finishing it, so there is a next state to report.
  animator->Play(NameHash("Base.Idle"));
  animator->SetFloat("speed", 2);
  animator->Advance(0.01f);
  auto next = animator->GetNextStateInfo(0);
  EXPECT_EQ(next.shortNameHash, NameHash("Run"));
  EXPECT_EQ(animator->GetNextStateInfo(0).fullPathHash, NameHash("Base.Run"));
}

TEST_F(StateAnimatorTest, ParametersKeepTheirTypes) {
  EXPECT_EQ(animator->GetInteger("stage"), 2);
  animator->SetFloat("stage", 7);  // not a float: ignored
  animator->SetInteger("nothing", 3);
  EXPECT_EQ(animator->GetInteger("stage"), 2);
  // Setting an unknown parameter does not create it, and reading it gives 0.
  EXPECT_EQ(animator->GetInteger("nothing"), 0);
  // stage 0 turns the any-state transition off even with the trigger set.
  animator->SetInteger("stage", 0);
  animator->SetTrigger("jump");
  animator->Advance(0.1f);
  EXPECT_EQ(Current(), NameHash("Idle"));
  // A trigger is reset only when its transition is taken. Here the second condition fails, so it
  // stays set until ResetTrigger.
  EXPECT_TRUE(animator->GetBool("jump"));
  animator->ResetTrigger("jump");
  EXPECT_FALSE(animator->GetBool("jump"));
  // The third argument is the normalised start time, readable straight away without an Advance.
  animator->Play("Wave", 0, 0.5f);
  EXPECT_FLOAT_EQ(animator->GetCurrentStateInfo(0).normalizedTime, 0.5f);
  // An unknown state leaves the current one playing.
  animator->Play(NameHash("Missing"));
  EXPECT_EQ(Current(), NameHash("Wave"));
}

TEST(MotionControllerTest, UnknownStatesAndParametersLogOnceAtRunTimeAndTheToolRefusesThem) {
  const char* text = R"({"parameters": [{"name": "go", "type": "bool"}],
    "layers": [{"name": "L", "states": [{"name": "A", "transitions": [
      {"to": "Nowhere"},
      {"to": "B", "conditions": [{"parameter": "missing", "mode": "if"}]},
      {"to": "B", "conditions": [{"parameter": "go", "mode": "if"}]}]}, {"name": "B"}]}]})";
  auto sink = std::make_shared<CaptureSink>();
  Log::AddSink(sink);
  auto c = Controller(text);
  Log::RemoveSink(sink);
  // One line is for the state "Nowhere" and one for the parameter "missing".
  EXPECT_EQ(sink->Count("[StateAnimator]"), 2u);
  // The transition to the unknown state is dropped, but the one with the unknown parameter is
  // kept. Its condition must count as false: if only the condition were dropped, the transition
  // would be unconditional and the first Advance would already lead to B.
  ASSERT_EQ(c->layers[0].states[0].transitions.size(), 2u);

  Engine::Reset();
  auto* a = SceneObject::Create("X")->AddComponent<StateAnimator>();
  a->SetController(c);
  a->Advance(0.1f);  // the unknown parameter never holds
  EXPECT_EQ(a->GetCurrentStateInfo(0).shortNameHash, NameHash("A"));
  a->SetBool("go", true);
  a->Advance(0.1f);
  EXPECT_EQ(a->GetCurrentStateInfo(0).shortNameHash, NameHash("B"));

  std::string reason;
  // The strict reading fails on the same text and has to name the offending state in its reason.
  EXPECT_FALSE(MotionController::Read(json::parse(text), &reason));
  EXPECT_NE(reason.find("Nowhere"), std::string::npos) << reason;
  EXPECT_NE(CheckDataAsset(MotionController::kClassName, json::parse(text)), std::nullopt);
  // The valid controller passes the same check, so the refusal above is not a blanket one.
  EXPECT_EQ(CheckDataAsset(MotionController::kClassName, json::parse(kController)), std::nullopt);
}

}  // namespace

namespace {

// A very fast state played for a while: its normalised time stays a finite number.
TEST(MotionControllerTest, NormalisedTimeOfAFastStateStaysFinite) {
  Engine::Reset();
  auto* a = SceneObject::Create("Fast")->AddComponent<StateAnimator>();
  // Both numbers fit a float, but 3 * 3e38 = 9e38 does not, and dividing by a length of 1e-30
  // would push it further out of range.
  a->SetController(Controller(R"({"layers": [{"name": "L", "states": [{"name": "S", "length": 1e-30, "speed": 3e38}]}]})"));
  a->Advance(3);
  EXPECT_TRUE(std::isfinite(a->GetCurrentStateInfo(0).normalizedTime));
}

// Flags of another JSON type read as false instead of throwing out of the reading.
TEST(MotionControllerTest, FlagsOfAnotherTypeReadAsFalse) {
  // The JSON library throws when a number or a string is converted to bool. The state and its
  // transition must survive with the flags off.
  auto c = Controller(R"({"layers": [{"name": "L", "states": [{"name": "S", "loop": 0.5,
      "transitions": [{"to": "S", "hasExitTime": "yes"}]}]}]})");
  ASSERT_EQ(c->layers.size(), 1u);
  EXPECT_FALSE(c->layers[0].states[0].loop);
  EXPECT_FALSE(c->layers[0].states[0].transitions[0].hasExitTime);
}

}  // namespace
