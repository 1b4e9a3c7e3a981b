/*
 * Plays the sounds of scene objects by pairing each AudioSource's small state machine with an
 * OpenAL voice when one can be had, and with a plain clock when not. Sources register with the
 * single AudioSystem, which walks them once per frame in a fixed order: SyncAll counts down delays
 * and sets gain and position, Render pulls samples from the loopback, and ReadBack notices clips
 * that ended. Begin links the two sides by asking the mixer for a cached buffer and a voice;
 * whichever is missing, the source stays Playing and its clock_ carries the time. The end of the
 * file writes captured output as WAV.
 */
#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/audio/clip_decoder.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace vd {

namespace {

// The NaN test has to come first: comparisons with NaN are false, so std::clamp would hand it
// through. Infinities need no case of their own and land on lo or hi.
float Held(float v, float lo, float hi, float fallback) {
  if (std::isnan(v)) return fallback;
  return std::clamp(v, lo, hi);
}
// The lower bound stays above zero because RollOff divides by the minimum distance.
constexpr float kMinDist = 0.0001f, kMaxDist = 1e6f;

// The inverse-distance-clamped roll-off (see audio.h).
float RollOff(float d, float minD, float maxD) {
  // With min 1 and max 500, a distance of 10 gives 1 / 10 = 0.1, and 1000 is held to 500 and gives
  // 0.002. The clamp needs minD ≤ maxD, which the distance setters keep true.
  float c = std::clamp(d, minD, maxD);
  return minD / (minD + (c - minD));
}

}  // namespace

const char* AudioBackendName(AudioBackend backend) {
  switch (backend) {
    case AudioBackend::Closed: return "closed";
    case AudioBackend::Device: return "device";
    case AudioBackend::Loopback: return "loopback";
    case AudioBackend::Null: return "null";
  }
  return "?";
}

// ---------------------------------------------------------------- AudioSource

AudioSource::AudioSource() { AudioSystem::Get().Add(this); }

// The voice goes back to the pool first; after Remove the mixer holds no pointer to this source.
AudioSource::~AudioSource() {
  ReleaseVoice();
  AudioSystem::Get().Remove(this);
}

namespace {
// One resolver shared by all sources, built on first use so it doesn't depend on the order in
// which statics are initialised.
AudioSource::ClipResolver& ClipResolverSlot() {
  static AudioSource::ClipResolver resolver;
  return resolver;
}
}  // namespace

void AudioSource::SetClipResolver(ClipResolver resolver) { ClipResolverSlot() = std::move(resolver); }

// The flag is set before the resolver runs, so an empty answer is remembered and not asked for
// again. The cached members are mutable because this lookup happens behind a const getter.
const std::shared_ptr<AudioClip>& AudioSource::clip() const {
  if (!clipResolved_) {
    clipResolved_ = true;
    if (ClipResolverSlot() && !clipPath_.empty()) clip_ = ClipResolverSlot()(clipPath_);
  }
  return clip_;
}

void AudioSource::SetClipPath(std::string path) {
  Stop();
  clipPath_ = std::move(path);
  clip_.reset();
  clipResolved_ = false;
}

