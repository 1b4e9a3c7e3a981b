
/*
 * Holds the record of one bundle file: its names, checksums, size, location and dependencies, and
 * the local folder each location maps to. The texts are either owned by the record or borrowed
 * through pointers into storage shared with other records, and copying turns borrowed texts into
 * owned ones when no shared storage is held. The location and name give the path on disk, and the
 * validity check then tests the file at that path against the recorded size and checksum.
 */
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
// Built on the first call and kept for the life of the process, so the accessors can hand out
// references, and a path change after that call isn't picked up.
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
    // Server has no local folder, so it leaves the switch and gets the member that is never filled
    // in.
    case BundleLocation::Server: break;
  }
  return TheFolders().none;
}

// Takes ownership of every text. texts_ stays null, which tells the copy constructor that there is
// no shared storage to rely on.
BundleData::BundleData(std::string name, std::string nameForDownload, std::string_view assetsCRC, std::string_view fileCRC,
                       int64_t fileSize, BundleLocation location, std::vector<std::string> dependencies)
    : fileSize_(fileSize), location_(location) {
  name_.set(std::move(name));
  nameForDownload_.set(std::move(nameForDownload));
  assetsCRC_.set(std::string(assetsCRC));
  fileCRC_.set(std::string(fileCRC));
  SetDependencies(std::move(dependencies));
}

// Copies no text: the fields point into the caller's strings, which must outlive this record.
// Holding texts extends the life of whatever it owns. Checksums are kept as pointer and length
// because a view need not end in a null character.
BundleData::BundleData(std::shared_ptr<const Texts> texts, const std::string* name, const std::string* nameForDownload,
                       std::string_view assetsCRC, std::string_view fileCRC, int64_t fileSize, BundleLocation location,
                       NameList dependencies)
    : texts_(std::move(texts)), fileSize_(fileSize), location_(location), dependencies_(dependencies) {
  name_.shared = name;
  nameForDownload_.shared = nameForDownload;
  assetsCRC_.shared = assetsCRC.data();
  assetsCRC_.size = assetsCRC.size();
  fileCRC_.shared = fileCRC.data();
  fileCRC_.size = fileCRC.size();
}

BundleData::BundleData(const BundleData& other)
    : texts_(other.texts_),
      name_(other.name_),
      nameForDownload_(other.nameForDownload_),
      assetsCRC_(other.assetsCRC_),
      fileCRC_(other.fileCRC_),
      fileSize_(other.fileSize_),
      location_(other.location_),
      dependencies_(other.dependencies_),
      ownDependencies_(other.ownDependencies_),
      ownDependencyList_(other.ownDependencyList_),
      path_(other.path_),
      pathName_(other.pathName_),
      pathLocation_(other.pathLocation_) {
  // With no shared storage to hold on to, the copied pointers could outlive their strings, so the
  // copy takes its own texts.
  if (!texts_) OwnTexts();
}

BundleData& BundleData::operator=(const BundleData& other) {
  if (this != &other) {
    // Going through the copy constructor applies the same ownership rule, and if copying throws,
    // this record has not been touched yet.
    BundleData copy(other);
    texts_ = std::move(copy.texts_);
    name_ = std::move(copy.name_);
    nameForDownload_ = std::move(copy.nameForDownload_);
    assetsCRC_ = std::move(copy.assetsCRC_);
    fileCRC_ = std::move(copy.fileCRC_);
    fileSize_ = copy.fileSize_;
    location_ = copy.location_;
    dependencies_ = copy.dependencies_;
    ownDependencies_ = std::move(copy.ownDependencies_);
    ownDependencyList_ = std::move(copy.ownDependencyList_);
    path_ = std::move(copy.path_);
    pathName_ = std::move(copy.pathName_);
    pathLocation_ = copy.pathLocation_;
  }
  return *this;
}

void BundleData::OwnTexts() {
  if (name_.shared) name_.set(*name_.shared);
  if (nameForDownload_.shared) nameForDownload_.set(*nameForDownload_.shared);
  if (assetsCRC_.shared) assetsCRC_.set(std::string(assetsCRC_.get()));
  if (fileCRC_.shared) fileCRC_.set(std::string(fileCRC_.get()));
  // A missing own list with names present means that the names are borrowed; a list already owned
  // is shared between copies as it is.
  if (!ownDependencyList_ && !dependencies_.empty()) SetDependencies(dependencies_.ToVector());
}

