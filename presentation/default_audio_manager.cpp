/*
 * Plays music, speech and IM clips through three fixed sources made in Awake, and effects through
 * two lists of sources that grow on demand. PlayMusic, PlaySpeak and the 2D PlayEffect test the
 * pause and disable flags, load a clip and hand it to a source. The stored music and effect
 * volumes stay as set while factor_ scales what the sources receive: MomentLowVolume lowers it and
 * the Recovery routines raise it again. Ducking, StopEffectIM and ClearData stop every routine of
 * the component, fades and a running IM load included, so a new routine has to be started after
 * such a stop.
 */
#include "presentation/default_audio_manager.h"


#include <cmath>
#include <filesystem>
#include <system_error>

#include "content/file_address.h"
#include "content/resource_manager.h"
#include "foundation/yield_helper.h"
#include "platform/core/log.h"
#include "platform/web/audio_clip_download_handler.h"
#include "platform/web/web_request.h"

namespace ZV {

namespace {
float Clamp01(float v) { return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f); }
bool Live(const vd::Ref<vd::AudioSource>& s) { return static_cast<bool>(s); }
}  // namespace

std::string DefaultAudioManager::FileAddress(const std::string& path) { return Util::LocalFileAddress(path); }

// With unlessPresent and the folder "Sound/Music/", both "a" and "Sound/Music/a" give
// "Sound/Music/a". Without it the folder is put in front regardless, so PlaySpeak and Play3DEffect
// need names relative to their folder.
std::string DefaultAudioManager::WithFolder(const std::string& name, const std::string& folder, bool unlessPresent) {
  if (unlessPresent && name.starts_with(folder)) return name;
  return folder + name;
}

void DefaultAudioManager::Awake() {
  mAudioSourceIM = NewSource(sceneObject(), false);
  mAudioSourceNpcSpeak = NewSource(sceneObject(), false);
  mAudioSourceMainMusic = NewSource(sceneObject(), true);
  // The setters write only to sources that exist, so they come after the three NewSource calls.
  SetMusicVolume(1);
  SetEffectVolume(1);
}

// Adds a source even when the object already has one, so the effect methods look for an idle
// source before calling this. Play-on-awake is off, leaving the start to an explicit Play.
vd::AudioSource* DefaultAudioManager::NewSource(vd::SceneObject* on, bool loop) {
  auto* s = on->AddComponent<vd::AudioSource>();
  s->SetPlayOnAwake(false);
  s->SetBypassEffects(true);
  s->SetBypassListenerEffects(true);
  s->SetBypassReverbZones(true);
  s->SetLoop(loop);
  return s;
}

// Null stands both for a missing resource manager and for a clip that did not load; callers treat
// the two alike.
std::shared_ptr<vd::AudioClip> DefaultAudioManager::LoadClip(const std::string& path, bool cache) {
  ResourceManager* rm = ResourceManager::Instance();
  return rm ? rm->Load<vd::AudioClip>(path, cache) : nullptr;
}

void DefaultAudioManager::UnloadClip(const std::string& path) {
  if (ResourceManager* rm = ResourceManager::Instance()) rm->Unload(path);
}

// Objects holding listed sources can be destroyed elsewhere. Loops that follow this call use the
// remaining references without testing them.
void DefaultAudioManager::DropDestroyed() {
  std::erase_if(mAudioSourceEffects, [](const auto& s) { return !Live(s); });
  std::erase_if(m3DAudioSourceEffects, [](const auto& s) { return !Live(s); });
}

float DefaultAudioManager::CurrentMusicLength() const {
  if (!mAudioSourceMainMusic || !mAudioSourceMainMusic->clip()) return 0;
  return std::max(0.0f, mAudioSourceMainMusic->clip()->length());
}

// Sets the base volume for pooled 2D effects and the IM source. It is written without factor_,
// which MomentSetVolume applies on its next call.
void DefaultAudioManager::SetEffectVolume(float vValue) {
  mEffectVolume = Clamp01(vValue);
  for (auto& s : mAudioSourceEffects)
    if (s) s->SetVolume(mEffectVolume);
  if (mAudioSourceIM) mAudioSourceIM->SetVolume(mEffectVolume);
}

void DefaultAudioManager::SetMusicVolume(float vValue) {
  mMuiscVolume = Clamp01(vValue);
  if (mAudioSourceMainMusic) mAudioSourceMainMusic->SetVolume(mMuiscVolume);
}

