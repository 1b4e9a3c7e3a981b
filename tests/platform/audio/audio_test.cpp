// Sources, the listener and the loopback mixer, heard through the tap.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/clip_decoder.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_manager.h"
#include "tests/support/log_count.h"

namespace vd {
namespace {

// A 1 kHz sine at the given amplitude (of full scale), `seconds` long.
std::shared_ptr<AudioClip> Sine(double seconds, int rate = 48000, int channels = 1, double amplitude = 0.5) {
  // The frame count is cut down to a whole number, and amplitude 0.5 peaks at about 16384. At
  // 48000 Hz one cycle of the tone is 48 frames, so a tail of a few thousand frames holds many
  // full peaks.
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  // Samples are interleaved and each channel gets the same value: in stereo, frame f fills pcm[2f]
  // and pcm[2f + 1].
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      pcm[f * channels + c] = static_cast<int16_t>(std::lrint(32767 * amplitude * std::sin(2 * M_PI * 1000 * f / rate)));
  return AudioClip::FromPcm("sine", rate, channels, std::move(pcm));
}

class AudioTest : public ::testing::Test {
 protected:
  // Also called by hand from a test that needs the same fresh state twice. The fatal assertion
  // keeps a test body from running when the loopback mixer did not open, since there would be no
  // tap to read.
  void SetUp() override {
    Engine::Reset();
    ASSERT_EQ(AudioSystem::Get().Open(AudioBackend::Loopback), AudioBackend::Loopback);
    AudioSystem::Get().ResetPeaks();
  }
  void TearDown() override {
    // The scene's objects go first, while the audio system that their sources play through is
    // still open.
    Engine::Reset();
    AudioSystem::Get().Close();
  }
  // At the default step one frame is 800 sample frames at 48 kHz, so Frames(6) is 0.1 s and
  // Frames(30) is 0.5 s.
  static void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(dt);
  }
  // Makes one new object per call and does not start it. Blend 0 is a 2D sound, 1 a fully
  // positional one. The returned pointer is good only until the next Engine::Reset, which clears
  // the objects.
  static AudioSource* Source(std::shared_ptr<AudioClip> clip, Vector3 at = {}, float blend = 0) {
    auto* go = SceneObject::Create("Speaker");
    go->transform()->SetLocalPosition(at);
    auto* s = go->AddComponent<AudioSource>();
    s->SetClip(std::move(clip));
    s->SetSpatialBlend(blend);
    return s;
  }
  // The peak of each channel over the last `frames` frames of the tap.
  static std::pair<float, float> TailPeaks(size_t frames) {
    auto tap = AudioSystem::Get().TapSamples();
    float l = 0, r = 0;
    // The tap is interleaved stereo, hence two samples per frame. The min keeps the unsigned
    // subtraction from wrapping when less was rendered than asked for: with 1000 samples and 4800
    // frames the start is 1000 - 1000 = 0.
    for (size_t i = tap.size() - std::min(tap.size(), frames * 2); i + 1 < tap.size(); i += 2) {
      l = std::max(l, std::abs(tap[i] / 32767.0f));
      r = std::max(r, std::abs(tap[i + 1] / 32767.0f));
    }
    return {l, r};
  }
};

TEST_F(AudioTest, LoopbackRendersEachFramesDeltaWithTheFractionCarried) {
  auto& sys = AudioSystem::Get();
  int64_t before = sys.framesRendered();
  // 1/7 s is 6857.14... frames: the fractions add up to whole seconds.
  for (int i = 0; i < 7 * 3; ++i) Engine::Get().StepFrame(1.0 / 7);
  // 21 steps make 3 s, or 144000 frames. Dropping the fraction at each step would give 21 * 6857 =
  // 143997, which is three short and outside the tolerance of 1.
  EXPECT_NEAR(sys.framesRendered() - before, 3 * 48000, 1);
}

TEST_F(AudioTest, SameFramesGiveTheSameSamplesOnEveryRun) {
  std::vector<int16_t> runs[2];
  for (auto& run : runs) {
    // The second run has to start from the same state as the first, so the whole set-up is
    // repeated, not just the scene.
    SetUp();
    // The two sources differ on purpose: a 44.1 kHz looped positional one, and a stereo one with a
    // changed pitch and a late start, so rate conversion, panning and scheduling all have to
    // repeat exactly.
    auto* a = Source(Sine(2, 44100, 1), {3, 0, 1}, 1);
    a->SetLoop(true);
    a->Play();
    auto* b = Source(Sine(0.3, 48000, 2, 0.2));
    b->SetPitch(1.3f);
    b->PlayDelayed(0.1f);
    Frames(40);
    run = AudioSystem::Get().TapSamples();
  }
  // 40 frames of 800 stereo frames are 64000 samples, with a little slack for rounding. Without
  // this check two empty taps would pass as equal, and without the peak check below two silent
  // ones would.
  ASSERT_GT(runs[0].size(), 40u * 800 * 2 - 10);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_GT(AudioSystem::Get().peak(0), 0.05f);
}

struct DistanceCase {
  const char* name;
  Vector3 at;
  float blend;
  float gain;  // relative to the same sound at the listener
};

// Blend mixes the roll-off with full volume. At distance 5 the roll-off is 1/5, so half blend
// gives 0.5 * 1 + 0.5 * 0.2 = 0.6.
TEST_F(AudioTest, DistanceAttenuationInTheSamples) {
  // min 1, max 10: g = 1 / clamp(d, 1, 10).
  const DistanceCase cases[] = {
      {"inside_min", {0, 0, 0.5f}, 1, 1},   {"at_2", {0, 0, 2}, 1, 0.5f},      {"at_5", {0, 0, 5}, 1, 0.2f},
      {"beyond_max", {0, 0, 40}, 1, 0.1f}, {"half_blend_5", {0, 0, 5}, 0.5f, 0.6f}, {"2d_far", {0, 0, 40}, 0, 1},
  };
  auto clip = Sine(1);
  // The reference: straight ahead inside the minimum distance, where the roll-off is 1.
  auto hear = [&](Vector3 at, float blend) {
    // Each hearing starts from an empty scene, or the sources of earlier cases would still be in
    // the mix.
    Engine::Reset();
    auto* s = Source(clip, at, blend);
    s->SetMinDistance(1);
    s->SetMaxDistance(10);
    s->Play();
    Frames(20);
    EXPECT_TRUE(s->isPlaying());
    // 20 frames render 16000 sample frames, and only the last 4800 are measured, which leaves out
    // the start of the sound. The clip lasts 1 s, so it is still playing here.
    auto [l, r] = TailPeaks(4800);
    return (l + r) / 2;
  };
  const float ref = hear({0, 0, 0.5f}, 1);
  // The reference divides the positional results, so a silent one must stop the test here.
  ASSERT_GT(ref, 0.1f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.blend == 0) {
      // A 2D sound is centred whatever its place: compare it with another 2D sound.
      EXPECT_NEAR(hear(c.at, 0) / hear({}, 0), c.gain, 0.01f);
      continue;
    }
    EXPECT_NEAR(hear(c.at, c.blend) / ref, c.gain, 0.02f);
  }
}

