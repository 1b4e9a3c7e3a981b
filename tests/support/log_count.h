#pragma once
// Counting logged lines through the log's collapse of repeats.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace vd::testing {

// How many times a line containing `needle` was logged: a line written counts once, a summary
// "<line> ... repeated N times" N times. Writes the pending summaries first (Log::Flush), which
// also lets go of the texts the log watches, so the next repeat of a line goes out whole.
inline std::size_t LoggedTimes(const CaptureSink& sink, std::string_view needle) {
  Log::Flush();
  constexpr std::string_view kRepeated = " ... repeated ";
  constexpr std::string_view kTimes = " times";
  std::size_t n = 0;
  for (const auto& text : sink.Texts()) {
    if (text.find(needle) == std::string::npos) continue;
    const auto at = text.rfind(kRepeated);
    if (at != std::string::npos && text.ends_with(kTimes) && at + kRepeated.size() + kTimes.size() < text.size() &&
        text.substr(0, at).find(needle) != std::string::npos) {
      const std::string digits = text.substr(at + kRepeated.size(), text.size() - at - kRepeated.size() - kTimes.size());
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        n += std::stoull(digits);
        continue;
      }
    }
    ++n;
  }
  return n;
}

}  // namespace vd::testing
