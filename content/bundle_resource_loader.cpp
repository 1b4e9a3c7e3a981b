/*
 * Resolves a full asset path to a bundle name through the manager's asset map, has the manager
 * supply that bundle, then asks the bundle for the asset or for its sub-assets too. A miss in
 * either of the first two steps gives null or an empty list. The folder walk works on the map's
 * keys alone, so it loads no asset itself.
 */
#include "content/bundle_resource_loader.h"

namespace ZV::Resource {

std::shared_ptr<vd::Asset> BundleResourceLoader::Load(std::string_view path, vd::AssetType type) {
  BundleManager* manager = BundleManager::Instance();
  const std::string* name = manager->GetAssetBundleName(path);
  if (!name) return nullptr;
  auto bundle = manager->GetAssetBundle(*name);
  return bundle ? bundle->LoadAsset(path, type) : nullptr;
}

std::vector<std::shared_ptr<vd::Asset>> BundleResourceLoader::LoadAll(std::string_view path, vd::AssetType type) {
  BundleManager* manager = BundleManager::Instance();
  const std::string* name = manager->GetAssetBundleName(path);
  if (!name) return {};
  auto bundle = manager->GetAssetBundle(*name);
  return bundle ? bundle->LoadAssetWithSubAssets(path, type) : std::vector<std::shared_ptr<vd::Asset>>{};
}

void BundleResourceLoader::ForeachAllInFolder(std::string_view folder, std::string_view extensionFilter,
                                              const std::function<void(const std::string&)>& action) {
  std::string prefix = vd::AsciiLower(std::string(kRoot) + std::string(folder));
  std::string filter = vd::AsciiLower(extensionFilter);
  // Matching uses the prefix as given, stripping needs the slash: for folder ui/icon,
  // ".../ui/icon/a.png" is passed on as "a.png", while ".../ui/icons/b.png" matches too but keeps
  // its full path.
  std::string strip = prefix.ends_with('/') ? prefix : prefix + "/";
  if (!action) return;
  // Collected first: an action may change the asset map (unload a bundle), which must not
  // disturb the walk.
  std::vector<std::string> found;
  for (const auto& [path, _] : BundleManager::Instance()->Asset2AssetBundle()) {
    if (!path.starts_with(prefix) || (!filter.empty() && !path.ends_with(filter))) continue;
    std::string rest = path.starts_with(strip) ? path.substr(strip.size()) : path;
    if (!rest.empty()) found.push_back(std::move(rest));
  }
  for (const auto& rest : found) action(rest);
}

}  // namespace ZV::Resource
