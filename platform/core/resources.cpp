/*
 * Turns a relative path into an asset object. One shared state holds the root folder, a weak cache
 * and the loaders by extension. Load rejects unsuitable paths, tries the cache, then searches the
 * disk and passes the file's bytes to a loader or wraps them as text. SetRoot has to come first,
 * since an empty root answers null.
 */
#include "platform/core/resources.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/core/log.h"

namespace fs = std::filesystem;

namespace vd {

namespace {
struct State {
  std::string root;
  std::unordered_map<std::string, std::weak_ptr<Asset>> cache;
  // Keys keep the leading dot, because Load looks them up with the file's extension().
  std::map<std::string, Resources::Loader> loaders;
};
State& S() {
  static State s;
  return s;
}

bool SafeRelative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  fs::path p{std::string(path)};
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

std::optional<fs::path> Find(std::string_view path) {
  static const char* kOrder[] = {".json", ".txt", ".bytes", ".asset", ".scene"};
  fs::path base = fs::path(S().root) / std::string(path);
  std::error_code ec;
  for (const char* ext : kOrder) {
    fs::path candidate = base;
    // Appends instead of replacing an extension, so "a.b" is tried as "a.b.json".
    candidate += ext;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  fs::path dir = base.parent_path();
  std::string stem = base.filename().string();
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  // Any other extension: the first entry whose name without its last extension equals the stem
  // wins, in an order the file system decides.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec) && entry.path().stem() == stem) return entry.path();
  }
  return std::nullopt;
}
}  // namespace

void Resources::SetRoot(std::string folder) {
  S().root = std::move(folder);
  S().cache.clear();
}
const std::string& Resources::Root() { return S().root; }

void Resources::RegisterLoader(std::string extension, Loader loader) { S().loaders[std::move(extension)] = std::move(loader); }

void Resources::UnloadAll() { S().cache.clear(); }

std::shared_ptr<Asset> Resources::Load(std::string_view path) {
  if (!SafeRelative(path) || S().root.empty()) return nullptr;
  std::string key(path);
  if (auto it = S().cache.find(key); it != S().cache.end()) {
    if (auto live = it->second.lock(); live && !live->IsDestroyed()) return live;
  }
  auto file = Find(path);
  if (!file) return nullptr;
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    Log::Error("[Resources] cannot read " + file->string());
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string name = file->stem().string();
  std::shared_ptr<Asset> asset;
  if (auto it = S().loaders.find(file->extension().string()); it != S().loaders.end())
    asset = it->second(name, std::move(bytes));
  else
    asset = std::make_shared<TextAsset>(name, std::move(bytes));
  // A null from a loader is not cached, so the next Load reads the file again.
  if (asset) S().cache[key] = asset;
  return asset;
}

}  // namespace vd