// Speech has no volume of its own: the source takes mEffectVolume whatever is passed, so set the
// effect volume first.
void DefaultAudioManager::SetSpeakVolume(float) {
  if (mAudioSourceNpcSpeak) mAudioSourceNpcSpeak->SetVolume(mEffectVolume);
}

void DefaultAudioManager::SetVolume(float vValue) {
  SetEffectVolume(vValue);
  SetMusicVolume(vValue);
}

// Scales the sources but leaves the stored volumes alone, so a later factor of 1 restores them
// exactly: music at 0.8 with factor 0.2 plays at 0.16, then at 0.8 again. The factor is kept as
// the starting point for Recovery.
void DefaultAudioManager::MomentSetVolume(float f) {
  if (std::isnan(f)) f = 1;
  factor_ = f;
  if (mAudioSourceMainMusic) mAudioSourceMainMusic->SetVolume(mMuiscVolume * f);
  if (mAudioSourceNpcSpeak) mAudioSourceNpcSpeak->SetVolume(mEffectVolume * f);
  if (mAudioSourceIM) mAudioSourceIM->SetVolume(mEffectVolume * f);
  for (auto& s : mAudioSourceEffects)
    if (s) s->SetVolume(mEffectVolume * f);
}

void DefaultAudioManager::MomentLowVolume(float rate, float recoverDelay) {
  // The negated comparisons also turn away NaN. A rate of 1, the default for named effects, means
  // no ducking, and so does a clip of zero length.
  if (!(rate < 1) || !(recoverDelay > 0)) return;
  mMomentVolume = rate;
  MomentSetVolume(rate);
  // Must precede StartCoroutine, or the new recovery would be stopped as well. It also drops the
  // recovery of an earlier ducking, so the newest delay is the one that counts.
  StopRoutines();
  StartCoroutine(Recovery(vd::Ref<DefaultAudioManager>(this), recoverDelay));
}

// After the delay, one routine is started for each tenth above the current factor, and each waits
// as many seconds as its own factor. From 0.2 that is eight steps: 0.3 after 0.3 seconds, up to 1
// after one second.
vd::Routine DefaultAudioManager::Recovery(vd::Ref<DefaultAudioManager> self, float delay) {
  co_yield std::shared_ptr<vd::WaitForSeconds>(Yield::YieldHelper::GetWaitForSeconds(delay));
  DefaultAudioManager* m = self.get();
  if (!m) co_return;
  // Read after the wait, so a factor set in the meantime is the one climbed from; at 1 no step is
  // started.
  const float from = m->factor_;
  for (int k = 1; k <= 10; ++k) {
    const float f = static_cast<float>(k) / 10;
    if (f > from) m->StartCoroutine(RecoveryStep(self, f));
  }
}

vd::Routine DefaultAudioManager::RecoveryStep(vd::Ref<DefaultAudioManager> self, float f) {
  co_yield std::shared_ptr<vd::WaitForSeconds>(Yield::YieldHelper::GetWaitForSeconds(f));
  if (DefaultAudioManager* m = self.get()) m->MomentSetVolume(f);
}

void DefaultAudioManager::PlayMusic(const std::string& vName, bool vIsLoop, float delay, const std::string& vFolder) {
  // The name is compared as passed, before the folder is added; asking again for the current track
  // does not restart it.
  if (mIsPause || mIsMusicPaused || mIsMusicDisabled || vName == mBgMusicName) return;
  auto clip = LoadClip(WithFolder(vName, vFolder, true), true);
  if (!clip || !mAudioSourceMainMusic) return;
  mAudioSourceMainMusic->SetLoop(vIsLoop);
  mAudioSourceMainMusic->SetClip(clip);
  if (delay > 0)
    mAudioSourceMainMusic->PlayDelayed(delay);
  else
    mAudioSourceMainMusic->Play();
  // Set last, so a track whose clip failed to load can be requested again.
  mBgMusicName = vName;
}

void DefaultAudioManager::StopMusic(bool withFadeOut, float fadeOutTime) {
  if (withFadeOut) {
    if (mAudioSourceMainMusic) StartCoroutine(AudioFadeOut::FadeOut(mAudioSourceMainMusic, fadeOutTime));
    return;
  }
  if (mAudioSourceMainMusic) mAudioSourceMainMusic->Stop();
  // Lets PlayMusic accept the same track again.
  mBgMusicName.clear();
}

