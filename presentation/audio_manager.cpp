#include "presentation/audio_manager.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "presentation/default_audio_manager.h"

namespace ZV {

AudioManager* AudioManager::Instance() {
  if (!s_instance) s_instance = SingletonManagerHost::SharedObject()->AddComponent<DefaultAudioManager>();
  return s_instance.get();
}

vd::Routine AudioFadeIn::FadeIn(vd::Ref<vd::AudioSource> source, float fadeTime, float targetVolume) {
  const float target = std::isnan(targetVolume) ? 1.0f : std::clamp(targetVolume, 0.0f, 1.0f);
  if (!(fadeTime > 0)) {
    if (source) source->SetVolume(target);
    co_return;
  }
  while (vd::AudioSource* s = source.get()) {
    if (s->volume() >= target) break;
    float next = s->volume() + target * vd::Time::deltaTime() / fadeTime;
    if (next >= target) {
      s->SetVolume(target);  // exactly on the target, never a rounding short of it
      break;
    }
    s->SetVolume(next);
    co_yield nullptr;
  }
}

namespace {
// Stops the source and gives it back its start volume, also when the routine is stopped early.
struct FadeOutEnd {
  vd::Ref<vd::AudioSource> source;
  float start = 0;
  bool done = false;
  void Finish() {
    done = true;
    if (vd::AudioSource* s = source.get()) {
      s->Stop();
      s->SetVolume(start);
    }
  }
  ~FadeOutEnd() {
    if (!done) Finish();
  }
};
}  // namespace

vd::Routine AudioFadeOut::FadeOut(vd::Ref<vd::AudioSource> source, float fadeTime) {
  if (!source) co_return;
  FadeOutEnd end{source, source->volume()};
  if (!(fadeTime > 0) || !(end.start > 0)) {
    end.Finish();
    co_return;
  }
  while (vd::AudioSource* s = source.get()) {
    float next = s->volume() - end.start * vd::Time::deltaTime() / fadeTime;
    if (next <= 0) break;
    s->SetVolume(next);
    co_yield nullptr;
  }
  if (!source) end.done = true;  // gone: nothing to give back
  end.Finish();
}

}  // namespace ZV
