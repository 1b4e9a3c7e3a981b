#pragma once
// Tweens: values of engine objects animated over time.
//
// A tween is stepped once per frame in the frame's invokes phase (the layer joins the frame loop
// with the first tween). Its elapsed time grows by the frame's scaled delta time (the unscaled one
// after SetUpdate(true)), starting with the first frame after the one in which it was made (a tween
// made between frames starts with the next frame), so a 2-second tween made at time t reaches its
// end value in the first frame whose time is t + 2 (within 10 microseconds, to absorb the rounding
// of summed frame times). A delay holds the tween that much longer before it starts. The start
// value is taken in its first step after the delay.
//
// At the end the target gets the end value exactly, the completion callback runs once and the
// tween is over. A duration of 0, below 0 or NaN ends the tween in its first step. Any tween that
// is removed with Kill(true) or KillTweensOf(target, true) also writes its exact end value first.
// The target is held weakly: a tween whose target has been destroyed ends in its next step without
// touching anything and without its completion callback; a tween over a getter and a setter
// without a target runs until it ends or is killed. Kill() ends a tween at once (Kill(true) first
// jumps to the end value and runs the completion callback). An exception escaping a completion
// callback is logged. Main thread only.
//
// Eases are numbered 1 to 35 (Ease); 0 and any number outside 1 to 35 are linear. The four flash
// eases are curves of our own (docs/motion.md): the base ease (linear, in-, out- or in-out-quad)
// with three pulses towards 1 added; they start at 0 and end at 1.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace vd::ui {
class Graphic;
class CanvasGroup;
class RectTransform;
}  // namespace vd::ui
namespace vd::render {
class Camera;
}
namespace vd {
class Transform;
}

namespace vd::tween {

enum class Ease : int {
  Unset = 0,
  Linear = 1,
  InSine = 2, OutSine = 3, InOutSine = 4,
  InQuad = 5, OutQuad = 6, InOutQuad = 7,
  InCubic = 8, OutCubic = 9, InOutCubic = 10,
  InQuart = 11, OutQuart = 12, InOutQuart = 13,
  InQuint = 14, OutQuint = 15, InOutQuint = 16,
  InExpo = 17, OutExpo = 18, InOutExpo = 19,
  InCirc = 20, OutCirc = 21, InOutCirc = 22,
  InElastic = 23, OutElastic = 24, InOutElastic = 25,
  InBack = 26, OutBack = 27, InOutBack = 28,
  InBounce = 29, OutBounce = 30, InOutBounce = 31,
  Flash = 32, InFlash = 33, OutFlash = 34, InOutFlash = 35,
};

// The eased fraction of a linear fraction t in [0, 1] (t is clamped); 0 at 0 and 1 at 1 for every
// ease; elastic and back eases leave [0, 1] on the way.
float Evaluate(Ease ease, float t);
// The same for an ease number as scripts give it.
inline float Evaluate(int easeNumber, float t) { return Evaluate(static_cast<Ease>(easeNumber), t); }

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;

  // Sets the completion callback (replacing an earlier one); returns this tween for chaining.
  std::shared_ptr<Tween> OnComplete(std::function<void()> callback);
  std::shared_ptr<Tween> SetEase(Ease ease);
  std::shared_ptr<Tween> SetEase(int easeNumber) { return SetEase(static_cast<Ease>(easeNumber)); }
  // Seconds to wait before starting (not finite or below 0: none).
  std::shared_ptr<Tween> SetDelay(float seconds);
  // With unscaled, the tween runs on unscaled time (it goes on while the game is paused).
  std::shared_ptr<Tween> SetUpdate(bool unscaled);
  // Ends the tween; with complete, jumps to the end value and runs the completion callback first.
  void Kill(bool complete = false);

  // True until the tween has completed or been killed.
  bool IsActive() const { return active_; }
  bool IsComplete() const { return completed_; }
  float duration() const { return duration_; }
  float delay() const { return delay_; }
  bool unscaled() const { return unscaled_; }
  Ease ease() const { return ease_; }
  float Elapsed() const { return static_cast<float>(elapsed_); }
  // The object the tween animates (none for a getter/setter tween without one).
  Object* target() const { return target_.get(); }

