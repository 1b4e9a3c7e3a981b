#pragma once
// ZV::Resource::BundleResourceLoader: loads assets by full asset path ("assets/zvresources/...",
// lower case) from the bundle that holds them, through the bundle manager's asset map.
//
// Rules:
// - Unknown paths, bundles that cannot be had and assets of another type give none; nothing is
//   logged.
// - LoadAsync / LoadAllAsync hand out one wait object per (path, asset type) while its load is in
//   flight; a path that no bundle holds gives a wait object that is ready before the call returns.
//   The loads run on ZV::CoroutineManager; a load whose runner is stopped leaves the tracker, and
//   its wait object never becomes ready.
// - Folder walks take the folder relative to the resource root and match it as a text prefix of
//   the full paths (UI/Icon also matches UI/Icons/...); the extension filter is a suffix; both are
//   lower-cased (ASCII). ForeachAllInFolder hands the action the path with "<root><folder>/" taken
//   once from its front (the full path when it does not begin with that text).
// - IZVResourceLoader holds the operations that take the asset type at run time; the forms generic
//   over the asset type are templates of the loader itself (C++ has no virtual templates).
// - Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/bundle_manager.h"
#include "content/resource_waits.h"
#include "foundation/coroutine_manager.h"
#include "foundation/singleton.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/bundle_format.h"

namespace ZV::Resource {

class IZVResourceLoader {
 public:
  virtual ~IZVResourceLoader() = default;
  virtual bool IsReady() const = 0;
  virtual std::shared_ptr<vd::Asset> Load(std::string_view path, vd::AssetType type) = 0;
  virtual std::vector<std::shared_ptr<vd::Asset>> LoadAll(std::string_view path, vd::AssetType type) = 0;
  virtual bool Exists(std::string_view path) const = 0;
  virtual void ForeachAllInFolder(std::string_view folder, std::string_view extensionFilter,
                                  const std::function<void(const std::string&)>& action) = 0;
};

class BundleResourceLoader : public Singleton<BundleResourceLoader>, public IZVResourceLoader {
 public:
  static constexpr std::string_view kRoot = "assets/zvresources/";

  template <class T>
  class WaitForAssetLoadInternal : public Yield::WaitForAssetLoad<T> {
   public:
    using Yield::WaitForAssetLoad<T>::WaitForAssetLoad;
    static std::unordered_map<std::string, std::shared_ptr<WaitForAssetLoadInternal>>& trackerCache() {
      static auto* s_cache = new std::unordered_map<std::string, std::shared_ptr<WaitForAssetLoadInternal>>();
      return *s_cache;
    }
  };
  template <class T>
  class WaitForAllAssetsLoadInternal : public Yield::WaitForAllAssetsLoad<T> {
   public:
    using Yield::WaitForAllAssetsLoad<T>::WaitForAllAssetsLoad;
    static std::unordered_map<std::string, std::shared_ptr<WaitForAllAssetsLoadInternal>>& trackerCache() {
      static auto* s_cache = new std::unordered_map<std::string, std::shared_ptr<WaitForAllAssetsLoadInternal>>();
      return *s_cache;
    }
  };

  bool IsReady() const override { return !BundleManager::Instance()->Asset2AssetBundle().empty(); }
  std::shared_ptr<vd::Asset> Load(std::string_view path, vd::AssetType type) override;
  std::vector<std::shared_ptr<vd::Asset>> LoadAll(std::string_view path, vd::AssetType type) override;
  bool Exists(std::string_view path) const override { return BundleManager::Instance()->Exists(path); }
  void ForeachAllInFolder(std::string_view folder, std::string_view extensionFilter,
                          const std::function<void(const std::string&)>& action) override;

