/*
 * Checks how a language is chosen from the locale environment or by force, and how texts are
 * looked up and filled in. One current table serves the whole process, so a choice made in one
 * test lasts into the next, and tests that need a certain language set it first. The order of the
 * tests matters too: the first lookup has to precede any forced choice.
 */
#include "foundation/zv_localize.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ZV::Conf::SystemLanguage;
using ZV::Conf::ZVLocalize;

// Runs first in this program: no table has been chosen yet, so the locale decides.
TEST(ZVLocalize, FirstLookupFollowsTheLocaleEnvironment) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  // LC_MESSAGES outranks LANG, so Japanese is chosen over the French of LANG.
  EXPECT_EQ(ZVLocalize::Get("RETRY"), "再試行");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
}

TEST(ZVLocalize, DeviceLanguageFromTheLocale) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    SystemLanguage want;
  };
  // LC_ALL outranks LC_MESSAGES, and LANG counts last: the first row names three languages and
  // gets Korean. What follows a dot or an @ is ignored, and for zh the region or script picks
  // Traditional or Simplified, with bare zh left generic.
  const Case cases[] = {
      {"ko_KR.UTF-8", "ja_JP", "fr_FR", SystemLanguage::Korean},
      {"", "zh_TW.UTF-8", "fr_FR", SystemLanguage::ChineseTraditional},
      {nullptr, nullptr, "zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {nullptr, nullptr, "zh", SystemLanguage::Chinese},
      {nullptr, nullptr, "zh_HK", SystemLanguage::ChineseTraditional},
      {nullptr, nullptr, "zh_Hant_TW", SystemLanguage::ChineseTraditional},
      {nullptr, nullptr, "zh_SG.GB2312", SystemLanguage::ChineseSimplified},
      {nullptr, nullptr, "de_DE@euro", SystemLanguage::German},
      {nullptr, nullptr, "en_US.UTF-8", SystemLanguage::English},
      {nullptr, nullptr, "C", SystemLanguage::Unknown},
      {nullptr, nullptr, "C.UTF-8", SystemLanguage::Unknown},
      {nullptr, nullptr, nullptr, SystemLanguage::Unknown},
  };
  for (const Case& c : cases) {
    // A null stands for a variable that is not set; setenv must not be given a null value, so
    // those go to unsetenv.
    auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    EXPECT_EQ(ZV::Conf::DeviceSystemLanguage(), c.want) << (c.lang ? c.lang : "-");
  }
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(n);
}

TEST(ZVLocalize, ForceSetLanguage) {
  struct Step {
    SystemLanguage language;
    const char* retry;
  };
  const Step steps[] = {
      {SystemLanguage::English, "Retry"},
      {SystemLanguage::French, "Retry"},  // no table: stays
      {SystemLanguage::Chinese, "重试"},  // generic Chinese is Simplified
      {SystemLanguage::ChineseTraditional, "重試"},
      {SystemLanguage::Korean, "다시"},
      {SystemLanguage::Italian, "다시"},
      {SystemLanguage::Japanese, "再試行"},
      {SystemLanguage::ChineseSimplified, "重试"},
  };
  for (const Step& s : steps) {
    // Each step starts from the table the step before left: Italian has none, so Korean stays in
    // use, and moving the rows would change the expected texts.
    ZVLocalize::ForceSetLanguage(s.language);
    EXPECT_EQ(ZVLocalize::Get("RETRY"), s.retry) << static_cast<int>(s.language);
  }
}