void DefaultAudioManager::PlayEffectIM(const std::string& vPath, float vDecreaseMusicRate, int nAudioType) {
  if (mIsPause || mIsEffectDisabled || vPath.empty()) return;
  std::error_code ec;
  const std::filesystem::path file(vPath);
  // The error_code overload reports a missing or unreachable file as false instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    vd::Log::Error("[AudioManager] voice clip \"" + vPath + "\" is not a readable file");
    return;
  }
  auto size = std::filesystem::file_size(file, ec);
  // The size is checked on disk before any request is made. A file of exactly kMaxIMBytes passes,
  // and a failed size query is refused with the same message.
  if (ec || size > kMaxIMBytes) {
    vd::Log::Error("[AudioManager] voice clip \"" + vPath + "\" is larger than " + std::to_string(kMaxIMBytes) +
                   " bytes");
    return;
  }
  StartCoroutine(LoadIM(vd::Ref<DefaultAudioManager>(this), vPath, FileAddress(vPath), vDecreaseMusicRate, nAudioType));
}

// The strings are taken by value because the routine outlives the caller's arguments, and self is
// a Ref because the component may be destroyed while the request runs.
vd::Routine DefaultAudioManager::LoadIM(vd::Ref<DefaultAudioManager> self, std::string path, std::string url,
                                        float rate, int type) {
  // The request lives in this frame: it is released however the routine ends.
  auto request = vd::web::WebRequest::Get(url);
  request->SetAllowFile(true);
  request->SetDownloadHandler(std::make_unique<vd::web::AudioClipDownloadHandler>(type, kMaxIMBytes));
  request->Send();
  while (!request->isDone()) co_yield nullptr;
  // Tested after the last pause; nothing below yields, so m is not tested again.
  DefaultAudioManager* m = self.get();
  if (!m) co_return;
  if (request->result() != vd::web::Result::Success) {
    vd::Log::Error("[AudioManager] voice clip \"" + path + "\" was not read: " + request->error());
    co_return;
  }
  // The cast relies on the handler type installed before Send.
  auto* handler = static_cast<vd::web::AudioClipDownloadHandler*>(request->downloadHandler());
  std::string name = std::filesystem::path(path).stem().string();
  auto clip = vd::AudioClip::Decode(name, vd::AudioFormat::Unknown, handler->TakeData());
  if (!clip || !clip->decoded()) co_return;  // the decoder said why
  m->MomentLowVolume(rate, clip->length());  // ends this routine at its next pause
  if (vd::AudioSource* im = m->mAudioSourceIM.get()) {
    im->Stop();
    im->SetClip(clip);
    im->Play();
    // The ducking above lowered this source too; this puts the voice clip back at the full effect
    // volume over the lowered channels.
    im->SetVolume(m->mEffectVolume);
  }
}

void DefaultAudioManager::StopEffectIM() {
  if (mAudioSourceIM) mAudioSourceIM->Stop();
  // Also ends an IM load still in progress, which would otherwise start playing after the stop.
  // The recovery is started afterwards so that it survives.
  StopRoutines();
  StartCoroutine(Recovery(vd::Ref<DefaultAudioManager>(this), 0));
}

// A failed load is passed on as a null clip, for which the overload returns null.
vd::AudioSource* DefaultAudioManager::PlayEffect(const std::string& vName, float vDecreaseMusicRate, bool withLoop,
                                                 const std::string& vFolder, bool withFadeIn) {
  auto clip = LoadClip(WithFolder(vName, vFolder, true), true);
  return PlayEffect(clip, vDecreaseMusicRate, withLoop, withFadeIn);
}

