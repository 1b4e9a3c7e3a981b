#pragma once
// Shared wait objects that tasks yield: the end of the frame, the next fixed step, waits of seconds
// cached per duration and waits of frames cached per count, so that yielding them allocates
// nothing after the first request. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/core/routine.h"

namespace ZV::Yield {

// A custom wait of a number of frames: each keep-waiting query lowers waitFrame by 1 and answers
// whether the result is still 0 or more, so a wait made with n holds a task for n queries (a count
// of 0 or less holds it for none).
class WaitForFrames final : public vd::CustomYieldInstruction {
 public:
  explicit WaitForFrames(int32_t frames) : waitFrame(frames) {}
  bool keepWaiting() override;

  int32_t waitFrame;

 private:
  friend class YieldHelper;
  bool handedOut_ = false;  // given out by YieldHelper and not yet run out
};

class YieldHelper {
 public:
  // The wait of floor(duration * 100) / 100 seconds, computed in single precision (0.29 stays
  // 0.29, 0.005 gives 0, 0.999 gives 0.99); one shared object per key.
  static const std::shared_ptr<vd::WaitForSeconds>& GetWaitForSeconds(float duration);
  // The cached wait of that many frames, its counter set back to the count. While the cached wait
  // is still counting for an earlier task, a second request of the same count gets a wait of its
  // own, so two concurrent waits never share one counter.
  static std::shared_ptr<WaitForFrames> GetWaitForFrames(int32_t frameCount);
  // Empties both caches; the end-of-frame and fixed-step waits stay.
  static void Clear();
  static const std::shared_ptr<vd::WaitEndOfFrame>& EndOfFrameWait();
  static const std::shared_ptr<vd::WaitForFixedUpdate>& FixedStepWait();

  // The cache key of a duration (exposed for tests and the exported class list).
  static float SecondsKey(float duration);
  static size_t CachedSecondsCount();
  static size_t CachedFramesCount();
};

}  // namespace ZV::Yield
