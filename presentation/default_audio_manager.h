#pragma once
// ZV::DefaultAudioManager: the audio service on "SingletonManagers". Music, overlapping 2D effects
// from a pool of sources on its own object, positional effects on other objects, one voice line
// (speak) and one voice-chat clip read from a local file (IM). A 2D effect or IM clip with a
// ducking rate below 1 lowers the other channels for its length; they come back in ten steps.
//
// Beyond the plain rules:
// - A fade-out that a ducking, StopEffectIM or ClearData ends (they stop every routine of the
//   service) finishes at once: its source stops and gets its start volume back.
// - The recovery climbs from the volume factor in force, so StopEffectIM without a ducking in force
//   changes no volume.
// - PlayEffectIM reads only a regular file of at most kMaxIMBytes, through a percent-encoded
//   "file://" address; a missing, oversized or undecodable file plays nothing and changes no volume
//   (one error line).
// - GetAudioLength answers 0 with one error line when the path loads no clip.
#include <memory>
#include <string>
#include <vector>

#include "presentation/audio_manager.h"

namespace ZV {

class DefaultAudioManager : public AudioManager {
 public:
  static constexpr const char* kTypeName = "ZV.DefaultAudioManager";
  static constexpr std::size_t kMaxIMBytes = 16u << 20;
  std::string TypeName() const override { return kTypeName; }
  void Awake() override;

  std::string EffectName() const override { return mEffectName; }
  void SetEffectName(std::string value) override { mEffectName = std::move(value); }
  std::string MusicName() const override { return mMusicName; }
  void SetMusicName(std::string value) override { mMusicName = std::move(value); }
  float CurrentMusicLength() const override;
  bool IsEffectEnabled() const override { return !mIsEffectDisabled; }
  bool IsMusicEnabled() const override { return !mIsMusicDisabled; }
  float GetEffectVolume() const override { return mEffectVolume; }
  void SetEffectVolume(float vValue = 1) override;
  float GetMusicVolume() const override { return mMuiscVolume; }
  void SetMusicVolume(float vValue = 1) override;
  void SetSpeakVolume(float vValue = 1) override;
  void PlayMusic(const std::string& vName, bool vIsLoop = true, float delay = 0,
                 const std::string& vFolder = "Sound/Music/") override;
  void StopMusic(bool withFadeOut = false, float fadeOutTime = 0.5f) override;
  void PlayEffectIM(const std::string& vPath, float vDecreaseMusicRate = 0.2f, int nAudioType = 20) override;
  void StopEffectIM() override;
  vd::AudioSource* PlayEffect(const std::string& vName, float vDecreaseMusicRate = 1, bool withLoop = false,
                              const std::string& vFolder = "Sound/Effect/", bool withFadeIn = false) override;
  vd::AudioSource* PlayEffect(std::shared_ptr<vd::AudioClip> clip, float vDecreaseMusicRate, bool withLoop,
                              bool withFadeIn);
  void PauseEffect() override { mIsEffectPaused = true; }
  void UnPauseEffect() override;
  void StopEffect() override;
  void StopOneEffect(const std::string& audioName, vd::SceneObject* go = nullptr, bool withFadeOut = false,
                     float fadeOutTime = 0.5f) override;
  void Play3DEffect(const std::string& vName, vd::SceneObject* go, float minDist = 0.2f, float maxDist = 2,
                    bool withLoop = false, const std::string& vFolder = "Sound/Effect/") override;
  std::shared_ptr<vd::AudioClip> PlaySpeak(const std::string& vName,
                                           const std::string& vFolder = "Sound/Speak/") override;
  void PauseSpeak() override;
  void UnPauseSpeak() override;
  void StopSpeak() override;
  void Pause() override;
  void UnPause() override;
  void SetMusicDisable(bool isDisable, const std::string& replayName = "") override;
  void SetSpeakDisable(bool isDisable) override;
  void SetEffectDisable(bool isDisable) override;
  void PreloadEffect(const std::string& effectPath) override;
  void RemoveCacheEffect() override;
  float GetAudioLength(const std::string& audioPath) override;

  // Exported extras.
  void MuteAudio(bool isMute = false) { MomentSetVolume(isMute ? 0.0f : 1.0f); }
  void PauseMusic();
  void UnPauseMusic();
  void SetVolume(float vValue = 1);
  bool isPlaying() const;
  const std::string& getBgMusicName() const { return mBgMusicName; }
  void ClearData();

  // The volume factor (music × f; speak, IM and pooled 2D sources × f) and the ducking.
  void MomentSetVolume(float f);
  void MomentLowVolume(float rate, float recoverDelay);
  float momentFactor() const { return factor_; }

  // Fields, in order.
  std::vector<vd::Ref<vd::AudioSource>> mAudioSourceEffects;
  std::vector<vd::Ref<vd::AudioSource>> m3DAudioSourceEffects;
  vd::Ref<vd::AudioSource> mAudioSourceMainMusic;
  vd::Ref<vd::AudioSource> mAudioSourceNpcSpeak;
  vd::Ref<vd::AudioSource> mAudioSourceIM;
  std::string mBgMusicName;
  float mMuiscVolume = 1;
  float mEffectVolume = 1;
  float mMomentVolume = 0;
  bool mIsPause = false;
  bool mIsMusicDisabled = false, mIsEffectDisabled = false, mIsSpeakDisabled = false;
  bool mIsMusicPaused = false, mIsEffectPaused = false, mIsSpeakPaused = false;
  std::string mEffectName, mMusicName;
  std::vector<std::string> PreloadEffectCache;

  // The percent-encoded "file://" address of a local path.
  static std::string FileAddress(const std::string& path);
  // Whether `name` already begins with `folder` (byte order; UTF-8 keeps the order of UTF-16 units
  // for the prefix test).
  static std::string WithFolder(const std::string& name, const std::string& folder, bool unlessPresent);

 protected:
  // Loads a clip through ZV::ResourceManager (tests override it).
  virtual std::shared_ptr<vd::AudioClip> LoadClip(const std::string& path, bool cache);
  virtual void UnloadClip(const std::string& path);

 private:
  vd::AudioSource* NewSource(vd::SceneObject* on, bool loop);
  void StopRoutines() { StopAllCoroutines(); }
  void DropDestroyed();
  void FadeOutOrStop(vd::AudioSource* s, bool fade, float time);
  static vd::Routine Recovery(vd::Ref<DefaultAudioManager> self, float delay);
  static vd::Routine RecoveryStep(vd::Ref<DefaultAudioManager> self, float f);
  static vd::Routine LoadIM(vd::Ref<DefaultAudioManager> self, std::string path, std::string url, float rate,
                            int type);
  float factor_ = 1;  // the volume factor in force
};

}  // namespace ZV
