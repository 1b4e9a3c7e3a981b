// The audio service over clips made in the test: gates, folders, ducking, pool reuse, fades, the IM
// clip from local files and 3D effects, heard in the volumes and through the loopback.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/audio/audio.h"
#include "presentation/default_audio_manager.h"
#include "tests/support/host_reset.h"
#include "tests/support/log_count.h"

namespace ZV {
namespace {

// A mono sine of 500 Hz at 48000 samples per second, so one period is 96 samples and 0.5 s is
// 24000. Amplitude 0 gives a silent clip that still has its length, which lets a test duck the
// music without adding sound of its own.
std::shared_ptr<vd::AudioClip> Tone(std::string name, double seconds, double amplitude = 0.5) {
  const int rate = 48000;
  std::vector<int16_t> pcm(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lrint(32767 * amplitude * std::sin(2 * M_PI * 500 * double(i) / rate)));
  return vd::AudioClip::FromPcm(std::move(name), rate, 1, std::move(pcm));
}

// The service with clips from a table instead of the resource manager; every load is recorded.
class TableAudioManager : public DefaultAudioManager {
 public:
  std::map<std::string, std::shared_ptr<vd::AudioClip>> clips;
  // The path and cache flag of each LoadClip call, in call order.
  std::vector<std::pair<std::string, bool>> loads;
  std::vector<std::string> unloads;

 protected:
  // Recorded before the lookup, so that a path missing from the table still counts as a load. Such
  // a path yields null.
  std::shared_ptr<vd::AudioClip> LoadClip(const std::string& path, bool cache) override {
    loads.emplace_back(path, cache);
    auto it = clips.find(path);
    return it == clips.end() ? nullptr : it->second;
  }
  void UnloadClip(const std::string& path) override { unloads.push_back(path); }
};

class AudioServiceTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again to get a fresh manager. The host reset has to come
  // first, because registering while a manager exists would keep the old one. Registration also
  // creates the manager, so instance() can be cast right after it.
  void SetUp() override {
    vd::testing::ResetHost();
    ASSERT_EQ(vd::AudioSystem::Get().Open(vd::AudioBackend::Loopback), vd::AudioBackend::Loopback);
    vd::Time::SetTimeScale(1);
    AudioManager::RegisterCustomManager<TableAudioManager>();
    am = static_cast<TableAudioManager*>(AudioManager::instance());
    // Keys are full paths, as LoadClip receives them. The doubled
    // "Sound/Effect/Sound/Effect/click" is there for Play3DEffect, which prepends its folder even
    // to a name that already has one.
    am->clips = {
        {"Sound/Music/theme", Tone("theme", 5)},        {"Sound/Effect/click", Tone("click", 0.5)},
        {"Sound/Effect/duck", Tone("duck", 0.5, 0)},    {"Sound/Effect/long", Tone("long", 4)},
        {"Sound/Speak/line", Tone("line", 2)},          {"Sound/Effect/Sound/Effect/click", Tone("click", 0.5)},
        {"Sound/Music/other", Tone("other", 5)},
    };
  }
  void TearDown() override {
    vd::testing::ResetHost();
    vd::AudioSystem::Get().Close();
  }
  // With the default step, 100 frames are one second of engine time.
  static void Frames(int n, float dt = 0.01f) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(dt);
  }
  float MusicVolume() const { return am->mAudioSourceMainMusic->volume(); }
  // Peak of the last 20 ms of the loopback (both channels).
  static float Level() {
    // 20 ms at 48000 samples per second in two channels are 1920 values, which covers ten periods
    // of the 500 Hz tone, so the peak is caught. The tap must already hold that many values, or
    // the start index would wrap around; the caller steps 20 frames first.
    auto tap = vd::AudioSystem::Get().TapSamples();
    float p = 0;
    for (size_t i = tap.size() - 1920; i < tap.size(); ++i) p = std::max(p, std::abs(tap[i] / 32767.0f));
    return p;
  }
  TableAudioManager* am = nullptr;
};

