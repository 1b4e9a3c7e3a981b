/*
 * Checks that text from outside becomes a single log line of limited length. Control characters,
 * line separators, direction marks and ill-formed bytes must come out as \xNN, while readable text
 * passes unchanged. The backslash is escaped too, so an escape in the output cannot be confused
 * with the same characters in the input. The first test compares exact results from a table, and
 * the second tries the default bound on a very long input.
 */
#include "platform/core/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextForLog, KeepsReadableTextAndEscapesWhatCouldBreakTheLine) {
  struct Case {
    const char* what;
    std::string in;
    std::size_t maxChars;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "http://example.test/a b", 160, "http://example.test/a b"},
      {"empty", "", 160, ""},
      {"line breaks", "a\r\nb", 160, "a\\x0D\\x0Ab"},
      {"NUL, escape, DEL", std::string("\0\x1B[2J\x7F", 6), 160, "\\x00\\x1B[2J\\x7F"},
      {"the backslash itself", "a\\x0A", 160, "a\\x5Cx0A"},
      {"well-formed UTF-8 stays", "ui com\xC3\xBAn \xE4\xB8\xAD \xF0\x9F\x98\x80", 160,
       "ui com\xC3\xBAn \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"C1 control (NEL)", "a\xC2\x85" "b", 160, "a\\xC2\\x85b"},
      {"line separator", "a\xE2\x80\xA8" "b", 160, "a\\xE2\\x80\\xA8b"},
      {"right-to-left override", "a\xE2\x80\xAE" "b", 160, "a\\xE2\\x80\\xAEb"},
      {"isolate", "\xE2\x81\xA6", 160, "\\xE2\\x81\\xA6"},
      {"ill-formed bytes", "a\xFF\xC0\xAF", 160, "a\\xFF\\xC0\\xAF"},
      {"a cut character at the end", "a\xE4\xB8", 160, "a\\xE4\\xB8"},
      {"bounded", "abcdef", 3, "abc..."},
      {"exactly the bound", "abc", 3, "abc"},
      {"bound counts characters, not bytes", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 2, "\xE4\xB8\xAD\xE4\xB8\xAD..."},
      {"bound counts an ill-formed subpart once", "\xE4\xB8" "ab", 2, "\\xE4\\xB8a..."},
      {"escapes count once", "\n\n\n", 2, "\\x0A\\x0A..."},
  };
  for (const Case& c : cases) EXPECT_EQ(vd::TextForLog(c.in, c.maxChars), c.want) << c.what;
}

TEST(TextForLog, LongOutsideTextStaysShort) {
  const std::string flood(1 << 20, '\n');
  const std::string shown = vd::TextForLog(flood);
  // Each of the 160 line breaks kept is written as the four characters \x0A, which makes 640, and
  // the closing dots add 3: 643 in all.
  EXPECT_EQ(shown.size(), 160u * 4 + 3);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

}  // namespace