// Keeps three layers: the strings, a list of pointers to them, and dependencies_ as a view of that
// list. The strings are const and sit behind a shared pointer, so their addresses hold when the
// owners are moved or shared by copies.
void BundleData::SetDependencies(std::vector<std::string> v) {
  if (v.empty()) {
    ownDependencies_.reset();
    ownDependencyList_.reset();
    dependencies_ = {};
    return;
  }
  auto names = std::make_shared<const std::vector<std::string>>(std::move(v));
  auto list = std::make_shared<std::vector<const std::string*>>();
  list->reserve(names->size());
  for (const auto& n : *names) list->push_back(&n);
  dependencies_ = NameList(list->data(), list->size());
  ownDependencies_ = std::move(names);
  ownDependencyList_ = std::move(list);
}

// Null for Server. The interned path is cached with the name and location it was built from, and a
// change in either one rebuilds it.
Util::UniqueString::Handle BundleData::BundlePath() const {
  if (location_ == BundleLocation::Server) return nullptr;
  const std::string& name = name_.get();
  if (!path_ || pathName_ != name || pathLocation_ != location_) {
    path_ = Util::UniqueString::Intern(BundleConstants::FolderOf(location_) + name, true);
    pathName_ = name;
    pathLocation_ = location_;
  }
  return path_;
}

bool BundleData::IsAssetBundle() const { return name_.get().ends_with(BundleConstants::BundleExtension); }

bool BundleData::IsBundleValid(CheckBundleOptions checkOptions) const { return Check(checkOptions, nullptr); }

bool BundleData::IsBundleValid(CheckBundleOptions checkOptions, std::string_view fileMD5) const {
  return Check(checkOptions, &fileMD5);
}

// Tests run from cheap to costly: size, then hash if asked for, then bundle header if asked for.
// Streaming files pass without being looked at, and Server ones fail for want of a path. A given
// fileMD5 replaces hashing the file.
bool BundleData::Check(CheckBundleOptions checkOptions, const std::string_view* fileMD5) const {
  if (location_ == BundleLocation::Streaming) return true;
  auto path = BundlePath();
  if (!path) return false;
  try {
    std::error_code ec;
    auto size = std::filesystem::file_size(*path, ec);
    // A missing file is reported through ec rather than thrown, so it fails here without a log
    // entry.
    if (ec || static_cast<int64_t>(size) != fileSize_) return false;
    if (HasFlag(checkOptions, CheckBundleOptions::CheckFileCRC)) {
      std::string md5 = fileMD5 ? std::string(*fileMD5) : Util::HashUtil::GetFileHash(*path, 0);
      if (md5.empty()) return false;  // unreadable: HashUtil logged why
      if (!Text::EqualsIgnoreAsciiCase(md5, fileCRC_.get())) {
        Debug::LogErrorFormat("[BundleData] Invalid Bundle CRC({0} != {1}): {2}", md5, std::string(fileCRC_.get()), *path);
        return false;
      }
    }
    // Files without the bundle extension have no header to test, so size and any requested hash
    // decide for them.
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

// Puts the assets checksum between the first two dot-separated parts of the name. With checksum
// "1f", "ui.ab" becomes "ui.1f.ab". For "ui.main.ab" the dots are at 2 and 7, so the second part
// has 7 - 2 - 1 = 4 characters and the result is "ui.1f.main"; later parts are dropped. It starts
// from name_, so repeated calls don't stack checksums.
void BundleData::MarkAsPatch() {
  const std::string& name = name_.get();
  auto dot = name.find('.');
  std::string first = name.substr(0, dot);
  std::string second;
  if (dot != std::string::npos) {
    auto next = name.find('.', dot + 1);
    second = name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
  }
  nameForDownload_.set(first + "." + std::string(assetsCRC_.get()) + "." + second);
}

}  // namespace ZV::Bundle