TEST_F(AudioTest, PositionalSoundIsPannedFromTheListenersView) {
  auto* ear = SceneObject::Create("Ear");
  ear->AddComponent<AudioListener>();
  // With the ear at x = 10 the speaker at x = 13 is 3 units along +x.
  ear->transform()->SetLocalPosition({10, 0, 0});
  auto* s = Source(Sine(1), {13, 0, 0}, 1);
  s->Play();
  Frames(10);
  auto [l, r] = TailPeaks(4000);
  EXPECT_GT(r, 2 * l);  // to the right of the ear
  // Turned round (180° about y), the same place is on the left.
  ear->transform()->SetLocalRotation(Quaternion::Euler(0, 180, 0));
  Frames(10);
  // The 10 frames since the turn rendered 8000 sample frames, so a tail of 4000 holds nothing from
  // before it.
  auto [l2, r2] = TailPeaks(4000);
  EXPECT_GT(l2, 2 * r2);
}

TEST_F(AudioTest, PlayStatesAndTimesKeepToTheClock) {
  // Play states and times must be the same when nothing is mixed at all, so the null backend runs
  // through the same numbers.
  for (AudioBackend backend : {AudioBackend::Loopback, AudioBackend::Null}) {
    SCOPED_TRACE(AudioBackendName(backend));
    Engine::Reset();
    AudioSystem::Get().Open(backend);
    auto* once = Source(Sine(0.5));
    once->Play();
    auto* looped = Source(Sine(0.5));
    looped->SetLoop(true);
    looped->Play();
    auto* delayed = Source(Sine(0.5));
    delayed->PlayDelayed(0.25f);
    auto* paused = Source(Sine(0.5));
    paused->Play();
    Frames(6);  // 0.1 s
    paused->Pause();
    Frames(30);  // 0.6 s in all
    // After 0.6 s the 0.5 s clip has ended, the looped one has wrapped to 0.1, the delayed one has
    // played 0.6 - 0.25 = 0.35, and the paused one still stands at the 0.1 where it was stopped.
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(looped->isPlaying());
    EXPECT_NEAR(looped->time(), 0.1, 0.02);
    EXPECT_TRUE(delayed->isPlaying());
    EXPECT_NEAR(delayed->time(), 0.35, 0.025);
    EXPECT_TRUE(paused->isPaused());
    EXPECT_FALSE(paused->isPlaying());
    EXPECT_NEAR(paused->time(), 0.1, 0.02);
    paused->UnPause();
    Frames(12);
    // 12 frames add 0.2 s to the 0.1 s held during the pause; the 0.5 s spent paused does not
    // count.
    EXPECT_NEAR(paused->time(), 0.3, 0.02);
    Frames(15);
    EXPECT_FALSE(delayed->isPlaying());
  }
}

