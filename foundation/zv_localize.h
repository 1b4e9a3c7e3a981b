#pragma once
// ZV::Conf::ZVLocalize: the built-in texts of the update screen in English, Simplified Chinese,
// Traditional Chinese, Japanese and Korean, chosen by the device's system language.
//
// Rules:
// - The five tables are built on first use and never change. The table in use is chosen on the
//   first lookup from the locale environment (LC_ALL, then LC_MESSAGES, then LANG: the first one
//   set and not empty) and stays until ForceSetLanguage.
// - ForceSetLanguage: generic Chinese counts as Simplified Chinese; a language with a table makes
//   it the table in use; when no table is in use after that, English is.
// - A key that the table lacks yields "Missing Translation " followed by the key, unformatted.
// - Get with arguments fills composite format items ("{0}", "{0:F1}", "{2,2}").
// Main thread only; no locks.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/text.h"

namespace ZV::Conf {

enum class SystemLanguage {
  Afrikaans, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch, English,
  Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic, Indonesian, Italian,
  Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian, Russian, SerboCroatian,
  Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese, ChineseSimplified,
  ChineseTraditional, Hindi, Unknown,
};

// The language of a POSIX locale name ("zh_TW.UTF-8", "fr_FR", "ja"); Unknown for "C", "POSIX"
// and languages without a name above.
SystemLanguage SystemLanguageFromLocale(std::string_view locale);
// The device's language from the locale environment.
SystemLanguage DeviceSystemLanguage();

class ZVLocalize {
 public:
  using Table = std::unordered_map<std::string, std::string>;

  static std::string Get(const std::string& key);
  template <class... A>
  static std::string Get(const std::string& key, const A&... args) {
    const Table& t = translation();
    auto it = t.find(key);
    if (it == t.end()) return "Missing Translation " + key;
    return Text::Format(it->second, args...);
  }

  static void ForceSetLanguage(SystemLanguage language);
  // Adds one text; a key that the language's table holds already throws std::invalid_argument.
  static void AddTranslation(SystemLanguage language, const std::string& key, const std::string& text);
  // The table in use; the first read chooses it by the device's language.
  static const Table& translation();

 private:
  static std::map<SystemLanguage, Table>& translations();
  static inline const Table* _translation = nullptr;
};

}  // namespace ZV::Conf
