// The sound classes offered to scripts: vd.AudioClip's source and listener components, and the
// audio service ZV.AudioManager / ZV.DefaultAudioManager with ZV.AudioFadeIn / ZV.AudioFadeOut.
// Scripts hold no routines, so the exported fades start on the current service.
#include <string>

#include "platform/lua/bind_support.h"
#include "platform/lua/registration.h"
#include "presentation/audio_bind.h"
#include "presentation/default_audio_manager.h"

namespace ZV::Script {

using vd::lua::Class;
using vd::lua::Defaults;

// A member pointer serves where the signature can be used as it stands. Where a script may leave
// out arguments a lambda is needed, because C++ default arguments are not part of a member
// pointer's type. Defaults therefore restates the values for the trailing parameters, and those of
// ZV.AudioManager must be kept equal to the ones in audio_manager.h, or script and C++ callers get
// different behaviour from the same short call.
void BindAudio(lua_State* L) {
  using vd::AudioSource;
  // The listener gets no members of its own here, so a script has just what vd.Component offers on
  // it.
  Class<vd::AudioListener, vd::Component>(L, "vd.AudioListener");
  // isPlaying is bound with a getter alone, so a script affects playback through the methods,
  // while time also has a setter.
  Class<AudioSource, vd::Component>(L, "vd.AudioSource")
      .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
      .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
      .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
      .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
      .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
      .Property("playOnAwake", &AudioSource::playOnAwake, &AudioSource::SetPlayOnAwake)
      .Property("bypassEffects", &AudioSource::bypassEffects, &AudioSource::SetBypassEffects)
      .Property("bypassListenerEffects", &AudioSource::bypassListenerEffects, &AudioSource::SetBypassListenerEffects)
      .Property("bypassReverbZones", &AudioSource::bypassReverbZones, &AudioSource::SetBypassReverbZones)
      .Property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::SetSpatialBlend)
      .Property("minDistance", &AudioSource::minDistance, &AudioSource::SetMinDistance)
      .Property("maxDistance", &AudioSource::maxDistance, &AudioSource::SetMaxDistance)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Property("time", &AudioSource::time, &AudioSource::SetTime)
      .Method("Play", &AudioSource::Play)
      .Method("PlayDelayed", &AudioSource::PlayDelayed)
      .Method("Stop", &AudioSource::Stop)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause);

  using M = AudioManager;
  // The two spellings differ in effect: instance returns the stored service or null and creates
  // nothing, while Instance adds a DefaultAudioManager when none is stored. A script that only
  // wants to know whether a service exists must read the lower-case one.
  Class<M, vd::Component>(L, "ZV.AudioManager")
      .StaticProperty("instance", [] { return M::instance(); })
      .StaticProperty("Instance", [] { return M::Instance(); })
      .Property("EffectName", &M::EffectName, &M::SetEffectName)
      .Property("MusicName", &M::MusicName, &M::SetMusicName)
      .Property("CurrentMusicLength", &M::CurrentMusicLength)
      .Property("IsEffectEnabled", &M::IsEffectEnabled)
      .Property("IsMusicEnabled", &M::IsMusicEnabled)
      .Method("GetEffectVolume", &M::GetEffectVolume)
      .Method("SetEffectVolume", [](M& m, float v) { m.SetEffectVolume(v); }, Defaults(1.0f))
      .Method("GetMusicVolume", &M::GetMusicVolume)
      .Method("SetMusicVolume", [](M& m, float v) { m.SetMusicVolume(v); }, Defaults(1.0f))
      .Method("SetSpeakVolume", [](M& m, float v) { m.SetSpeakVolume(v); }, Defaults(1.0f))
      .Method("PlayMusic", [](M& m, std::string name, bool loop, float delay, std::string folder) {
        // A script calling PlayMusic with just a name arrives here with loop true, delay 0 and
        // folder "Sound/Music/".
        m.PlayMusic(name, loop, delay, folder);
      }, Defaults(true, 0.0f, std::string("Sound/Music/")))
      .Method("StopMusic", [](M& m, bool fade, float time) { m.StopMusic(fade, time); }, Defaults(false, 0.5f))
      .Method("PlayEffectIM", [](M& m, std::string path, float rate, int type) { m.PlayEffectIM(path, rate, type); },
              Defaults(0.2f, 20))
      .Method("StopEffectIM", &M::StopEffectIM)
      .Method("PlayEffect", [](M& m, std::string name, float rate, bool loop, std::string folder, bool fadeIn) {
        // The source is handed back to the script, which can pass it on to ZV.AudioFadeIn or
        // ZV.AudioFadeOut.
        return m.PlayEffect(name, rate, loop, folder, fadeIn);
      }, Defaults(1.0f, false, std::string("Sound/Effect/"), false))
      .Method("PauseEffect", &M::PauseEffect)
      .Method("UnPauseEffect", &M::UnPauseEffect)
      .Method("StopEffect", &M::StopEffect)
      .Method("StopOneEffect", [](M& m, std::string name, vd::SceneObject* go, bool fade, float time) {
        // The cast in the defaults gives the null the type vd::SceneObject*; a bare nullptr would
        // be stored as std::nullptr_t. With a name alone, go is null, fade is false and time is
        // 0.5.
        m.StopOneEffect(name, go, fade, time);
      }, Defaults(static_cast<vd::SceneObject*>(nullptr), false, 0.5f))
      .Method("Play3DEffect", [](M& m, std::string name, vd::SceneObject* go, float minD, float maxD, bool loop,
                                 std::string folder) { m.Play3DEffect(name, go, minD, maxD, loop, folder); },
              Defaults(0.2f, 2.0f, false, std::string("Sound/Effect/")))
      .Method("PlaySpeak", [](M& m, std::string name, std::string folder) { return m.PlaySpeak(name, folder); },
              Defaults(std::string("Sound/Speak/")))
      .Method("PauseSpeak", &M::PauseSpeak)
      .Method("UnPauseSpeak", &M::UnPauseSpeak)
      .Method("StopSpeak", &M::StopSpeak)
      .Method("Pause", &M::Pause)
      .Method("UnPause", &M::UnPause)
      .Method("SetMusicDisable", [](M& m, bool off, std::string replay) { m.SetMusicDisable(off, replay); },
              Defaults(std::string()))
      .Method("SetSpeakDisable", &M::SetSpeakDisable)
      .Method("SetEffectDisable", &M::SetEffectDisable)
      .Method("PreloadEffect", [](M& m, std::string path) { m.PreloadEffect(path); })
      .Method("RemoveCacheEffect", &M::RemoveCacheEffect)
      .Method("GetAudioLength", [](M& m, std::string path) { return m.GetAudioLength(path); });

  using D = DefaultAudioManager;
  // Naming M as the base leaves just the additions to bind here. MuteAudio called without an
  // argument passes false.
  Class<D, M>(L, "ZV.DefaultAudioManager")
      .Method("MuteAudio", [](D& m, bool mute) { m.MuteAudio(mute); }, Defaults(false))
      .Method("PauseMusic", &D::PauseMusic)
      .Method("UnPauseMusic", &D::UnPauseMusic)
      .Method("SetVolume", [](D& m, float v) { m.SetVolume(v); }, Defaults(1.0f))
      .Method("isPlaying", &D::isPlaying)
      .Method("getBgMusicName", [](D& m) { return m.getBgMusicName(); })
      .Method("ClearData", &D::ClearData);

  // The routine runs on the service, so it ends when the service's routines are stopped. Using
  // instance() means a fade never creates a service: without one, or with a null source, the call
  // does nothing and the volume stays as it was. The step depends on the target, not on the
  // distance left: with target 0.8 and time 2 the volume rises 0.4 a second, so a start at 0.4
  // takes one second, and a source already at or above 0.8 is left alone.
  Class<AudioFadeIn>(L, "ZV.AudioFadeIn").Static("FadeIn", [](AudioSource* s, float time, float target) {
    if (AudioManager* m = AudioManager::instance(); m && s) m->StartCoroutine(AudioFadeIn::FadeIn(s, time, target));
  });
  // Without a service the source is not stopped either, since stopping it is part of the routine.
  // From volume 0.6 with time 2, a frame of 0.1 seconds takes off 0.03, so the source stops after
  // about 20 frames and has 0.6 again for its next use.
  Class<AudioFadeOut>(L, "ZV.AudioFadeOut").Static("FadeOut", [](AudioSource* s, float time) {
    if (AudioManager* m = AudioManager::instance(); m && s) m->StartCoroutine(AudioFadeOut::FadeOut(s, time));
  });
}

}  // namespace ZV::Script
