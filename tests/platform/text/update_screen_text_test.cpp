// Every text the update screen can show, in every language it has, is drawn without a missing
// glyph: the built-in localized texts and the loading texts of the start-up states.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "foundation/zv_localize.h"
#include "platform/core/utf8.h"
#include "platform/text/text_layout.h"
#include "tests/support/temp_files.h"

namespace vd::text {
namespace {

// The characters of `text` that no font has, as "U+XXXX" (empty when every one has a glyph).
std::string Uncovered(const std::string& text) {
  std::string out;
  Font& font = *Font::Default();
  for (std::string_view rest = text; !rest.empty();) {
    const utf8::Decoded d = utf8::Next(rest);
    rest.remove_prefix(d.length);
    if (d.codePoint >= 0x20 && font.FamilyFor(d.codePoint, false) < 0)
    {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X ", unsigned(d.codePoint));
      out += hex;
    }
  }
  return out;
}

void ExpectDrawnWhole(TextLayouter& layouter, const std::string& text, const std::string& where) {
  TextLayoutSettings s;
  s.fontSize = 28;
  s.rect = Rect(0, 0, 600, 400);
  s.verticalFit = VerticalFit::Overflow;
  ASSERT_TRUE(layouter.Build(text, s)) << where;
  EXPECT_EQ(layouter.layout().missingGlyphs, 0) << where << ": " << Uncovered(text);
  EXPECT_EQ(Uncovered(text), "") << where;
  EXPECT_GT(layouter.layout().quadCount(), 0) << where;
}

TEST(UpdateScreenTextTest, EveryLocalizedTextHasAllItsGlyphs) {
  ASSERT_FALSE(Font::Default()->empty());
  using ZV::Conf::SystemLanguage;
  TextLayouter layouter;
  int texts = 0;
  for (SystemLanguage language : {SystemLanguage::English, SystemLanguage::ChineseSimplified,
                                  SystemLanguage::ChineseTraditional, SystemLanguage::Japanese,
                                  SystemLanguage::Korean}) {
    ZV::Conf::ZVLocalize::ForceSetLanguage(language);
    for (const auto& [key, text] : ZV::Conf::ZVLocalize::translation()) {
      ExpectDrawnWhole(layouter, text, std::to_string(int(language)) + " " + key);
      ++texts;
    }
  }
  EXPECT_GE(texts, 5 * 25);
}

TEST(UpdateScreenTextTest, EveryLoadingTextHasAllItsGlyphs) {
  const std::string source = vd::testing::Slurp(std::string(VD_SOURCE_DIR) + "/shell/startup_states.cpp");
  const std::regex message(R"re(UpdateUIMessage\(\s*\d+\s*,\s*"([^"]*)"\s*\))re");
  TextLayouter layouter;
  int texts = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), message); it != std::sregex_iterator(); ++it) {
    ExpectDrawnWhole(layouter, (*it)[1].str(), (*it)[1].str());
    ++texts;
  }
  EXPECT_GE(texts, 5);
}

}  // namespace
}  // namespace vd::text
