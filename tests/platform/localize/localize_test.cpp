// Localisation: language codes from locales and settings, term tables read from JSON text,
// lookups by key and id with their fallbacks, and the change notice.
#include "platform/localize/localize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"

using namespace vd;
using namespace vd::localize;

namespace {

// Sets environment variables for its lifetime (null: unset) and puts the old values back.
class ScopedEnv {
 public:
  // Each old value is copied into a string before setenv or unsetenv runs, since those may
  // invalidate the pointer from getenv. A variable that was not set is kept as nullopt, which
  // differs from one set to an empty string. Names must be distinct, because a repeated one would
  // save the temporary value.
  explicit ScopedEnv(std::vector<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first table loaded in the lookup test, and so its fallback. One entry has no id and one has
// an empty text, so both cases can be told apart from a missing term.
const char* kEnglish = R"({"language": "en", "terms": [
  {"key": "intro.hello", "id": 1001, "text": "Hello"},
  {"key": "intro.bye", "id": 1002, "text": "Bye"},
  {"key": "only.english", "text": "English only"},
  {"key": "empty", "id": 7, "text": ""}]})";
// The code is written zh_cn but is listed as zh-CN after loading. The entry intro.bye leaves out
// its id on purpose, so a lookup by 1002 has to find the key through the English table.
const char* kChinese = R"({"language": "zh_cn", "terms": [
  {"key": "intro.hello", "id": 1001, "text": "你好"},
  {"key": "intro.bye", "text": "再见"}]})";

// The manager's state is static and would carry sources, listeners and the current language from
// one test to the next, so it is reset on both sides of each test.
class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override { LocalizationManager::Reset(); }
  void TearDown() override { LocalizationManager::Reset(); }
};

TEST(LanguageCodes, LocalesAndSettingsGiveALanguage) {
  struct Case {
    const char* locale;
    const char* language;
  };
  // Encoding and modifier are cut off, and the region survives only for Chinese, where zh_HK joins
  // zh-TW and a bare zh becomes zh-CN. C, POSIX and names that are no language code give an empty
  // string, which leaves the choice of a default to the caller.
  const Case cases[] = {
      {"zh_CN.UTF-8", "zh-CN"}, {"zh_TW.UTF-8", "zh-TW"}, {"zh_HK", "zh-TW"}, {"zh", "zh-CN"},
      {"en_US.UTF-8", "en"},    {"ja_JP.eucJP", "ja"},    {"ko_KR", "ko"},   {"pt_BR@euro", "pt"},
      {"C", ""},                {"POSIX", ""},            {"C.UTF-8", ""},   {"", ""},
      {"123", ""},              {"english", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageFromLocale(c.locale), c.language) << c.locale;

  struct Env {
    const char *setting, *all, *messages, *lang;
    const char* language;
  };
  const Env envs[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, "zh_TW.UTF-8", nullptr, "ja_JP.UTF-8", "zh-TW"},
      {nullptr, "", "ko_KR", "ja_JP", "ko"},  // an empty variable does not count
      {nullptr, "C", nullptr, "ja_JP", "en"},  // the first one set decides, even "C"
      {"zh_cn", "ja_JP", nullptr, nullptr, "zh-CN"},  // the setting wins
  };
  for (const Env& e : envs) {
    // All four variables are set or removed for every row, so the environment of the machine
    // running the test cannot change the result. The object dies at the end of the iteration,
    // before the next row saves its values.
    ScopedEnv env({{"VD_LANGUAGE", e.setting}, {"LC_ALL", e.all}, {"LC_MESSAGES", e.messages}, {"LANG", e.lang}});
    EXPECT_EQ(LanguageOfEnvironment(), e.language);
  }
}

TEST_F(LocalizeTest, TermsByKeyAndIdInTheCurrentLanguageWithFallbacks) {
  auto source = std::make_shared<LanguageSource>();
  // The load order matters: the first table loaded is the one that texts fall back to, so English
  // has to come before Chinese.
  ASSERT_TRUE(source->LoadJson(kEnglish, "en.json"));
  ASSERT_TRUE(source->LoadJson(kChinese, "zh.json"));
  EXPECT_EQ(source->languages(), (std::vector<std::string>{"en", "zh-CN"}));
  LocalizationManager::AddSource(source);

  struct Case {
    const char* language;
    const char* key;
    int id;  // 0: look up by key
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"zh-CN", "intro.hello", 0, "你好"},
      {"zh-CN", nullptr, 1001, "你好"},
      {"zh-CN", nullptr, 1002, "再见"},  // the id comes from the English table
      {"zh-CN", "only.english", 0, "English only"},  // no Chinese text: the first language
      {"zh-SG", "intro.hello", 0, "你好"},  // the same primary language
      {"en-GB", "intro.hello", 0, "Hello"},
      {"fr", "intro.bye", 0, "Bye"},  // a language without a table: the first language
      {"en", nullptr, 7, ""},  // an empty text is a text
      {"en", "missing", 0, std::nullopt},
      {"en", nullptr, 999, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + (c.key ? c.key : std::to_string(c.id)));
    LocalizationManager::SetCurrentLanguage(c.language);
    // Both lookups return an optional, so an empty text compares different from nullopt. For 1002
    // in zh-CN the id leads to the key intro.bye, and that key then gives the Chinese text.
    EXPECT_EQ(c.key ? LocalizationManager::GetTranslation(c.key) : LocalizationManager::GetTranslation(c.id), c.text);
  }
}