  template <class T>
  std::shared_ptr<T> Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path, vd::AssetBundle::KindOf<T>()));
  }
  template <class T>
  std::vector<std::shared_ptr<T>> LoadAll(std::string_view path) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& a : LoadAll(path, vd::AssetBundle::KindOf<T>()))
      if (auto t = std::dynamic_pointer_cast<T>(a)) out.push_back(std::move(t));
    return out;
  }

  // Appends every asset of type T under the folder to objects, and its full path to paths.
  template <class T>
  void LoadAllInFolder(std::string_view folder, std::string_view extensionFilter, std::vector<std::shared_ptr<T>>& objects,
                       std::vector<std::string>& paths) {
    std::string prefix = vd::AsciiLower(std::string(kRoot) + std::string(folder));
    std::string filter = vd::AsciiLower(extensionFilter);
    BundleManager* manager = BundleManager::Instance();
    // Loading a bundle on demand and loading assets leave the asset map as it is.
    for (const auto& [path, bundleName] : manager->Asset2AssetBundle()) {
      if (!path.starts_with(prefix) || (!filter.empty() && !path.ends_with(filter))) continue;
      auto bundle = manager->GetAssetBundle(bundleName);
      if (!bundle) continue;
      if (auto asset = std::dynamic_pointer_cast<T>(bundle->LoadAsset(path, vd::AssetBundle::KindOf<T>()))) {
        objects.push_back(std::move(asset));
        paths.push_back(path);
      }
    }
  }

  template <class T>
  std::shared_ptr<Yield::WaitForAssetLoad<T>> LoadAsync(std::string_view path) {
    return Shared<T, WaitForAssetLoadInternal<T>>(path);
  }
  template <class T>
  std::shared_ptr<Yield::WaitForAllAssetsLoad<T>> LoadAllAsync(std::string_view path) {
    return Shared<T, WaitForAllAssetsLoadInternal<T>>(path);
  }

 private:
  friend class Singleton<BundleResourceLoader>;
  BundleResourceLoader() = default;

  // Takes the wait object out of its tracker when the task ends or is torn down.
  template <class W>
  struct Tracked {
    std::shared_ptr<W> wait;
    void Leave() {
      auto& cache = W::trackerCache();
      if (auto it = cache.find(wait->Path()); it != cache.end() && it->second == wait) cache.erase(it);
    }
    ~Tracked() { Leave(); }
  };

  // The wait object of the load in flight for the path, else a new one with its load started.
  template <class T, class W>
  static std::shared_ptr<W> Shared(std::string_view path) {
    auto& cache = W::trackerCache();
    std::string key(path);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto wait = std::make_shared<W>(key);
    // After the quit notice there is no runner: the wait never becomes ready.
    CoroutineManager* runner = CoroutineManager::Instance();
    if (!runner) return wait;
    cache[key] = wait;
    runner->StartCoroutine(LoadTask<T, W>(wait));
    return wait;
  }

  template <class T, class W>
  static vd::Routine LoadTask(std::shared_ptr<W> wait) {
    constexpr bool kWithSubAssets = std::is_same_v<W, WaitForAllAssetsLoadInternal<T>>;
    Tracked<W> tracked{wait};
    if (const std::string* name = BundleManager::Instance()->GetAssetBundleName(wait->Path())) {
      auto bundleWait = BundleManager::Instance()->GetAssetBundleAsync(std::string(*name));
      co_yield bundleWait;
      if (const auto& bundle = bundleWait->Bundle()) {
        constexpr vd::AssetType kind = vd::AssetBundle::KindOf<T>();
        auto request = kWithSubAssets ? bundle->LoadAssetWithSubAssetsAsync(wait->Path(), kind)
                                      : bundle->LoadAssetAsync(wait->Path(), kind);
        co_yield request;
        if constexpr (kWithSubAssets) {
          std::vector<std::shared_ptr<T>> all;
          for (const auto& a : request->allAssets())
            if (auto t = std::dynamic_pointer_cast<T>(a)) all.push_back(std::move(t));
          wait->SetResources(std::move(all));
        } else {
          wait->SetResource(std::dynamic_pointer_cast<T>(request->asset()));
        }
      }
    }
    tracked.Leave();
    wait->SetReady(true);
  }
};

}  // namespace ZV::Resource