void AudioSource::Awake() {
  AudioSystem::Get().EnsureOpen();
  if (playOnAwake_ && clip()) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::ReadFields(const FieldReader& f) {
  SetVolume(f.Float("volume", 1));
  SetPitch(f.Float("pitch", 1));
  loop_ = f.Bool("loop", false);
  mute_ = f.Bool("mute", false);
  playOnAwake_ = f.Bool("playOnAwake", true);
  bypassEffects_ = f.Bool("bypassEffects", false);
  bypassListenerEffects_ = f.Bool("bypassListenerEffects", false);
  bypassReverbZones_ = f.Bool("bypassReverbZones", false);
  SetSpatialBlend(f.Float("spatialBlend", 0));
  // Minimum before maximum: SetMinDistance may raise the old maximum, then SetMaxDistance replaces
  // it and holds it to the new minimum. A file with min 600 and max 500 ends with both at 600.
  SetMinDistance(f.Float("minDistance", 1));
  SetMaxDistance(f.Float("maxDistance", 500));
  if (f.Has("clip")) SetClipPath(f.String("clip"));
}

// Marking the clip as resolved before the comparison makes an explicit null count too: a path
// still waiting to be looked up will then not bring a clip back.
void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  clipResolved_ = true;
  if (clip == clip_) return;
  Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetVolume(float v) { volume_ = Held(v, 0, 1, 1); }
// Pitch and looping go straight to a live voice because SyncSource doesn't write them. Volume,
// mute and distances have no such line, as SyncSource applies them on the next frame.
void AudioSource::SetPitch(float p) {
  pitch_ = Held(p, 0.01f, 10, 1);
  if (voice_) alSourcef(voice_, AL_PITCH, pitch_);
}
void AudioSource::SetLoop(bool l) {
  loop_ = l;
  if (voice_) alSourcei(voice_, AL_LOOPING, l ? AL_TRUE : AL_FALSE);
}
void AudioSource::SetSpatialBlend(float b) { spatialBlend_ = Held(b, 0, 1, 0); }
void AudioSource::SetMinDistance(float d) {
  minDistance_ = Held(d, kMinDist, kMaxDist, 1);
  maxDistance_ = std::max(maxDistance_, minDistance_);
}
void AudioSource::SetMaxDistance(float d) { maxDistance_ = std::max(Held(d, kMinDist, kMaxDist, 500), minDistance_); }

// clock_ stands still while a voice sounds, so the position is read from OpenAL then. The offset
// counts sample frames: 22050 at 44100 Hz is 0.5 seconds.
float AudioSource::time() const {
  if (voice_ && clip_ && (state_ == State::Playing || state_ == State::Paused)) {
    ALint offset = 0;
    alGetSourcei(voice_, AL_SAMPLE_OFFSET, &offset);
    return static_cast<float>(static_cast<double>(offset) / clip_->frequency());
  }
  return static_cast<float>(clock_);
}

// Uses clip_ and not clip(), so a path that has not been resolved yet makes this do nothing. Play
// resets clock_ to 0, so a position set on a stopped source doesn't survive it; one set during a
// delay does.
void AudioSource::SetTime(float seconds) {
  if (!clip_ || std::isnan(seconds)) return;
  clock_ = std::clamp<double>(seconds, 0, std::max(0.0f, clip_->length()));
  if (voice_) alSourcei(voice_, AL_SAMPLE_OFFSET, static_cast<ALint>(clock_ * clip_->frequency()));
}

void AudioSource::Play() {
  if (!clip()) return;
  // A restart returns the voice to the top of the free list, where Begin picks it up again.
  ReleaseVoice();
  clock_ = 0;
  delayLeft_ = 0;
  Begin();
}

void AudioSource::PlayDelayed(float delay) {
  if (!clip()) return;
  // Written as a negation so that NaN also starts at once.
  if (!(delay > 0)) return Play();
  ReleaseVoice();
  clock_ = 0;
  delayLeft_ = delay;
  state_ = State::Delayed;
}

void AudioSource::Begin() {
  // The state is set before anything can fail, so each early return below leaves a source that is
  // Playing without a voice and is advanced by ReadBack. Such silent starts are counted in
  // sourcesPlayed_ as well.
  state_ = State::Playing;
  auto& sys = AudioSystem::Get();
  ++sys.sourcesPlayed_;
  if (sys.backend() != AudioBackend::Device && sys.backend() != AudioBackend::Loopback) return;
  unsigned buffer = sys.BufferFor(clip_);
  if (!buffer) return;
  voice_ = sys.TakeVoice();
  if (!voice_) return;  // plays on by the clock
  // Gain and position must be in place before alSourcePlay, or a reused voice would begin with the
  // settings of its last owner.
  sys.SyncSource(*this, 0);
  alSourcei(voice_, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(voice_, AL_LOOPING, loop_ ? AL_TRUE : AL_FALSE);
  alSourcef(voice_, AL_PITCH, pitch_);
  // clock_ is above zero here when SetTime was called while the source was waiting out a delay.
  if (clock_ > 0) alSourcei(voice_, AL_SAMPLE_OFFSET, static_cast<ALint>(clock_ * clip_->frequency()));
  alSourcePlay(voice_);
}

void AudioSource::ReleaseVoice() {
  if (!voice_) return;
  AudioSystem::Get().GiveBackVoice(voice_);
  voice_ = 0;
}

void AudioSource::Stop() {
  ReleaseVoice();
  state_ = State::Stopped;
  clock_ = 0;
  delayLeft_ = 0;
}

void AudioSource::Pause() {
  if (state_ != State::Playing && state_ != State::Delayed) return;
  // Remembers whether a delay or a sound was interrupted. SyncAll counts down only Delayed
  // sources, so delayLeft_ is frozen until UnPause restores the state.
  pausedFrom_ = state_;
  if (voice_) {
    ALint offset = 0;
    alGetSourcei(voice_, AL_SAMPLE_OFFSET, &offset);
    clock_ = clip_ ? static_cast<double>(offset) / clip_->frequency() : 0;
    alSourcePause(voice_);
  }
  state_ = State::Paused;
}

void AudioSource::UnPause() {
  if (state_ != State::Paused) return;
  state_ = pausedFrom_;
  // Without a voice, for instance after the mixer was reopened during the pause, nothing needs
  // starting: ReadBack resumes the clock from clock_.
  if (voice_ && state_ == State::Playing) alSourcePlay(voice_);
}

// ---------------------------------------------------------------- AudioListener

AudioListener::AudioListener() { AudioSystem::Get().listeners_.push_back(this); }
// Erasing keeps the creation order, on which Listener() relies to pick the first active one.
AudioListener::~AudioListener() { std::erase(AudioSystem::Get().listeners_, this); }

// ---------------------------------------------------------------- AudioSystem

struct AudioSystem::Capture {
  // Samples go to temp, and path appears only once FinishCapture renames it. frames counts stereo
  // pairs for the header; failed stays set after a short write and stops further writing.
  std::string path, temp;
  std::FILE* file = nullptr;
  int64_t frames = 0;
  bool failed = false;
};

AudioSystem& AudioSystem::Get() {
  // Never deleted, so components destroyed late in process exit can still unregister.
  static AudioSystem* system = new AudioSystem();  // lives for the process
  return *system;
}

void AudioSystem::Add(AudioSource* s) {
  s->index_ = sources_.size();
  sources_.push_back(s);
}

// Constant-time removal: the last source moves into the gap and gets its new index. Removing index
// 1 of 4 puts the former index 3 at 1. The check makes a source that isn't listed at its index a
// no-op. The list order therefore carries no meaning.
void AudioSystem::Remove(AudioSource* s) {
  size_t i = s->index_;
  if (i >= sources_.size() || sources_[i] != s) return;
  sources_[i] = sources_.back();
  sources_[i]->index_ = i;
  sources_.pop_back();
}

AudioBackend AudioSystem::EnsureOpen() {
  if (backend_ == AudioBackend::Closed) Open(preferred_);
  return backend_;
}

// Tries the backends as a chain, Device, then Loopback, then Null, entering at the wanted one.
// Closing first means voices and buffers of the old context are never used with the new one.
// Asking for Closed just closes the mixer.
AudioBackend AudioSystem::Open(AudioBackend wanted) {
  Close();
  audio::InstallClipDecoder();
  if (wanted == AudioBackend::Closed) return backend_;
  if (wanted == AudioBackend::Device) {
    if (ALCdevice* dev = alcOpenDevice(nullptr)) {
      ALCint attrs[] = {ALC_HRTF_SOFT, ALC_FALSE, 0};
      if (ALCcontext* ctx = alcCreateContext(dev, attrs); ctx && alcMakeContextCurrent(ctx)) {
        device_ = dev;
        context_ = ctx;
        backend_ = AudioBackend::Device;
        const ALCchar* name = alcGetString(dev, ALC_ALL_DEVICES_SPECIFIER);
        deviceName_ = name ? name : "default";
      } else {
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
      }
    }
    // Changing wanted lets a failed device fall through into the loopback block below.
    if (backend_ == AudioBackend::Closed) wanted = AudioBackend::Loopback;
  }
  if (wanted == AudioBackend::Loopback && alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open && render) {
      if (ALCdevice* dev = open(nullptr)) {
        // Float output: OpenAL dithers integer output; the conversion to 16 bits here is exact and
        // the same on every run.
        ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,            kLoopbackRate,   ALC_HRTF_SOFT,        ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,       0};
        if (ALCcontext* ctx = alcCreateContext(dev, attrs); ctx && alcMakeContextCurrent(ctx)) {
          device_ = dev;
          context_ = ctx;
          render_ = reinterpret_cast<void*>(render);
          backend_ = AudioBackend::Loopback;
          deviceName_ = "loopback";
        } else {
          if (ctx) alcDestroyContext(ctx);
          alcCloseDevice(dev);
        }
      }
    }
  }
  if (backend_ == AudioBackend::Closed) {
    // Silence that was asked for is not worth a warning; only ending up here from Device or
    // Loopback is.
    if (wanted != AudioBackend::Null) Log::Warning("[Audio] no OpenAL device or loopback: sounds keep time silently");
    backend_ = AudioBackend::Null;
    deviceName_ = "none";
  }
  if (context_) {
    // SyncSource already works out the distance gain and gives positions relative to the listener,
    // so OpenAL must neither attenuate again nor move its own listener.
    alDistanceModel(AL_NONE);
    alListener3f(AL_POSITION, 0, 0, 0);
  }
  // Room for 4 × 48000 × 2 = 384000 interleaved samples. The size stays fixed while open, since
  // Render wraps at it.
  tap_.assign(static_cast<size_t>(kTapSeconds) * kLoopbackRate * 2, 0);
  tapPos_ = 0;
  tapFull_ = false;
  carry_ = 0;
  voicesExhausted_ = false;
  phaseToken_ = Engine::Get().AddPhaseHandler(Phase::Render, [this] { Step(Time::unscaledDeltaTime()); });
  return backend_;
}

