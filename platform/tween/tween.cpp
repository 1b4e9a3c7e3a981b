/*
 * Drives values from a start to an end over time, with easing, delay and a completion callback.
 * Running tweens sit in one shared list, which an engine phase handler walks, giving each the
 * frame's time. A tween first uses up its delay, then reads its start value in Begin, writes eased
 * values through Apply, and finishes with ApplyEnd and the callback. The subclasses here supply
 * those three steps for fades, rotations, paths and chains of vectors. The DO functions at the end
 * wrap a target's getter and setter in such a tween, and return null when the target is none.
 */
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/camera.h"
#include "platform/ui/graphic.h"
#include "platform/ui/mask.h"
#include "platform/ui/rect_transform.h"

namespace vd::tween {

namespace {
// Frame times are summed in float steps; this much short of the duration counts as the end.
constexpr double kEndTolerance = 1e-5;
constexpr float kPi = 3.14159265358979323846f;

// Shared ownership keeps a running tween alive even if the caller drops its handle. joined records
// that the phase handler has been registered.
struct Stepper {
  std::vector<std::shared_ptr<Tween>> tweens;
  std::vector<std::shared_ptr<Tween>> stepping;  // reused between frames
  bool joined = false;

  void StepAll() {
    // The loop runs over a copy because a callback may push into tweens, which could reallocate
    // the vector under the iteration.
    if (tweens.empty()) return;
    // Tweens made during the step (by a completion callback) join the list and wait for the next frame.
    stepping = tweens;
    float dt = Time::deltaTime();
    float unscaledDt = Time::unscaledDeltaTime();
    for (auto& t : stepping) t->Step(t->unscaled() ? unscaledDt : dt);
    // Drops the extra references so that finished tweens are not held until the next frame, while
    // the vector keeps its capacity.
    stepping.clear();
    // Removal goes by IsActive, not by the result of Step, so tweens killed between frames or by
    // another tween's callback leave the list too.
    std::erase_if(tweens, [](const std::shared_ptr<Tween>& t) { return !t->IsActive(); });
  }
};

Stepper& S() {
  static Stepper s;
  return s;
}

// Fades the alpha of a graphic. When the target resolves to null, Begin and Set return false, and
// the base then ends the tween without running its callback.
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
  // From alpha 0.2 to 1, f = 0.5 gives 0.6. Eases that overshoot pass f outside 0 to 1, and the
  // result is not clamped here.
  bool Apply(float f) override { return Set(start_ + (end_ - start_) * f); }
  bool ApplyEnd() override { return Set(end_); }

 private:
  bool Set(float a) {
    auto* g = Graphic();
    if (!g) return false;
    // The colour is read afresh on every write, so changes others make to red, green and blue
    // during the fade survive.
    Color c = g->color();
    c.a = a;
    g->SetColor(c);
    return true;
  }
  // The cast holds because the constructor accepts nothing but a ui::Graphic as target.
  ui::Graphic* Graphic() const { return static_cast<ui::Graphic*>(target_.get()); }
  float start_ = 0;
  float end_;
};

// Four parabolas that meet at 1. Since n = d², the first reaches 1 at t = 1/d; each later one is
// shifted to its own centre and lifted, so its low points are 0.75, 0.9375 and 0.984375. At t = 1
// the last gives 0.125² + 0.984375 = 1.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) return t -= 1.5f / d, n * t * t + 0.75f;
  if (t < 2.5f / d) return t -= 2.25f / d, n * t * t + 0.9375f;
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Three pulses towards 1, of the given weight at t.
float Flashed(float base, float t, float weight) {
  // The sine peaks at t = 1/6, 1/2 and 5/6. A pulse covers a share of the gap left to 1: base 0.5
  // with weight 0.5 at t = 0.5 gives 0.75. At t = 0 the sine is 0, and at base 1 there is no gap,
  // so the ends stay put.
  return base + (1 - base) * std::fabs(std::sin(3 * kPi * t)) * weight;
}

// Plays the curve at half size up to the middle, then its mirror image. With Pow2, t = 0.25 gives
// 0.125 and t = 0.75 gives 0.875.
float InOut(float (*in)(float), float t) { return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; }
float Pow2(float t) { return t * t; }
float Pow3(float t) { return t * t * t; }
float Pow4(float t) { return t * t * t * t; }
float Pow5(float t) { return t * t * t * t * t; }
float InSine(float t) { return 1 - std::cos(t * kPi / 2); }
// The power alone would give about 0.001 at t = 0, so that end is pinned to start exactly at 0.
float InExpo(float t) { return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1)); }
float InCirc(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
float InElastic(float t) {
  // The formula below gives about -0.0005 at t = 0, so both ends are pinned. Between them the
  // curve swings below 0 as well as above it.
  if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
  constexpr float period = 0.3f;
  return -std::pow(2.0f, 10 * (t - 1)) * std::sin((t - 1 - period / 4) * 2 * kPi / period);
}
// Pulls back before moving forward: the result is negative until t is about 0.63, for example
// -0.088 at t = 0.5.
float InBack(float t) {
  constexpr float s = 1.70158f;
  return t * t * ((s + 1) * t - s);
}
float InBounce(float t) { return 1 - OutBounce(1 - t); }
// Turns an ease-in into its ease-out by running it backwards from the end: Pow2 at t = 0.25 gives
// 1 - 0.75² = 0.4375.
float Out(float (*in)(float), float t) { return 1 - in(1 - t); }

}  // namespace

