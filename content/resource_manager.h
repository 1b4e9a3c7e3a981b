#pragma once
// ZV::ResourceManager: loads assets of the downloaded content by resource path, a path relative to
// "Assets/ZVResources/" that keeps the file's extension ("UI/Common/icons.png", "Lua/main.txt"),
// through the resource cache and the bundle resource loader. ZV::ZVResourcePath indexes file
// names of folders to their resource paths.
//
// Rules:
// - Full asset path of P: lower case (ASCII) of "Assets/ZVResources/" + P, memoised per P exactly
//   as given. Cache key of an ordinary asset: P exactly as given, so two spellings are two
//   entries. Sprite key of sprite S on sheet A: lower case of A + "/" + S, memoised per (A, S).
// - Every load result, none included, goes to the cache: a path that loaded nothing (also one
//   asked for before the bundles were loaded) stays none until the component is made again;
//   ClearData does not forget it.
// - Scrambled text: the companion of P (P up to its last ".", then "_e.bytes") wins when it
//   exists and is unscrambled; a path without "." has no companion. The text asset read is
//   unloaded after its bytes were taken.
// - Nothing here logs; a missing asset gives none, or a wait object that is ready with none.
// - Wait objects of this component run as its routines: destroying the component stops them, and
//   their wait objects never become ready.
// - IsReady once the bundle manager's asset map is not empty.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/bundle_resource_loader.h"
#include "content/resource_cache.h"
#include "content/resource_waits.h"
#include "foundation/object_pool.h"
#include "foundation/singleton.h"
#include "foundation/singleton_manager.h"
#include "platform/assets/asset_types.h"

namespace ZV {

class ResourceManager : public SingletonManager<ResourceManager> {
 public:
  static constexpr const char* kServiceName = "ZV.ResourceManager";
  std::string TypeName() const override { return kServiceName; }

  template <class T>
  class WaitForAssetLoadCacheInternal : public Yield::WaitForAssetLoad<T> {
   public:
    WaitForAssetLoadCacheInternal(std::string path, std::shared_ptr<T> resource) : Yield::WaitForAssetLoad<T>(std::move(path)) {
      this->SetResource(std::move(resource));
      this->SetReady(true);
    }
  };
  template <class T>
  class WaitForAssetLoadInternal : public Yield::WaitForAssetLoad<T> {
   public:
    using Yield::WaitForAssetLoad<T>::WaitForAssetLoad;
    bool AddToCache = false;
    std::shared_ptr<Yield::WaitForAssetLoad<T>> AssetLoader;
  };
  class WaitForAssetLoadSpriteInternal : public Yield::WaitForAssetLoad<vd::Sprite> {
   public:
    using Yield::WaitForAssetLoad<vd::Sprite>::WaitForAssetLoad;
    std::string AtlasName;
    bool AddToCache = false;
    std::shared_ptr<Yield::WaitForAllAssetsLoad<vd::Sprite>> AssetLoader;
  };

  ResourceManager();

  bool IsReady() const { return m_ResourceLoader->IsReady(); }

  std::shared_ptr<vd::Asset> Load(std::string_view path, bool needCache, vd::AssetType type);
  template <class T>
  std::shared_ptr<T> Load(std::string_view path, bool needCache) {
    std::shared_ptr<T> cached;
    if (m_ResourceCache.GetResource<T>(path, needCache, cached)) return cached;
    if (path.empty()) return nullptr;
    auto asset = m_ResourceLoader->Load<T>(FullPath(path));
    m_ResourceCache.AddResource(path, asset, needCache);
    return asset;
  }

  template <class T>
  std::shared_ptr<Yield::WaitForAssetLoad<T>> LoadAsync(std::string_view path, bool needCache) {
    std::shared_ptr<T> cached;
    if (m_ResourceCache.GetResource<T>(path, needCache, cached) || path.empty())
      return std::make_shared<WaitForAssetLoadCacheInternal<T>>(std::string(path), std::move(cached));
    auto wait = std::make_shared<WaitForAssetLoadInternal<T>>(std::string(path));
    wait->AddToCache = needCache;
    wait->AssetLoader = m_ResourceLoader->LoadAsync<T>(FullPath(path));
    StartCoroutine(AssetTask<T>(wait));
    return wait;
  }

