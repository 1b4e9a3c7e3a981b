/*
 * Hands out shared wait objects from two maps, one keyed by rounded seconds and one by frame
 * count. Waits of seconds are shared freely, while a frame wait carries a counter, so handedOut_
 * and waitFrame together decide whether the cached one can be given out again.
 */
#include "foundation/yield_helper.h"

#include <bit>
#include <cmath>

namespace ZV::Yield {

namespace {
struct Caches {
  // Keyed by the bits of the single-precision key: every NaN is one key and -0 is 0, so the cache
  // cannot fill up with keys that never compare equal.
  std::unordered_map<uint32_t, std::shared_ptr<vd::WaitForSeconds>> seconds;
  std::unordered_map<int32_t, std::shared_ptr<WaitForFrames>> frames;
};
Caches& TheCaches() {
  static Caches caches;
  return caches;
}

uint32_t KeyBits(float key) {
  if (std::isnan(key)) return 0x7fc00000u;
  if (key == 0.0f) return 0;
  return std::bit_cast<uint32_t>(key);
}
}  // namespace

// With waitFrame at 2, the queries leave 1, 0 and -1 and answer true, true and false; the last one
// frees the cached wait for reuse.
bool WaitForFrames::keepWaiting() {
  --waitFrame;
  bool keep = waitFrame >= 0;
  if (!keep) handedOut_ = false;
  return keep;
}

float YieldHelper::SecondsKey(float duration) {
  const float scaled = duration * 100.0f;  // single precision on purpose: 0.29f * 100 rounds to 29
  return std::floor(scaled) / 100.0f;
}

const std::shared_ptr<vd::WaitForSeconds>& YieldHelper::GetWaitForSeconds(float duration) {
  const float key = SecondsKey(duration);
  // The lookup inserts a null slot for a new key, which the next line fills.
  auto& slot = TheCaches().seconds[KeyBits(key)];
  if (!slot) slot = std::make_shared<vd::WaitForSeconds>(key);
  return slot;
}

std::shared_ptr<WaitForFrames> YieldHelper::GetWaitForFrames(int32_t frameCount) {
  auto& slot = TheCaches().frames[frameCount];
  if (!slot) slot = std::make_shared<WaitForFrames>(frameCount);
  // The extra wait is not cached; it lives as long as its holders.
  if (slot->handedOut_ && slot->waitFrame >= 0) return std::make_shared<WaitForFrames>(frameCount);
  slot->waitFrame = frameCount;
  slot->handedOut_ = frameCount > 0;
  return slot;
}

void YieldHelper::Clear() {
  // Ends the references GetWaitForSeconds returned; copied pointers keep their waits.
  TheCaches().seconds.clear();
  TheCaches().frames.clear();
}

const std::shared_ptr<vd::WaitEndOfFrame>& YieldHelper::EndOfFrameWait() {
  static const auto wait = std::make_shared<vd::WaitEndOfFrame>();
  return wait;
}

const std::shared_ptr<vd::WaitForFixedUpdate>& YieldHelper::FixedStepWait() {
  static const auto wait = std::make_shared<vd::WaitForFixedUpdate>();
  return wait;
}

size_t YieldHelper::CachedSecondsCount() { return TheCaches().seconds.size(); }
size_t YieldHelper::CachedFramesCount() { return TheCaches().frames.size(); }

}  // namespace ZV::Yield