vd::AudioSource* DefaultAudioManager::PlayEffect(std::shared_ptr<vd::AudioClip> clip, float vDecreaseMusicRate,
                                                 bool withLoop, bool withFadeIn) {
  if (mIsPause || mIsEffectPaused || mIsEffectDisabled || !clip) return nullptr;
  // Comes before a source is chosen: it stops all routines, which would cut off a fade-in started
  // earlier, and it scales the pool, after which the new effect gets its own volume.
  MomentLowVolume(vDecreaseMusicRate, clip->length());
  for (auto& ref : mAudioSourceEffects) {
    vd::AudioSource* s = ref.get();
    // Destroyed entries are skipped here rather than removed.
    if (!s || s->isPlaying()) continue;
    s->SetClip(clip);
    s->SetLoop(withLoop);
    s->Play();
    if (withFadeIn) {
      // Silences the source before the fade's first step, so the effect does not begin at its old
      // volume.
      s->SetVolume(0);
      StartCoroutine(AudioFadeIn::FadeIn(ref, 0.5f, mEffectVolume));
    } else {
      s->SetVolume(mEffectVolume);
    }
    return s;
  }
  // Reached only when no pooled source is idle. Starting from an empty pool, three overlapping
  // effects leave three sources, which later effects reuse.
  vd::AudioSource* s = NewSource(sceneObject(), withLoop);
  s->SetClip(clip);
  s->Play();
  if (withFadeIn) {
    s->SetVolume(0);
    StartCoroutine(AudioFadeIn::FadeIn(s, 2.5f, mEffectVolume));
  } else {
    s->SetVolume(mEffectVolume);
  }
  mAudioSourceEffects.emplace_back(s);
  return s;
}

void DefaultAudioManager::UnPauseEffect() {
  if (!mIsEffectPaused) return;
  mIsEffectPaused = false;
  DropDestroyed();
  for (auto& s : mAudioSourceEffects) s->UnPause();
  for (auto& s : m3DAudioSourceEffects) s->UnPause();
  if (mAudioSourceIM) mAudioSourceIM->UnPause();
}

// The stopped sources stay listed, so PlayEffect can reuse the 2D ones. The IM source is not
// touched.
void DefaultAudioManager::StopEffect() {
  DropDestroyed();
  for (auto& s : mAudioSourceEffects) s->Stop();
  for (auto& s : m3DAudioSourceEffects) s->Stop();
}

void DefaultAudioManager::FadeOutOrStop(vd::AudioSource* s, bool fade, float time) {
  if (fade)
    StartCoroutine(AudioFadeOut::FadeOut(s, time));
  else
    s->Stop();
}

// Compares the clip's own name, not the path given to PlayEffect. With go, only the first match on
// that object is stopped, whether or not this manager made the source; without it, every match in
// both lists is.
void DefaultAudioManager::StopOneEffect(const std::string& audioName, vd::SceneObject* go, bool withFadeOut,
                                        float fadeOutTime) {
  auto named = [&](vd::AudioSource* s) { return s && s->clip() && s->clip()->name() == audioName; };
  if (go) {
    for (vd::AudioSource* s : go->GetComponents<vd::AudioSource>())
      if (named(s)) return FadeOutOrStop(s, withFadeOut, fadeOutTime);
    return;
  }
  DropDestroyed();
  for (auto& s : mAudioSourceEffects)
    if (named(s.get())) FadeOutOrStop(s.get(), withFadeOut, fadeOutTime);
  for (auto& s : m3DAudioSourceEffects)
    if (named(s.get())) FadeOutOrStop(s.get(), withFadeOut, fadeOutTime);
}

void DefaultAudioManager::Play3DEffect(const std::string& vName, vd::SceneObject* go, float minDist, float maxDist,
                                       bool withLoop, const std::string& vFolder) {
  if (!go || go->IsDestroyed()) return;
  auto clip = LoadClip(WithFolder(vName, vFolder, false), true);
  if (!clip) return;
  for (vd::AudioSource* s : go->GetComponents<vd::AudioSource>()) {
    // Takes the first idle source on the object, whoever added it. It is not added to the list:
    // one made here is already there, and one that came with the object stays outside StopEffect.
    if (s->isPlaying()) continue;
    s->SetClip(clip);
    s->SetLoop(withLoop);
    s->SetSpatialBlend(1);
    s->SetMinDistance(minDist);
    s->SetMaxDistance(maxDist);
    s->Play();
    return;
  }
  vd::AudioSource* s = NewSource(go, withLoop);
  s->SetClip(clip);
  s->SetSpatialBlend(1);
  s->SetMinDistance(minDist);
  s->SetMaxDistance(maxDist);
  s->Play();
  m3DAudioSourceEffects.emplace_back(s);
}

