#pragma once
// ZV::Util::UniqueString: one stored instance per text, so that texts asked for again and again
// (bundle file paths) are built once.
//
// There is no process-wide string interning in C++, so the "global" texts are kept in a table of
// their own that is never emptied; removable texts live in m_strings, which Clear empties. Texts
// are handed out as shared handles, so a text stays valid for its holders after Clear.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ZV::Util {

class UniqueString {
 public:
  using Handle = std::shared_ptr<const std::string>;
  // None for none; the stored instance when the text is interned already; else stores it (in
  // m_strings when removable, else in the global table) and answers the stored instance.
  static Handle Intern(const char* str, bool removable);
  static Handle Intern(std::string_view str, bool removable);
  // The stored instance of the text (global table first), or none.
  static Handle IsInterned(std::string_view str);
  // Empties m_strings; the global texts stay.
  static void Clear();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, Handle, Hash, std::equal_to<>>;
  static Table& Global();
  static Table& m_strings();
};

}  // namespace ZV::Util
