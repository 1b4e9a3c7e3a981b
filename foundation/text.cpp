#include "foundation/text.h"

#include <charconv>
#include <cmath>

namespace ZV::Text {

namespace {
template <class F>
std::string Shortest(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest round-trip, '.' always
  return std::string(buf, res.ptr);
}
}  // namespace

std::string FromDouble(double v) { return Shortest(v); }
std::string FromFloat(float v) { return Shortest(v); }

std::string FormatTexts(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c == '{') {
      size_t end = format.find('}', i);
      if (end != std::string_view::npos) {
        std::string_view inner = format.substr(i + 1, end - i - 1);
        size_t index = 0;
        auto r = std::from_chars(inner.data(), inner.data() + inner.size(), index);
        if (r.ec == std::errc() && r.ptr == inner.data() + inner.size() && index < args.size()) {
          out += args[index];
          i = end;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace ZV::Text
