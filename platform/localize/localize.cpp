/*
 * Turns JSON term tables into per-language texts and answers lookups by key or id. Each source
 * keeps a growing list of language codes, and a term stores its texts by position in that list, so
 * positions must never change once given. An id lookup is first turned into a key, then takes the
 * same path as a key lookup. The manager functions share one process-wide state and ask the
 * sources in turn with the current language, which is worked out from the environment on first
 * need.
 */
#include "platform/localize/localize.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/outside_json.h"

namespace vd::localize {
namespace {

// Plain ASCII on purpose of the comparison: bytes outside A-Z pass unchanged, and the result does
// not depend on the C locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool CodeCharacter(char c) { return Letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Expects a normalised code, since only '-' is looked for. Without one, find gives npos and the
// whole code is returned.
std::string_view Primary(std::string_view code) { return code.substr(0, code.find('-')); }

void Fail(std::string_view table, const std::string& what) {
  Log::Error("[Localize] " + std::string(table) + ": " + what);
}

struct Manager {
  std::vector<std::shared_ptr<LanguageSource>> sources;
  std::optional<std::string> language;
  struct Listener {
    int id;
    std::function<void()> fn;
  };
  std::vector<Listener> listeners;
  int nextListener = 1;
};

// Built on first call, so it can be used while other static objects are still being initialised.
Manager& M() {
  static Manager m;
  return m;
}

}  // namespace

std::string NormalizeLanguage(std::string_view code) {
  std::string out;
  bool region = false;
  for (char c : code) {
    if (c == '_' || c == '-') {
      // Stays set for the rest of the code, so everything after the first separator becomes upper
      // case: "ZH_hant_tw" gives "zh-HANT-TW".
      region = true;
      out += '-';
    } else {
      out += region ? Upper(c) : Lower(c);
    }
  }
  return out;
}

std::string LanguageFromLocale(std::string_view locale) {
  const std::size_t cut = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, cut);
  std::size_t n = 0;
  while (n < name.size() && Letter(name[n])) ++n;
  // "C" stops at n = 1 and "POSIX" at n = 5, so both are refused; "en1" is refused because a digit
  // follows the letters.
  if (n < 2 || n > 3 || (n < name.size() && name[n] != '_' && name[n] != '-')) return "";
  std::string language;
  for (std::size_t i = 0; i < n; ++i) language += Lower(name[i]);
  if (language == "zh") {
    std::string region;
    // The min keeps substr from throwing on a bare "zh", where n + 1 is 3 but the size is 2; the
    // region is then empty and gives "zh-CN".
    for (char c : name.substr(std::min(name.size(), n + 1))) region += Upper(c);
    if (region == "TW" || region == "HK" || region == "MO" || region == "HANT") return "zh-TW";
    return "zh-CN";
  }
  return language;
}

std::string LanguageOfEnvironment() {
  // Only normalised, not cut like a locale name, so "en_US" here stays "en-US".
  if (const char* set = std::getenv("VD_LANGUAGE"); set && *set) return NormalizeLanguage(set);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string language = LanguageFromLocale(value);
    // The first variable with a value decides, even when it names no language: LC_ALL=C with
    // LANG=de_DE gives "en", not "de".
    return language.empty() ? "en" : language;
  }
  return "en";
}

// ---------------------------------------------------------------- sources