TEST_F(AudioServiceTest, DuckingTimelineInTheVolumesAndTheLoopbackLevel) {
  am->PlayMusic("theme");
  Frames(20);
  // The level before ducking is the reference. Later levels are compared as ratios, so a constant
  // gain in the mixer cancels out.
  const float full = Level();
  ASSERT_GT(full, 0.1f);
  // A silent effect of 0.5 s with the rate 0.3: the music drops to 0.3 ...
  auto* fx = am->PlayEffect("duck", 0.3f);
  ASSERT_TRUE(fx);
  EXPECT_FLOAT_EQ(MusicVolume(), 0.3f);
  EXPECT_FLOAT_EQ(fx->volume(), 1);  // the effect itself sounds at the effect volume
  // 0.45 s in, still within the silent clip's 0.5 s, so the ducked volume must hold.
  Frames(45);
  EXPECT_FLOAT_EQ(MusicVolume(), 0.3f);
  EXPECT_NEAR(Level() / full, 0.3, 0.03);
  // ... and after the clip's length climbs by 0.1 every 0.1 s: 0.4 at 0.9 s, ..., 1.0 at 1.5 s.
  Frames(5 + 40 + 5);  // 1.0 s: the wait of 0.5 s and the first step of 0.4 s are over
  // The checks fall 0.95 s, 1.05 s and so on up to 1.55 s after the effect began. That is midway
  // between two volume steps, so a frame of drift, or the 20 ms that Level looks back, does not
  // reach into a neighbouring step.
  for (int k = 4; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(MusicVolume(), k / 10.0f);
    EXPECT_NEAR(Level() / full, k / 10.0, 0.03);
    Frames(10);
  }
  Frames(50);
  EXPECT_FLOAT_EQ(MusicVolume(), 1);
  // The stored factor keeps its last ducking value after the recovery; it is the volume of the
  // source that climbs back.
  EXPECT_FLOAT_EQ(am->mMomentVolume, 0.3f);
  // The default rate 1 never ducks.
  am->PlayEffect("click");
  EXPECT_FLOAT_EQ(MusicVolume(), 1);
}

enum Gate { kNone, kPause, kPauseEffect, kEffectOff, kPauseMusic, kMusicOff, kPauseSpeak, kSpeakOff };

// The flags are the expected outcome: whether each channel still sounds with the gate applied.
// positional is true in each row, because 3D effects pass all of these gates.
struct GateCase {
  const char* name;
  Gate gate;
  bool effect, music, speak, positional;
};

