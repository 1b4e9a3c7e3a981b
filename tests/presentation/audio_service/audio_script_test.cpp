// The service as scripts reach it: defaults of the optional arguments and the exported extras.
#include <gtest/gtest.h>

#include "platform/audio/audio.h"
#include "platform/lua/binding.h"
#include "platform/lua/engine_bind.h"
#include "presentation/audio_bind.h"
#include "presentation/default_audio_manager.h"
#include "tests/support/host_reset.h"

namespace ZV {
namespace {

TEST(AudioScripts, OperationsWithTheirDefaults) {
  vd::testing::ResetHost();
  vd::AudioSystem::Get().Open(vd::AudioBackend::Loopback);
  vd::lua::ResetForTests();
  lua_State* L = vd::lua::CreateMainState();
  // The engine types are registered before the audio binding, and both before the chunk runs.
  for (const auto& reg : Script::Exports::EngineBindList()) reg(L);
  Script::BindAudio(L);
  vd::ScopedLogCapture log;
  std::string text;
  // A failed assert in the script makes RunChunk return false. Defaults show through state:
  // SetMusicVolume() without an argument leaves the music at 1, and SetVolume() brings the effects
  // from 0.5 back to 1. Unknown clip names must give nil, not a script error.
  ASSERT_TRUE(vd::lua::RunChunk(R"(
    local am = ZV.AudioManager.Instance
    assert(am == ZV.AudioManager.instance)
    assert(am:GetEffectVolume() == 1 and am:GetMusicVolume() == 1)
    am:SetEffectVolume(0.5)
    am:SetMusicVolume()
    assert(am:GetEffectVolume() == 0.5 and am:GetMusicVolume() == 1)
    am:SetSpeakVolume(0.2)
    assert(am.IsEffectEnabled and am.IsMusicEnabled)
    assert(am.CurrentMusicLength == 0)
    assert(am:PlayEffect("none") == nil)
    assert(am:PlaySpeak("none") == nil)
    am.EffectName = "click_off"
    assert(am.EffectName == "click_off")
    am:SetEffectDisable(true)
    assert(not am.IsEffectEnabled)
    am:MuteAudio(true)
    am:MuteAudio()
    am:SetVolume()
    assert(am:GetEffectVolume() == 1)
    assert(not am:isPlaying() and am:getBgMusicName() == "")
    am:StopMusic()
    am:StopOneEffect("x")
    am:ClearData()
  )", "audio"));
  // Taken down from user to used: first the Lua state that refers to the manager, then the host
  // objects, then the audio system.
  vd::lua::ResetForTests();
  vd::testing::ResetHost();
  vd::AudioSystem::Get().Close();
}

}  // namespace
}  // namespace ZV
