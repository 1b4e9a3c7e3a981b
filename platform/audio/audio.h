#pragma once
// Sound: audio sources and the listener on scene objects, mixed by OpenAL Soft.
//
// Rules:
// - AudioSystem::Get() is the one mixer of the process. It opens on first use (a source's creation
//   or Open) with the preferred backend: Device (a sound card; when none opens, Loopback instead),
//   Loopback (OpenAL Soft's loopback device, 48 kHz stereo 16-bit, rendered by this code) or Null.
//   The preference is Loopback until the application says otherwise, so tests and --fast runs
//   never touch a sound card. Without OpenAL's loopback extension and without a device the mixer
//   falls back to Null: states and times keep going by the clock, nothing sounds (one warning).
// - The mixer joins the frame loop's render phase. Each frame it first brings every source up to
//   date (delays counted down, gain, pitch and position from the transforms), then the loopback
//   renders exactly the frame's unscaled delta in samples (the fraction of a sample is carried to
//   the next frame, so a virtual clock gives the same samples on every run), then the play states
//   are read back (a clip that ended is no longer playing).
// - A playing source holds an OpenAL voice; a source that gets none (OpenAL's voices are all in
//   use) plays on silently by the clock, with one log line.
// - Distance: a source's gain is volume × (1 - blend + blend × g), where blend is the spatial blend
//   (0 is 2D, 1 fully positional) and g is the inverse-distance-clamped roll-off
//     g = min / (min + (clamp(d, min, max) - min))
//   with d the distance from the listener; 1 up to the minimum distance, min / max beyond the
//   maximum. A source with blend above 0 is panned by its direction from the listener, seen from
//   the listener's rotation; OpenAL's own distance model is off.
// - Outside values: volume and spatial blend are held to [0, 1], pitch to [0.01, 10], distances to
//   [0.0001, 1e6] with max ≥ min; NaN reads as the default (volume 1, pitch 1, blend 0, min 1,
//   max 500).
// - The tap keeps the last kTapSeconds of the loopback's output and the peak level of each channel
//   since ResetPeaks, for tests and the run summary. StartCapture writes what is rendered from
//   then on to a WAV file, through a temporary file renamed at FinishCapture.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"

namespace vd {

enum class AudioBackend { Closed, Device, Loopback, Null };
const char* AudioBackendName(AudioBackend backend);

class AudioSource final : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;
  std::string TypeName() const override { return "vd.AudioSource"; }
  void Awake() override;
  void OnDisable() override;
  void ReadFields(const FieldReader& fields) override;

  using ClipResolver = std::function<std::shared_ptr<AudioClip>(std::string_view path)>;
  // Clips named in scene files: the "clip" field is kept as clipPath(); the clip itself is asked of
  // the resolver that the system installs, when the source first needs it (at the latest when it
  // wakes, so play-on-creation hears it). A resolver that answers none, or none installed, leaves
  // the source without a clip; the path is asked again only after it is set again.
  static void SetClipResolver(ClipResolver resolver);

  const std::shared_ptr<AudioClip>& clip() const;
  // A new clip stops the source.
  void SetClip(std::shared_ptr<AudioClip> clip);
  const std::string& clipPath() const { return clipPath_; }
  // A new path stops the source; its clip is asked of the resolver again.
  void SetClipPath(std::string path);
  float volume() const { return volume_; }
  void SetVolume(float v);
  float pitch() const { return pitch_; }
  void SetPitch(float p);
  bool loop() const { return loop_; }
  void SetLoop(bool l);
  bool mute() const { return mute_; }
  void SetMute(bool m) { mute_ = m; }
  bool playOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool p) { playOnAwake_ = p; }
  // Recorded for the scripts; the mixer has no effects, listener effects or reverb zones.
  bool bypassEffects() const { return bypassEffects_; }
  void SetBypassEffects(bool b) { bypassEffects_ = b; }
  bool bypassListenerEffects() const { return bypassListenerEffects_; }
  void SetBypassListenerEffects(bool b) { bypassListenerEffects_ = b; }
  bool bypassReverbZones() const { return bypassReverbZones_; }
  void SetBypassReverbZones(bool b) { bypassReverbZones_ = b; }
  float spatialBlend() const { return spatialBlend_; }
  void SetSpatialBlend(float b);
  float minDistance() const { return minDistance_; }
  void SetMinDistance(float d);
  float maxDistance() const { return maxDistance_; }
  void SetMaxDistance(float d);

  // Playing: started (or counting down a delay) and neither paused nor ended.
  bool isPlaying() const { return state_ == State::Playing || state_ == State::Delayed; }
  bool isPaused() const { return state_ == State::Paused; }
  // Play position in seconds.
  float time() const;
  void SetTime(float seconds);
  // Starts from the beginning (again, when already playing).
  void Play();
  // Starts after `delay` seconds of unscaled time (at once when ≤ 0 or NaN).
  void PlayDelayed(float delay);
  void Stop();
  void Pause();
  void UnPause();

  // The gain the mixer applies (volume, mute and distance), for tests.
  float effectiveGain() const { return gain_; }
  bool hasVoice() const { return voice_ != 0; }

 private:
  friend class AudioSystem;
  enum class State { Stopped, Delayed, Playing, Paused };
  void Begin();  // starts sounding from clock_
  void ReleaseVoice();
  mutable std::shared_ptr<AudioClip> clip_;
  std::string clipPath_;
  mutable bool clipResolved_ = true;
  float volume_ = 1, pitch_ = 1, spatialBlend_ = 0, minDistance_ = 1, maxDistance_ = 500, gain_ = 1;
  bool loop_ = false, mute_ = false, playOnAwake_ = true;
  bool bypassEffects_ = false, bypassListenerEffects_ = false, bypassReverbZones_ = false;
  State state_ = State::Stopped;
  State pausedFrom_ = State::Playing;
  double clock_ = 0;       // play position when no voice sounds it
  double delayLeft_ = 0;
  unsigned voice_ = 0;     // OpenAL source name, 0 for none
  size_t index_ = 0;       // place in the mixer's list
};

