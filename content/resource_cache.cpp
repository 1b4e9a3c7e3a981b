/*
 * Files assets by path and moves them from strong to weak holding as they age. AddResource chooses
 * the tier; Lookup renews the stamp of a main entry through Touch. Main entries are also chained
 * by raw pointers from m_Oldest to m_Newest, so code that erases or replaces them must keep the
 * chain in step. Expiry and shrinking walk that chain and rely on ascending stamps, so they call
 * RebuildOrder first when m_OrderStale is set.
 */
#include "content/resource_cache.h"

#include <algorithm>

#include "foundation/performance_manager.h"

namespace ZV::Resource {

bool IsOfKind(const vd::Asset& asset, vd::AssetType kind) {
  // The casts also accept types derived from the named one. A value outside the listed cases falls
  // through to false.
  switch (kind) {
    case vd::AssetType::Any: return true;
    case vd::AssetType::Text: return dynamic_cast<const vd::TextAsset*>(&asset) != nullptr;
    case vd::AssetType::Texture: return dynamic_cast<const vd::Texture2D*>(&asset) != nullptr;
    case vd::AssetType::Sprite: return dynamic_cast<const vd::Sprite*>(&asset) != nullptr;
    case vd::AssetType::SpriteAtlas: return dynamic_cast<const vd::SpriteAtlas*>(&asset) != nullptr;
    case vd::AssetType::AudioClip: return dynamic_cast<const vd::AudioClip*>(&asset) != nullptr;
    case vd::AssetType::Material: return dynamic_cast<const vd::Material*>(&asset) != nullptr;
    case vd::AssetType::Shader: return dynamic_cast<const vd::Shader*>(&asset) != nullptr;
    case vd::AssetType::Template: return dynamic_cast<const vd::Template*>(&asset) != nullptr;
    case vd::AssetType::Data: return dynamic_cast<const vd::DataAsset*>(&asset) != nullptr;
    case vd::AssetType::Scene: return dynamic_cast<const vd::SceneAsset*>(&asset) != nullptr;
  }
  return false;
}

ResourceCache::ResourceCache() {
  const auto& data = PerformanceManager::Instance()->ResourceData();
  m_Capacity = data.MainCacheCapacity();
  m_ExpireTime = data.AssetExpireTime();
  // A negative capacity would turn into a huge size_t, hence the test.
  if (m_Capacity > 0) m_Main.reserve(static_cast<size_t>(m_Capacity));
}

std::vector<std::string>& ResourceCache::AssetsToRemove() {
  static std::vector<std::string> s_list;
  return s_list;
}

bool ResourceCache::GetResource(std::string_view path, bool needCache, vd::AssetType type, std::shared_ptr<vd::Asset>& out) {
  // Only AssetType::Sprite selects the sprite tier; Any searches the main and weak tiers.
  return Lookup(path, needCache, type == vd::AssetType::Sprite,
                [type](const std::shared_ptr<vd::Asset>& a) { return IsOfKind(*a, type) ? a : nullptr; }, out);
}

void ResourceCache::AddResource(std::string_view path, const std::shared_ptr<vd::Asset>& asset, bool needCache) {
  if (path.empty()) return;
  if (vd::IsNone(asset)) {
    m_Missing.emplace(path);
    return;
  }
  // Sprites go to their own tier whatever needCache says, and a live one already there is kept.
  if (auto sprite = std::dynamic_pointer_cast<vd::Sprite>(asset)) {
    auto it = m_Sprites.find(path);
    if (it == m_Sprites.end())
      m_Sprites.emplace(std::string(path), std::move(sprite));
    else if (it->second->IsDestroyed())
      it->second = std::move(sprite);
    return;
  }
  if (needCache) {
    // The first asset stays, and its stamp isn't renewed.
    if (m_Main.find(path) != m_Main.end()) return;
    // One key text, made in its node; the entry's path is copied from it.
    auto [it, _] = m_Main.try_emplace(std::string(path));
    ZVResource& entry = it->second;
    entry.resource = asset;
    entry.path = it->first;
    entry.lastUsedTime = vd::Time::time();
    // The stamp must be set before this, as Link compares it with the newest entry's. The pointers
    // it stores survive rehashing, because unordered_map doesn't move its elements.
    Link(entry);
    ExpireOldest(false);
    return;
  }
  if (auto it = m_Weak.find(path); it != m_Weak.end()) {
    // A dead reference is no entry: the fresh asset takes its place.
    if (it->second.expired()) it->second = asset;
    return;
  }
  m_Weak.emplace(std::string(path), asset);
}

// Replaces a weak reference already held for the path. The strong reference goes with the caller's
// entry, so the asset lives on only if something else holds it.
void ResourceCache::Demote(ZVResource&& entry) { m_Weak.insert_or_assign(std::move(entry.path), entry.resource); }

void ResourceCache::Link(ZVResource& entry) {
  entry.newer = nullptr;
  entry.older = m_Newest;
  if (m_Newest) {
    if (entry.lastUsedTime < m_Newest->lastUsedTime) m_OrderStale = true;
    m_Newest->newer = &entry;
  } else {
    m_Oldest = &entry;
  }
  m_Newest = &entry;
}

// At either end of the chain the cache's own end pointer is redirected instead of a neighbour. The
// entry must be linked: with both neighbours null, both ends would be set to null.
void ResourceCache::Unlink(ZVResource& entry) {
  (entry.older ? entry.older->newer : m_Oldest) = entry.newer;
  (entry.newer ? entry.newer->older : m_Newest) = entry.older;
  entry.older = entry.newer = nullptr;
}

void ResourceCache::Touch(ZVResource& entry, float now) {
  entry.lastUsedTime = now;
  if (m_Newest == &entry) {
    // Staying in place skips Link and its check, so a clock that went back has to be noticed here.
    if (entry.older && now < entry.older->lastUsedTime) m_OrderStale = true;
    return;
  }
  Unlink(entry);
  Link(entry);
}

void ResourceCache::RebuildOrder() {
  std::vector<ZVResource*> entries;
  entries.reserve(m_Main.size());
  for (auto& [_, entry] : m_Main) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [](const ZVResource* a, const ZVResource* b) { return *a < *b; });
  m_Oldest = m_Newest = nullptr;
  m_OrderStale = false;
  for (ZVResource* e : entries) Link(*e);
}

