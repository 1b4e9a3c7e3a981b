#pragma once
// Tweens: values of engine objects animated over time.
//
// A tween is stepped once per frame in the frame's invokes phase (the layer joins the frame loop
// with the first tween). Its elapsed time grows by the frame's scaled delta time, starting with
// the first frame after the one in which it was made (a tween made between frames starts with the
// next frame), so a 2-second tween made at time t reaches its end value in the first frame whose
// time is t + 2 (within 10 microseconds, to absorb the rounding of summed frame times). The start
// value is taken in its first step.
//
// At the end the target gets the end value exactly, the completion callback runs once and the
// tween is over. The target is held weakly: a tween whose target has been destroyed ends in its
// next step without touching anything and without its completion callback. Kill() ends a tween at
// once (Kill(true) first jumps to the end value and runs the completion callback). An exception
// escaping a completion callback is logged. Main thread only.
#include <functional>
#include <memory>

#include "platform/core/object.h"

namespace vd::ui {
class Graphic;
}

namespace vd::tween {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad };

// The eased fraction of a linear fraction t in [0, 1].
float Evaluate(Ease ease, float t);

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;

  // Sets the completion callback (replacing an earlier one); returns this tween for chaining.
  std::shared_ptr<Tween> OnComplete(std::function<void()> callback);
  std::shared_ptr<Tween> SetEase(Ease ease);
  // Ends the tween; with complete, jumps to the end value and runs the completion callback first.
  void Kill(bool complete = false);

  // True until the tween has completed or been killed.
  bool IsActive() const { return active_; }
  bool IsComplete() const { return completed_; }
  float duration() const { return duration_; }
  float Elapsed() const { return static_cast<float>(elapsed_); }

  // One step of the frame loop with the frame's scaled delta time; false once the tween is over.
  bool Step(float deltaTime);
  // Hands a newly made tween to the frame loop (the DO functions do this once per tween).
  static void Start(const std::shared_ptr<Tween>& tween);

 protected:
  Tween(float duration, Ref<Object> target);
  // Takes the start value; false when the target is gone.
  virtual bool Begin() = 0;
  // Applies the value at the eased fraction; false when the target is gone.
  virtual bool Apply(float easedFraction) = 0;
  Ref<Object> target_;

 private:
  void Complete();

  float duration_;
  double elapsed_ = 0;
  int madeInFrame_ = -1;  // the frame count when made inside a frame, else -1
  Ease ease_ = Ease::Linear;
  bool begun_ = false;
  bool active_ = true;
  bool completed_ = false;
  std::function<void()> onComplete_;
};

using TweenHandle = std::shared_ptr<Tween>;

// Fades the graphic's colour alpha to endAlpha over duration seconds of scaled time; the other
// colour channels are left as they are at each step. Null for a null or destroyed graphic.
TweenHandle DOFade(ui::Graphic* target, float endAlpha, float duration);

// Tweens being stepped (tests and benchmarks).
size_t ActiveCount();

}  // namespace vd::tween
