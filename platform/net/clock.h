// Monotonic millisecond clocks for the transports.
//
// MonotonicMs() is a 32-bit clock that wraps about every 49.7 days: compare two readings only through
// ElapsedMs()/MsDiff() (a signed difference), never with < on the raw values. MonotonicMs64() does not
// wrap in practice. Both count from an arbitrary origin and never go back; safe from any thread.
#pragma once

#include <cstdint>

namespace vd::net {

std::uint64_t MonotonicMs64();

inline std::uint32_t MonotonicMs() { return static_cast<std::uint32_t>(MonotonicMs64()); }

// later - earlier as a signed distance; correct across a wrap while the two are < 2^31 ms apart.
inline std::int32_t MsDiff(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

// True when the clock reading now has reached or passed deadline.
inline bool MsReached(std::uint32_t now, std::uint32_t deadline) { return MsDiff(now, deadline) >= 0; }

}  // namespace vd::net