TEST_F(AudioTest, OutsideValuesAreHeldAndNaNReadsAsTheDefault) {
  auto* s = Source(Sine(0.1));
  const float nan = std::nanf("");
  s->SetVolume(3);
  EXPECT_EQ(s->volume(), 1);
  s->SetVolume(-1);
  EXPECT_EQ(s->volume(), 0);
  s->SetVolume(nan);
  // The volume was 0 just before, so reading 1 shows that NaN gives the default and not the last
  // value.
  EXPECT_EQ(s->volume(), 1);
  s->SetPitch(nan);
  EXPECT_EQ(s->pitch(), 1);
  s->SetPitch(0);
  EXPECT_GT(s->pitch(), 0);
  s->SetSpatialBlend(nan);
  EXPECT_EQ(s->spatialBlend(), 0);
  s->SetMinDistance(nan);
  EXPECT_EQ(s->minDistance(), 1);
  // The minimum is 1 at this point, so a maximum of 0.5 would turn the range inside out.
  s->SetMaxDistance(0.5f);
  EXPECT_GE(s->maxDistance(), s->minDistance());
}

TEST_F(AudioTest, SourcesBeyondTheVoicesPlayOnSilentlyWithOneLine) {
  ScopedLogCapture log;
  auto clip = Sine(0.2);
  std::vector<AudioSource*> all;
  for (int i = 0; i < 300; ++i) {
    all.push_back(Source(clip));
    all.back()->Play();
  }
  // The last source finds no voice left, yet it counts as playing and ends on time like the first.
  // Many sources go without a voice, but the log gets one line for them together.
  EXPECT_FALSE(all.back()->hasVoice());
  EXPECT_TRUE(all.back()->isPlaying());
  EXPECT_EQ(testing::LoggedTimes(*log, "[Audio] every OpenAL voice is in use"), 1u);
  // 0.25 s is past the end of the 0.2 s clip for both.
  Frames(15);
  EXPECT_FALSE(all.back()->isPlaying());
  EXPECT_FALSE(all.front()->isPlaying());
}

struct NamedClipCase {
  const char* name;
  nlohmann::json fields;
  bool resolver;          // a resolver is installed
  const char* askedFor;   // the path the resolver is asked for (none: not asked)
  bool hasClip;
  bool playing;           // after the object's creation
};