bool LanguageSource::LoadJson(std::string_view text, std::string_view table) {
  if (text.size() > kMaxTableBytes) {
    Fail(table, "the table is over " + std::to_string(kMaxTableBytes) + " bytes, refused");
    return false;
  }
  OutsideJson parsed = ParseOutsideJson(text, "[Localize] " + std::string(table));
  if (!parsed.parsed()) {
    if (parsed.fault == OutsideJsonFault::NotJson) Fail(table, "not a JSON table of terms");
    return false;
  }
  const nlohmann::json& j = parsed.value;
  // The contains tests must come before the lookups, because operator[] on a const JSON object
  // requires the key to exist.
  if (!j.is_object() || !j.contains("language") || !j["language"].is_string() || !j.contains("terms") ||
      !j["terms"].is_array()) {
    Fail(table, "a table needs \"language\" (a text) and \"terms\" (a list)");
    return false;
  }
  const std::string& rawCode = j["language"].get_ref<const std::string&>();
  bool goodCode = !rawCode.empty() && rawCode.size() <= kMaxCodeBytes;
  for (char c : rawCode) goodCode = goodCode && CodeCharacter(c);
  if (!goodCode) {
    Fail(table, "\"language\" is not a language code");
    return false;
  }
  const std::string code = NormalizeLanguage(rawCode);
  // A second table of a known language reuses its position and adds to it. New codes are only
  // appended, which keeps the positions in existing terms valid.
  int lang = -1;
  for (std::size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i] == code) lang = int(i);
  if (lang < 0) {
    languages_.push_back(code);
    lang = int(languages_.size()) - 1;
  }
  const auto& terms = j["terms"];
  for (std::size_t e = 0; e < terms.size(); ++e) {
    const nlohmann::json& t = terms[e];
    const std::string where = "term " + std::to_string(e);
    if (!t.is_object() || !t.contains("key") || !t["key"].is_string() || t["key"].get_ref<const std::string&>().empty() ||
        !t.contains("text") || !t["text"].is_string()) {
      Fail(table, where + " needs a \"key\" and a \"text\", skipped");
      continue;
    }
    std::optional<int32_t> id;
    if (t.contains("id")) {
      const nlohmann::json& v = t["id"];
      // The unsigned test catches values that wrap when read as int64_t: 18446744073709551615
      // reads as -1 and would pass both range tests before it.
      if (!v.is_number_integer() || v.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
          v.get<int64_t>() > std::numeric_limits<int32_t>::max() ||
          (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max()))) {
        Fail(table, where + ": \"id\" is not a 32-bit integer, skipped");
        continue;
      }
      id = int32_t(v.get<int64_t>());
    }
    const std::string& key = t["key"].get_ref<const std::string&>();
    Term& term = terms_[key];
    // Terms grow only when a table mentions them, so a term absent from later tables has fewer
    // slots than there are languages; readers must check the size.
    term.texts.resize(languages_.size());
    // Tested before the id is handled, so a duplicate entry cannot claim an id. An empty text also
    // counts as present.
    if (term.texts[std::size_t(lang)]) {
      Fail(table, where + ": the key \"" + key + "\" is there already, skipped");
      continue;
    }
    if (id) {
      auto owner = keyOfId_.find(*id);
      // A clash costs the entry only its id; its text is still stored below. If "a" owns 7, an
      // entry "b" with id 7 loads without an id, and a later "a" with id 8 keeps 7.
      if (owner != keyOfId_.end() && owner->second != key) {
        Fail(table, where + ": the id " + std::to_string(*id) + " belongs to \"" + owner->second + "\", ignored");
      } else if (term.id && *term.id != *id) {
        Fail(table, where + ": \"" + key + "\" has the id " + std::to_string(*term.id) + " already, ignored");
      } else {
        term.id = id;
        keyOfId_[*id] = key;
      }
    }
    term.texts[std::size_t(lang)] = t["text"].get<std::string>();
  }
  return true;
}

int LanguageSource::LanguageIndex(std::string_view language) const {
  const std::string code = NormalizeLanguage(language);
  // Exact codes are searched in full before primary ones; in a single pass, "zh-TW" could stop at
  // an earlier "zh-CN".
  for (std::size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i] == code) return int(i);
  for (std::size_t i = 0; i < languages_.size(); ++i)
    if (Primary(languages_[i]) == Primary(code)) return int(i);
  return -1;
}

