/*
 * Looks in both tables before storing, so a text sits in one table, chosen by the call that stored
 * it; asking again with the other removable flag returns the same handle and does not move it.
 */
#include "content/unique_string.h"

namespace ZV::Util {

UniqueString::Table& UniqueString::Global() {
  static Table t;
  return t;
}

UniqueString::Table& UniqueString::m_strings() {
  static Table t;
  return t;
}

UniqueString::Handle UniqueString::Intern(const char* str, bool removable) {
  if (!str) return nullptr;
  return Intern(std::string_view(str), removable);
}

UniqueString::Handle UniqueString::Intern(std::string_view str, bool removable) {
  if (auto found = IsInterned(str)) return found;
  Table& table = removable ? m_strings() : Global();
  auto handle = std::make_shared<const std::string>(str);
  table.emplace(std::string(str), handle);
  return handle;
}

UniqueString::Handle UniqueString::IsInterned(std::string_view str) {
  // The table's transparent hash lets find take the view without building a string.
  if (auto it = Global().find(str); it != Global().end()) return it->second;
  if (auto it = m_strings().find(str); it != m_strings().end()) return it->second;
  return nullptr;
}

void UniqueString::Clear() { m_strings().clear(); }

}  // namespace ZV::Util