void ResourceCache::ExpireOldest(bool sweepWeak) {
  // At or below capacity nothing is demoted or swept; a negative capacity counts as 0.
  if (m_Main.size() <= static_cast<size_t>(std::max(m_Capacity, 0))) return;
  if (m_OrderStale) RebuildOrder();
  // With an expiry of 60 at time 100, stamps 30 and 39 are demoted, while 40 is exactly 60 old and
  // ends the loop.
  float now = vd::Time::time();
  // Ascending by last use: the due entries are a run from the oldest.
  while (m_Oldest && now - m_Oldest->lastUsedTime > static_cast<float>(m_ExpireTime)) {
    ZVResource* oldest = m_Oldest;
    // Unlinking comes before the move, while the neighbours still point at this map element.
    Unlink(*oldest);
    auto it = m_Main.find(oldest->path);
    ZVResource entry = std::move(it->second);
    m_Main.erase(it);
    Demote(std::move(entry));
  }
  // After a sweep that leaves 20 entries, the next comes at 56; before any sweep, the threshold is
  // 16.
  if (sweepWeak || m_Weak.size() >= 2 * m_WeakSwept + 16) ShrinkExpiredAssetCache();
}

void ResourceCache::ShrinkMainAssetCache() { ExpireOldest(true); }

void ResourceCache::ShrinkExpiredAssetCache() {
  std::erase_if(m_Weak, [](const auto& kv) {
    auto alive = kv.second.lock();
    return !alive || alive->IsDestroyed();
  });
  m_WeakSwept = m_Weak.size();
}

void ResourceCache::ShrinkAllAssetCache() {
  if (!m_Main.empty()) {
    std::vector<ZVResource> entries;
    entries.reserve(m_Main.size());
    if (m_OrderStale) RebuildOrder();
    // Moving an entry only copies its raw pointers, so e->newer is still valid for the next step.
    for (ZVResource* e = m_Oldest; e; e = e->newer) entries.push_back(std::move(*e));
    m_Main.clear();
    m_Oldest = m_Newest = nullptr;
    // Ascending by last use: the first n - n / 2 were used longest ago and become weak.
    size_t demoted = entries.size() - entries.size() / 2;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i < demoted) {
        Demote(std::move(entries[i]));
      } else {
        // A copy, because the entry keeps its path: ExpireOldest finds the map element by it.
        std::string key = entries[i].path;
        auto [it, _] = m_Main.emplace(std::move(key), std::move(entries[i]));
        Link(it->second);
      }
    }
  }
  if (!m_Weak.empty()) ShrinkExpiredAssetCache();
}

void ResourceCache::ClearMainAssetCache() {
  // No unlinking is needed, as the whole chain is dropped below. The map's keys are separate
  // strings and stay intact.
  for (auto& [_, entry] : m_Main) Demote(std::move(entry));
  m_Main.clear();
  m_Oldest = m_Newest = nullptr;
}

void ResourceCache::ClearSpriteAssetCache() { m_Sprites.clear(); }

void ResourceCache::ClearAllAssetCache() {
  m_Sprites.clear();
  // The entries move to a local so that the cache is already empty while assets are unloaded.
  // Templates are released without being unloaded.
  auto main = std::move(m_Main);
  m_Main.clear();
  m_Oldest = m_Newest = nullptr;
  m_OrderStale = false;
  m_Weak.clear();
  for (auto& [_, entry] : main)
    if (!dynamic_cast<vd::Template*>(entry.resource.get())) vd::UnloadAsset(entry.resource.get());
}

bool ResourceCache::RemoveResource(std::string_view path, std::shared_ptr<vd::Asset>& out) {
  out.reset();
  if (path.empty()) return false;
  // A missing path counts as answered, with out empty, and stays marked missing.
  if (m_Missing.find(path) != m_Missing.end()) return true;
  if (auto it = m_Main.find(path); it != m_Main.end()) {
    out = std::move(it->second.resource);
    Unlink(it->second);
    m_Main.erase(it);
    return true;
  }
  if (auto it = m_Weak.find(path); it != m_Weak.end()) {
    // May leave out empty if the asset has died, yet the result is still true. The sprite tier
    // isn't searched.
    out = it->second.lock();
    m_Weak.erase(it);
    return true;
  }
  return false;
}

}  // namespace ZV::Resource