  std::shared_ptr<vd::Sprite> LoadSprite(std::string_view sheetPath, std::string_view spriteName, bool needCache);
  std::shared_ptr<Yield::WaitForAssetLoad<vd::Sprite>> LoadSpriteAsync(std::string_view sheetPath, std::string_view spriteName,
                                                                       bool needCache);
  std::shared_ptr<vd::Sprite> LoadSpriteFromSpriteAtlas(std::string_view atlasPath, std::string_view spriteName, bool needCache);

  // Appends every asset of type T under the folder (and, when given, its full path), and caches
  // each under its full path.
  template <class T>
  void LoadAllInFolder(std::string_view folder, std::string_view extensionFilter, bool needCache,
                       std::vector<std::shared_ptr<T>>& objects, std::vector<std::string>* paths = nullptr) {
    std::unique_ptr<std::vector<std::string>> pooled;
    if (!paths) {
      pooled = Pool::ListPool<std::string>::Get();
      paths = pooled.get();
    }
    size_t firstObject = objects.size(), firstPath = paths->size();
    m_ResourceLoader->LoadAllInFolder<T>(folder, extensionFilter, objects, *paths);
    for (size_t i = firstObject; i < objects.size(); ++i)
      m_ResourceCache.AddResource((*paths)[firstPath + (i - firstObject)], objects[i], needCache);
    if (pooled) Pool::ListPool<std::string>::Release(std::move(pooled));
  }
  void ForeachAllInFolder(std::string_view folder, std::string_view extensionFilter,
                          const std::function<void(const std::string&)>& action);

  bool Exists(std::string_view path);
  void Unload(std::string_view path);
  // The file path of a bundle (or packed file) of the installed manifest, or none.
  std::optional<std::string> GetNoPackPath(std::string_view bundleName) const;
  std::optional<std::vector<uint8_t>> LoadEncryptBytes(std::string_view path);
  // The bytes as UTF-8 text; none for none or zero bytes.
  std::optional<std::string> LoadEncryptText(std::string_view path);

  void ShrinkCache() { m_ResourceCache.ShrinkAllAssetCache(); }
  void ClearData() { m_ResourceCache.ClearAllAssetCache(); }

  // The memoised full asset path of a resource path, and sprite key of (sheet, sprite).
  const std::string& FullPath(std::string_view path);
  const std::string& SpriteKey(std::string_view sheetPath, std::string_view spriteName);

  Resource::ResourceCache& GetResourceCache() { return m_ResourceCache; }

 private:
  template <class T>
  static vd::Routine AssetTask(std::shared_ptr<WaitForAssetLoadInternal<T>> wait) {
    // A load that is over already (nothing holds the path) makes the wrapper ready at once too.
    if (wait->AssetLoader->keepWaiting()) co_yield wait->AssetLoader;
    wait->SetResource(wait->AssetLoader->Resource());
    if (ResourceManager* self = Instance()) self->m_ResourceCache.AddResource(wait->Path(), wait->Resource(), wait->AddToCache);
    wait->SetReady(true);
  }
  static vd::Routine SpriteTask(std::shared_ptr<WaitForAssetLoadSpriteInternal> wait, std::string key);
  // Caches every sprite of the sheet under its key; answers the one under key.
  std::shared_ptr<vd::Sprite> CacheSheet(const std::string& sheetPath, const std::vector<std::shared_ptr<vd::Sprite>>& sprites,
                                         const std::string& key, bool needCache);

  Resource::ResourceCache m_ResourceCache;
  Resource::BundleResourceLoader* m_ResourceLoader;
  Resource::TextMap<std::string> m_CommonPathDict;
  Resource::TextMap<Resource::TextMap<std::string>> m_SpritePathDict;
};

class ZVResourcePath : public Singleton<ZVResourcePath> {
 public:
  // Indexes the file names of the assets under a folder given with its leading "/" ("/UI/Icons").
  void LoadAssetPath(std::string_view folder);
  // The resource path (lower case) of an indexed file name, or none.
  std::optional<std::string> GetAssetPath(std::string_view name) const;

 private:
  friend class Singleton<ZVResourcePath>;
  ZVResourcePath() = default;
  // Lower-case file name -> resource path; the first file indexed under a name keeps it.
  Resource::TextMap<std::string> assetPathDic;
};

}  // namespace ZV