  // One step of the frame loop with the frame's delta time; false once the tween is over.
  bool Step(float deltaTime);
  // Hands a newly made tween to the frame loop (the DO functions do this once per tween).
  static void Start(const std::shared_ptr<Tween>& tween);

 protected:
  Tween(float duration, Ref<Object> target);
  // Takes the start value; false when the target is gone.
  virtual bool Begin() = 0;
  // Applies the value at the eased fraction; false when the target is gone.
  virtual bool Apply(float easedFraction) = 0;
  // Writes the exact end value; false when the target is gone.
  virtual bool ApplyEnd() { return Apply(1); }
  Ref<Object> target_;
  bool targeted_ = false;  // a target was given: its loss ends the tween

 private:
  void Complete();
  bool TargetLost() const { return targeted_ && !target_; }

  float duration_;
  float delay_ = 0;
  double elapsed_ = 0;
  double waited_ = 0;
  int madeInFrame_ = -1;  // the frame count when made inside a frame, else -1
  Ease ease_ = Ease::Linear;
  bool begun_ = false;
  bool active_ = true;
  bool completed_ = false;
  bool unscaled_ = false;
  std::function<void()> onComplete_;
};

using TweenHandle = std::shared_ptr<Tween>;

// ---------------------------------------------------------------- tweeners over a getter and a setter

template <class T>
using Getter = std::function<T()>;
template <class T>
using Setter = std::function<void(T)>;

// The shared form of the tweeners that move one value from its start to an end value.
template <class T>
class ValueTweener : public Tween {
 public:
  const T& startValue() const { return start_; }
  const T& endValue() const { return end_; }

 protected:
  ValueTweener(Getter<T> get, Setter<T> set, T end, float duration, Ref<Object> target)
      : Tween(duration, std::move(target)), get_(std::move(get)), set_(std::move(set)), end_(end) {}
  bool Begin() override {
    start_ = get_();
    return true;
  }
  bool Apply(float f) override {
    set_(Mix(start_, end_, f));
    return true;
  }
  bool ApplyEnd() override {
    set_(end_);
    return true;
  }
  virtual T Mix(const T& a, const T& b, float f) const = 0;

  Getter<T> get_;
  Setter<T> set_;
  T start_{};
  T end_;
};

class FloatTweener final : public ValueTweener<float> {
 public:
  FloatTweener(Getter<float> get, Setter<float> set, float end, float duration, Ref<Object> target = {})
      : ValueTweener(std::move(get), std::move(set), end, duration, std::move(target)) {}

 protected:
  float Mix(const float& a, const float& b, float f) const override { return a + (b - a) * f; }
};

class Vector2Tweener final : public ValueTweener<Vector2> {
 public:
  Vector2Tweener(Getter<Vector2> get, Setter<Vector2> set, Vector2 end, float duration, Ref<Object> target = {})
      : ValueTweener(std::move(get), std::move(set), end, duration, std::move(target)) {}

 protected:
  Vector2 Mix(const Vector2& a, const Vector2& b, float f) const override { return a + (b - a) * f; }
};

class Vector3Tweener final : public ValueTweener<Vector3> {
 public:
  Vector3Tweener(Getter<Vector3> get, Setter<Vector3> set, Vector3 end, float duration, Ref<Object> target = {})
      : ValueTweener(std::move(get), std::move(set), end, duration, std::move(target)) {}

 protected:
  Vector3 Mix(const Vector3& a, const Vector3& b, float f) const override { return a + (b - a) * f; }
};

class ColorTweener final : public ValueTweener<Color> {
 public:
  ColorTweener(Getter<Color> get, Setter<Color> set, Color end, float duration, Ref<Object> target = {})
      : ValueTweener(std::move(get), std::move(set), end, duration, std::move(target)) {}

 protected:
  Color Mix(const Color& a, const Color& b, float f) const override {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
  }
};

// A rotation tweened as Euler angles: from the start's Euler angles (each in [0, 360)) to the end
// angles given, component by component, with no shortest-way wrap (an end of 360 turns once round).
class RotationTweener final : public Tween {
 public:
  RotationTweener(Getter<Quaternion> get, Setter<Quaternion> set, Vector3 endEuler, float duration,
                  Ref<Object> target = {});
  Vector3 startEuler() const { return start_; }

