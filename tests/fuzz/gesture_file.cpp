// Feeds arbitrary bytes to the gesture-file parser: it must answer gestures or a "line N: ..."
// refusal, never throw or over-read; what it answers stays within the documented ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input/injector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vd::input::Gesture;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto gestures = vd::input::ParseGestures(text, &error);
  if (!gestures) {
    if (error.rfind("line ", 0) != 0) __builtin_trap();
    return 0;
  }
  auto finite = [](vd::Vector2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  for (const Gesture& g : *gestures) {
    if (g.frame < 1 || g.line < 1 || !finite(g.from) || !finite(g.to)) __builtin_trap();
    if ((g.kind == Gesture::Kind::Drag || g.kind == Gesture::Kind::Pinch) && (g.frames < 1 || g.frames > 100000))
      __builtin_trap();
    if (g.kind == Gesture::Kind::Pinch && !(g.fromDistance >= 0 && g.toDistance >= 0)) __builtin_trap();
    if (g.kind == Gesture::Kind::LongPress && !(g.seconds > 0 && g.seconds <= 3600)) __builtin_trap();
    if (g.kind == Gesture::Kind::Key && vd::input::KeyCodeName(g.key).empty()) __builtin_trap();
  }
  return 0;
}