// The order matters. The frame handler goes first so no Step runs on a closed mixer. Sources are
// deleted before buffers, because OpenAL refuses to delete a buffer still attached to a source,
// and both need the context that is destroyed after them. The device is closed last.
void AudioSystem::Close() {
  if (phaseToken_ >= 0) Engine::Get().RemovePhaseHandler(phaseToken_);
  phaseToken_ = -1;
  if (capture_) FinishCapture();
  for (AudioSource* s : sources_) {
    if (s->voice_) {
      // The source keeps its state and plays on by the clock.
      if (s->state_ == AudioSource::State::Playing || s->state_ == AudioSource::State::Paused) s->clock_ = s->time();
      alDeleteSources(1, &s->voice_);
      s->voice_ = 0;
    }
  }
  if (!freeVoices_.empty()) alDeleteSources(static_cast<ALsizei>(freeVoices_.size()), freeVoices_.data());
  freeVoices_.clear();
  for (auto& [_, b] : buffers_) alDeleteBuffers(1, &b.id);
  buffers_.clear();
  bufferedBytes_ = 0;
  if (context_) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context_));
  }
  if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
  context_ = device_ = render_ = nullptr;
  backend_ = AudioBackend::Closed;
}

unsigned AudioSystem::TakeVoice() {
  if (!freeVoices_.empty()) {
    unsigned v = freeVoices_.back();
    freeVoices_.pop_back();
    return v;
  }
  // Clears any earlier error, so the check below speaks for alGenSources alone.
  alGetError();
  ALuint v = 0;
  alGenSources(1, &v);
  if (alGetError() != AL_NO_ERROR || v == 0) {
    if (!voicesExhausted_) Log::Warning("[Audio] every OpenAL voice is in use: sources beyond keep time silently");
    voicesExhausted_ = true;
    return 0;
  }
  // Set once per voice: positions are offsets from the listener, and GiveBackVoice leaves this
  // setting alone.
  alSourcei(v, AL_SOURCE_RELATIVE, AL_TRUE);
  freeVoices_.reserve(freeVoices_.size() + 1);
  return v;
}

