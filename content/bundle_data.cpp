
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "content/bundle_manifest.h"
#include "content/hash_util.h"
#include "content/path_util.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/assets/asset_bundle.h"

namespace ZV::Bundle {

namespace {

struct Folders {
  std::string persistent, download, streaming, wwwStreaming, none;
};
const Folders& TheFolders() {
  static const Folders f = [] {
    Folders x;
    const std::string persistent = Util::PathUtil::GetPersistentPath();
    x.persistent = persistent + "/Bundles/";
    x.download = persistent + "/Downloads/Bundles/";
    x.streaming = Util::PathUtil::GetStreamingPath4Bundle() + "/Bundles/";
    x.wwwStreaming = Util::PathUtil::GetStreamingPath4WWW() + "/Bundles/";
    return x;
  }();
  return f;
}

}  // namespace

const std::string& BundleConstants::BundlePersistentPath() { return TheFolders().persistent; }
const std::string& BundleConstants::BundleDownloadPath() { return TheFolders().download; }
const std::string& BundleConstants::BundleStreamingPath() { return TheFolders().streaming; }
const std::string& BundleConstants::BundleWWWStreamingPath() { return TheFolders().wwwStreaming; }
std::string BundleConstants::GetDownloadBundlePath(std::string_view bundleName) {
  return BundleDownloadPath() + std::string(bundleName);
}
const std::string& BundleConstants::FolderOf(BundleLocation location) {
  switch (location) {
    case BundleLocation::Streaming: return BundleStreamingPath();
    case BundleLocation::Persistent: return BundlePersistentPath();
    case BundleLocation::Download: return BundleDownloadPath();
    case BundleLocation::Server: break;
  }
  return TheFolders().none;
}

BundleData::BundleData(std::string name, std::string nameForDownload, std::string assetsCRC, std::string fileCRC,
                       int64_t fileSize, BundleLocation location, std::vector<std::string> dependencies)
    : name_(std::move(name)),
      nameForDownload_(std::move(nameForDownload)),
      assetsCRC_(std::move(assetsCRC)),
      fileCRC_(std::move(fileCRC)),
      fileSize_(fileSize),
      location_(location),
      dependencies_(std::move(dependencies)) {}

Util::UniqueString::Handle BundleData::BundlePath() const {
  if (location_ == BundleLocation::Server) return nullptr;
  if (!path_ || pathName_ != name_ || pathLocation_ != location_) {
    path_ = Util::UniqueString::Intern(BundleConstants::FolderOf(location_) + name_, true);
    pathName_ = name_;
    pathLocation_ = location_;
  }
  return path_;
}

bool BundleData::IsAssetBundle() const { return name_.ends_with(BundleConstants::BundleExtension); }

bool BundleData::IsBundleValid(CheckBundleOptions checkOptions) const { return Check(checkOptions, nullptr); }

bool BundleData::IsBundleValid(CheckBundleOptions checkOptions, std::string_view fileMD5) const {
  return Check(checkOptions, &fileMD5);
}

bool BundleData::Check(CheckBundleOptions checkOptions, const std::string_view* fileMD5) const {
  if (location_ == BundleLocation::Streaming) return true;
  auto path = BundlePath();
  if (!path) return false;
  try {
    std::error_code ec;
    auto size = std::filesystem::file_size(*path, ec);
    if (ec || static_cast<int64_t>(size) != fileSize_) return false;
    if (HasFlag(checkOptions, CheckBundleOptions::CheckFileCRC)) {
      std::string md5 = fileMD5 ? std::string(*fileMD5) : Util::HashUtil::GetFileHash(*path, 0);
      if (md5.empty()) return false;  // unreadable: HashUtil logged why
      if (!Text::EqualsIgnoreAsciiCase(md5, fileCRC_)) {
        Debug::LogErrorFormat("[BundleData] Invalid Bundle CRC({0} != {1}): {2}", md5, fileCRC_, *path);
        return false;
      }
    }
    if (!HasFlag(checkOptions, CheckBundleOptions::CheckLoadBundle) || !IsAssetBundle()) return true;
    // The test load checks header and table the way a load does, without registering the bundle:
    // a check never collides with a loaded bundle of the same name and leaves nothing behind.
    if (vd::AssetBundle::IsBundleFile(*path)) return true;
    Debug::LogError("[BundleData] Invalid Bundle " + *path);
    return false;
  } catch (const std::exception& e) {
    Debug::LogErrorFormat("[BundleData] Read Bundle Error: {0}, Message: {1}.", *path, e.what());
    return false;
  }
}

void BundleData::MarkAsPatch() {
  auto dot = name_.find('.');
  std::string first = name_.substr(0, dot);
  std::string second;
  if (dot != std::string::npos) {
    auto next = name_.find('.', dot + 1);
    second = name_.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
  }
  nameForDownload_ = first + "." + assetsCRC_ + "." + second;
}

}  // namespace ZV::Bundle
