/*
 * Rounds a clock moment to whole milliseconds by flooring, then examining the remainder.
 */
#include "foundation/time_util.h"

namespace ZV::Util {

uint64_t TimeUtil::GetMillisecondsTimeStamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  constexpr int64_t kPerMs = 1'000'000;
  int64_t ms = ns / kPerMs;
  int64_t rest = ns % kPerMs;
  if (rest < 0) {  // floor for moments before the epoch
    rest += kPerMs;
    --ms;
  }
  // For -0.5 ms, ms is -1 and rest 500000; -1 is odd, giving 0.
  if (rest > kPerMs / 2 || (rest == kPerMs / 2 && (ms & 1) != 0)) ++ms;
  return static_cast<uint64_t>(ms);
}

}  // namespace ZV::Util
