#pragma once
// ZV::AudioManager: the audio service's abstract component, and the fade routines
// ZV::AudioFadeIn / ZV::AudioFadeOut it starts on itself. The implementation is
// ZV::DefaultAudioManager (default_audio_manager.h). Main thread only.
#include <memory>
#include <string>

#include "foundation/debug.h"
#include "foundation/singleton_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace ZV {

class AudioManager : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.AudioManager";
  std::string TypeName() const override { return kTypeName; }

  // The current service, or none.
  static AudioManager* instance() { return s_instance.get(); }
  // The current service; a DefaultAudioManager is added to "SingletonManagers" when none is
  // stored or the stored one was destroyed.
  static AudioManager* Instance();
  // Adds a T to the shared service object and stores it; with a service in place nothing happens
  // unless `force` (then "AudioManager has been generated!" is logged and T is installed anyway).
  template <class T>
  static void RegisterCustomManager(bool force = false) {
    if (s_instance) {
      if (!force) return;
      Debug::LogError("AudioManager has been generated!");
    }
    s_instance = SingletonManagerHost::SharedObject()->AddComponent<T>();
  }
  static void ForgetInstanceForTests() { s_instance.reset(); }

  // The 34 operations, in slot order.
  virtual std::string EffectName() const = 0;
  virtual void SetEffectName(std::string value) = 0;
  virtual std::string MusicName() const = 0;
  virtual void SetMusicName(std::string value) = 0;
  virtual float CurrentMusicLength() const = 0;
  virtual bool IsEffectEnabled() const = 0;
  virtual bool IsMusicEnabled() const = 0;
  virtual float GetEffectVolume() const = 0;
  virtual void SetEffectVolume(float vValue = 1) = 0;
  virtual float GetMusicVolume() const = 0;
  virtual void SetMusicVolume(float vValue = 1) = 0;
  virtual void SetSpeakVolume(float vValue = 1) = 0;
  virtual void PlayMusic(const std::string& vName, bool vIsLoop = true, float delay = 0,
                         const std::string& vFolder = "Sound/Music/") = 0;
  virtual void StopMusic(bool withFadeOut = false, float fadeOutTime = 0.5f) = 0;
  virtual void PlayEffectIM(const std::string& vPath, float vDecreaseMusicRate = 0.2f, int nAudioType = 20) = 0;
  virtual void StopEffectIM() = 0;
  virtual vd::AudioSource* PlayEffect(const std::string& vName, float vDecreaseMusicRate = 1, bool withLoop = false,
                                      const std::string& vFolder = "Sound/Effect/", bool withFadeIn = false) = 0;
  virtual void PauseEffect() = 0;
  virtual void UnPauseEffect() = 0;
  virtual void StopEffect() = 0;
  virtual void StopOneEffect(const std::string& audioName, vd::SceneObject* go = nullptr, bool withFadeOut = false,
                             float fadeOutTime = 0.5f) = 0;
  virtual void Play3DEffect(const std::string& vName, vd::SceneObject* go, float minDist = 0.2f, float maxDist = 2,
                            bool withLoop = false, const std::string& vFolder = "Sound/Effect/") = 0;
  virtual std::shared_ptr<vd::AudioClip> PlaySpeak(const std::string& vName,
                                                   const std::string& vFolder = "Sound/Speak/") = 0;
  virtual void PauseSpeak() = 0;
  virtual void UnPauseSpeak() = 0;
  virtual void StopSpeak() = 0;
  virtual void Pause() = 0;
  virtual void UnPause() = 0;
  virtual void SetMusicDisable(bool isDisable, const std::string& replayName = "") = 0;
  virtual void SetSpeakDisable(bool isDisable) = 0;
  virtual void SetEffectDisable(bool isDisable) = 0;
  virtual void PreloadEffect(const std::string& effectPath) = 0;
  virtual void RemoveCacheEffect() = 0;
  virtual float GetAudioLength(const std::string& audioPath) = 0;

 protected:
  static inline vd::Ref<AudioManager> s_instance;
};

// Fade routines. A fade-in raises the volume by target × frame time / fadeTime each frame and ends
// exactly on the target; a fade-out lowers it by start × frame time / fadeTime and at 0 stops the
// source and gives it back its start volume. A fade time ≤ 0 or NaN completes at once, and so does
// a fade-out that is stopped before its end (the routine's owner stopping its routines).
class AudioFadeIn {
 public:
  static vd::Routine FadeIn(vd::Ref<vd::AudioSource> source, float fadeTime, float targetVolume);
};
class AudioFadeOut {
 public:
  static vd::Routine FadeOut(vd::Ref<vd::AudioSource> source, float fadeTime);
};

}  // namespace ZV