void AudioSystem::GiveBackVoice(unsigned voice) {
  if (!context_) return;
  alSourceStop(voice);
  // Detaching the buffer lets BufferFor delete it later; an idle voice would otherwise keep it in
  // use.
  alSourcei(voice, AL_BUFFER, 0);
  freeVoices_.push_back(voice);
}

// Returns the OpenAL buffer of a clip, decoding and uploading it at the first play and reusing it
// afterwards. The result is 0 when there is no context, no samples or a refused upload, and Begin
// then plays by the clock.
unsigned AudioSystem::BufferFor(const std::shared_ptr<AudioClip>& clip) {
  if (!clip || !context_) return 0;
  if (!clip->decoded() && !clip->encodedBytes().empty()) audio::DecodeClip(*clip);
  if (!clip->decoded() || clip->frames() == 0) return 0;
  auto it = buffers_.find(clip.get());
  if (it != buffers_.end()) {
    // The map is keyed by address, and a new clip may be allocated where a dead one was. The weak
    // pointer tells them apart; a stale entry is deleted and uploaded anew.
    if (it->second.clip.lock() == clip) return it->second.id;
    alDeleteBuffers(1, &it->second.id);
    bufferedBytes_ -= it->second.bytes;
    buffers_.erase(it);
  }
  // Drop the buffers of clips that are gone (no source can hold them any more).
  std::erase_if(buffers_, [this](auto& entry) {
    // This sweep runs only on a cache miss, so the buffer of a dropped clip lingers until another
    // clip is uploaded or the mixer closes.
    if (!entry.second.clip.expired()) return false;
    alDeleteBuffers(1, &entry.second.id);
    bufferedBytes_ -= entry.second.bytes;
    return true;
  });
  const auto& pcm = clip->pcm();
  const int ch = clip->channels();
  std::vector<int16_t> mixed;
  const int16_t* data = pcm.data();
  size_t count = pcm.size();
  ALenum format = AL_FORMAT_MONO16;
  if (ch == 2) {
    format = AL_FORMAT_STEREO16;
  } else if (ch > 2) {
    // Down to stereo: even channels to the left, odd ones to the right.
    const int64_t frames = clip->frames();
    mixed.resize(static_cast<size_t>(frames) * 2);
    for (int64_t f = 0; f < frames; ++f) {
      // Each side is averaged, not summed, so the result fits 16 bits: six channels give three per
      // side, at most 3 × 32767 / 3. With three channels the left averages two and the right takes
      // one; more than two channels means neither count is zero.
      int sum[2] = {0, 0}, n[2] = {0, 0};
      for (int c = 0; c < ch; ++c) {
        sum[c & 1] += pcm[f * ch + c];
        ++n[c & 1];
      }
      mixed[f * 2] = static_cast<int16_t>(sum[0] / n[0]);
      mixed[f * 2 + 1] = static_cast<int16_t>(sum[1] / n[1]);
    }
    data = mixed.data();
    count = mixed.size();
    format = AL_FORMAT_STEREO16;
  }
  alGetError();
  ALuint id = 0;
  alGenBuffers(1, &id);
  alBufferData(id, format, data, static_cast<ALsizei>(count * 2), clip->frequency());
  if (alGetError() != AL_NO_ERROR) {
    Log::Error("[Audio] OpenAL refused the samples of clip \"" + clip->name() + "\"");
    if (id) alDeleteBuffers(1, &id);
    return 0;
  }
  buffers_[clip.get()] = Buffer{clip, id, static_cast<int64_t>(count * 2)};
  bufferedBytes_ += static_cast<int64_t>(count * 2);
  return id;
}

