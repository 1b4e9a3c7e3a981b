#pragma once
// ZV::Resource::ResourceCache: the asset cache behind the resource manager.
//
// Tiers:
// - main: assets held strongly with a last-use stamp on the game clock (vd::Time::time()); once it
//   holds more entries than the capacity, every insertion demotes the entries older than the expiry
//   time to the weak tier (an entry exactly that old stays; the capacity only triggers the scan);
// - sprites: held strongly under the resource manager's sprite keys, never shrunk;
// - weak: references that keep nothing alive (loads without needCache, demoted entries); at most
//   one per path;
// - missing: paths whose load yielded nothing; answered with none for the life of the cache.
// Capacity and expiry come from the "ZVResourceData" tuning of ZV::PerformanceManager, read once
// when the cache is made.
//
// Rules beside the tiers:
// - An asset that was destroyed behind the cache's back (vd::UnloadAsset by another holder) is no
//   answer: its entry, in any tier, is dropped when found and the lookup goes on as if it were not
//   there, so that the path loads again.
// - The main tier is also kept in order of last use, so the expiry on insertion looks only at the
//   entries that are due, from the oldest; the weak tier's dead entries are swept on insertion
//   once the tier has doubled since its last sweep (lookups drop them as they meet them anyway).
// - The low-memory shrink keeps the most recently used half (rounded down) of the main tier and
//   demotes the rest; then drops dead weak entries.
// - Keys are compared exactly (ordinal). The cache never logs. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/engine.h"

namespace ZV::Resource {

struct ZVResource {
  std::shared_ptr<vd::Asset> resource;
  std::string path;
  float lastUsedTime = 0;
  // Neighbours in the cache's order by last use (kept by the cache; entries live in its map).
  ZVResource* older = nullptr;
  ZVResource* newer = nullptr;
  bool operator<(const ZVResource& other) const { return lastUsedTime < other.lastUsedTime; }
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Whether an asset is of a kind (AssetType::Any: every asset).
bool IsOfKind(const vd::Asset& asset, vd::AssetType kind);

class ResourceCache {
 public:
  ResourceCache();
  // The order by last use points into the tiers: a cache is neither copied nor moved.
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;

  // True when the cache answers the path (with the asset, none for a missing path); false on a
  // miss. A T of vd::Sprite looks in the sprite tier; any other T in the main and weak tiers, and
  // a cached asset of another type answers none.
  template <class T>
  bool GetResource(std::string_view path, bool needCache, std::shared_ptr<T>& out) {
    return Lookup(path, needCache, std::is_same_v<T, vd::Sprite>,
                  [](const std::shared_ptr<vd::Asset>& a) { return std::dynamic_pointer_cast<T>(a); }, out);
  }
  // The same with the type given at run time.
  bool GetResource(std::string_view path, bool needCache, vd::AssetType type, std::shared_ptr<vd::Asset>& out);

  void AddResource(std::string_view path, const std::shared_ptr<vd::Asset>& asset, bool needCache);
  bool RemoveResource(std::string_view path, std::shared_ptr<vd::Asset>& out);

  void ShrinkMainAssetCache();
  void ShrinkExpiredAssetCache();
  void ShrinkAllAssetCache();
  void ClearMainAssetCache();
  void ClearSpriteAssetCache();
  void ClearAllAssetCache();

  const TextMap<ZVResource>& MainAssetCache() const { return m_Main; }
  void SetMainAssetCache(TextMap<ZVResource> v) {
    m_Main = std::move(v);
    RebuildOrder();
  }
  const TextMap<std::shared_ptr<vd::Sprite>>& SpriteAssetCache() const { return m_Sprites; }
  void SetSpriteAssetCache(TextMap<std::shared_ptr<vd::Sprite>> v) { m_Sprites = std::move(v); }
  const TextMap<std::weak_ptr<vd::Asset>>& ExpiredAssetCache() const { return m_Weak; }
  void SetExpiredAssetCache(TextMap<std::weak_ptr<vd::Asset>> v) { m_Weak = std::move(v); }
  const TextSet& MissingAssetSet() const { return m_Missing; }
  void SetMissingAssetSet(TextSet v) { m_Missing = std::move(v); }

  int32_t MainCacheCapacity() const { return m_Capacity; }
  int32_t AssetExpireTime() const { return m_ExpireTime; }

 private:
  template <class T, class Convert>
  bool Lookup(std::string_view path, bool needCache, bool sprite, Convert convert, std::shared_ptr<T>& out);
  void Demote(ZVResource&& entry);
  // The order by last use: the newest at the end; a stamp older than the newest (the game clock
  // went back) makes the order be sorted again before it is used.
  void Link(ZVResource& entry);
  void Unlink(ZVResource& entry);
  void Touch(ZVResource& entry, float now);
  void RebuildOrder();
  void ExpireOldest(bool sweepWeak);
  ZVResource* m_Oldest = nullptr;
  ZVResource* m_Newest = nullptr;
  bool m_OrderStale = false;
  size_t m_WeakSwept = 0;  // size of the weak tier after its last sweep

  TextMap<ZVResource> m_Main;
  TextMap<std::shared_ptr<vd::Sprite>> m_Sprites;
  TextMap<std::weak_ptr<vd::Asset>> m_Weak;
  TextSet m_Missing;
  int32_t m_Capacity;
  int32_t m_ExpireTime;
  static std::vector<std::string>& AssetsToRemove();
};

template <class T, class Convert>
bool ResourceCache::Lookup(std::string_view path, bool needCache, bool sprite, Convert convert, std::shared_ptr<T>& out) {
  out.reset();
  if (path.empty()) return false;
  if (!m_Missing.empty() && m_Missing.find(path) != m_Missing.end()) return true;
  if (sprite) {
    if (auto it = m_Sprites.find(path); it != m_Sprites.end()) {
      if (!it->second->IsDestroyed()) {
        out = convert(it->second);
        return true;
      }
      m_Sprites.erase(it);
    }
  } else if (auto it = m_Main.find(path); it != m_Main.end()) {
    if (!it->second.resource->IsDestroyed()) {
      Touch(it->second, vd::Time::time());
      out = convert(it->second.resource);
      return true;
    }
    Unlink(it->second);
    m_Main.erase(it);
  }
  auto weak = m_Weak.find(path);
  if (weak == m_Weak.end()) return false;
  std::shared_ptr<vd::Asset> alive = weak->second.lock();
  if (!alive || alive->IsDestroyed()) {
    m_Weak.erase(weak);
    return false;
  }
  // A live asset of another type answers none, as the other tiers do: it is not loaded again.
  std::shared_ptr<T> converted = convert(alive);
  if (!converted) return true;
  if (needCache) {
    std::string key = weak->first;
    m_Weak.erase(weak);
    AddResource(key, alive, true);
  }
  out = std::move(converted);
  return true;
}

}  // namespace ZV::Resource
