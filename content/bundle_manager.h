#pragma once
// ZV::BundleManager: the installed bundle manifest, the loaded content bundles and the map from
// every asset's full path (lower case, "assets/zvresources/...") to the name of its bundle.
//
// Rules:
// - GetAllAssetBundles is a frame-stepped task: for every record of the installed manifest whose
//   name ends with ".bundle", in manifest order, it waits one frame and then loads that bundle
//   synchronously and maps its assets; records of other files are passed over. A bundle that cannot
//   be loaded (missing or corrupt file, a record without a local file) or that lists an asset that
//   an earlier bundle already lists is not recorded: one error line names the bundle and the reason,
//   and the task goes on with the remaining bundles. A bundle that is loaded already (on demand,
//   or by an earlier run) is kept and mapped again.
// - LoadCustomBundle follows the same rules for one file under a name of the caller's choice.
// - GetAssetBundle loads a missing bundle synchronously with its missing dependencies (the
//   manifest's dependency lists are closed, so each dependency is loaded alone). The asynchronous
//   form hands out one wait object per bundle name while its load is in flight; it loads the
//   bundle's missing dependencies before it is ready, and does not touch the asset map.
// - UnloadAssetBundle removes the bundle's assets from the map; UnloadAllAssetBundles keeps the
//   map, so bundles load again on demand.
// - AssetMapGeneration changes whenever the asset map changes (a process-wide count that never
//   repeats), so that indexes built from the map know when to build again.
// - Main thread only; the asynchronous loads run on ZV::CoroutineManager.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/bundle_manifest.h"
#include "content/resource_waits.h"
#include "foundation/singleton.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/routine.h"

namespace ZV {

class BundleManager : public Singleton<BundleManager> {
 public:
  using AssetMap = std::map<std::string, std::string, std::less<>>;

  // Ready once its bundle is set (made for a bundle that is loaded already).
  class WaitForBundleLoadCacheInternal : public Yield::WaitForBundleLoad {
   public:
    WaitForBundleLoadCacheInternal(std::string path, std::shared_ptr<vd::AssetBundle> bundle);
    bool keepWaiting() override { return false; }
  };

  // A bundle being loaded; concurrent requests of one name share one object while it loads.
  class WaitForBundleLoadInternal : public Yield::WaitForBundleLoad {
   public:
    explicit WaitForBundleLoadInternal(std::string path) : WaitForBundleLoad(std::move(path)) {}
    bool Ready() const { return m_Ready; }
    bool keepWaiting() override { return !m_Ready; }
    // The object whose load of that bundle is in flight, else a new one with its load started.
    static std::shared_ptr<WaitForBundleLoadInternal> Create(const std::string& path);
    // Loads in flight, by bundle name.
    static std::unordered_map<std::string, std::shared_ptr<WaitForBundleLoadInternal>>& trackerCache();

   private:
    static vd::Routine Load(std::shared_ptr<WaitForBundleLoadInternal> wait);
    bool m_Ready = false;
  };

  std::shared_ptr<Bundle::BundleManifest> bundleManifest;

  // The installed manifest's version, or "None".
  std::string BundleVersion() const;

  const AssetMap& Asset2AssetBundle() const { return m_Asset2AssetBundle; }
  void SetAsset2AssetBundle(AssetMap map);
  uint64_t AssetMapGeneration() const { return m_Generation; }
  // Whether a GetAllAssetBundles task is between its start and its end.
  bool LoadingAllBundles() const { return m_LoadingAll > 0; }

  vd::Routine GetAllAssetBundles();
  vd::Routine LoadCustomBundle(std::string bundlePath, std::string bundleName);

  std::shared_ptr<vd::AssetBundle> GetAssetBundle(std::string_view assetBundleName);
  std::shared_ptr<vd::AssetBundle> LoadAssetBundle(std::string_view assetBundleName);
  std::vector<std::string> CollectAssetBundleDependencies(std::string_view assetBundleName) const;
  std::shared_ptr<Yield::WaitForBundleLoad> GetAssetBundleAsync(std::string_view assetBundleName);
  // The name of the bundle that holds the asset, or none.
  const std::string* GetAssetBundleName(std::string_view assetFullPath) const;
  bool Exists(std::string_view resourceName) const;
  bool UnloadAssetBundle(std::string_view assetBundleName, bool unloadAllLoadedObjects, bool unloadAllDependingAssetBundles);
  void UnloadAllAssetBundles();

  // The file path of a record of the installed manifest, or none (no record, or no local file).
  std::optional<std::string> BundleFilePath(std::string_view assetBundleName) const;
  // The loaded bundle of that name, or none (no loading).
  std::shared_ptr<vd::AssetBundle> LoadedBundle(std::string_view assetBundleName) const;
  const std::map<std::string, std::shared_ptr<vd::AssetBundle>, std::less<>>& loadedAssetBundles() const {
    return m_LoadedAssetBundles;
  }

  void Init() override;

 private:
  friend class Singleton<BundleManager>;
  BundleManager() = default;

  // Maps the bundle's assets to its name unless one of them is mapped to another bundle already
  // (then nothing is mapped and the clashing path is answered).
  std::optional<std::string> MapAssets(const vd::AssetBundle& bundle, const std::string& name);
  void Touch();

  std::map<std::string, std::shared_ptr<vd::AssetBundle>, std::less<>> m_LoadedAssetBundles;
  AssetMap m_Asset2AssetBundle;
  uint64_t m_Generation = 0;
  int m_LoadingAll = 0;
};

namespace Bundle {

// Hooks applied to objects loaded from bundles (nothing to fix on this platform), and a filter of
// object arrays by type.
class BundleShaderHelper {
 public:
  static void FixObject(const std::shared_ptr<vd::Asset>& object) {}
  static void FixObjects(const std::vector<std::shared_ptr<vd::Asset>>& objects) {}
  static void FixShaderInEditor(vd::SceneObject* sceneObject) {}
  static std::shared_ptr<vd::Material> FixMaterial(const std::shared_ptr<vd::Material>& material) { return nullptr; }
  static std::vector<std::shared_ptr<vd::Material>> FixMaterials(const std::vector<std::shared_ptr<vd::Material>>& materials) {
    return {};
  }
  template <class T>
  static std::vector<std::shared_ptr<T>> Objects2Type(const std::vector<std::shared_ptr<vd::Asset>>& objects) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : objects)
      if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
  }
};

}  // namespace Bundle

}  // namespace ZV