std::optional<std::string> LanguageSource::KeyOf(int32_t id) const {
  auto it = keyOfId_.find(id);
  if (it == keyOfId_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> LanguageSource::GetText(std::string_view key, std::string_view language) const {
  auto it = terms_.find(std::string(key));
  if (it == terms_.end()) return std::nullopt;
  const Term& term = it->second;
  const int lang = LanguageIndex(language);
  if (lang >= 0 && std::size_t(lang) < term.texts.size() && term.texts[std::size_t(lang)])
    return term.texts[std::size_t(lang)];
  // Only the first language serves as fallback. With languages en, de and fr, a term that has only
  // a German text answers none when asked for French.
  if (!term.texts.empty() && term.texts[0]) return term.texts[0];
  return std::nullopt;
}

std::optional<std::string> LanguageSource::GetText(int32_t id, std::string_view language) const {
  auto it = keyOfId_.find(id);
  if (it == keyOfId_.end()) return std::nullopt;
  return GetText(it->second, language);
}

// ---------------------------------------------------------------- the manager

void LocalizationManager::AddSource(std::shared_ptr<LanguageSource> source) {
  if (!source) return;
  // Adding a source again keeps its old place, and so its priority in lookups.
  for (const auto& s : M().sources)
    if (s == source) return;
  M().sources.push_back(std::move(source));
}

void LocalizationManager::RemoveSource(const std::shared_ptr<LanguageSource>& source) {
  std::erase(M().sources, source);
}

const std::vector<std::shared_ptr<LanguageSource>>& LocalizationManager::Sources() { return M().sources; }

const std::string& LocalizationManager::CurrentLanguage() {
  Manager& m = M();
  // The environment is read once and the result kept, so later changes to it are not seen until
  // Reset.
  if (!m.language) m.language = LanguageOfEnvironment();
  return *m.language;
}

void LocalizationManager::SetCurrentLanguage(std::string_view language) {
  const std::string code = NormalizeLanguage(language);
  // CurrentLanguage settles the environment's choice first, so setting that same language calls no
  // listener.
  if (code == CurrentLanguage()) return;
  M().language = code;
  // A listener may add or remove listeners: call the ones there were, by id.
  std::vector<int> ids;
  for (const auto& l : M().listeners) ids.push_back(l.id);
  for (int id : ids) {
    // The function is copied because the listener may remove itself or make the vector reallocate
    // while it runs. A listener removed by an earlier one is not found and fn stays empty; one
    // added during the loop is not in ids.
    std::function<void()> fn;
    for (const auto& l : M().listeners)
      if (l.id == id) fn = l.fn;
    if (!fn) continue;
    // One failing listener does not keep the rest from being called. Exceptions not derived from
    // std::exception still leave this function.
    try {
      fn();
    } catch (const std::exception& e) {
      Log::Error(std::string("[Localize] a language listener failed: ") + e.what());
    }
  }
}

std::vector<std::string> LocalizationManager::Languages() {
  std::vector<std::string> out;
  for (const auto& s : M().sources)
    for (const std::string& l : s->languages())
      if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  return out;
}

std::optional<std::string> LocalizationManager::GetTranslation(std::string_view key) {
  const std::string& language = CurrentLanguage();
  // Language fallback happens inside each source, so an earlier source's fallback text wins over a
  // later source's text in the exact language.
  for (const auto& s : M().sources)
    if (auto text = s->GetText(key, language)) return text;
  return std::nullopt;
}

std::optional<std::string> LocalizationManager::GetTranslation(int32_t id) {
  const std::string& language = CurrentLanguage();
  // Each source resolves the id with its own table, so the same id may stand for different keys in
  // different sources.
  for (const auto& s : M().sources)
    if (auto text = s->GetText(id, language)) return text;
  return std::nullopt;
}

int LocalizationManager::AddLanguageListener(std::function<void()> listener) {
  const int id = M().nextListener++;
  M().listeners.push_back({id, std::move(listener)});
  return id;
}

void LocalizationManager::RemoveLanguageListener(int id) {
  std::erase_if(M().listeners, [id](const Manager::Listener& l) { return l.id == id; });
}

// The listener counter is not restarted, so an id handed out before a reset cannot remove a
// listener added after it.
void LocalizationManager::Reset() {
  Manager& m = M();
  m.sources.clear();
  m.language.reset();
  m.listeners.clear();
}

}  // namespace vd::localize
