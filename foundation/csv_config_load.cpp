// Where a table's text comes from: the content's scrambled texts, or the built-in text resources.
#include "content/resource_manager.h"
#include "foundation/csv_config.h"
#include "platform/core/resources.h"

namespace ZV::CSV {

std::optional<std::string> CSVReader::LoadText(const std::string& name, bool useReourceLoad) {
  if (useReourceLoad) {
    auto asset = vd::Resources::Load<vd::TextAsset>(name);
    if (!asset) return std::string();
    return asset->text();
  }
  ResourceManager* resources = ResourceManager::Instance();
  if (!resources) return std::nullopt;
  return resources->LoadEncryptText(name);
}

}  // namespace ZV::CSV
