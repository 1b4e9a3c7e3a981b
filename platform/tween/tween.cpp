#include "platform/tween/tween.h"

#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/graphic.h"

namespace vd::tween {

namespace {
// Frame times are summed in float steps; this much short of the duration counts as the end.
constexpr double kEndTolerance = 1e-5;

struct Stepper {
  std::vector<std::shared_ptr<Tween>> tweens;
  std::vector<std::shared_ptr<Tween>> stepping;  // reused between frames
  bool joined = false;

  void StepAll() {
    if (tweens.empty()) return;
    // Tweens made during the step (by a completion callback) join the list and wait for the next frame.
    stepping = tweens;
    float dt = Time::deltaTime();
    for (auto& t : stepping) t->Step(dt);
    stepping.clear();
    std::erase_if(tweens, [](const std::shared_ptr<Tween>& t) { return !t->IsActive(); });
  }
};

Stepper& S() {
  static Stepper s;
  return s;
}

class FadeTween final : public Tween {
 public:
  FadeTween(ui::Graphic* target, float endAlpha, float duration) : Tween(duration, target), end_(endAlpha) {}

 protected:
  bool Begin() override {
    auto* g = Graphic();
    if (!g) return false;
    start_ = g->color().a;
    return true;
  }
  bool Apply(float f) override {
    auto* g = Graphic();
    if (!g) return false;
    Color c = g->color();
    c.a = f >= 1 ? end_ : start_ + (end_ - start_) * f;
    g->SetColor(c);
    return true;
  }

 private:
  ui::Graphic* Graphic() const { return static_cast<ui::Graphic*>(target_.get()); }
  float start_ = 0;
  float end_;
};
}  // namespace

float Evaluate(Ease ease, float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

Tween::Tween(float duration, Ref<Object> target)
    : target_(std::move(target)),
      duration_(duration),
      madeInFrame_(Engine::Get().inFrame() ? Time::frameCount() : -1) {}

void Tween::Start(const std::shared_ptr<Tween>& tween) {
  auto& s = S();
  if (!s.joined) {
    s.joined = true;
    Engine::Get().AddPhaseHandler(Phase::Invokes, [] { S().StepAll(); });
  }
  s.tweens.push_back(tween);
}

std::shared_ptr<Tween> Tween::OnComplete(std::function<void()> callback) {
  onComplete_ = std::move(callback);
  return shared_from_this();
}

std::shared_ptr<Tween> Tween::SetEase(Ease ease) {
  ease_ = ease;
  return shared_from_this();
}

bool Tween::Step(float deltaTime) {
  if (!active_) return false;
  if (madeInFrame_ >= 0 && madeInFrame_ == Time::frameCount()) return true;
  madeInFrame_ = -1;
  if (!target_ || (!begun_ && !Begin())) {
    active_ = false;
    return false;
  }
  begun_ = true;
  elapsed_ += deltaTime;
  if (elapsed_ >= static_cast<double>(duration_) - kEndTolerance) {
    if (Apply(1))
      Complete();
    else
      active_ = false;
    return false;
  }
  if (!Apply(Evaluate(ease_, static_cast<float>(elapsed_ / duration_)))) active_ = false;
  return active_;
}

void Tween::Kill(bool complete) {
  if (!active_) return;
  if (complete && target_ && (begun_ || Begin()) && Apply(1)) {
    begun_ = true;
    Complete();
    return;
  }
  active_ = false;
}

void Tween::Complete() {
  active_ = false;
  completed_ = true;
  auto callback = std::move(onComplete_);
  onComplete_ = nullptr;
  if (!callback) return;
  try {
    callback();
  } catch (const std::exception& ex) {
    Log::Error(std::string("[Tween] completion callback failed: ") + ex.what());
  }
}

TweenHandle DOFade(ui::Graphic* target, float endAlpha, float duration) {
  if (IsNone(target)) return nullptr;
  auto t = std::make_shared<FadeTween>(target, endAlpha, duration);
  Tween::Start(t);
  return t;
}

size_t ActiveCount() {
  size_t n = 0;
  for (auto& t : S().tweens) n += t->IsActive() ? 1 : 0;
  return n;
}

}  // namespace vd::tween
