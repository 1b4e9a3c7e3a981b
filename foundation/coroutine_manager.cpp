/*
 * Runs a callback once after a number of frames or seconds. Each request wraps its callback in a
 * small enumerator that StartCoroutine takes over; its MoveNext counts steps or yields a wait,
 * then makes the call and ends. Requests without a callback or with a delay that is not positive
 * start nothing.
 */
#include "foundation/coroutine_manager.h"

#include "foundation/yield_helper.h"

namespace ZV {

namespace {

// Calls the action in the frame-count-th step after the first; at once when the count is 0 or less.
class FramesTask final : public vd::Enumerator {
 public:
  FramesTask(int32_t frames, std::function<void()> action) : frames_(frames), action_(std::move(action)) {}

  bool MoveNext() override {
    if (ended_) return false;
    // The first step only loads the count. With 2 frames the first and second steps yield, and the
    // third brings remaining_ to 0 and calls the action.
    if (!started_) {
      started_ = true;
      remaining_ = frames_;
    } else {
      --remaining_;
    }
    if (remaining_ > 0) return true;
    // Set before the call, so a step taken after or during the action cannot call it again.
    ended_ = true;
    action_();
    return false;
  }
  const vd::Yield& Current() const override { return current_; }
  std::string ToString() const override { return "ZV.CoroutineManager.FramesTask"; }

 private:
  int32_t frames_;
  int32_t remaining_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::function<void()> action_;
  vd::Yield current_;
};

// Yields the shared wait of the duration, then calls the action.
class SecondsTask final : public vd::Enumerator {
 public:
  SecondsTask(float seconds, std::function<void()> action) : seconds_(seconds), action_(std::move(action)) {}

  bool MoveNext() override {
    // The step advances before its case runs, so the action is called at most once even if it
    // throws.
    switch (step_++) {
      case 0:
        current_ = Yield::YieldHelper::GetWaitForSeconds(seconds_);
        return true;
      case 1:
        current_ = vd::Yield();
        action_();
        return false;
      default:
        return false;
    }
  }
  const vd::Yield& Current() const override { return current_; }
  std::string ToString() const override { return "ZV.CoroutineManager.SecondsTask"; }

 private:
  float seconds_;
  int step_ = 0;
  std::function<void()> action_;
  vd::Yield current_;
};

}  // namespace

void CoroutineManager::PlayNextFrame(std::function<void()> action) {
  if (!action) return;
  StartCoroutine(std::make_shared<FramesTask>(1, std::move(action)));
}

void CoroutineManager::PlayAfterFrames(int32_t frames, std::function<void()> action) {
  if (frames <= 0 || !action) return;
  StartCoroutine(std::make_shared<FramesTask>(frames, std::move(action)));
}

CoroutineManager::Handle CoroutineManager::PlayAfterSeconds(float seconds, std::function<void()> action) {
  // Written as a negation so that NaN is refused too; the caller then gets a null handle.
  if (!(seconds > 0) || !action) return nullptr;
  return StartCoroutine(std::make_shared<SecondsTask>(seconds, std::move(action)));
}

}  // namespace ZV
