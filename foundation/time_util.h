#pragma once
// ZV::Util::TimeUtil: milliseconds since 1970-01-01 00:00:00 UTC, rounded to the nearest whole
// millisecond (halves to even). GetMilliseconds keeps the low 32 bits: it wraps about every 49.7
// days and is compared only by difference. Safe from any thread.
#include <chrono>
#include <cstdint>

namespace ZV::Util {

class TimeUtil {
 public:
  static uint32_t GetMilliseconds() { return GetMilliseconds(std::chrono::system_clock::now()); }
  static uint64_t GetMillisecondsTimeStamp() { return GetMillisecondsTimeStamp(std::chrono::system_clock::now()); }

  // The same for a given moment.
  static uint32_t GetMilliseconds(std::chrono::system_clock::time_point t) {
    return static_cast<uint32_t>(GetMillisecondsTimeStamp(t));
  }
  static uint64_t GetMillisecondsTimeStamp(std::chrono::system_clock::time_point t);
};

}  // namespace ZV::Util