TEST_F(AudioServiceTest, GatesOfEachChannel) {
  const GateCase cases[] = {
      {"none", kNone, true, true, true, true},
      {"pause", kPause, false, false, false, true},
      {"pause_effect", kPauseEffect, false, true, true, true},
      {"effects_off", kEffectOff, false, true, true, true},
      {"pause_music", kPauseMusic, true, false, true, true},
      {"music_off", kMusicOff, true, false, true, true},
      {"pause_speak", kPauseSpeak, true, true, false, true},
      {"speak_off", kSpeakOff, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager for each case, so that one gate does not add to the next. The scene object
    // is created afterwards, since the host is reset in here.
    SetUp();
    auto* other = vd::SceneObject::Create("Npc");
    switch (c.gate) {
      case kNone: break;
      case kPause: am->Pause(); break;
      case kPauseEffect: am->PauseEffect(); break;
      case kEffectOff: am->SetEffectDisable(true); break;
      case kPauseMusic: am->PauseMusic(); break;
      case kMusicOff: am->SetMusicDisable(true); break;
      case kPauseSpeak: am->PauseSpeak(); break;
      case kSpeakOff: am->SetSpeakDisable(true); break;
    }
    EXPECT_EQ(am->PlayEffect("click") != nullptr, c.effect);
    am->PlayMusic("theme");
    EXPECT_EQ(am->isPlaying(), c.music);
    // Music that is refused must not leave its name behind, or a later PlayMusic with that name
    // would be taken for a repeat and ignored.
    EXPECT_EQ(am->getBgMusicName() == "theme", c.music);
    EXPECT_EQ(am->PlaySpeak("line") != nullptr, c.speak);
    am->Play3DEffect("click", other);
    auto on = other->GetComponents<vd::AudioSource>();
    EXPECT_EQ(!on.empty() && on[0]->isPlaying(), c.positional);
  }
}

// One call on the manager, with the path and cache flag that must reach LoadClip through it.
struct FolderCase {
  const char* name;
  std::function<void(TableAudioManager&)> call;
  std::string path;
  bool cache;
};

TEST_F(AudioServiceTest, FolderRuleOfEachOperation) {
  auto* go = vd::SceneObject::Create("Npc");
  // PlayEffect and PlayMusic prepend their folder unless the name already has it, and the
  // comparison is case-sensitive. Play3DEffect and PlaySpeak prepend it regardless. PreloadEffect
  // and GetAudioLength pass the name on unchanged, and GetAudioLength is the one call that loads
  // uncached.
  const FolderCase cases[] = {
      {"effect", [](auto& m) { m.PlayEffect("click"); }, "Sound/Effect/click", true},
      {"effect_has_folder", [](auto& m) { m.PlayEffect("Sound/Effect/click"); }, "Sound/Effect/click", true},
      {"effect_own_folder", [](auto& m) { m.PlayEffect("x", 1, false, "UI/"); }, "UI/x", true},
      {"music_has_folder", [](auto& m) { m.PlayMusic("Sound/Music/theme"); }, "Sound/Music/theme", true},
      {"music_case_differs", [](auto& m) { m.PlayMusic("sound/music/theme"); }, "Sound/Music/sound/music/theme", true},
      {"3d_always", [go](auto& m) { m.Play3DEffect("Sound/Effect/click", go); }, "Sound/Effect/Sound/Effect/click", true},
      {"speak_always", [](auto& m) { m.PlaySpeak("Sound/Speak/line"); }, "Sound/Speak/Sound/Speak/line", true},
      {"preload_unchanged", [](auto& m) { m.PreloadEffect("Sound/Effect/click"); }, "Sound/Effect/click", true},
      {"length_unchanged_uncached", [](auto& m) { m.GetAudioLength("click"); }, "click", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several of these paths are not in the table; the capture collects what the manager logs
    // about them.
    vd::ScopedLogCapture quiet;
    am->loads.clear();
    c.call(*am);
    ASSERT_EQ(am->loads.size(), 1u);
    EXPECT_EQ(am->loads[0].first, c.path);
    EXPECT_EQ(am->loads[0].second, c.cache);
  }
  am->RemoveCacheEffect();
  // Just the preloaded path is unloaded, although other effects were loaded with the cache flag
  // set too.
  EXPECT_EQ(am->unloads, std::vector<std::string>{"Sound/Effect/click"});
  EXPECT_TRUE(am->PreloadEffectCache.empty());
}

TEST_F(AudioServiceTest, PoolReuseInListOrderWithShortAndLongFadeIns) {
  std::vector<vd::AudioSource*> used;
  // The clips overlap, so each call needs a source of its own and the pool grows to five.
  for (int i = 0; i < 5; ++i) used.push_back(am->PlayEffect("click"));
  ASSERT_EQ(am->mAudioSourceEffects.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(am->mAudioSourceEffects[i].get(), used[i]);
  // Stopped in the order 3, 1, while reuse must pick 1 first: the position in the list decides,
  // not how long a source has been idle.
  used[3]->Stop();
  used[1]->Stop();
  // The first source not playing, in list order.
  auto* reused = am->PlayEffect("long", 1, false, "Sound/Effect/", true);
  EXPECT_EQ(reused, used[1]);
  EXPECT_EQ(am->PlayEffect("click"), used[3]);
  // No source is idle now, so a sixth is created and appended. It gets the long fade-in of 2.5 s,
  // whereas the reused source gets 0.5 s.
  auto* fresh = am->PlayEffect("long", 1, false, "Sound/Effect/", true);
  EXPECT_EQ(am->mAudioSourceEffects.size(), 6u);
  EXPECT_EQ(am->mAudioSourceEffects.back().get(), fresh);
  EXPECT_EQ(reused->volume(), 0);
  Frames(48);
  EXPECT_LT(reused->volume(), 1);
  Frames(3);
  EXPECT_FLOAT_EQ(reused->volume(), 1);  // 0.5 s
  // 51 frames have passed: 0.51 s of 2.5 s gives a volume of about 0.204.
  EXPECT_NEAR(fresh->volume(), 0.51 / 2.5, 0.01);
  // This makes 246 frames or 2.46 s, just short of the end of the long fade; ten more frames pass
  // it.
  Frames(195);
  EXPECT_LT(fresh->volume(), 1);
  Frames(10);
  EXPECT_FLOAT_EQ(fresh->volume(), 1);  // 2.5 s
}

TEST_F(AudioServiceTest, FadesEndExactlyAndCompleteAtOnceWhenAskedOrCutShort) {
  auto* s = am->mAudioSourceNpcSpeak.get();
  s->SetClip(Tone("t", 3));
  struct InCase {
    const char* name;
    float time, target, dt;
    int frames;
  };
  // 40 steps of 0.013 s make 0.52 s, and none of them lands on 0.5 s, so the last one overshoots
  // and the volume must still equal the target exactly. The zero and NaN times run no frame at
  // all: the target must be set within StartCoroutine.
  const InCase ins[] = {
      {"uneven_steps", 0.5f, 0.7f, 0.013f, 40}, {"zero_time", 0, 0.6f, 0.01f, 0}, {"nan_time", std::nanf(""), 0.4f, 0.01f, 0}};
  for (const auto& c : ins) {
    SCOPED_TRACE(c.name);
    s->SetVolume(0);
    am->StartCoroutine(AudioFadeIn::FadeIn(s, c.time, c.target));
    Frames(c.frames, c.dt);
    EXPECT_EQ(s->volume(), c.target);
  }
  struct OutCase {
    const char* name;
    float start, time;
  };
  // Fades with nothing to do must finish inside StartCoroutine: the source stops and has its
  // starting volume back, so that the next sound on it is not left silent. NaN is treated like
  // zero time.
  const OutCase outs[] = {{"from_zero", 0, 1}, {"zero_time", 0.6f, 0}, {"nan_time", 0.6f, std::nanf("")}};
  for (const auto& c : outs) {
    SCOPED_TRACE(c.name);
    s->Play();
    s->SetVolume(c.start);
    am->StartCoroutine(AudioFadeOut::FadeOut(s, c.time));
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->volume(), c.start);
  }
}

TEST_F(AudioServiceTest, FadeOutsEndedByDuckingStopEffectIMOrClearDataFinishAtOnce) {
  // Each of these calls cuts a running music fade-out short. The fade has to be completed then,
  // not left halfway with the music playing on at a reduced volume.
  const std::pair<const char*, std::function<void(TableAudioManager&)>> enders[] = {
      {"ducking", [](auto& m) { m.PlayEffect("duck", 0.3f); }},
      {"stop_im", [](auto& m) { m.StopEffectIM(); }},
      {"clear_data", [](auto& m) { m.ClearData(); }},
  };
  for (const auto& [name, end] : enders) {
    SCOPED_TRACE(name);
    SetUp();
    am->SetMusicVolume(0.8f);
    am->PlayMusic("theme");
    am->StopMusic(true, 1.0f);
    Frames(30);
    EXPECT_TRUE(am->isPlaying());
    // 0.3 s into a fade of 1 s leaves 0.7 of 0.8, which is 0.56.
    EXPECT_NEAR(MusicVolume(), 0.8f * 0.7f, 0.02f);
    end(*am);
    EXPECT_FALSE(am->isPlaying());
    Frames(250);  // past any recovery
    EXPECT_FALSE(am->isPlaying());
    // Back at the set volume of 0.8, not at the 0.56 where the fade was cut off.
    EXPECT_FLOAT_EQ(MusicVolume(), 0.8f);
    EXPECT_EQ(am->getBgMusicName(), "theme");  // a fade-out keeps the name
  }
}

TEST_F(AudioServiceTest, RecoveryClimbsFromTheFactorInForce) {
  am->PlayMusic("theme");
  // No ducking in force: stopping the IM channel changes no volume.
  am->StopEffectIM();
  // Checked on each frame over 1.5 s, because a needless recovery would show as a dip that is gone
  // again at the end.
  for (int i = 0; i < 150; ++i) {
    Frames(1);
    ASSERT_FLOAT_EQ(MusicVolume(), 1) << "frame " << i;
  }
  // Muting is a moment factor: a later recovery undoes it.
  am->MuteAudio(true);
  EXPECT_EQ(MusicVolume(), 0);
  EXPECT_EQ(am->mAudioSourceNpcSpeak->volume(), 0);
  am->StopEffectIM();
  // Climbing from 0 in steps of 0.1 each 0.1 s takes about one second; 120 frames cover 1.2 s.
  Frames(120);
  EXPECT_FLOAT_EQ(MusicVolume(), 1);
}

TEST_F(AudioServiceTest, SmallRulesOfTheOperations) {
  am->SetEffectVolume(0.8f);
  am->SetSpeakVolume(0.2f);
  // The speech source follows the effect volume: the later SetSpeakVolume(0.2) leaves it at 0.8.
  EXPECT_FLOAT_EQ(am->mAudioSourceNpcSpeak->volume(), 0.8f);
  {
    vd::ScopedLogCapture log;
    EXPECT_EQ(am->GetAudioLength("Sound/Effect/none"), 0);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[AudioManager] no clip at \"Sound/Effect/none\""), 1u);
  }
  EXPECT_FLOAT_EQ(am->GetAudioLength("Sound/Effect/long"), 4);
  am->PlayMusic("theme");
  EXPECT_FLOAT_EQ(am->CurrentMusicLength(), 5);
  // The same name again does nothing; after a stop without fade-out it plays again.
  am->mAudioSourceMainMusic->Stop();
  am->PlayMusic("theme");
  EXPECT_FALSE(am->isPlaying());
  am->StopMusic();
  EXPECT_EQ(am->getBgMusicName(), "");
  am->PlayMusic("theme");
  EXPECT_TRUE(am->isPlaying());
  // Music switched off stops and forgets; on again with a name plays it.
  am->SetMusicDisable(true);
  EXPECT_FALSE(am->isPlaying());
  am->SetMusicDisable(false, "other");
  EXPECT_EQ(am->getBgMusicName(), "other");
  EXPECT_EQ(am->mAudioSourceMainMusic->clip()->name(), "other");
  // Delayed music.
  am->StopMusic();
  // Delayed music counts as playing from the start. After 0.2 s its position is still 0; after 0.4
  // s it is about 0.1 s into the clip.
  am->PlayMusic("theme", true, 0.3f);
  EXPECT_TRUE(am->isPlaying());
  Frames(20);
  EXPECT_NEAR(am->mAudioSourceMainMusic->time(), 0, 0.001);
  Frames(20);
  EXPECT_GT(am->mAudioSourceMainMusic->time(), 0.05);
  // PlaySpeak answers the clip, StopOneEffect stops by the clip's own name.
  EXPECT_EQ(am->PlaySpeak("line")->name(), "line");
  auto* a = am->PlayEffect("click");
  auto* b = am->PlayEffect("long");
  am->StopOneEffect("click");
  EXPECT_FALSE(a->isPlaying());
  EXPECT_TRUE(b->isPlaying());
  // The creation defaults.
  for (auto* s : {am->mAudioSourceIM.get(), am->mAudioSourceNpcSpeak.get(), am->mAudioSourceMainMusic.get(), b}) {
    EXPECT_FALSE(s->playOnAwake());
    EXPECT_TRUE(s->bypassEffects() && s->bypassListenerEffects() && s->bypassReverbZones());
  }
  EXPECT_TRUE(am->mAudioSourceMainMusic->loop());
  EXPECT_FALSE(am->mAudioSourceIM->loop());
}

