/*
 * Keeps preferences in a map that the getters and setters use directly, with SQLite touched only
 * by Open, Close and Save. Setters and deletions record the key as dirty, and DeleteAll raises a
 * flag instead. Save replays those marks in one transaction and drops them only after the commit,
 * so a failed save can be tried again.
 */
#include "platform/core/preferences.h"

#include <sqlite3.h>

#include <map>
#include <set>
#include <variant>

#include "platform/core/log.h"

namespace vd {

namespace {
using Value = std::variant<int, float, std::string>;

struct PrefsState {
  sqlite3* db = nullptr;
  std::map<std::string, Value, std::less<>> values;
  std::set<std::string, std::less<>> dirty;  // changed or deleted since the last save
  bool cleared = false;
};
PrefsState& P() {
  static PrefsState p;
  return p;
}

bool Exec(sqlite3* db, const char* sql) {
  // SQLite allocates this message, so it must be released with sqlite3_free, which accepts null.
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    Log::Error(std::string("[Preferences] ") + (err ? err : "sqlite error"));
    sqlite3_free(err);
    return false;
  }
  return true;
}

void Touch(std::string_view key) { P().dirty.insert(std::string(key)); }
}  // namespace

bool Preferences::Open(const std::string& folder) {
  Close();
  auto& p = P();
  std::string path = folder + "/prefs.sqlite";
  if (sqlite3_open(path.c_str(), &p.db) != SQLITE_OK) {
    Log::Error("[Preferences] cannot open " + path);
    // A failed open can still hand back a connection, which has to be closed too.
    sqlite3_close(p.db);
    p.db = nullptr;
    return false;
  }
  // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(p.db, 2000);
  if (!Exec(p.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                  "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value)")) {
    Close();
    return false;
  }
  // Values set before a successful Open are discarded here in favour of the file's rows. When
  // opening fails earlier, they stay in memory.
  p.values.clear();
  p.dirty.clear();
  p.cleared = false;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(p.db, "SELECT key, kind, value FROM prefs", -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    int kind = sqlite3_column_int(st, 1);
    // The kinds are the positions in Value: 0 int, 1 float, and the rest read as string.
    // Reordering the variant would make existing files read wrongly.
    if (kind == 0)
      p.values[key] = sqlite3_column_int(st, 2);
    else if (kind == 1)
      p.values[key] = static_cast<float>(sqlite3_column_double(st, 2));
    else {
      const unsigned char* t = sqlite3_column_text(st, 2);
      p.values[key] = std::string(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  sqlite3_finalize(st);
  return true;
}

// Does not save. The values and their dirty marks stay in memory, and the getters keep answering
// from them.
void Preferences::Close() {
  auto& p = P();
  if (p.db) sqlite3_close(p.db);
  p.db = nullptr;
}

void Preferences::SetInt(std::string_view key, int value) {
  P().values[std::string(key)] = value;
  Touch(key);
}
int Preferences::GetInt(std::string_view key, int defaultValue) {
  auto it = P().values.find(key);
  if (it == P().values.end()) return defaultValue;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}
void Preferences::SetFloat(std::string_view key, float value) {
  P().values[std::string(key)] = value;
  Touch(key);
}
float Preferences::GetFloat(std::string_view key, float defaultValue) {
  auto it = P().values.find(key);
  if (it == P().values.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}
void Preferences::SetString(std::string_view key, std::string_view value) {
  P().values[std::string(key)] = std::string(value);
  Touch(key);
}
std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
  auto it = P().values.find(key);
  if (it == P().values.end()) return std::string(defaultValue);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(defaultValue);
}
bool Preferences::HasKey(std::string_view key) { return P().values.count(key) > 0; }
void Preferences::DeleteKey(std::string_view key) {
  auto it = P().values.find(key);
  if (it != P().values.end()) P().values.erase(it);
  // A dirty key that is absent from the map is how Save recognises a deletion, so the key is
  // marked even if it was not in memory.
  Touch(key);
}
void Preferences::DeleteAll() {
  P().values.clear();
  // Earlier marks are covered by wiping the table. Keys set afterwards are marked anew: DeleteAll,
  // then SetInt("a", 1), saves a table holding only "a".
  P().dirty.clear();
  P().cleared = true;
}

bool Preferences::Save() {
  auto& p = P();
  if (!p.db) return true;  // in memory only
  if (p.dirty.empty() && !p.cleared) return true;
  // Takes the write lock up front, so a busy database fails here, before any row is changed.
  if (!Exec(p.db, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  // Must come before the loop, or it would erase the rows written there.
  if (p.cleared) ok = Exec(p.db, "DELETE FROM prefs");
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_prepare_v2(p.db, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?, ?, ?)", -1, &put, nullptr);
  sqlite3_prepare_v2(p.db, "DELETE FROM prefs WHERE key = ?", -1, &del, nullptr);
  for (const auto& key : p.dirty) {
    if (!ok) break;
    auto it = p.values.find(key);
    sqlite3_stmt* st = it == p.values.end() ? del : put;
    // The two statements are reused across keys, and a stepped statement must be reset before it
    // can be bound again.
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (it != p.values.end()) {
      const Value& v = it->second;
      sqlite3_bind_int(st, 2, static_cast<int>(v.index()));
      if (auto* i = std::get_if<int>(&v)) sqlite3_bind_int(st, 3, *i);
      // Widening a float to double is exact, so the cast in Open restores the same number.
      if (auto* f = std::get_if<float>(&v)) sqlite3_bind_double(st, 3, *f);
      if (auto* s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, 3, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(put);
  sqlite3_finalize(del);
  if (ok && Exec(p.db, "COMMIT")) {
    p.dirty.clear();
    p.cleared = false;
    return true;
  }
  Exec(p.db, "ROLLBACK");
  Log::Error("[Preferences] Save failed: " + std::string(sqlite3_errmsg(p.db)));
  return false;
}

}  // namespace vd
