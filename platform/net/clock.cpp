/*
 * Reads the steady clock, which never goes backwards, as a count of whole milliseconds.
 */
#include "platform/net/clock.h"

#include <chrono>

namespace vd::net {

std::uint64_t MonotonicMs64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace vd::net