TEST_F(LocalizeTest, BadTablesAndEntriesAreReportedAndTheRestLoads) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    int errorLines;
    std::vector<std::string> keys;  // that have a text afterwards
  };
  // A table that fails as a whole gives one error line and no keys. In the row of bad entries
  // seven are refused one by one: the number 5, the empty key, the missing text, the numeric text,
  // the id 4294967296 that is one past 32 bits, the fractional id and the repeated key. A clashing
  // id costs one error line, but the entry itself still loads.
  const Case cases[] = {
      {"not json", "{\"language\": ", false, 1, {}},
      {"no terms", R"({"language": "en"})", false, 1, {}},
      {"a bad code", R"({"language": "../en", "terms": []})", false, 1, {}},
      {"too deep", std::string(100, '[') + std::string(100, ']'), false, 1, {}},
      {"bad entries",
       R"({"language": "en", "terms": [
          {"key": "a", "text": "A"}, 5, {"key": "", "text": "x"}, {"key": "b"}, {"key": "c", "text": 3},
          {"key": "d", "id": 4294967296, "text": "D"}, {"key": "e", "id": 1.5, "text": "E"},
          {"key": "a", "text": "again"}, {"key": "f", "text": "F"}]})",
       true, 7, {"a", "f"}},
      {"clashing ids",
       R"({"language": "en", "terms": [
          {"key": "a", "id": 1, "text": "A"}, {"key": "b", "id": 1, "text": "B"}]})",
       true, 1, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture and a new source for each row keep the error count and the keys from adding up
    // over the table.
    ScopedLogCapture log;
    LanguageSource source;
    EXPECT_EQ(source.LoadJson(c.text, "t.json"), c.loads);
    EXPECT_EQ(int(log->Texts(LogLevel::Error).size()), c.errorLines);
    // Searching backwards from position 0 can match only at the start, so this checks that each
    // line begins with the tag and the table's name.
    for (const std::string& line : log->Texts(LogLevel::Error)) EXPECT_EQ(line.rfind("[Localize] t.json", 0), 0u) << line;
    std::vector<std::string> keys;
    // The probe order is alphabetical, which is why the expected key lists are too.
    for (const char* k : {"a", "b", "c", "d", "e", "f"})
      if (source.GetText(k, "en")) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
  }
  // The first key keeps the id; the duplicate kept its first text.
  LanguageSource source;
  source.LoadJson(R"({"language": "en", "terms": [{"key": "a", "id": 1, "text": "A"}, {"key": "b", "id": 1, "text": "B"},
                      {"key": "a", "text": "again"}]})",
                  "t.json");
  EXPECT_EQ(source.GetText(1, "en"), "A");
  EXPECT_EQ(source.KeyOf(1), "a");
}

TEST_F(LocalizeTest, TheLanguageComesFromTheEnvironmentAndAChangeIsNotified) {
  // LANG counts only when the three variables ahead of it are unset. The environment has to be
  // prepared before the first call of CurrentLanguage, as the language is taken from it when none
  // has been set.
  ScopedEnv env({{"VD_LANGUAGE", nullptr}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "zh_TW.UTF-8"}});
  EXPECT_EQ(LocalizationManager::CurrentLanguage(), "zh-TW");
  std::vector<std::string> seen;
  // The listeners read the language back from the manager, which shows that the new value is in
  // place before they are called. They capture seen by reference.
  const int first = LocalizationManager::AddLanguageListener([&] { seen.push_back("1:" + LocalizationManager::CurrentLanguage()); });
  LocalizationManager::AddLanguageListener([&] { seen.push_back("2:" + LocalizationManager::CurrentLanguage()); });
  LocalizationManager::SetCurrentLanguage("ZH_tw");  // the same language: nothing
  EXPECT_TRUE(seen.empty());
  LocalizationManager::SetCurrentLanguage("en");
  EXPECT_EQ(seen, (std::vector<std::string>{"1:en", "2:en"}));
  LocalizationManager::RemoveLanguageListener(first);
  LocalizationManager::SetCurrentLanguage("ja");
  // Only the second listener is left, so the two earlier notices plus this one make three.
  EXPECT_EQ(seen.back(), "2:ja");
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LocalizeTest, TheFirstSourceThatHasATermAnswers) {
  auto game = std::make_shared<LanguageSource>("game");
  auto common = std::make_shared<LanguageSource>("common");
  ASSERT_TRUE(game->LoadJson(R"({"language": "en", "terms": [{"key": "ok", "text": "Fine"}]})", "game"));
  ASSERT_TRUE(common->LoadJson(
      R"({"language": "ja", "terms": [{"key": "ok", "text": "OK-ja"}, {"key": "cancel", "id": 2, "text": "キャンセル"}]})",
      "common"));
  LocalizationManager::AddSource(game);
  LocalizationManager::AddSource(common);
  LocalizationManager::AddSource(game);  // once only
  EXPECT_EQ(LocalizationManager::Sources().size(), 2u);
  EXPECT_EQ(LocalizationManager::Languages(), (std::vector<std::string>{"en", "ja"}));
  LocalizationManager::SetCurrentLanguage("ja");
  // The order of sources goes before the language. The game source has no Japanese table, so it
  // answers with its own first language, although the common source has a Japanese text for the
  // same key.
  EXPECT_EQ(LocalizationManager::GetTranslation("ok"), "Fine");
  // The game source does not know id 2, so the question passes on to the next source.
  EXPECT_EQ(LocalizationManager::GetTranslation(2), "キャンセル");
  LocalizationManager::RemoveSource(game);
  EXPECT_EQ(LocalizationManager::GetTranslation("ok"), "OK-ja");
}

}  // namespace