// The input is held to 0 to 1, but the result may leave that range for the elastic and back eases,
// so callers must accept overshoot.
float Evaluate(Ease ease, float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  // NaN fails both comparisons of the clamp above and comes through unchanged, so it needs its own
  // test.
  if (std::isnan(t)) t = 0;
  switch (ease) {
    case Ease::InSine: return InSine(t);
    case Ease::OutSine: return Out(InSine, t);
    case Ease::InOutSine: return InOut(InSine, t);
    case Ease::InQuad: return Pow2(t);
    case Ease::OutQuad: return Out(Pow2, t);
    case Ease::InOutQuad: return InOut(Pow2, t);
    case Ease::InCubic: return Pow3(t);
    case Ease::OutCubic: return Out(Pow3, t);
    case Ease::InOutCubic: return InOut(Pow3, t);
    case Ease::InQuart: return Pow4(t);
    case Ease::OutQuart: return Out(Pow4, t);
    case Ease::InOutQuart: return InOut(Pow4, t);
    case Ease::InQuint: return Pow5(t);
    case Ease::OutQuint: return Out(Pow5, t);
    case Ease::InOutQuint: return InOut(Pow5, t);
    case Ease::InExpo: return InExpo(t);
    case Ease::OutExpo: return Out(InExpo, t);
    case Ease::InOutExpo: return InOut(InExpo, t);
    case Ease::InCirc: return InCirc(t);
    case Ease::OutCirc: return Out(InCirc, t);
    case Ease::InOutCirc: return InOut(InCirc, t);
    case Ease::InElastic: return InElastic(t);
    case Ease::OutElastic: return Out(InElastic, t);
    case Ease::InOutElastic: return InOut(InElastic, t);
    case Ease::InBack: return InBack(t);
    case Ease::OutBack: return Out(InBack, t);
    case Ease::InOutBack: return InOut(InBack, t);
    case Ease::InBounce: return InBounce(t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return InOut(InBounce, t);
    case Ease::Flash: return Flashed(t, t, 1 - t);
    case Ease::InFlash: return Flashed(Pow2(t), t, t * (1 - t));
    case Ease::OutFlash: return Flashed(Out(Pow2, t), t, (1 - t) * (1 - t));
    case Ease::InOutFlash: return Flashed(InOut(Pow2, t), t, 1 - std::fabs(2 * t - 1));
    default: return t;  // 0, 1 and any number outside 1 to 35
  }
}

// ---------------------------------------------------------------- the base

Tween::Tween(float duration, Ref<Object> target)
    : target_(std::move(target)),
      targeted_(static_cast<bool>(target_)),
      duration_(duration),
      madeInFrame_(Engine::Get().inFrame() ? Time::frameCount() : -1) {}

void Tween::Start(const std::shared_ptr<Tween>& tween) {
  auto& s = S();
  // The handler is registered on the first start alone; a second registration would step the whole
  // list twice in a frame.
  if (!s.joined) {
    s.joined = true;
    Engine::Get().AddPhaseHandler(Phase::Invokes, [] { S().StepAll(); });
  }
  s.tweens.push_back(tween);
}

std::shared_ptr<Tween> Tween::OnComplete(std::function<void()> callback) {
  // Replaces any earlier callback; there is one per tween. Like the other chained setters, this
  // needs the tween to be owned by a shared_ptr already, because of shared_from_this.
  onComplete_ = std::move(callback);
  return shared_from_this();
}

std::shared_ptr<Tween> Tween::SetEase(Ease ease) {
  ease_ = ease;
  return shared_from_this();
}

std::shared_ptr<Tween> Tween::SetDelay(float seconds) {
  // Negative, infinite and NaN delays count as none. The delay is consulted until the tween
  // begins, so later changes have no effect.
  delay_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  return shared_from_this();
}

std::shared_ptr<Tween> Tween::SetUpdate(bool unscaled) {
  unscaled_ = unscaled;
  return shared_from_this();
}

// Returns whether the tween is still running after this step.
bool Tween::Step(float deltaTime) {
  if (!active_) return false;
  // A tween made inside a frame sits that frame out, since the frame's delta covers time before it
  // existed. One made outside a frame carries -1 and takes the first step it gets.
  if (madeInFrame_ >= 0 && madeInFrame_ == Time::frameCount()) return true;
  madeInFrame_ = -1;
  // This comes before Begin and Apply because the getters and setters of the DO functions hold raw
  // pointers to the target. The callback does not run.
  if (TargetLost()) {
    active_ = false;
    return false;
  }
  double dt = std::isfinite(deltaTime) && deltaTime > 0 ? deltaTime : 0;
  if (!begun_) {
    if (waited_ + dt < double(delay_) - kEndTolerance) {
      waited_ += dt;
      return true;
    }
    // Time beyond the delay is carried into the motion: delay 0.5, waited 0.48 and a step of 0.05
    // leave 0.03 to play.
    dt = std::max(0.0, waited_ + dt - delay_);
    waited_ = delay_;
    // The start value is read once the delay is over, not at creation, so the motion begins from
    // wherever the target is by then.
    if (!Begin()) {
      active_ = false;
      return false;
    }
    begun_ = true;
  }
  elapsed_ += dt;
  // A duration of 0, below 0 or NaN ends here too.
  if (!(elapsed_ < static_cast<double>(duration_) - kEndTolerance)) {
    // The end value is written directly rather than through the ease, so rounding or the shape of
    // the curve cannot leave the target slightly off.
    if (ApplyEnd())
      Complete();
    else
      active_ = false;
    return false;
  }
  if (!Apply(Evaluate(ease_, static_cast<float>(elapsed_ / duration_)))) active_ = false;
  // Reads active_ again, since a setter may have killed this tween during Apply.
  return active_;
}

// With complete set, the tween jumps to its end value and runs its callback, even during its
// delay. Otherwise the target stays where it is and no callback runs. The list drops the tween at
// the next step.
void Tween::Kill(bool complete) {
  if (!active_) return;
  // The order matters: the target is checked before Begin reads from it, and Begin must come
  // before ApplyEnd if the tween has not started. Any failure falls through to a plain stop.
  if (complete && !TargetLost() && (begun_ || Begin()) && ApplyEnd()) {
    begun_ = true;
    Complete();
    return;
  }
  active_ = false;
}

void Tween::Complete() {
  // Cleared before the callback, so a Kill from inside it returns at once and cannot complete the
  // tween a second time.
  active_ = false;
  completed_ = true;
  // Moved to a local so that the callback may call OnComplete without destroying the function
  // being run, and so its captures are released on return. A moved-from std::function has no
  // specified content, hence the explicit reset.
  auto callback = std::move(onComplete_);
  onComplete_ = nullptr;
  if (!callback) return;
  // A standard exception is logged here, so one failing callback does not keep the remaining
  // tweens from being stepped.
  try {
    callback();
  } catch (const std::exception& ex) {
    Log::Error(std::string("[Tween] completion callback failed: ") + ex.what());
  }
}

size_t KillTweensOf(const Object* target, bool complete) {
  // A null target matches nothing, rather than every tween made without a target.
  if (!target) return 0;
  // Completion callbacks may start or kill tweens: work on a copy.
  auto list = S().tweens;
  size_t n = 0;
  for (auto& t : list)
    if (t->IsActive() && t->target() == target) {
      // Tweens that callbacks start during this loop are not in the copy and keep running, even on
      // the same target. The count covers those still active when their turn came.
      t->Kill(complete);
      ++n;
    }
  return n;
}

size_t ActiveCount() {
  size_t n = 0;
  // Ended tweens stay listed until the next step, so the list's size would count too many.
  for (auto& t : S().tweens) n += t->IsActive() ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- rotation

RotationTweener::RotationTweener(Getter<Quaternion> get, Setter<Quaternion> set, Vector3 endEuler, float duration,
                                 Ref<Object> target)
    : Tween(duration, std::move(target)), get_(std::move(get)), set_(std::move(set)), end_(endEuler) {}

bool RotationTweener::Begin() {
  // Interpolation runs per Euler angle, not along the shortest arc: 0 to 360 makes a full turn,
  // and a start read as 350 with an end of 10 turns back through 180.
  start_ = get_().eulerAngles();
  return true;
}
bool RotationTweener::Apply(float f) {
  set_(Quaternion::Euler(start_ + (end_ - start_) * f));
  return true;
}
bool RotationTweener::ApplyEnd() {
  set_(Quaternion::Euler(end_));
  return true;
}

// ---------------------------------------------------------------- path

namespace {
constexpr int kSplineSamples = 16;  // arc-length samples per spline segment
}

PathTweener::PathTweener(Getter<Vector3>, Setter<Vector3> set, std::vector<Vector3> waypoints, float duration,
                         PathType type, Ref<Object> target)
    : Tween(waypoints.size() < 2 ? 0.0f : duration, std::move(target)),
      set_(std::move(set)),
      points_(std::move(waypoints)),
      type_(type) {
  // With fewer than two points there is nothing to measure and the tables stay empty. The base was
  // given duration 0, so the tween ends on its first step after any delay.
  if (points_.size() < 2) return;
  // One sample is exact for a straight segment; a curve's length is approximated by short chords.
  int samples = type_ == PathType::Linear ? 1 : kSplineSamples;
  Vector3 prev = points_[0];
  lengths_.push_back(0);
  params_.push_back(0);
  // Builds two parallel tables: distance travelled so far, and the matching segment index plus u.
  // Linear points (0,0,0), (3,0,0), (3,1,0) give lengths 0, 3, 4 and parameters 0, 1, 2.
  for (size_t seg = 0; seg + 1 < points_.size(); ++seg)
    for (int k = 1; k <= samples; ++k) {
      float u = float(k) / samples;
      Vector3 p = type_ == PathType::Linear ? points_[seg + 1] : Spline(seg, u);
      length_ += Vector3::Distance(prev, p);
      prev = p;
      lengths_.push_back(length_);
      params_.push_back(float(seg) + u);
    }
}

// A Catmull-Rom segment: it passes through point i at u = 0 and point i + 1 at u = 1, so i + 1
// must be a valid index.
Vector3 PathTweener::Spline(size_t i, float u) const {
  size_t n = points_.size();
  Vector3 p1 = points_[i], p2 = points_[i + 1];
  // The first and last segments lack an outer neighbour, so one is made by reflecting the inner
  // point. With just two waypoints this yields a straight line at even speed.
  Vector3 p0 = i > 0 ? points_[i - 1] : p1 * 2 - p2;
  Vector3 p3 = i + 2 < n ? points_[i + 2] : p2 * 2 - p1;
  float u2 = u * u, u3 = u2 * u;
  return (p1 * 2 + (p2 - p0) * u + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * u2 + (p1 * 3 - p0 - p2 * 3 + p3) * u3) * 0.5f;
}

// Maps a fraction of the path's length to a point, so speed does not depend on how far apart the
// waypoints are. Fractions beyond 0 to 1 stop at the ends, so overshooting eases do not leave the
// path; NaN gives the first point.
Vector3 PathTweener::PointAt(float fraction) const {
  if (points_.empty()) return {};
  if (points_.size() < 2 || !(fraction > 0)) return points_.front();
  if (fraction >= 1 || !(length_ > 0)) return fraction >= 1 ? points_.back() : points_.front();
  float d = fraction * length_;
  // Finds the first sample beyond distance d. For the lengths 0, 3, 4, fraction 0.875 gives d =
  // 3.5 and k = 2, halfway between parameters 1 and 2, so 1.5: segment 1 at u = 0.5, the point (3,
  // 0.5, 0).
  size_t k = size_t(std::upper_bound(lengths_.begin(), lengths_.end(), d) - lengths_.begin());
  // Keeps both k - 1 and k inside the table, even if rounding brings d up to the full length.
  k = std::clamp<size_t>(k, 1, lengths_.size() - 1);
  float span = lengths_[k] - lengths_[k - 1];
  float w = span > 0 ? (d - lengths_[k - 1]) / span : 0;
  float param = params_[k - 1] + (params_[k] - params_[k - 1]) * w;
  // A parameter equal to the last point's index would name a segment that does not exist; it
  // becomes the last segment at u = 1.
  size_t seg = std::min<size_t>(size_t(param), points_.size() - 2);
  float u = param - float(seg);
  if (type_ == PathType::Linear) return Vector3::Lerp(points_[seg], points_[seg + 1], u);
  return Spline(seg, u);
}

bool PathTweener::Apply(float f) {
  set_(PointAt(f));
  return true;
}
bool PathTweener::ApplyEnd() {
  // A lone waypoint is reached here in one jump. With none nothing is written, yet the tween still
  // counts as completed.
  if (!points_.empty()) set_(points_.back());
  return true;
}

// ---------------------------------------------------------------- array of steps

float Vector3ArrayTweener::Total(const std::vector<float>& durations, size_t n) {
  // Adds the durations that have an end value, with unusable ones as 0: three ends and durations
  // 1, -2, 0.5, 4 total 1.5.
  double total = 0;
  for (size_t i = 0; i < n && i < durations.size(); ++i)
    if (std::isfinite(durations[i]) && durations[i] > 0) total += durations[i];
  return float(total);
}

Vector3ArrayTweener::Vector3ArrayTweener(Getter<Vector3> get, Setter<Vector3> set, std::vector<Vector3> ends,
                                         std::vector<float> durations, Ref<Object> target)
    : Tween(Total(durations, ends.size()), std::move(target)),
      get_(std::move(get)),
      set_(std::move(set)),
      ends_(std::move(ends)),
      durations_(std::move(durations)) {
  // Missing durations become 0 and surplus ones are dropped, then bad values are zeroed. This must
  // follow the same rule as Total, or the steps would not add up to the tween's duration.
  durations_.resize(ends_.size(), 0);
  for (float& d : durations_)
    if (!(std::isfinite(d) && d > 0)) d = 0;
}

bool Vector3ArrayTweener::Begin() {
  start_ = get_();
  return true;
}

bool Vector3ArrayTweener::Apply(float f) {
  if (ends_.empty()) return true;
  // The ease bends time across the whole chain, not within each step. With durations 1 and 3, f =
  // 0.5 is time 2, a third of the way through the second step.
  float time = std::clamp(f, 0.0f, 1.0f) * duration();
  Vector3 from = start_;
  float at = 0;
  for (size_t i = 0; i < ends_.size(); ++i) {
    float d = durations_[i];
    // A step of duration 0 cannot pass this test, since time is at least at by now. That keeps the
    // division below from dividing by 0, and the step's end simply becomes the next start.
    if (time < at + d) {
      set_(Vector3::Lerp(from, ends_[i], (time - at) / d));
      return true;
    }
    at += d;
    from = ends_[i];
  }
  // Reached when the time is at or past the sum of the steps, where no step matches.
  set_(ends_.back());
  return true;
}

bool Vector3ArrayTweener::ApplyEnd() {
  if (!ends_.empty()) set_(ends_.back());
  return true;
}

// ---------------------------------------------------------------- the DO forms

TweenHandle DOFade(ui::Graphic* target, float endAlpha, float duration) {
  if (IsNone(target)) return nullptr;
  return Run(std::make_shared<FadeTween>(target, endAlpha, duration));
}

TweenHandle DOColor(ui::Graphic* g, Color end, float duration) {
  if (IsNone(g)) return nullptr;
  // The lambdas hold a raw pointer, so g is also passed as the target for the base to check before
  // each step. The other getter and setter forms below do the same.
  return Run(std::make_shared<ColorTweener>([g] { return g->color(); }, [g](Color c) { g->SetColor(c); }, end,
                                            duration, g));
}

TweenHandle DOFade(ui::CanvasGroup* c, float endAlpha, float duration) {
  if (IsNone(c)) return nullptr;
  return Run(std::make_shared<FloatTweener>([c] { return c->alpha(); }, [c](float a) { c->SetAlpha(a); }, endAlpha,
                                            duration, c));
}

TweenHandle DOAnchorPos(ui::RectTransform* r, Vector2 end, float duration) {
  if (IsNone(r)) return nullptr;
  return Run(std::make_shared<Vector2Tweener>([r] { return r->anchoredPosition(); },
                                              [r](Vector2 v) { r->SetAnchoredPosition(v); }, end, duration, r));
}

// Y is read at the moment of writing, so this can run alongside a tween of Y on the same transform
// without undoing it.
TweenHandle DOAnchorPosX(ui::RectTransform* r, float end, float duration) {
  if (IsNone(r)) return nullptr;
  return Run(std::make_shared<FloatTweener>(
      [r] { return r->anchoredPosition().x; },
      [r](float x) { r->SetAnchoredPosition({x, r->anchoredPosition().y}); }, end, duration, r));
}

TweenHandle DOAnchorPosY(ui::RectTransform* r, float end, float duration) {
  if (IsNone(r)) return nullptr;
  return Run(std::make_shared<FloatTweener>(
      [r] { return r->anchoredPosition().y; },
      [r](float y) { r->SetAnchoredPosition({r->anchoredPosition().x, y}); }, end, duration, r));
}

TweenHandle DOScale(Transform* t, Vector3 end, float duration) {
  if (IsNone(t)) return nullptr;
  return Run(std::make_shared<Vector3Tweener>([t] { return t->localScale(); },
                                              [t](Vector3 v) { t->SetLocalScale(v); }, end, duration, t));
}

TweenHandle DOMove(Transform* t, Vector3 end, float duration) {
  if (IsNone(t)) return nullptr;
  return Run(std::make_shared<Vector3Tweener>([t] { return t->position(); }, [t](Vector3 v) { t->SetPosition(v); },
                                              end, duration, t));
}

TweenHandle DOLocalMove(Transform* t, Vector3 end, float duration) {
  if (IsNone(t)) return nullptr;
  return Run(std::make_shared<Vector3Tweener>([t] { return t->localPosition(); },
                                              [t](Vector3 v) { t->SetLocalPosition(v); }, end, duration, t));
}

// The end is given in Euler degrees and approached angle by angle, so values past a full turn add
// extra turns.
TweenHandle DOLocalRotate(Transform* t, Vector3 endEuler, float duration) {
  if (IsNone(t)) return nullptr;
  return Run(std::make_shared<RotationTweener>([t] { return t->localRotation(); },
                                               [t](Quaternion q) { t->SetLocalRotation(q); }, endEuler, duration, t));
}

TweenHandle DOOrthoSize(render::Camera* c, float end, float duration) {
  if (IsNone(c)) return nullptr;
  return Run(std::make_shared<FloatTweener>([c] { return c->orthographicSize(); },
                                            [c](float v) { c->SetOrthographicSize(v); }, end, duration, c));
}

// The path starts at the first waypoint, not at the transform's current position, since
// PathTweener ignores the getter. Include the current position as a waypoint to avoid a jump.
TweenHandle DOPath(Transform* t, std::vector<Vector3> waypoints, float duration, PathType type) {
  if (IsNone(t)) return nullptr;
  return Run(std::make_shared<PathTweener>([t] { return t->position(); }, [t](Vector3 v) { t->SetPosition(v); },
                                           std::move(waypoints), duration, type, t));
}

}  // namespace vd::tween
