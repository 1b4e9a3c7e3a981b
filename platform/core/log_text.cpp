/*
 * Turns outside text into a bounded, single-line form for the log. TextForLog decodes one
 * character at a time from the front of the text and asks ShownAsBytes whether to copy it whole or
 * escape its bytes.
 */
#include "platform/core/log_text.h"

#include <algorithm>

#include "platform/core/utf8.h"

namespace vd {

namespace {

bool ShownAsBytes(const utf8::Decoded& d) {
  // Tested first, since codePoint is only meaningful for a valid decode.
  if (!d.valid) return true;
  const char32_t c = d.codePoint;
  return c < 0x20 || c == '\\' || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string TextForLog(std::string_view text, std::size_t maxChars) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(text.size(), maxChars) + 8);
  for (std::size_t shown = 0; !text.empty(); ++shown) {
    // Reached only while text remains, so input of exactly maxChars characters gets no dots. An
    // escaped character counts once, however many bytes it writes.
    if (shown == maxChars) {
      out += "...";
      break;
    }
    const utf8::Decoded d = utf8::Next(text);
    if (ShownAsBytes(d)) {
      for (std::size_t i = 0; i < d.length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    } else {
      out.append(text.substr(0, d.length));
    }
    text.remove_prefix(d.length);
  }
  return out;
}

}  // namespace vd