TEST_F(AudioServiceTest, PositionalEffectsIgnorePauseMuteAndDucking) {
  auto* go = vd::SceneObject::Create("Npc");
  go->transform()->SetLocalPosition({0, 0, 1});
  am->Pause();
  am->MuteAudio(true);
  am->Play3DEffect("long", go, 0.5f, 3, true);
  auto on = go->GetComponents<vd::AudioSource>();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_TRUE(on[0]->isPlaying());
  EXPECT_EQ(on[0]->spatialBlend(), 1);
  EXPECT_EQ(on[0]->minDistance(), 0.5f);
  EXPECT_EQ(on[0]->maxDistance(), 3);
  EXPECT_EQ(on[0]->volume(), 1);
  EXPECT_EQ(am->m3DAudioSourceEffects.size(), 1u);
  // PlayEffect is refused while paused, so the pause has to be lifted before the ducking can be
  // tried on the 3D source.
  am->UnPause();
  am->PlayEffect("duck", 0.2f);
  EXPECT_EQ(on[0]->volume(), 1);
  // A second one while the first plays gets a source of its own; a stopped one is reused.
  am->Play3DEffect("click", go);
  EXPECT_EQ(go->GetComponents<vd::AudioSource>().size(), 2u);
  // StopEffect reaches the 3D sources too. That leaves both idle, and the next call takes the
  // first of them, which had played "long", instead of adding a third.
  am->StopEffect();
  am->Play3DEffect("click", go);
  EXPECT_EQ(go->GetComponents<vd::AudioSource>().size(), 2u);
  EXPECT_EQ(go->GetComponents<vd::AudioSource>()[0]->clip()->name(), "click");
}

