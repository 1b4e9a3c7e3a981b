/*
 * Turns resource paths and sprite names into cache keys and full asset paths, and loads through
 * the cache first and the bundle loader second. FullPath and SpriteKey build those strings once,
 * and the loading methods share them. Sprite loads fetch a whole sheet and hand it to CacheSheet,
 * either directly or from the SpriteTask routine once the asynchronous load is over. Encrypted
 * reads are built on Exists and Load. ZVResourcePath is separate: LoadAssetPath must have indexed
 * a folder before GetAssetPath can find its files.
 */
#include "content/resource_manager.h"

#include "content/encryption.h"
#include "content/sprites_info.h"
#include "platform/assets/bundle_format.h"

namespace ZV {

namespace {
constexpr std::string_view kResourceRoot = "Assets/ZVResources/";
}

// The loader is held as a plain pointer and not owned, so it must outlive this component.
ResourceManager::ResourceManager() : m_ResourceLoader(Resource::BundleResourceLoader::Instance()) {}

// Lower-cases only the stored value, not the lookup key: "UI/Common/icons.png" gives
// "assets/zvresources/ui/common/icons.png". The answer refers to the map's own string and stays
// usable only while that entry does.
const std::string& ResourceManager::FullPath(std::string_view path) {
  if (auto it = m_CommonPathDict.find(path); it != m_CommonPathDict.end()) return it->second;
  std::string full(kResourceRoot);
  full += path;
  return m_CommonPathDict.emplace(std::string(path), vd::AsciiLower(full)).first->second;
}

// Two nested maps let a known pair be found without joining the strings. Sheet
// "UI/Common/icons.png" with sprite "Gold" gives "ui/common/icons.png/gold". Callers keep the
// returned reference while CacheSheet adds further keys to the same inner map, so TextMap must
// leave existing values in place when it grows.
const std::string& ResourceManager::SpriteKey(std::string_view sheetPath, std::string_view spriteName) {
  auto sheet = m_SpritePathDict.find(sheetPath);
  if (sheet == m_SpritePathDict.end()) sheet = m_SpritePathDict.emplace(std::string(sheetPath), Resource::TextMap<std::string>()).first;
  if (auto it = sheet->second.find(spriteName); it != sheet->second.end()) return it->second;
  std::string key(sheetPath);
  key += '/';
  key += spriteName;
  return sheet->second.emplace(std::string(spriteName), vd::AsciiLower(key)).first->second;
}

std::shared_ptr<vd::Asset> ResourceManager::Load(std::string_view path, bool needCache, vd::AssetType type) {
  std::shared_ptr<vd::Asset> cached;
  // A hit may carry none, which means an earlier load found nothing; it is returned as it is,
  // without asking the loader again.
  if (m_ResourceCache.GetResource(path, needCache, type, cached)) return cached;
  if (path.empty()) return nullptr;
  auto asset = m_ResourceLoader->Load(FullPath(path), type);
  m_ResourceCache.AddResource(path, asset, needCache);
  return asset;
}

// Goes through the whole sheet even after the match, so that one load also serves later requests
// for its other sprites. Both sides of the comparison come from SpriteKey, so sprite names match
// without regard to ASCII case, and the first match is the one returned.
std::shared_ptr<vd::Sprite> ResourceManager::CacheSheet(const std::string& sheetPath,
                                                        const std::vector<std::shared_ptr<vd::Sprite>>& sprites,
                                                        const std::string& key, bool needCache) {
  std::shared_ptr<vd::Sprite> found;
  for (const auto& sprite : sprites) {
    const std::string& own = SpriteKey(sheetPath, sprite->name());
    m_ResourceCache.AddResource(own, sprite, needCache);
    if (!found && own == key) found = sprite;
  }
  return found;
}

std::shared_ptr<vd::Sprite> ResourceManager::LoadSprite(std::string_view sheetPath, std::string_view spriteName, bool needCache) {
  std::string sheet(sheetPath);
  if (sheet.empty()) {
    auto guessed = ZVSpritesInfo::GuessSheetname(spriteName);
    if (!guessed) return nullptr;
    sheet = std::move(*guessed);
  }
  const std::string& key = SpriteKey(sheet, spriteName);
  std::shared_ptr<vd::Sprite> cached;
  // Unlike in Load, a cached none does not count here and the sheet is loaded again.
  if (m_ResourceCache.GetResource<vd::Sprite>(key, needCache, cached) && cached) return cached;
  auto sprites = m_ResourceLoader->LoadAll<vd::Sprite>(FullPath(sheet));
  if (sprites.empty()) return nullptr;
  return CacheSheet(sheet, sprites, key, needCache);
}

std::shared_ptr<Yield::WaitForAssetLoad<vd::Sprite>> ResourceManager::LoadSpriteAsync(std::string_view sheetPath,
                                                                                     std::string_view spriteName, bool needCache) {
  std::string sheet(sheetPath);
  if (sheet.empty()) {
    auto guessed = ZVSpritesInfo::GuessSheetname(spriteName);
    // Answers a wait object that is already ready, not a null pointer, so the caller can yield the
    // result in every case.
    if (!guessed) return std::make_shared<WaitForAssetLoadCacheInternal<vd::Sprite>>(std::string(spriteName), nullptr);
    sheet = std::move(*guessed);
  }
  const std::string& key = SpriteKey(sheet, spriteName);
  std::shared_ptr<vd::Sprite> cached;
  if (m_ResourceCache.GetResource<vd::Sprite>(key, needCache, cached) && cached)
    return std::make_shared<WaitForAssetLoadCacheInternal<vd::Sprite>>(std::string(spriteName), std::move(cached));
  auto wait = std::make_shared<WaitForAssetLoadSpriteInternal>(std::string(spriteName));
  wait->AtlasName = sheet;
  wait->AddToCache = needCache;
  // Must be set before the routine starts, because SpriteTask dereferences AssetLoader in its
  // first statement.
  wait->AssetLoader = m_ResourceLoader->LoadAllAsync<vd::Sprite>(FullPath(sheet));
  StartCoroutine(SpriteTask(wait, key));
  return wait;
}

// Takes the wait object and the key by value: the coroutine outlives the call that started it, and
// its frame needs its own copies.
vd::Routine ResourceManager::SpriteTask(std::shared_ptr<WaitForAssetLoadSpriteInternal> wait, std::string key) {
  if (wait->AssetLoader->keepWaiting()) co_yield wait->AssetLoader;
  // The routine is static and looks the manager up after the wait; if there is none by then, the
  // wait object becomes ready without a sprite. Ready is set last, so whoever sees it true also
  // sees the final resource.
  if (ResourceManager* self = Instance())
    wait->SetResource(self->CacheSheet(wait->AtlasName, wait->AssetLoader->Resources(), key, wait->AddToCache));
  wait->SetReady(true);
}

std::shared_ptr<vd::Sprite> ResourceManager::LoadSpriteFromSpriteAtlas(std::string_view atlasPath, std::string_view spriteName,
                                                                      bool needCache) {
  const std::string& key = SpriteKey(atlasPath, spriteName);
  std::shared_ptr<vd::Sprite> cached;
  if (m_ResourceCache.GetResource<vd::Sprite>(key, needCache, cached) && cached) return cached;
  const std::string& full = FullPath(atlasPath);
  std::shared_ptr<vd::SpriteAtlas> atlas;
  // Looks for the atlas under its full path, the key LoadAllInFolder uses. An atlas loaded here is
  // not added to the cache; only the sprite taken from it is.
  if (!m_ResourceCache.GetResource<vd::SpriteAtlas>(full, false, atlas)) atlas = m_ResourceLoader->Load<vd::SpriteAtlas>(full);
  if (!atlas) return nullptr;
  auto sprite = atlas->GetSprite(spriteName);
  if (!sprite) return nullptr;
  m_ResourceCache.AddResource(key, sprite, needCache);
  return sprite;
}

void ResourceManager::ForeachAllInFolder(std::string_view folder, std::string_view extensionFilter,
                                         const std::function<void(const std::string&)>& action) {
  m_ResourceLoader->ForeachAllInFolder(folder, extensionFilter, action);
}

bool ResourceManager::Exists(std::string_view path) {
  std::shared_ptr<vd::Asset> cached;
  // The cached result decides first: a path remembered as none answers false without a question to
  // the loader.
  if (m_ResourceCache.GetResource(path, false, vd::AssetType::Any, cached)) return cached != nullptr;
  if (path.empty()) return false;
  return m_ResourceLoader->Exists(FullPath(path));
}

// The path is used as the cache key unchanged, so it must be spelled as in the load; a sprite is
// found only under its SpriteKey. Templates leave the cache but are not passed to UnloadAsset.
void ResourceManager::Unload(std::string_view path) {
  std::shared_ptr<vd::Asset> removed;
  if (!m_ResourceCache.RemoveResource(path, removed) || !removed) return;
  if (!dynamic_cast<vd::Template*>(removed.get())) vd::UnloadAsset(removed.get());
}

std::optional<std::string> ResourceManager::GetNoPackPath(std::string_view bundleName) const {
  return BundleManager::Instance()->BundleFilePath(bundleName);
}

std::optional<std::vector<uint8_t>> ResourceManager::LoadEncryptBytes(std::string_view path) {
  std::shared_ptr<vd::TextAsset> text;
  std::vector<uint8_t> bytes;
  // For "Lua/main.txt" the companion is "Lua/main_e.bytes". Once it exists the choice is final: if
  // loading it fails, the result is none and the plain file is not tried.
  auto companion = Util::EncryptedCompanionPath(path);
  if (companion && Exists(*companion)) {
    text = Load<vd::TextAsset>(*companion, false);
    if (!text) return std::nullopt;
    // ProcessBytes works in place, so it is given this copy and not the asset's own data.
    bytes = text->bytes();
    Util::Encryption::ProcessBytes(bytes);
  } else {
    text = Load<vd::TextAsset>(path, false);
    if (!text) return std::nullopt;
    bytes = text->bytes();
  }
  vd::UnloadAsset(text.get());
  return bytes;
}

std::optional<std::string> ResourceManager::LoadEncryptText(std::string_view path) {
  auto bytes = LoadEncryptBytes(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void ZVResourcePath::LoadAssetPath(std::string_view folder) {
  // Only the prefix is lower-cased here, so the asset map's paths are expected to be in lower case
  // already.
  std::string prefix = vd::AsciiLower(std::string("Assets/ZVResources") + std::string(folder));
  for (const auto& [full, _] : BundleManager::Instance()->Asset2AssetBundle()) {
    // Paths of custom bundles may lie outside the root; they have no resource path.
    if (!full.starts_with(prefix) || !full.starts_with(Resource::BundleResourceLoader::kRoot)) continue;
    // With "assets/zvresources/" as the root, "assets/zvresources/ui/icons/gold.png" is stored as
    // "gold.png" -> "ui/icons/gold.png". The root check above also guarantees that the cut at
    // kRoot.size() falls within the string.
    std::string name = full.substr(full.rfind('/') + 1);
    assetPathDic.emplace(std::move(name), full.substr(Resource::BundleResourceLoader::kRoot.size()));
  }
}

std::optional<std::string> ZVResourcePath::GetAssetPath(std::string_view name) const {
  auto it = assetPathDic.find(vd::AsciiLower(name));
  if (it == assetPathDic.end()) return std::nullopt;
  return it->second;
}

}  // namespace ZV
