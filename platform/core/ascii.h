#pragma once
// ASCII-only case folding: paths, names and schemes are compared and lower-cased this way
// everywhere, whatever the locale.
#include <string>
#include <string_view>

namespace vd {
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
}  // namespace vd