AudioListener* AudioSystem::Listener() const {
  for (AudioListener* l : listeners_)
    if (l->isActiveAndEnabled()) return l;
  return nullptr;
}

// Works out the gain even without a voice, so effectiveGain() holds for silent sources too. Volume
// 0.8, blend 0.5 and a roll-off of 0.1 give 0.8 × (0.5 + 0.05) = 0.44.
void AudioSystem::SyncSource(AudioSource& s, float dt) {
  float blend = s.spatialBlend_;
  float distanceGain = 1;
  Vector3 rel{0, 0, 0};
  if (blend > 0 && s.sceneObject()) {
    Vector3 d = s.transform()->position() - listenerPos_;
    float dist = d.magnitude();
    distanceGain = RollOff(dist, s.minDistance_, s.maxDistance_);
    // Only the direction is kept, turned into the listener's frame, since distance is already in
    // the gain. A source at the listener's own position, or a 2D one, keeps the zero vector and is
    // not panned.
    if (dist > 0) rel = listenerRot_.inverse() * (d * (1 / dist));
  }
  s.gain_ = s.mute_ ? 0 : s.volume_ * ((1 - blend) + blend * distanceGain);
  if (s.voice_) {
    alSourcef(s.voice_, AL_GAIN, s.gain_);
    // OpenAL looks along -z; this scene along +z.
    alSource3f(s.voice_, AL_POSITION, rel.x, rel.y, -rel.z);
  }
}

