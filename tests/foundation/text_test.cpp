#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ZV::Text::Format;

TEST(TextFormat, ItemsWithAlignmentAndFixedPoint) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Format("{0}/{1}", 3, 10), "3/10"},
      {Format("[{0,2}]", 7), "[ 7]"},
      {Format("[{0,2}]", 100), "[100]"},
      {Format("[{0,-3}]", 7), "[7  ]"},
      {Format("[{0, 4}]", "ab"), "[  ab]"},
      {Format("[{0,3}]", "日本"), "[ 日本]"},  // widths count UTF-16 code units
      {Format("[{0,3}]", "\xF0\x9F\x98\x80"), "[ \xF0\x9F\x98\x80]"},  // a surrogate pair is two
      {Format("[{0,3}]", "\x80\x80"), "[ \x80\x80]"},  // ill-formed bytes count as the U+FFFD they stand for
      {Format("[{0,3}]", "\xF0\x9F\x98"), "[  \xF0\x9F\x98]"},  // a cut character is one U+FFFD
      {Format("{0:F1}", 12.345), "12.3"},
      {Format("{0:F1}", 0.25), "0.3"},  // exact halves round away from zero
      {Format("{0:F1}", -0.25), "-0.3"},
      {Format("{0:F0}", 2.5), "3"},
      {Format("{0:F2}", 1.005), "1.00"},  // 1.005 is just below the half
      {Format("{0:F1}", 0.05f), "0.1"},  // the float is a little above 0.05
      {Format("{0:F}", 3.14159), "3.14"},
      {Format("{0:f3}", 2), "2.000"},
      {Format("{0:F1}", 5u), "5.0"},
      {Format("{0:F1}", std::nan("")), "NaN"},
      {Format("{0:F1}", "text"), "text"},  // formats apply to numbers only
      {Format("{0:X}", 255), "255"},       // other formats give the plain form
      {Format("{0,6:F2}", 1.5), "  1.50"},
      {Format("{0} {1} {2}", true, 0.1, 1.5f), "True 0.1 1.5"},
      {Format("{{0}} {0}", 1), "{0} 1"},
      {Format("{1} {0}", 1), "{1} 1"},  // no such argument: left as it stands
      {Format("{x} {0,} {0:", 1), "{x} {0,} {0:"},
      {Format("{0,5000}", 1), "{0,5000}"},
      {Format("no items"), "no items"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
