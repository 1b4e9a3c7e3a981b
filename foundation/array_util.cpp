/*
 * Computes the next capacity of a growable array in 64-bit arithmetic, so neither doubling nor
 * adding 256 can overflow before the clamp to int32.
 */
#include "foundation/array_util.h"

#include <limits>

namespace ZV::Util {

int32_t ArrayUtil::EnsureCapacity(int32_t capacity, int32_t minCapacity) {
  int64_t next = capacity <= 0 ? 4 : capacity <= 256 ? int64_t{capacity} * 2 : int64_t{capacity} + 256;
  if (next < minCapacity) next = minCapacity;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(next > kMax ? kMax : next);
}

}  // namespace ZV::Util
