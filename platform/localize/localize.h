#pragma once
// Localisation: term tables by language, looked up by key or by integer id in the current
// language. The format of a table and the rules are in docs/localize.md; in short:
//
// - A LanguageSource holds terms. Each table it loads (LoadJson) is one language's texts:
//     {"language": "zh-CN", "terms": [{"key": "intro.page1", "id": 1001, "text": "欢迎"}, ...]}
//   "id" is optional; a key keeps the first id it was given, an id belongs to the first key that
//   took it. Malformed entries, a duplicate key within one language and a clashing id are skipped
//   with one error line each ("[Localize] <table name>: ..."); the rest of the table loads. A text
//   that is not JSON, too deep, over kMaxTableBytes, or without "language" and "terms" loads
//   nothing and answers false. Callers read the text (through the resource manager) and hand it in.
// - Languages are codes like "en", "zh-CN", "zh-TW", "ja", compared without regard to case, '_'
//   and '-' being the same. A source answers a language by its table of that exact code, else by
//   its first table of the same primary language ("en-GB" finds "en"); a term with no text in
//   that table falls back to the source's first language.
// - LocalizationManager: the sources in the order added (the first that has a term answers), and
//   the current language: set by SetCurrentLanguage, else the setting VD_LANGUAGE (environment),
//   else the locale (LC_ALL, LC_MESSAGES, LANG: the first set and not empty), else "en". A change
//   of language calls the listeners, in the order they were added.
// - A term that is unknown answers none (std::nullopt); an empty text is a text.
// Main thread only; nothing is locked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vd::localize {

// The language code of a POSIX locale name: "zh_CN.UTF-8" -> "zh-CN", "zh_TW" -> "zh-TW",
// "zh_HK" -> "zh-TW", "zh" -> "zh-CN", "en_US.UTF-8" -> "en", "pt_BR" -> "pt"; "" for "C",
// "POSIX" and names that do not start with a language.
std::string LanguageFromLocale(std::string_view locale);
// The language chosen by the environment, as the manager's rule above says ("en" when none).
std::string LanguageOfEnvironment();
// The code in its usual form: primary language lower case, region upper case, '-' between.
std::string NormalizeLanguage(std::string_view code);

class LanguageSource {
 public:
  static constexpr std::size_t kMaxTableBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxCodeBytes = 35;

  explicit LanguageSource(std::string name = "terms") : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // Adds one language's table from its JSON text; `tableName` names it in error lines.
  bool LoadJson(std::string_view text, std::string_view tableName);

  // The languages loaded, in order of their first table.
  const std::vector<std::string>& languages() const { return languages_; }
  bool HasTerm(std::string_view key) const { return terms_.count(std::string(key)) != 0; }
  // The key of an id; none when no key took it.
  std::optional<std::string> KeyOf(int32_t id) const;
  // The term's text in the language (with the fallbacks above); none for an unknown term.
  std::optional<std::string> GetText(std::string_view key, std::string_view language) const;
  std::optional<std::string> GetText(int32_t id, std::string_view language) const;
  std::size_t termCount() const { return terms_.size(); }

 private:
  struct Term {
    std::optional<int32_t> id;
    std::vector<std::optional<std::string>> texts;  // per language, as in languages_
  };
  int LanguageIndex(std::string_view language) const;

  std::string name_;
  std::vector<std::string> languages_;
  std::unordered_map<std::string, Term> terms_;
  std::unordered_map<int32_t, std::string> keyOfId_;
};

class LocalizationManager {
 public:
  static void AddSource(std::shared_ptr<LanguageSource> source);
  static void RemoveSource(const std::shared_ptr<LanguageSource>& source);
  static const std::vector<std::shared_ptr<LanguageSource>>& Sources();

  static const std::string& CurrentLanguage();
  // Sets the language (normalised); the listeners are called when it differs from the one before.
  static void SetCurrentLanguage(std::string_view language);
  // Every language of the sources, in order, each once.
  static std::vector<std::string> Languages();

  static std::optional<std::string> GetTranslation(std::string_view key);
  static std::optional<std::string> GetTranslation(int32_t id);

  // Listeners of a change of language; answer an id for RemoveLanguageListener.
  static int AddLanguageListener(std::function<void()> listener);
  static void RemoveLanguageListener(int id);

  // Drops the sources, the listeners and the chosen language (tests).
  static void Reset();
};

}  // namespace vd::localize
