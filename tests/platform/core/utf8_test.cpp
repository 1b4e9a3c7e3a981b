/*
 * Checks decoding, measuring, repairing and encoding of UTF-8 from tables of exact bytes. One
 * table feeds the same input to the UTF-16 conversion, the length count and the repair, so the
 * three must agree on where each bad sequence ends. The others look at a single decoding step and
 * at the encoder, including values that are not characters. The expected strings build on a shared
 * replacement constant, which is defined before the tables that use it.
 */
#include "platform/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One input with its expected result in both encodings; what names the case in failure messages.
struct Case {
  const char* what;
  std::string in;
  std::u16string utf16;
  std::string repaired;
};

// Each text decoded to UTF-16 and repaired in UTF-8: every maximal subpart of an ill-formed
// sequence is one U+FFFD.
const Case kCases[] = {
    {"ASCII", "abc", u"abc", "abc"},
    {"NUL is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"two- and three-byte", "\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
    {"four-byte: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"edges of the ranges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"byte never in UTF-8", "a\xFF" "b", u"a\uFFFDb", "a" + R + "b"},
    {"lead bytes F5 to FF", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD", R + R + R},
    {"lone continuation bytes", "\x80\xBF", u"\uFFFD\uFFFD", R + R},
    {"cut two-byte at the end", "a\xC3", u"a\uFFFD", "a" + R},
    {"cut three-byte at the end", "\xE4\xB8", u"\uFFFD", R},
    {"cut three-byte before ASCII", "\xE4\xB8" "a", u"\uFFFDa", R + "a"},
    {"cut four-byte", "\xF0\x9F\x98", u"\uFFFD", R},
    {"cut four-byte before a good one", "\xF0\x9F\xF0\x9F\x98\x80", u"\uFFFD\U0001F600", R + "\xF0\x9F\x98\x80"},
    {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD", R + R},
    {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", R + R + R},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", R + R + R + R},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", R + R + R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", R + R + R + R},
    {"lead then a new lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9", R + "\xC3\xA9"},
    // The mixed example the Unicode standard gives for this rule.
    {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd",
     "a" + R + R + R + "b" + R + "c" + R + R + "d"},
};

// A sequence is cut at the first byte that cannot continue it. In ED A0 80 the byte after ED may
// be at most 9F, so A0 does not belong and three replacements result; the cut-off E4 B8 is a valid
// beginning and gives one.
TEST(Utf8, IllFormedInputBecomesOneReplacementPerMaximalSubpart) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vd::utf8::ToUtf16(c.in), c.utf16);
    // The length counts UTF-16 units, not characters: the four bytes of U+1F600 count as 2.
    EXPECT_EQ(vd::utf8::Utf16Length(c.in), c.utf16.size());
    EXPECT_EQ(vd::utf8::Repaired(c.in), c.repaired);
    EXPECT_EQ(vd::utf8::Repaired(c.repaired), c.repaired);  // repaired text is well-formed
  }
}

TEST(Utf8, NextReadsTheWholeCharacterOrTheSubpart) {
  struct Step {
    std::string in;
    char32_t codePoint;
    // The number of bytes to advance, also for bad input: E2 82 followed by "x" gives 2, which
    // leaves the "x" to be read as the next character.
    std::size_t length;
    // Needed beside the code point, because U+FFFD can also be present in the text as a genuine
    // character.
    bool valid;
  };
  const Step steps[] = {
      {"A", U'A', 1, true},
      {"\xE2\x82\xAC" "x", U'\u20AC', 3, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\xE2\x82" "x", 0xFFFD, 2, false},
      {"\xF0\x90\x80", 0xFFFD, 3, false},
      {"\xE0\x9F\x80", 0xFFFD, 1, false},  // the second byte is out of range: the lead alone
      {"\xC1\xBF", 0xFFFD, 1, false},
  };
  for (const Step& s : steps) {
    const vd::utf8::Decoded d = vd::utf8::Next(s.in);
    EXPECT_EQ(d.codePoint, s.codePoint) << s.in;
    EXPECT_EQ(d.length, s.length) << s.in;
    EXPECT_EQ(d.valid, s.valid) << s.in;
  }
}

TEST(Utf8, AppendEncodesScalarValuesAndReplacesTheRest) {
  // Takes values at the edges of the encoded lengths, then a surrogate and the first value past
  // U+10FFFF, which both become the replacement character.
  const std::pair<char32_t, std::string> cases[] = {
      {U'a', "a"},           {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, R},           {0x110000, R},
  };
  for (const auto& [cp, want] : cases) {
    std::string out;
    vd::utf8::Append(out, cp);
    // The cast is needed because a char32_t cannot be written to a narrow stream as of C++20.
    EXPECT_EQ(out, want) << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
