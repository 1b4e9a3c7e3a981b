/*
 * Decodes and encodes UTF-8 by hand. Next reads one character or one ill-formed piece from the
 * front of a view; both conversions and the length count loop over it, dropping the bytes it
 * reports until the view is empty, so they agree on where each piece ends. Append is the encoder,
 * and also writes the replacement when text is repaired.
 */
#include "platform/core/utf8.h"

namespace vd::utf8 {

// The length returned is at least 1 on every path, so a caller that strips it makes progress even
// on bad input.
Decoded Next(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need;
  char32_t cp;
  // The range the second byte must fall in; it rules out overlong forms, surrogates and values
  // above U+10FFFF, so that the maximal subpart ends where the first wrong byte is.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could start only overlong forms, and F5 upwards only values above U+10FFFF, so they
  // end in the last branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t i = 1;
  // i is the number of bytes accepted so far. A stop at a wrong or missing byte returns just
  // those, and the wrong byte is read again as a possible lead.
  for (; i <= need; ++i) {
    if (i >= text.size()) return {kReplacement, i, false};
    const unsigned char b = at(i);
    const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {kReplacement, i, false};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i, true};
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = Next(text);
    if (d.codePoint >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
      const char32_t v = d.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.codePoint);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    const Decoded d = Next(text);
    n += d.codePoint >= 0x10000 ? 2 : 1;
    text.remove_prefix(d.length);
  }
  return n;
}

std::string Repaired(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = Next(text);
    if (d.valid) {
      out.append(text.substr(0, d.length));
    } else {
      Append(out, kReplacement);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

void Append(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vd::utf8
