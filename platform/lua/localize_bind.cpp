// The localisation package offered to scripts: term tables and the current language.
#include "platform/lua/localize_bind.h"

#include "platform/localize/localize.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

// Registers two classes that work together: a script creates a LanguageSource, fills it with
// LoadJson and hands it to LocalizationManager.AddSource. Text can then be asked of one source for
// a named language, or of the manager, whose lookups take only a key or id.
void BindLocalize(lua_State* L) {
  using vd::lua::Class;
  using vd::localize::LanguageSource;
  using vd::localize::LocalizationManager;
  // The factory makes a shared_ptr, the same form AddSource and RemoveSource take. GetText and
  // GetTextById call overloads of one C++ method, chosen by the type of the first argument: text
  // key or 32-bit id.
  Class<LanguageSource>(L, "vd.Localize.LanguageSource")
      .Factory([](std::string name) { return std::make_shared<LanguageSource>(std::move(name)); }, vd::lua::Defaults(std::string("terms")))
      .Property("name", [](LanguageSource& s) { return s.name(); })
      .Property("languages", [](LanguageSource& s) { return s.languages(); })
      .Property("termCount", [](LanguageSource& s) { return static_cast<int64_t>(s.termCount()); })
      .Method("LoadJson", [](LanguageSource& s, std::string_view text, std::string_view name) { return s.LoadJson(text, name); })
      .Method("HasTerm", &LanguageSource::HasTerm)
      .Method("GetText", [](LanguageSource& s, std::string_view key, std::string_view language) { return s.GetText(key, language); })
      .Method("GetTextById", [](LanguageSource& s, int32_t id, std::string_view language) { return s.GetText(id, language); });
  // Everything here is static, so scripts use the class table and need no instance. Assigning
  // CurrentLanguage runs SetCurrentLanguage rather than storing a field.
  Class<LocalizationManager>(L, "vd.Localize.LocalizationManager")
      .StaticProperty(
          "CurrentLanguage", [] { return LocalizationManager::CurrentLanguage(); },
          [](std::string_view language) { LocalizationManager::SetCurrentLanguage(language); })
      .Static("AddSource", [](std::shared_ptr<LanguageSource> s) { LocalizationManager::AddSource(std::move(s)); })
      .Static("RemoveSource", [](std::shared_ptr<LanguageSource> s) { LocalizationManager::RemoveSource(s); })
      .Static("Languages", [] { return LocalizationManager::Languages(); })
      .Static("GetTranslation", [](std::string_view key) { return LocalizationManager::GetTranslation(key); })
      .Static("GetTranslationById", [](int32_t id) { return LocalizationManager::GetTranslation(id); });
}

}  // namespace ZV::Script