 protected:
  bool Begin() override;
  bool Apply(float f) override;
  bool ApplyEnd() override;

 private:
  Getter<Quaternion> get_;
  Setter<Quaternion> set_;
  Vector3 start_, end_;
};

enum class PathType { Linear = 0, CatmullRom = 1 };

// Moves a 3-vector along waypoints at constant speed (the eased fraction is the fraction of the
// path's length): straight segments, or a Catmull-Rom spline through every waypoint (the ends'
// missing neighbours mirrored). The value is at the first waypoint when the tween starts. Fewer
// than 2 waypoints: the value jumps to the one waypoint (if any) in the first step, which ends the tween.
class PathTweener final : public Tween {
 public:
  PathTweener(Getter<Vector3> get, Setter<Vector3> set, std::vector<Vector3> waypoints, float duration,
              PathType type = PathType::Linear, Ref<Object> target = {});
  float pathLength() const { return length_; }
  // The point at a fraction in [0, 1] of the path's length.
  Vector3 PointAt(float fraction) const;

 protected:
  bool Begin() override { return true; }
  bool Apply(float f) override;
  bool ApplyEnd() override;

 private:
  Vector3 Spline(size_t segment, float u) const;
  Setter<Vector3> set_;
  std::vector<Vector3> points_;
  PathType type_;
  // Arc-length table: samples of (cumulative length, segment + u).
  std::vector<float> lengths_;
  std::vector<float> params_;
  float length_ = 0;
};

// Steps a 3-vector through end values, each reached in its own duration (linear within a step,
// starting from the value at the start of the tween); the ease maps the whole timeline. The
// tween's duration is the sum of the step durations (those below 0 or not finite count as 0).
class Vector3ArrayTweener final : public Tween {
 public:
  Vector3ArrayTweener(Getter<Vector3> get, Setter<Vector3> set, std::vector<Vector3> ends,
                      std::vector<float> durations, Ref<Object> target = {});

 protected:
  bool Begin() override;
  bool Apply(float f) override;
  bool ApplyEnd() override;

 private:
  static float Total(const std::vector<float>& durations, size_t n);
  Getter<Vector3> get_;
  Setter<Vector3> set_;
  std::vector<Vector3> ends_;
  std::vector<float> durations_;
  Vector3 start_;
};

// Starts a tween made by the caller (typed, for further setup) and hands it back.
template <class T>
std::shared_ptr<T> Run(std::shared_ptr<T> tween) {
  Tween::Start(tween);
  return tween;
}

// Ends the active tweens of the target (with complete, each first writes its end value and runs its
// completion callback); the number ended.
size_t KillTweensOf(const Object* target, bool complete = false);

// ---------------------------------------------------------------- the DO forms
// Each makes and starts a tween on its object; null for a null or destroyed object.

// Fades the graphic's colour alpha to endAlpha; the other channels are left as they are at each step.
TweenHandle DOFade(ui::Graphic* target, float endAlpha, float duration);
TweenHandle DOColor(ui::Graphic* target, Color end, float duration);
TweenHandle DOFade(ui::CanvasGroup* target, float endAlpha, float duration);
// A null target of either kind.
inline TweenHandle DOFade(std::nullptr_t, float, float) { return nullptr; }
TweenHandle DOAnchorPos(ui::RectTransform* target, Vector2 end, float duration);
TweenHandle DOAnchorPosX(ui::RectTransform* target, float end, float duration);
TweenHandle DOAnchorPosY(ui::RectTransform* target, float end, float duration);
TweenHandle DOScale(Transform* target, Vector3 end, float duration);
TweenHandle DOMove(Transform* target, Vector3 end, float duration);
TweenHandle DOLocalMove(Transform* target, Vector3 end, float duration);
TweenHandle DOLocalRotate(Transform* target, Vector3 endEuler, float duration);
TweenHandle DOOrthoSize(render::Camera* target, float end, float duration);
TweenHandle DOPath(Transform* target, std::vector<Vector3> waypoints, float duration,
                   PathType type = PathType::Linear);

// Tweens being stepped (tests and benchmarks).
size_t ActiveCount();

}  // namespace vd::tween
