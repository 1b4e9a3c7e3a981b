/*
 * Keeps the loaded asset bundles by name and maps asset paths to the bundles that hold them. Names
 * are resolved to files through the manifest; a bundle is then opened at once, or by a coroutine
 * whose waiting object is shared by callers asking for the same name. GetAllAssetBundles and
 * LoadCustomBundle also enter a bundle's assets in the map, while the single-bundle getters record
 * just the bundle. Tasks look the state up again after waiting for a file, since other calls may
 * have changed it meanwhile.
 */
#include "content/bundle_manager.h"

#include <algorithm>

#include "content/sprites_info.h"
#include "foundation/coroutine_manager.h"
#include "foundation/debug.h"

namespace ZV {

namespace {

// A bundle load whose task is torn down before the file is open: the bundle that opens later
// belongs to nobody, and would keep its name from loading again, so it is unloaded then.
struct AbandonedIfPending {
  std::shared_ptr<vd::AssetBundleCreateRequest> request;
  ~AbandonedIfPending() {
    if (!request || request->isDone()) return;
    request->OnCompleted([](vd::AsyncOperation& op) {
      if (const auto& bundle = static_cast<vd::AssetBundleCreateRequest&>(op).assetBundle()) bundle->Unload(true);
    });
  }
};

// Every change of any asset map gets a number of its own, so an index built from one map is never
// taken for current after the manager was made again.
uint64_t NextGeneration() {
  static uint64_t s_generation = 0;
  return ++s_generation;
}

}  // namespace

BundleManager::WaitForBundleLoadCacheInternal::WaitForBundleLoadCacheInternal(std::string path,
                                                                              std::shared_ptr<vd::AssetBundle> bundle)
    : WaitForBundleLoad(std::move(path)) {
  SetBundle(std::move(bundle));
}

std::unordered_map<std::string, std::shared_ptr<BundleManager::WaitForBundleLoadInternal>>&
BundleManager::WaitForBundleLoadInternal::trackerCache() {
  // Never destroyed: routine frames that are torn down at exit still deregister from it.
  static auto* s_cache = new std::unordered_map<std::string, std::shared_ptr<WaitForBundleLoadInternal>>();
  return *s_cache;
}

std::shared_ptr<BundleManager::WaitForBundleLoadInternal> BundleManager::WaitForBundleLoadInternal::Create(
    const std::string& path) {
  auto& cache = trackerCache();
  // Callers asking for a name that is still loading share one wait and so one file request. A new
  // wait enters the tracker when Load first runs, not here.
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  auto wait = std::make_shared<WaitForBundleLoadInternal>(path);
  // After the quit notice there is no runner: the wait never becomes ready.
  if (CoroutineManager* runner = CoroutineManager::Instance()) runner->StartCoroutine(Load(wait));
  return wait;
}

vd::Routine BundleManager::WaitForBundleLoadInternal::Load(std::shared_ptr<WaitForBundleLoadInternal> wait) {
  // Leaves the tracker however the task ends (also when its runner stops it).
  struct Tracked {
    std::shared_ptr<WaitForBundleLoadInternal> wait;
    void Leave() {
      auto& cache = trackerCache();
      // Compares the wait as well as the name, so a late teardown cannot remove the entry of a
      // newer load. The second Leave, from the destructor, then finds nothing of its own.
      if (auto it = cache.find(wait->Path()); it != cache.end() && it->second == wait) cache.erase(it);
    }
    ~Tracked() { Leave(); }
  } tracked{wait};
  trackerCache()[wait->Path()] = wait;

  BundleManager* manager = BundleManager::Instance();
  if (auto file = manager->BundleFilePath(wait->Path())) {
    auto request = vd::AssetBundle::LoadFromFileAsync(*file);
    AbandonedIfPending pending{request};
    co_yield request;
    // Fetched again because the manager may have been replaced while the file was opening.
    manager = BundleManager::Instance();
    auto bundle = request->assetBundle();
    // Loaded synchronously meanwhile: the engine refused the second copy, the first one serves.
    if (!bundle) bundle = manager->LoadedBundle(wait->Path());
    if (bundle) {
      // Recorded before the dependencies are loaded, which ends cycles: when A needs B and B needs
      // A, the load of B finds A loaded already and does not wait for it.
      manager->m_LoadedAssetBundles[wait->Path()] = bundle;
      wait->SetBundle(bundle);
      for (const auto& dependency : manager->CollectAssetBundleDependencies(wait->Path())) {
        // Checked again at each turn, because a dependency's own load brings in its dependencies
        // and may have covered this one.
        if (BundleManager::Instance()->LoadedBundle(dependency)) continue;
        co_yield Create(dependency);
      }
    }
  }
  // Off the tracker before it is ready, and ready even without a bundle, so waiters go on after a
  // failure and the next request for the name starts a fresh load.
  tracked.Leave();
  wait->m_Ready = true;
}

void BundleManager::Init() {
  m_Asset2AssetBundle.clear();
  // Content bundles carry sprite-sheet information assets, made as their own type.
  ZVSpritesInfo::RegisterType();
}

std::string BundleManager::BundleVersion() const { return bundleManifest ? bundleManifest->BundleVersion : "None"; }

void BundleManager::SetAsset2AssetBundle(AssetMap map) {
  m_Asset2AssetBundle = std::move(map);
  Touch();
}

void BundleManager::Touch() { m_Generation = NextGeneration(); }

std::optional<std::string> BundleManager::BundleFilePath(std::string_view assetBundleName) const {
  if (!bundleManifest) return std::nullopt;
  auto record = bundleManifest->GetBundleData(assetBundleName);
  if (!record) return std::nullopt;
  auto path = record->BundlePath();
  if (!path) return std::nullopt;
  return *path;
}

// Takes a bundle's assets into the map entirely or not at all: the first pass changes nothing and
// returns the first path owned by another bundle. Paths already mapped to the same name are no
// clash, so a bundle can be mapped again.
std::optional<std::string> BundleManager::MapAssets(const vd::AssetBundle& bundle, const std::string& name) {
  auto paths = bundle.GetAllAssetNames();
  for (const auto& p : paths)
    if (auto it = m_Asset2AssetBundle.find(p); it != m_Asset2AssetBundle.end() && it->second != name) return p;
  for (auto& p : paths) m_Asset2AssetBundle.insert_or_assign(std::move(p), name);
  Touch();
  return std::nullopt;
}

vd::Routine BundleManager::GetAllAssetBundles() {
  // The task keeps its manager alive, even past a DestroyInstance.
  auto keep = SharedInstance();
  struct Running {
    int& count;
    // A count instead of a flag, so with two runs at once the first to end does not hide the
    // other.
    explicit Running(int& c) : count(c) { ++count; }
    ~Running() { --count; }
  } running{m_LoadingAll};

  m_Asset2AssetBundle.clear();
  Touch();
  if (!bundleManifest) {
    Debug::LogError("[BundleManager] No bundle manifest is installed; no bundle is loaded");
    co_return;
  }
  // A copy: the manifest may be replaced while the task runs.
  auto manifest = bundleManifest;
  for (const auto& record : manifest->GetAllBundleData()) {
    const std::string& name = record->Name();
    if (!name.ends_with(Bundle::BundleConstants::BundleExtension)) continue;
    // Each bundle gets a step of its own, because the open below is synchronous and holds up its
    // caller.
    co_yield nullptr;
    auto bundle = LoadedBundle(name);
    bool fresh = !bundle;
    if (fresh) {
      auto file = record->BundlePath();
      if (!file) {
        Debug::LogErrorFormat("[BundleManager] Bundle {0} is not loaded: it has no local file", name);
        continue;
      }
      std::string failure;
      bundle = vd::AssetBundle::LoadFromFile(*file, &failure);
      if (!bundle) {
        Debug::LogErrorFormat("[BundleManager] Bundle {0} is not loaded: {1}", name, failure);
        continue;
      }
    }
    if (auto clash = MapAssets(*bundle, name)) {
      Debug::LogErrorFormat("[BundleManager] Bundle {0} is not loaded: its asset {1} belongs to bundle {2}", name,
                            *clash, m_Asset2AssetBundle.at(*clash));
      // A bundle that was loaded before this run may be in use, so a clash leaves it loaded.
      if (fresh) bundle->Unload(true);
      continue;
    }
    m_LoadedAssetBundles[name] = bundle;
  }
}

vd::Routine BundleManager::LoadCustomBundle(std::string bundlePath, std::string bundleName) {
  auto self = SharedInstance();
  if (LoadedBundle(bundleName)) co_return;
  auto request = vd::AssetBundle::LoadFromFileAsync(bundlePath);
  AbandonedIfPending pending{request};
  co_yield request;
  auto bundle = request->assetBundle();
  if (!bundle) {
    Debug::LogErrorFormat("[BundleManager] Custom bundle {0} is not loaded from {1}", bundleName, bundlePath);
    co_return;
  }
  // The name was free at the start, but another call may have loaded it during the wait; the
  // bundle opened here is then the one to go.
  if (self->LoadedBundle(bundleName)) {
    Debug::LogErrorFormat("[BundleManager] Custom bundle {0} is not loaded: a bundle of that name is loaded already", bundleName);
    bundle->Unload(true);
    co_return;
  }
  if (auto clash = self->MapAssets(*bundle, bundleName)) {
    Debug::LogErrorFormat("[BundleManager] Bundle {0} is not loaded: its asset {1} belongs to bundle {2}", bundleName,
                          *clash, self->m_Asset2AssetBundle.at(*clash));
    bundle->Unload(true);
    co_return;
  }
  self->m_LoadedAssetBundles[bundleName] = bundle;
}

std::shared_ptr<vd::AssetBundle> BundleManager::LoadedBundle(std::string_view assetBundleName) const {
  auto it = m_LoadedAssetBundles.find(assetBundleName);
  return it == m_LoadedAssetBundles.end() ? nullptr : it->second;
}

std::shared_ptr<vd::AssetBundle> BundleManager::LoadAssetBundle(std::string_view assetBundleName) {
  if (auto loaded = LoadedBundle(assetBundleName)) return loaded;
  auto file = BundleFilePath(assetBundleName);
  if (!file) return nullptr;
  auto bundle = vd::AssetBundle::LoadFromFile(*file);
  if (bundle) m_LoadedAssetBundles.emplace(std::string(assetBundleName), bundle);
  return bundle;
}

std::shared_ptr<vd::AssetBundle> BundleManager::GetAssetBundle(std::string_view assetBundleName) {
  if (auto loaded = LoadedBundle(assetBundleName)) return loaded;
  auto bundle = LoadAssetBundle(assetBundleName);
  if (!bundle) return nullptr;
  // Loads the dependencies named in this bundle's own record, not theirs in turn, unlike the
  // asynchronous path. One that fails does not change the result.
  for (const auto& dependency : CollectAssetBundleDependencies(assetBundleName)) LoadAssetBundle(dependency);
  return bundle;
}

std::vector<std::string> BundleManager::CollectAssetBundleDependencies(std::string_view assetBundleName) const {
  std::vector<std::string> out;
  if (!bundleManifest) return out;
  auto record = bundleManifest->GetBundleData(assetBundleName);
  if (!record) return out;
  for (const auto& d : record->Dependencies()) {
    // Keeps manifest order: with dependencies a, b, a, c and b loaded, the result is a, c.
    if (LoadedBundle(d) || std::find(out.begin(), out.end(), d) != out.end()) continue;
    out.push_back(d);
  }
  return out;
}

std::shared_ptr<Yield::WaitForBundleLoad> BundleManager::GetAssetBundleAsync(std::string_view assetBundleName) {
  if (auto loaded = LoadedBundle(assetBundleName))
    return std::make_shared<WaitForBundleLoadCacheInternal>(std::string(assetBundleName), loaded);
  return WaitForBundleLoadInternal::Create(std::string(assetBundleName));
}

// The returned pointer leads into the map, so it must not be kept across a change of the map.
const std::string* BundleManager::GetAssetBundleName(std::string_view assetFullPath) const {
  auto it = m_Asset2AssetBundle.find(assetFullPath);
  return it == m_Asset2AssetBundle.end() ? nullptr : &it->second;
}

bool BundleManager::Exists(std::string_view resourceName) const { return m_Asset2AssetBundle.contains(resourceName); }

bool BundleManager::UnloadAssetBundle(std::string_view assetBundleName, bool unloadAllLoadedObjects,
                                      bool unloadAllDependingAssetBundles) {
  auto it = m_LoadedAssetBundles.find(assetBundleName);
  if (it == m_LoadedAssetBundles.end()) return false;
  // A copy, because the erase below destroys the key while the name is still needed to find
  // dependents.
  std::string name = it->first;
  auto bundle = it->second;
  for (const auto& p : bundle->GetAllAssetNames())
    if (auto m = m_Asset2AssetBundle.find(p); m != m_Asset2AssetBundle.end() && m->second == name) m_Asset2AssetBundle.erase(m);
  Touch();
  // Erased before any recursion, so bundles that depend on each other do not loop: the second
  // visit finds no entry and returns false.
  m_LoadedAssetBundles.erase(it);
  bundle->Unload(unloadAllLoadedObjects);
  if (!unloadAllDependingAssetBundles || !bundleManifest) return true;
  // Gathered first, since the recursive calls erase from the map being scanned. If B needs A, and
  // C needs both, unloading A lists B and C; B takes C with it, and a later call for C returns
  // false.
  std::vector<std::string> dependents;
  for (const auto& [other, _] : m_LoadedAssetBundles) {
    auto record = bundleManifest->GetBundleData(other);
    if (!record) continue;
    const auto& deps = record->Dependencies();
    if (std::find(deps.begin(), deps.end(), name) != deps.end()) dependents.push_back(other);
  }
  for (const auto& d : dependents) UnloadAssetBundle(d, unloadAllLoadedObjects, true);
  return true;
}

void BundleManager::UnloadAllAssetBundles() {
  // The member is emptied before the first Unload, so code reached from an unload finds no bundle
  // listed. The clear gives the moved-from map a definite state.
  auto bundles = std::move(m_LoadedAssetBundles);
  m_LoadedAssetBundles.clear();
  for (auto& [_, bundle] : bundles) bundle->Unload(true);
}

}  // namespace ZV
