#pragma once
// The one UTF-8 decoder. Ill-formed input is read by one rule everywhere: each maximal subpart of
// an ill-formed sequence (the longest start of a well-formed sequence, or a single byte when none
// starts there) stands for one U+FFFD. So "\xE4\xB8" (a cut character) is one replacement, while
// "\xC0\xAF" (an overlong form), "\xED\xA0\x80" (an encoded surrogate) and "\xF4\x90\x80\x80"
// (above U+10FFFF) are one replacement per byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace vd::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t codePoint;  // kReplacement when not valid
  std::size_t length;  // bytes read: the whole character, or the maximal subpart
  bool valid;
};

// The character at the start of `text`, which must not be empty.
Decoded Next(std::string_view text);

// UTF-16 code units of the decoded text.
std::u16string ToUtf16(std::string_view text);
// The number of UTF-16 code units ToUtf16 gives, without building them.
std::size_t Utf16Length(std::string_view text);
// The text with each ill-formed subpart replaced by U+FFFD; well-formed text comes back as it is.
std::string Repaired(std::string_view text);
// Appends the UTF-8 encoding of a scalar value (surrogates and values above U+10FFFF as U+FFFD).
void Append(std::string& out, char32_t codePoint);

}  // namespace vd::utf8