TEST(ZVLocalize, TablesHoldTheTextsExactly) {
  ZVLocalize::ForceSetLanguage(SystemLanguage::English);
  EXPECT_EQ(ZVLocalize::translation().size(), 27u);
  EXPECT_EQ(ZVLocalize::Get("DOWNLOAD_PROGRESS"), "Dowloading file {0}/{1}... {2,2}%");
  EXPECT_EQ(ZVLocalize::Get("ERROR_BUNDLE_CREATEFILE"), "Creating assets failed.  Please check out the permission.");
  EXPECT_EQ(ZVLocalize::Get("ERROR_BUNDLE_WRITEFILE"), "Writing assets failed.  Please check out the permission.");
  ZVLocalize::ForceSetLanguage(SystemLanguage::Japanese);
  EXPECT_EQ(ZVLocalize::translation().size(), 27u);
  const std::string google = ZVLocalize::Get("ERROR_OBB_GOOGLEPLAYDOWNLOADER");
  // With start 0, rfind can match only at the front, so 0 means the text begins with a comma.
  EXPECT_EQ(google.rfind(",", 0), 0u);
  EXPECT_NE(google.find("\xEF\xBC\x81\xE3\x80\x80"), std::string::npos);  // full-width ! then U+3000
  EXPECT_EQ(ZVLocalize::Get("ERROR_OBB_DOWNLOAD").rfind(",", 0), 0u);
  EXPECT_EQ(ZVLocalize::Get("UPDATE_CHECK").back(), ',');
  EXPECT_EQ(ZVLocalize::Get("UPDATE_FILESIZE_TIP"),
            "新しいバージョンがありますので、アップデートをお願いします。\n データサイズ：{0:F1}MB");
  EXPECT_EQ(ZVLocalize::Get("ERROR_UPDATE_SERVERHOTFIXCONFIG"), ZVLocalize::Get("ERROR_UPDATE_SERVERBUNDLEMANIFEST"));
  EXPECT_EQ(ZVLocalize::Get("ERROR_UPDATE_SERVERHOTFIXCONFIG"), ZVLocalize::Get("ERROR_UPDATE_SERVERMISSINGHOTFIX"));
  for (SystemLanguage l : {SystemLanguage::ChineseSimplified, SystemLanguage::ChineseTraditional, SystemLanguage::Korean}) {
    ZVLocalize::ForceSetLanguage(l);
    EXPECT_EQ(ZVLocalize::translation().size(), 27u);
  }
}

TEST(ZVLocalize, FormattingAndMissingKeys) {
  ZVLocalize::ForceSetLanguage(SystemLanguage::English);
  // {2,2} pads 7 to two places, which adds the second space; 100 is wider than the field and is
  // printed whole.
  EXPECT_EQ(ZVLocalize::Get("DOWNLOAD_PROGRESS", 3, 10, 7), "Dowloading file 3/10...  7%");
  EXPECT_EQ(ZVLocalize::Get("DOWNLOAD_PROGRESS", 3, 10, 100), "Dowloading file 3/10... 100%");
  EXPECT_EQ(ZVLocalize::Get("UPDATE_FILESIZE_TIP", 12.345), "Press OK to download 12.3MB patch files.");
  EXPECT_EQ(ZVLocalize::Get("UPDATE_FILESIZE_TIP", 12.345f), "Press OK to download 12.3MB patch files.");
  EXPECT_EQ(ZVLocalize::Get("NO_SUCH_KEY"), "Missing Translation NO_SUCH_KEY");
  // The key is not run through the formatter, so its {0} survives although an argument is given.
  EXPECT_EQ(ZVLocalize::Get("NO_{0}_KEY", 1), "Missing Translation NO_{0}_KEY");
  ZVLocalize::ForceSetLanguage(SystemLanguage::Korean);
  EXPECT_EQ(ZVLocalize::Get("DOWNLOAD_PROGRESS", 1, 2, 50), "파일1/2 다운로드 중... 50%");
}

TEST(ZVLocalize, AddingAKeyTwiceFails) {
  // The entry stays in the process-wide tables afterwards, so this test comes after the one that
  // relies on Italian having no table.
  ZVLocalize::AddTranslation(SystemLanguage::Italian, "RETRY", "Riprova");
  EXPECT_THROW(ZVLocalize::AddTranslation(SystemLanguage::Italian, "RETRY", "Ancora"), std::invalid_argument);
  EXPECT_THROW(ZVLocalize::AddTranslation(SystemLanguage::English, "OK", "Okay"), std::invalid_argument);
}

}  // namespace