// The ear: at most one counts (the first created that is active and enabled); without one the
// listener is at the origin, looking along +z.
class AudioListener final : public Behaviour {
 public:
  AudioListener();
  ~AudioListener() override;
  std::string TypeName() const override { return "vd.AudioListener"; }
};

class AudioSystem {
 public:
  static constexpr int kLoopbackRate = 48000;
  static constexpr int kTapSeconds = 4;
  static AudioSystem& Get();

  // The backend used on first open (Loopback until set).
  void SetPreferredBackend(AudioBackend backend) { preferred_ = backend; }
  AudioBackend preferredBackend() const { return preferred_; }
  // Opens with the preferred backend unless open already; the backend in use.
  AudioBackend EnsureOpen();
  // Closes and opens with this backend (sources keep their state and find new voices when they
  // play next).
  AudioBackend Open(AudioBackend backend);
  void Close();
  AudioBackend backend() const { return backend_; }
  const std::string& deviceName() const { return deviceName_; }

  // The frame's work (the render-phase handler calls it with the unscaled delta).
  void Step(float unscaledDelta);
  // The same without mixing: the sources' per-frame work alone (benchmarks).
  void Update(float unscaledDelta);

  // The tap: the last kTapSeconds of stereo output, oldest first, interleaved.
  std::vector<int16_t> TapSamples() const;
  // Peak absolute level of each channel (0..1) since ResetPeaks.
  float peak(int channel) const { return peaks_[channel & 1]; }
  void ResetPeaks() { peaks_[0] = peaks_[1] = 0; }
  int64_t framesRendered() const { return framesRendered_; }
  double secondsMixed() const { return static_cast<double>(framesRendered_) / kLoopbackRate; }
  int64_t sourcesPlayed() const { return sourcesPlayed_; }
  size_t sourceCount() const { return sources_.size(); }
  // PCM bytes held by OpenAL buffers for the clips in use.
  int64_t bufferedPcmBytes() const { return bufferedBytes_; }

  bool StartCapture(const std::string& path);
  // Writes the header and renames the file into place; false (one line) on a write failure.
  bool FinishCapture();
  bool capturing() const { return capture_ != nullptr; }

  // The listener's world pose used by the last Step.
  Vector3 listenerPosition() const { return listenerPos_; }

 private:
  friend class AudioSource;
  friend class AudioListener;
  AudioSystem() = default;
  void Add(AudioSource* s);
  void Remove(AudioSource* s);
  unsigned TakeVoice();
  void GiveBackVoice(unsigned voice);
  unsigned BufferFor(const std::shared_ptr<AudioClip>& clip);
  void SyncSource(AudioSource& s, float dt);
  void SyncAll(float dt);
  void ReadBack(float dt);
  void Render(int frames);
  AudioListener* Listener() const;

  AudioBackend preferred_ = AudioBackend::Loopback;
  AudioBackend backend_ = AudioBackend::Closed;
  std::string deviceName_;
  void* device_ = nullptr;
  void* context_ = nullptr;
  void* render_ = nullptr;  // alcRenderSamplesSOFT
  int phaseToken_ = -1;
  double carry_ = 0;
  std::vector<AudioSource*> sources_;
  std::vector<AudioListener*> listeners_;
  std::vector<unsigned> freeVoices_;
  bool voicesExhausted_ = false;
  struct Buffer {
    std::weak_ptr<AudioClip> clip;
    unsigned id = 0;
    int64_t bytes = 0;
  };
  std::unordered_map<const AudioClip*, Buffer> buffers_;
  int64_t bufferedBytes_ = 0;
  std::vector<int16_t> scratch_;
  std::vector<int16_t> tap_;
  size_t tapPos_ = 0;
  bool tapFull_ = false;
  float peaks_[2] = {0, 0};
  int64_t framesRendered_ = 0;
  int64_t sourcesPlayed_ = 0;
  Vector3 listenerPos_;
  Quaternion listenerRot_;
  struct Capture;
  std::unique_ptr<Capture, void (*)(Capture*)> capture_{nullptr, nullptr};
};

namespace audio {
// Registers "vd.AudioSource" and "vd.AudioListener" for scene files, and installs the clip decoder.
void RegisterComponentTypes();
}  // namespace audio

}  // namespace vd