void AudioSystem::Step(float dt) {
  if (!(dt >= 0)) dt = 0;
  SyncAll(dt);
  if (backend_ == AudioBackend::Loopback) {
    // With a delta of 0.0167 s, want is 801.6: 801 frames are rendered and 0.6 is carried, so the
    // next equal frame wants 802.2 and renders 802. Dropping the fraction would let sound drift
    // behind the clock.
    double want = carry_ + static_cast<double>(dt) * kLoopbackRate;
    int frames = static_cast<int>(std::floor(want));
    carry_ = want - frames;
    if (frames > 0) Render(frames);
  }
  ReadBack(dt);
}

void AudioSystem::Update(float dt) {
  if (!(dt >= 0)) dt = 0;
  SyncAll(dt);
  ReadBack(dt);
}

void AudioSystem::SyncAll(float dt) {
  if (AudioListener* l = Listener()) {
    listenerPos_ = l->transform()->position();
    listenerRot_ = l->transform()->rotation();
  } else {
    listenerPos_ = {};
    listenerRot_ = Quaternion::identity();
  }
  for (size_t i = 0; i < sources_.size(); ++i) {
    AudioSource& s = *sources_[i];
    if (s.state_ == AudioSource::State::Delayed) {
      // Delays end on frame boundaries: 0.1 s at 0.04 s per frame starts in the third frame. Begin
      // runs before Render, so the sound is heard in that same frame, and the overshoot is not
      // skipped in the clip.
      s.delayLeft_ -= dt;
      if (s.delayLeft_ <= 0) {
        s.delayLeft_ = 0;
        s.Begin();
      }
    }
    if (s.state_ == AudioSource::State::Playing) SyncSource(s, dt);
  }
}

// Sounding voices from OpenAL, the others by the clock.
void AudioSystem::ReadBack(float dt) {
  for (size_t i = 0; i < sources_.size(); ++i) {
    AudioSource& s = *sources_[i];
    if (s.state_ != AudioSource::State::Playing) continue;
    if (s.voice_) {
      ALint st = AL_PLAYING;
      alGetSourcei(s.voice_, AL_SOURCE_STATE, &st);
      // Stop also returns the voice to the pool. A looping voice doesn't reach AL_STOPPED by
      // itself.
      if (st == AL_STOPPED) s.Stop();
    } else if (s.clip_) {
      s.clock_ += static_cast<double>(dt) * s.pitch_;
      double len = std::max(0.0f, s.clip_->length());
      if (s.clock_ >= len) {
        // The remainder keeps a loop in time: 2.5 s into a 2 s clip continues at 0.5. An empty
        // clip is stopped instead, as fmod by zero gives NaN.
        if (s.loop_ && len > 0)
          s.clock_ = std::fmod(s.clock_, len);
        else
          s.Stop();
      }
    }
  }
}