// One line at a time: a new one cuts off the last. The returned clip lets the caller read its
// length; null means nothing was started.
std::shared_ptr<vd::AudioClip> DefaultAudioManager::PlaySpeak(const std::string& vName, const std::string& vFolder) {
  if (mIsPause || mIsSpeakPaused || mIsSpeakDisabled || vName.empty()) return nullptr;
  auto clip = LoadClip(WithFolder(vName, vFolder, false), true);
  if (!clip || !mAudioSourceNpcSpeak) return nullptr;
  mAudioSourceNpcSpeak->Stop();
  mAudioSourceNpcSpeak->SetClip(clip);
  mAudioSourceNpcSpeak->Play();
  mAudioSourceNpcSpeak->SetVolume(mEffectVolume);
  return clip;
}

void DefaultAudioManager::PauseSpeak() {
  if (mIsSpeakPaused) return;
  // The flag also makes PlaySpeak refuse new lines until UnPauseSpeak.
  mIsSpeakPaused = true;
  if (mAudioSourceNpcSpeak) mAudioSourceNpcSpeak->Pause();
}

void DefaultAudioManager::UnPauseSpeak() {
  if (!mIsSpeakPaused) return;
  mIsSpeakPaused = false;
  if (mAudioSourceNpcSpeak) mAudioSourceNpcSpeak->UnPause();
}

void DefaultAudioManager::StopSpeak() {
  if (mAudioSourceNpcSpeak) mAudioSourceNpcSpeak->Stop();
}

void DefaultAudioManager::PauseMusic() {
  if (mIsMusicPaused) return;
  mIsMusicPaused = true;
  if (mAudioSourceMainMusic) mAudioSourceMainMusic->Pause();
}

void DefaultAudioManager::UnPauseMusic() {
  if (!mIsMusicPaused) return;
  mIsMusicPaused = false;
  if (mAudioSourceMainMusic) mAudioSourceMainMusic->UnPause();
}

void DefaultAudioManager::Pause() {
  // Beyond the music and effect flags, this one also blocks new speech and IM clips.
  mIsPause = true;
  PauseMusic();
  PauseEffect();
}

// Also lifts a music or effect pause made separately before Pause, since each channel has a single
// flag and no count.
void DefaultAudioManager::UnPause() {
  mIsPause = false;
  UnPauseMusic();
  UnPauseEffect();
}

bool DefaultAudioManager::isPlaying() const { return mAudioSourceMainMusic && mAudioSourceMainMusic->isPlaying(); }

void DefaultAudioManager::SetMusicDisable(bool isDisable, const std::string& replayName) {
  if (mIsMusicDisabled == isDisable) return;
  // Changed before the calls below because PlayMusic refuses while it is set. StopMusic has
  // cleared the track name, so replayName may be the track that was playing when music was
  // disabled.
  mIsMusicDisabled = isDisable;
  if (isDisable)
    StopMusic(false);
  else if (!replayName.empty())
    PlayMusic(replayName, true, 0, "Sound/Music/");
}

void DefaultAudioManager::SetSpeakDisable(bool isDisable) {
  if (mIsSpeakDisabled == isDisable) return;
  mIsSpeakDisabled = isDisable;
  if (isDisable) StopSpeak();
}

void DefaultAudioManager::SetEffectDisable(bool isDisable) {
  if (mIsEffectDisabled == isDisable) return;
  mIsEffectDisabled = isDisable;
  if (isDisable) StopEffect();
}

// No folder is added: to serve PlayEffect("a") with its default folder, pass "Sound/Effect/a". The
// path is noted even when the load fails, and one given twice is unloaded twice.
void DefaultAudioManager::PreloadEffect(const std::string& effectPath) {
  PreloadEffectCache.push_back(effectPath);
  LoadClip(effectPath, true);
}

void DefaultAudioManager::RemoveCacheEffect() {
  for (const auto& path : PreloadEffectCache) UnloadClip(path);
  PreloadEffectCache.clear();
}

float DefaultAudioManager::GetAudioLength(const std::string& audioPath) {
  // Asks for no caching, as the clip is only measured.
  auto clip = LoadClip(audioPath, false);
  if (!clip) {
    vd::Log::Error("[AudioManager] no clip at \"" + audioPath + "\" to measure");
    return 0;
  }
  return std::max(0.0f, clip->length());
}

void DefaultAudioManager::ClearData() {
  // Goes first, so no fade or IM load carries on once the effects are stopped.
  StopRoutines();
  StopEffect();
  DropDestroyed();
}

}  // namespace ZV
