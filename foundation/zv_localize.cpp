/*
 * Turns a text key into a translated text, using one table per language filled from rows compiled
 * into the program. The first lookup maps the device's locale name to a language and points
 * _translation at that language's table; later lookups reuse the pointer. The tables and the
 * pointer are static state, and the first call of translations() fills the tables.
 */
#include "foundation/zv_localize.h"

#include "platform/core/ascii.h"

#include <cstdlib>
#include <stdexcept>

namespace ZV::Conf {

namespace {
// A row must give all five texts: filling the tables builds a std::string from each pointer, which
// must not be null.
struct Row {
  const char* key;
  const char* texts[5];
};
constexpr Row kRows[] = {
#include "foundation/zv_localize_table.inc"
};
// texts[i] of a row belongs to kColumns[i], so this order and that of the rows must change
// together.
constexpr SystemLanguage kColumns[5] = {SystemLanguage::English, SystemLanguage::ChineseSimplified,
                                        SystemLanguage::ChineseTraditional, SystemLanguage::Japanese,
                                        SystemLanguage::Korean};

struct Code {
  const char* code;
  SystemLanguage language;
};
// Codes are lower case because the locale's language part is lowered before the search. "zh" is
// not listed, as its region or script decides the language.
constexpr Code kCodes[] = {
    {"af", SystemLanguage::Afrikaans}, {"ar", SystemLanguage::Arabic},     {"eu", SystemLanguage::Basque},
    {"be", SystemLanguage::Belarusian}, {"bg", SystemLanguage::Bulgarian}, {"ca", SystemLanguage::Catalan},
    {"cs", SystemLanguage::Czech},     {"da", SystemLanguage::Danish},     {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},   {"et", SystemLanguage::Estonian},   {"fo", SystemLanguage::Faroese},
    {"fi", SystemLanguage::Finnish},   {"fr", SystemLanguage::French},     {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},     {"he", SystemLanguage::Hebrew},     {"iw", SystemLanguage::Hebrew},
    {"hu", SystemLanguage::Hungarian}, {"is", SystemLanguage::Icelandic},  {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian}, {"it", SystemLanguage::Italian},   {"ja", SystemLanguage::Japanese},
    {"ko", SystemLanguage::Korean},    {"lv", SystemLanguage::Latvian},    {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian}, {"nb", SystemLanguage::Norwegian},  {"nn", SystemLanguage::Norwegian},
    {"pl", SystemLanguage::Polish},    {"pt", SystemLanguage::Portuguese}, {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},   {"sh", SystemLanguage::SerboCroatian}, {"hr", SystemLanguage::SerboCroatian},
    {"sr", SystemLanguage::SerboCroatian}, {"sk", SystemLanguage::Slovak}, {"sl", SystemLanguage::Slovenian},
    {"es", SystemLanguage::Spanish},   {"sv", SystemLanguage::Swedish},    {"th", SystemLanguage::Thai},
    {"tr", SystemLanguage::Turkish},   {"uk", SystemLanguage::Ukrainian},  {"vi", SystemLanguage::Vietnamese},
    {"hi", SystemLanguage::Hindi},
};

std::string Lower(std::string_view s) { return vd::AsciiLower(s); }
}  // namespace

SystemLanguage SystemLanguageFromLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));  // drop codeset and modifier
  size_t sep = locale.find_first_of("_-");
  std::string language = Lower(locale.substr(0, sep));
  if (language == "zh") {
    // Without a region or script the result is generic Chinese, which ForceSetLanguage turns into
    // Simplified.
    if (sep == std::string_view::npos) return SystemLanguage::Chinese;
    std::string rest = Lower(locale.substr(sep + 1));
    // The subtag must match whole or be followed by a separator: "zh-Hant-HK" leaves "hant-hk",
    // which starts with "hant-", while "zh_Hans_HK" leaves "hans_hk" and falls through to
    // Simplified.
    for (const char* traditional : {"tw", "hk", "mo", "hant"})
      if (rest == traditional || rest.rfind(std::string(traditional) + "_", 0) == 0 ||
          rest.rfind(std::string(traditional) + "-", 0) == 0)
        return SystemLanguage::ChineseTraditional;
    return SystemLanguage::ChineseSimplified;
  }
  for (const Code& c : kCodes)
    if (language == c.code) return c.language;
  return SystemLanguage::Unknown;
}

SystemLanguage DeviceSystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides even when its language is Unknown: LC_ALL=C hides
    // LANG=ja_JP.
    if (value && *value) return SystemLanguageFromLocale(value);
  }
  return SystemLanguage::Unknown;
}

std::map<SystemLanguage, ZVLocalize::Table>& ZVLocalize::translations() {
  static std::map<SystemLanguage, Table> tables;
  static bool filled = false;
  if (!filled) {
    // Set before the loop because AddTranslation calls translations() again; otherwise the filling
    // would recurse without end.
    filled = true;
    for (int col = 0; col < 5; ++col)
      for (const Row& row : kRows) AddTranslation(kColumns[col], row.key, row.texts[col]);
  }
  return tables;
}

void ZVLocalize::AddTranslation(SystemLanguage language, const std::string& key, const std::string& text) {
  Table& table = translations()[language];
  if (!table.emplace(key, text).second) throw std::invalid_argument("[ZVLocalize] key added twice: " + key);
}

void ZVLocalize::ForceSetLanguage(SystemLanguage language) {
  if (language == SystemLanguage::Chinese) language = SystemLanguage::ChineseSimplified;
  auto& tables = translations();
  // A language without a table leaves the current choice alone. The pointer stays valid when
  // tables are added later, since std::map does not move its elements.
  if (auto it = tables.find(language); it != tables.end()) _translation = &it->second;
  if (!_translation) _translation = &tables.at(SystemLanguage::English);
}

const ZVLocalize::Table& ZVLocalize::translation() {
  if (!_translation) ForceSetLanguage(DeviceSystemLanguage());
  return *_translation;
}

std::string ZVLocalize::Get(const std::string& key) {
  const Table& t = translation();
  auto it = t.find(key);
  // The text is returned as stored, so format items such as "{0}" stay in it.
  return it == t.end() ? "Missing Translation " + key : it->second;
}

}  // namespace ZV::Conf