void AudioSystem::Render(int frames) {
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(render_);
  static thread_local std::vector<float> floats;
  if (floats.size() < static_cast<size_t>(frames) * 2) floats.resize(static_cast<size_t>(frames) * 2);
  render(static_cast<ALCdevice*>(device_), floats.data(), frames);
  if (scratch_.size() < static_cast<size_t>(frames) * 2) scratch_.resize(static_cast<size_t>(frames) * 2);
  const size_t n = static_cast<size_t>(frames) * 2;
  for (size_t i = 0; i < n; ++i) {
    // OpenAL's limiter is off, so this clamp keeps loud mixes within 16 bits. Scaling by 32767
    // maps -1 to -32767, and peaks are taken after the clamp and so don't exceed 1.
    float v = std::clamp(floats[i], -1.0f, 1.0f);
    int16_t s = static_cast<int16_t>(std::lrint(v * 32767.0f));
    scratch_[i] = s;
    float a = std::fabs(v);
    if (a > peaks_[i & 1]) peaks_[i & 1] = a;
    // tap_ is a ring: tapPos_ is the next slot to write and, once tapFull_ is set, also the oldest
    // sample.
    tap_[tapPos_] = s;
    if (++tapPos_ == tap_.size()) {
      tapPos_ = 0;
      tapFull_ = true;
    }
  }
  framesRendered_ += frames;
  if (capture_ && capture_->file && !capture_->failed) {
    if (std::fwrite(scratch_.data(), 2, n, capture_->file) != n) capture_->failed = true;
    capture_->frames += frames;
  }
}

std::vector<int16_t> AudioSystem::TapSamples() const {
  if (!tapFull_) return std::vector<int16_t>(tap_.begin(), tap_.begin() + static_cast<std::ptrdiff_t>(tapPos_));
  // After a wrap the oldest part runs from tapPos_ to the end: with six slots and tapPos_ 2, the
  // order is 2 to 5, then 0 and 1.
  std::vector<int16_t> out(tap_.begin() + static_cast<std::ptrdiff_t>(tapPos_), tap_.end());
  out.insert(out.end(), tap_.begin(), tap_.begin() + static_cast<std::ptrdiff_t>(tapPos_));
  return out;
}

namespace {
void PutU32(uint8_t* p, uint32_t v) {
  // Writing byte by byte gives little-endian output on any host.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void WavHeader(uint8_t* h, int64_t frames) {
  // A stereo 16-bit frame takes 4 bytes, so 48000 frames make 192000. The cap keeps 36 + data
  // within 32 bits.
  uint32_t data = static_cast<uint32_t>(std::min<int64_t>(frames * 4, 0xFFFFFFFFll - 36));
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);
  PutU16(h + 22, 2);
  PutU32(h + 24, AudioSystem::kLoopbackRate);
  PutU32(h + 28, AudioSystem::kLoopbackRate * 4);
  PutU16(h + 32, 4);
  PutU16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, data);
}
}  // namespace

bool AudioSystem::StartCapture(const std::string& path) {
  if (capture_) FinishCapture();
  auto* c = new Capture{path, path + ".part"};
  // Capture is an incomplete type in the header, so its deleter is supplied here. It closes the
  // file if FinishCapture has not done so.
  capture_ = std::unique_ptr<Capture, void (*)(Capture*)>(c, [](Capture* p) {
    if (p->file) std::fclose(p->file);
    delete p;
  });
  c->file = std::fopen(c->temp.c_str(), "wb");
  // Zeros hold the place of the header, because the frame count is known only at the end.
  uint8_t header[44] = {};
  if (!c->file || std::fwrite(header, 1, 44, c->file) != 44) {
    Log::Error("[Audio] cannot write the capture \"" + c->temp + "\"");
    capture_.reset();
    return false;
  }
  return true;
}

bool AudioSystem::FinishCapture() {
  if (!capture_) return false;
  // Taking ownership first makes capturing() false on both outcomes.
  auto c = std::move(capture_);
  uint8_t header[44];
  WavHeader(header, c->frames);
  bool ok = !c->failed && std::fseek(c->file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, 44, c->file) == 44;
  // fclose stands on the left so it runs even after a failure, and its result counts because
  // buffered samples may only fail to be written here.
  ok = (std::fclose(c->file) == 0) && ok;
  // Keeps the deleter from closing the file a second time.
  c->file = nullptr;
  std::error_code ec;
  if (ok) std::filesystem::rename(c->temp, c->path, ec);
  if (!ok || ec) {
    Log::Error("[Audio] cannot write the capture \"" + c->path + "\"");
    std::filesystem::remove(c->temp, ec);
    return false;
  }
  return true;
}

namespace audio {
void RegisterComponentTypes() {
  InstallClipDecoder();
  ComponentTypes::Register<AudioSource>("vd.AudioSource");
  ComponentTypes::Register<AudioListener>("vd.AudioListener");
}
}  // namespace audio

}  // namespace vd
