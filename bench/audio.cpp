// Sound: mixing 32 sources through the loopback against the audio time it covers, and the
// per-frame source work of 64 sources played through the audio service against a plain loop
// making the same OpenAL calls on 64 source ids.
#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/count_allocations.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "presentation/default_audio_manager.h"

namespace {

std::shared_ptr<vd::AudioClip> Tone(const char* name, int rate, int channels, double seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(seconds * rate) * channels);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i / channels) / rate));
  return vd::AudioClip::FromPcm(name, rate, channels, std::move(pcm));
}

constexpr float kFrame = 1.0f / 60;

// 32 looping sources: 2D and 3D, mono and stereo, 44.1 and 48 kHz; 10 s in frame-sized renders.
// x_realtime is the audio seconds mixed per CPU second: 20 or more is at most 5% of the audio time.
void BM_Loopback32Sources10s(benchmark::State& state) {
  vd::Engine::Reset();
  auto& sys = vd::AudioSystem::Get();
  sys.Open(vd::AudioBackend::Loopback);
  std::vector<std::shared_ptr<vd::AudioClip>> clips = {
      Tone("m44", 44100, 1, 2.3), Tone("s44", 44100, 2, 1.7), Tone("m48", 48000, 1, 3.1), Tone("s48", 48000, 2, 2.2)};
  int64_t pcmBytes = 0;
  for (auto& c : clips) pcmBytes += static_cast<int64_t>(c->pcm().size() * 2);
  for (int i = 0; i < 32; ++i) {
    auto* go = vd::SceneObject::Create("Speaker");
    go->transform()->SetLocalPosition({std::sin(i * 0.7f) * 5, 0, std::cos(i * 0.7f) * 5});
    auto* s = go->AddComponent<vd::AudioSource>();
    s->SetClip(clips[i % 4]);
    s->SetLoop(true);
    s->SetSpatialBlend(i % 2 ? 1.0f : 0.0f);
    s->SetVolume(0.1f);
    s->Play();
  }
  for (auto _ : state)
    for (int f = 0; f < 600; ++f) sys.Step(kFrame);
  state.counters["x_realtime"] = benchmark::Counter(10, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["decoded_pcm_bytes"] = static_cast<double>(pcmBytes);
  vd::Engine::Reset();
  sys.Close();
}
BENCHMARK(BM_Loopback32Sources10s)->Unit(benchmark::kMillisecond);

// The baseline of the same run: the loopback rendering 10 s with nothing playing.
void BM_Loopback10sSilent(benchmark::State& state) {
  vd::Engine::Reset();
  auto& sys = vd::AudioSystem::Get();
  sys.Open(vd::AudioBackend::Loopback);
  for (auto _ : state)
    for (int f = 0; f < 600; ++f) sys.Step(kFrame);
  state.counters["x_realtime"] = benchmark::Counter(10, benchmark::Counter::kIsIterationInvariantRate);
  sys.Close();
}
BENCHMARK(BM_Loopback10sSilent)->Unit(benchmark::kMillisecond);

// 64 sources played through the service (32 pooled 2D effects, 32 positional effects on objects
// that move every frame); one frame of the audio layer's work: positions from the transforms,
// gains synced, play states read back.
void BM_ServiceUpdate64Sources(benchmark::State& state) {
  vd::Engine::Reset();
  auto& sys = vd::AudioSystem::Get();
  sys.Open(vd::AudioBackend::Loopback);
  auto* am = static_cast<ZV::DefaultAudioManager*>(ZV::AudioManager::Instance());
  auto clip = Tone("fx", 48000, 1, 30);
  std::vector<vd::Transform*> movers;
  for (int i = 0; i < 32; ++i) am->PlayEffect(clip, 1, true, false);
  for (int i = 0; i < 32; ++i) {
    auto* go = vd::SceneObject::Create("Npc");
    auto* s = go->AddComponent<vd::AudioSource>();
    s->SetPlayOnAwake(false);
    s->SetClip(clip);
    s->SetLoop(true);
    s->SetSpatialBlend(1);
    s->Play();
    movers.push_back(go->transform());
  }
  float t = 0;
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    t += kFrame;
    for (size_t i = 0; i < movers.size(); ++i) movers[i]->SetLocalPosition({std::sin(t + i), 0, std::cos(t + i)});
    long before = g_allocs.load();
    sys.Update(kFrame);
    allocs += g_allocs.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / std::max(1L, frames);
  vd::Engine::Reset();
  sys.Close();
}
BENCHMARK(BM_ServiceUpdate64Sources);

// The baseline: a plain loop making the same OpenAL calls on 64 source ids (gain, position, state).
void BM_PlainOpenALLoop64Sources(benchmark::State& state) {
  vd::Engine::Reset();
  auto& sys = vd::AudioSystem::Get();
  sys.Open(vd::AudioBackend::Loopback);
  auto clip = Tone("fx", 48000, 1, 30);
  ALuint buffer = 0, ids[64];
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, clip->pcm().data(), static_cast<ALsizei>(clip->pcm().size() * 2), 48000);
  alGenSources(64, ids);
  for (ALuint id : ids) {
    alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(id, AL_LOOPING, AL_TRUE);
    alSourcePlay(id);
  }
  float t = 0;
  for (auto _ : state) {
    t += kFrame;
    for (int i = 0; i < 64; ++i) {
      float x = std::sin(t + i), z = std::cos(t + i);
      float d = std::sqrt(x * x + z * z);
      alSourcef(ids[i], AL_GAIN, i < 32 ? 1.0f : 1.0f / std::max(d, 1.0f));
      alSource3f(ids[i], AL_POSITION, i < 32 ? 0 : x / d, 0, i < 32 ? 0 : -z / d);
      ALint st = 0;
      alGetSourcei(ids[i], AL_SOURCE_STATE, &st);
      benchmark::DoNotOptimize(st);
    }
  }
  alDeleteSources(64, ids);
  alDeleteBuffers(1, &buffer);
  sys.Close();
}
BENCHMARK(BM_PlainOpenALLoop64Sources);

}  // namespace