TEST_F(AudioTest, ClipsNamedInSceneFilesAreAskedOfTheResolverOnce) {
  vd::audio::RegisterComponentTypes();
  auto theme = Sine(1);
  std::vector<std::string> asked;
  const NamedClipCase cases[] = {
      {"found_plays_on_creation", {{"clip", "Sound/Music/theme.wav"}, {"loop", true}}, true, "Sound/Music/theme.wav", true, true},
      {"found_but_not_on_creation", {{"clip", "Sound/Music/theme.wav"}, {"playOnAwake", false}}, true, "Sound/Music/theme.wav", true, false},
      {"unknown_path", {{"clip", "Sound/Music/missing.wav"}}, true, "Sound/Music/missing.wav", false, false},
      {"empty_path", {{"clip", ""}}, true, nullptr, false, false},
      {"no_clip_field", {{"volume", 0.5}}, true, nullptr, false, false},
      {"no_resolver", {{"clip", "Sound/Music/theme.wav"}}, false, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    asked.clear();
    if (c.resolver)
      AudioSource::SetClipResolver([&](std::string_view path) -> std::shared_ptr<AudioClip> {
        asked.emplace_back(path);
        return path == "Sound/Music/theme.wav" ? theme : nullptr;
      });
    else
      AudioSource::SetClipResolver(nullptr);
    // nlohmann reads a list of string-keyed pairs as an object, so the extra braces around type
    // and fields make "components" an array of one object.
    nlohmann::json tree = {{"name", "Speaker"}, {"components", {{{"type", "vd.AudioSource"}, {"fields", c.fields}}}}};
    SceneObject* go = SceneManager::Instantiate(tree);
    ASSERT_NE(go, nullptr);
    auto* s = go->GetComponent<AudioSource>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->isPlaying(), c.playing);
    EXPECT_EQ(s->clip() != nullptr, c.hasClip);
    if (c.hasClip) EXPECT_EQ(s->clip(), theme);
    // Playing and reading the clip once more must not ask again, even for a path that gave no
    // clip, so the list below still holds at most one entry.
    s->Play();
    s->clip();
    if (c.askedFor)
      EXPECT_EQ(asked, std::vector<std::string>{c.askedFor});
    else
      EXPECT_TRUE(asked.empty());
    if (c.playing) {
      Frames(10);
      EXPECT_GT(TailPeaks(4800).first, 0.2f);
    }
  }
  // A clip set in code replaces the named one for good; a new path is asked again.
  AudioSource::SetClipResolver([&](std::string_view path) -> std::shared_ptr<AudioClip> {
    asked.emplace_back(path);
    return theme;
  });
  asked.clear();
  auto* s = Source(nullptr);
  // Setting a path asks nothing yet. The clip set next takes its place before anything needs it,
  // so a.wav is never looked up.
  s->SetClipPath("Sound/Effect/a.wav");
  auto other = Sine(0.5);
  s->SetClip(other);
  EXPECT_EQ(s->clip(), other);
  EXPECT_TRUE(asked.empty());
  s->SetClipPath("Sound/Effect/b.wav");
  // The new path drops the clip set in code, and Play is the first call that needs the named one.
  s->Play();
  EXPECT_EQ(s->clip(), theme);
  EXPECT_EQ(asked, std::vector<std::string>{"Sound/Effect/b.wav"});
  EXPECT_TRUE(s->isPlaying());
  // The resolver is static and its lambda refers to this function's locals, so it is taken out
  // before they go.
  AudioSource::SetClipResolver(nullptr);
}

TEST_F(AudioTest, CaptureWritesTheRenderedSamplesAsWav) {
  std::string path = ::testing::TempDir() + "capture_test.wav";
  auto& sys = AudioSystem::Get();
  Source(Sine(1))->Play();
  ASSERT_TRUE(sys.StartCapture(path));
  Frames(30);
  ASSERT_TRUE(sys.FinishCapture());
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  auto got = audio::DecodeAudio(bytes, &why);
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(got->channels, 2);
  EXPECT_EQ(got->frequency, 48000);
  EXPECT_NEAR(static_cast<double>(got->samples.size()) / 2, 24000, 1);
  auto tap = sys.TapSamples();
  // Compared from the last sample backwards, because the tap may begin before the capture did.
  // This form of std::equal needs the tap to be at least as long as the file's samples.
  EXPECT_TRUE(std::equal(got->samples.rbegin(), got->samples.rend(), tap.rbegin()));
}

}  // namespace
}  // namespace vd
