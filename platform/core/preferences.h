#pragma once
// The preferences store: integers, floats and strings by key, kept in a SQLite file.
//
// Rules:
// - Open(folder) opens (or creates) "<folder>/prefs.sqlite"; until then values live in memory only.
// - Set* changes the value in memory; Save() commits every change in one transaction, so a saved
//   value survives a crash and an unsaved one may not. The quit notice saves too.
// - A key holds one value of one kind; Set of another kind replaces it. Get* of a missing key, or
//   of a key of another kind, answers the default.
// - Main thread only.
#include <string>
#include <string_view>

namespace vd {

class Preferences {
 public:
  static bool Open(const std::string& folder);
  static void Close();

  static void SetInt(std::string_view key, int value);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float defaultValue = 0);
  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Commits the changes; false (and a log line) when the file cannot be written.
  static bool Save();
};

}  // namespace vd