// A WAV of the tone, written by libsndfile.
void WriteWav(const std::string& path, double seconds) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(sf);
  // The samples are a constant 1000, as the callers check the name and length but not the sound.
  // In mono a frame is one sample, so 0.6 s makes 13230 frames.
  std::vector<short> pcm(static_cast<size_t>(seconds * 22050), 1000);
  sf_writef_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  // Closing brings the sizes in the header up to date, so the file must not be read before this.
  sf_close(sf);
}

TEST_F(AudioServiceTest, IMClipFromALocalFileAndItsFailures) {
  // The space in the folder and the # in the file name need escaping in a file address; an
  // unescaped # would start a fragment and cut the name short.
  const std::string dir = ::testing::TempDir() + "im clips/";
  std::filesystem::create_directories(dir);
  const std::string good = dir + "voice #1.wav";
  WriteWav(good, 0.6);
  EXPECT_EQ(DefaultAudioManager::FileAddress("/a b/v#1.wav"), "file:///a%20b/v%231.wav");

  am->PlayMusic("theme");
  am->PlayEffectIM(good, 0.5f);
  // The clip is loaded across frames, not within PlayEffectIM, so the test steps until it sounds,
  // for at most 100 frames.
  for (int i = 0; i < 100 && !am->mAudioSourceIM->isPlaying(); ++i) Frames(1);
  ASSERT_TRUE(am->mAudioSourceIM->isPlaying());
  // The clip is named after the file, without folder and extension.
  EXPECT_EQ(am->mAudioSourceIM->clip()->name(), "voice #1");
  EXPECT_NEAR(am->mAudioSourceIM->clip()->length(), 0.6, 1e-3);
  EXPECT_FLOAT_EQ(MusicVolume(), 0.5f);
  EXPECT_FLOAT_EQ(am->mAudioSourceIM->volume(), 1);
  am->StopEffectIM();
  EXPECT_FALSE(am->mAudioSourceIM->isPlaying());
  Frames(120);
  EXPECT_FLOAT_EQ(MusicVolume(), 1);

  const std::string text = dir + "notes.wav";
  std::ofstream(text) << "not a sound at all, just words";
  const std::string huge = dir + "huge.wav";
  { std::ofstream(huge) << "x"; }
  // One byte over the limit, reached by resizing so that the content need not be written out.
  std::filesystem::resize_file(huge, DefaultAudioManager::kMaxIMBytes + 1);
  const std::pair<std::string, const char*> bad[] = {
      {dir + "missing.wav", "is not a readable file"},
      {dir, "is not a readable file"},
      {text, "does not decode"},
      {huge, "is larger than"},
  };
  // Each failure must log exactly one error and leave the music at full volume, so ducking may not
  // begin before the clip is known to be usable.
  for (const auto& [path, line] : bad) {
    SCOPED_TRACE(path);
    vd::ScopedLogCapture log;
    am->PlayEffectIM(path, 0.5f);
    Frames(30);
    EXPECT_FALSE(am->mAudioSourceIM->isPlaying());
    EXPECT_FLOAT_EQ(MusicVolume(), 1);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, line), 1u);
    EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 1u);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(AudioServiceTest, InstanceAndRegistration) {
  EXPECT_EQ(AudioManager::Instance(), am);
  {
    vd::ScopedLogCapture log;
    // Without the flag, an existing manager stays in place and a line is logged. With true it is
    // replaced, and nothing more is logged.
    AudioManager::RegisterCustomManager<DefaultAudioManager>();
    EXPECT_EQ(AudioManager::instance(), am);
    AudioManager::RegisterCustomManager<DefaultAudioManager>(true);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "AudioManager has been generated!"), 1u);
  }
  EXPECT_NE(AudioManager::instance(), am);
  EXPECT_EQ(AudioManager::instance()->sceneObject()->name(), "SingletonManagers");
  // instance() merely reads the current manager and gives null once it is destroyed, whereas
  // Instance() creates a new one.
  vd::Object::DestroyImmediate(AudioManager::instance());
  EXPECT_EQ(AudioManager::instance(), nullptr);
  EXPECT_TRUE(dynamic_cast<DefaultAudioManager*>(AudioManager::Instance()));
}

}  // namespace
}  // namespace ZV
