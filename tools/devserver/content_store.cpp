/*
 * Maps the names clients may request to files of one content folder, using the folder's manifest
 * as the only source of names. Load fills the map, and Find then answers by exact lookup without
 * touching the disk.
 */
#include "tools/devserver/content_store.h"

#include <fstream>
#include <iterator>

#include "content/bundle_manifest.h"

namespace vd::devserver {

using ZV::Bundle::BundleConstants;
using ZV::Bundle::BundleManifest;

// Both checks come before the map is cleared, so a failed load leaves the earlier content in
// service.
bool ContentStore::Load(const std::string& dir, const std::string& indexName, std::string* error) {
  const std::string manifestPath = dir + "/" + std::string(BundleConstants::BundleManifestFile);
  auto manifest = BundleManifest::CreateFromFile(manifestPath);
  if (!manifest) {
    *error = "no valid manifest at " + manifestPath;
    return false;
  }
  if (!indexName.empty() && !BundleManifest::IsPathComponent(indexName)) {
    *error = "the index name '" + indexName + "' is not a plain file name";
    return false;
  }
  files_.clear();
  version_ = manifest->BundleVersion;
  files_[std::string(BundleConstants::BundleManifestFile)] = File{manifestPath, true};
  // The manifest is then reachable under two names, and both count in fileCount.
  if (!indexName.empty()) files_[indexName] = File{manifestPath, true};
  // The reader has checked that both names are single safe path components.
  for (const auto& record : manifest->GetAllBundleData())
    files_[record->NameForDownload()] = File{dir + "/" + record->Name(), false};
  return true;
}

std::optional<ContentStore::File> ContentStore::Find(const std::string& name) const {
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

// An empty file gives an empty vector, which callers must tell apart from the nullopt of a failed
// read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace vd::devserver
