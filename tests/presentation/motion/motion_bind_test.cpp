/*
 * Checks that a Lua script can drive the state animator, the ZVAnimatorExtension helpers and a
 * billboard through their bindings. The test registers the bindings, builds a two-state controller
 * from JSON, hands two C++ components to Lua as globals, runs one chunk of assertions and then
 * reads the billboard's fields back in C++. Registration must be finished before the first value
 * is pushed.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/binding.h"
#include "platform/lua/engine_bind.h"
#include "platform/lua/state.h"
#include "presentation/billboards.h"
#include "presentation/motion_bind.h"
#include "presentation/zv_animator_extension.h"

using namespace vd;

namespace {

// Scripts drive the state animator by names and by hashes, read its state records and ask the helpers.
TEST(MotionBindTest, ScriptsDriveTheStateAnimatorByNamesAndHashes) {
  Engine::Reset();
  lua::ResetForTests();
  lua_State* L = lua::CreateMainState();
  auto list = ZV::Script::Exports::EngineBindList();
  list.push_back(ZV::Script::BindMotion);
  bool done = false;
  lua::StartRegistration(list, nullptr, [&] { done = true; });
  // Registration advances with each Step and reports its end through the callback. The cap of
  // 10000 turns a stuck registration into a failed ASSERT instead of a hang.
  for (int i = 0; i < 10000 && !done; ++i) lua::Step();
  ASSERT_TRUE(done);

  auto controller = std::make_shared<anim::MotionController>();
  std::string reason;
  // The chunk relies on these names: the full path hash is taken from layer, dot and state, as in
  // "Base.Idle", the short hash from "Jump" alone. The length 2 comes back as info.length.
  ASSERT_TRUE(controller->ReadControllerFields(nlohmann::json::parse(R"({
    "parameters": [{"name": "speed", "type": "float"}, {"name": "jump", "type": "trigger"}],
    "layers": [{"name": "Base", "defaultState": "Idle", "states": [
      {"name": "Idle", "transitions": [{"to": "Jump", "conditions": [{"parameter": "jump", "mode": "if"}]}]},
      {"name": "Jump", "length": 2}]}]})"),
                                               false, &reason));
  auto* a = SceneObject::Create("A")->AddComponent<anim::StateAnimator>();
  a->SetController(controller);
  lua::PushValue(L, a);
  lua_setglobal(L, "anim");
  auto* billboard = SceneObject::Create("B")->AddComponent<ZV::Animation::SimpleBillboard>();
  lua::PushValue(L, billboard);
  lua_setglobal(L, "billboard");
  ZVAnimatorExtension::ClearData();

  CaptureSink* sink = nullptr;
  auto s = std::make_shared<CaptureSink>();
  sink = s.get();
  Log::AddSink(s);
  // No frame is stepped inside the chunk, so the jump trigger is still set when GetBool reads it.
  // Play then enters Jump directly at half its length, without a transition, so IsInTransition is
  // false.
  bool ok = lua::RunChunk(R"(
    local A = vd.StateAnimator
    anim:SetFloat("speed", 2.5)
    assert(anim:GetFloat(A.StringToHash("speed")) == 2.5)
    assert(ZVAnimatorExtension.HasParameter(anim, A.StringToHash("jump"), vd.MotionParameterType.Trigger))
    assert(not ZVAnimatorExtension.HasParameter(anim, A.StringToHash("jump"), vd.MotionParameterType.Float))
    assert(ZVAnimatorExtension.GetEntryClipNameHash(anim) == A.StringToHash("Base.Idle"))
    anim:SetTrigger(A.StringToHash("jump"))
    assert(anim:GetBool("jump"))
    anim:Play("Jump", 0, 0.5)
    local info = anim:GetCurrentStateInfo(0)
    assert(info.shortNameHash == A.StringToHash("Jump"), "short hash")
    assert(info.length == 2 and info.normalizedTime == 0.5)
    assert(not anim:IsInTransition(0) and anim.layerCount == 1)
    assert(ZVAnimatorExtension.GetLogicalAnimatorStateInfo(anim, 0).fullPathHash == A.StringToHash("Base.Jump"))
    local B = ZV.Animation.SimpleBillboard
    billboard.type = B.BillboardType.CameraPosition
    billboard.axis = B.BillboardAxis.LocalY
    billboard.updateInterval = 0.2
    billboard.cameraToFace = anim.transform
    assert(billboard.cameraToFace == anim.transform and billboard.axis == 2)
  )",
                          "motion");
  // The shared pointer s keeps the sink alive after its removal, so the raw pointer can still be
  // read for the failure text.
  Log::RemoveSink(s);
  std::string lines;
  for (const auto& l : sink->Texts()) lines += l + "\n";
  EXPECT_TRUE(ok) << lines;
  EXPECT_EQ(billboard->type, ZV::Animation::SimpleBillboard::BillboardType::CameraPosition);
  EXPECT_EQ(billboard->cameraToFace.get(), a->transform());
  // Lua holds 0.2 as a double and the field is a float, so the comparison has to allow for
  // rounding.
  EXPECT_FLOAT_EQ(billboard->updateInterval, 0.2f);
  lua::ResetForTests();
}

}  // namespace
