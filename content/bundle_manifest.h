#pragma once
// Bundle records and the bundle manifest ("BundleManifest.dat").
//
// File (little-endian; strings as in binary_io.h):
//   "ZVAB" | version string | int32 N | N name strings | records until the end of the data
//   record: int32 name index | AssetsCRC | FileCRC | int64 FileSize | int32 Location |
//           NameForDownload | int32 D | D × int32 dependency name index
//
// Rules:
// - Reading never throws: a defect gives none with at most one error line. Names (of the name
//   table, so bundle and dependency names, and download names) become file names and address
//   parts, so each must be one path component: not empty, not "." or "..", without "/", "\\" or
//   NUL (any other byte, a space too, is the content tool's business), and not the name of a file
//   the updater keeps beside the bundles (the manifest and its temporary names, case folded); one
//   that is not makes the whole manifest invalid. Counts and lengths are checked against the bytes left; a
//   name index outside the table, a negative count and a Location outside 0..3 are defects; the data
//   must end exactly at the end of a record (or of the name table). A name table or a run of
//   records longer than MaxRecordCount() is refused before it is read.
// - "Invalid binaryData" shows at most the first 64 characters of the data, escaped as
//   vd::TextForLog escapes outside text.
// - Writing goes to a temporary file that is renamed over the target, so a failure leaves the old
//   manifest; names that the reader would refuse are refused by the writer as well.
// - Manifests are ordered by their version texts compared as text, ignoring ASCII case ("1.10"
//   sorts before "1.9"; a prefix sorts first); there is no equality on versions.
// - Records keep the order in which their names were first added; a record set again under its
//   name replaces the earlier one in place.
// - Folders of BundleConstants are taken from the path service (ZV::Util::PathUtil, so the
//   persistent folder falls back to external storage) once, on first use.
// - Main thread only.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/unique_string.h"

namespace ZV::Bundle {

enum class BundleLocation : int32_t { Streaming = 0, Persistent = 1, Download = 2, Server = 3 };

enum class CheckBundleOptions : int32_t { CheckFileCRC = 1, CheckLoadBundle = 2, CheckFull = 3 };
constexpr bool HasFlag(CheckBundleOptions options, CheckBundleOptions flag) {
  return (static_cast<int32_t>(options) & static_cast<int32_t>(flag)) != 0;
}

class BundleConstants {
 public:
  static constexpr std::string_view BundleManifestFile = "BundleManifest.dat";
  static constexpr std::string_view BundleExtension = ".bundle";
  static const std::string& BundlePersistentPath();
  static const std::string& BundleDownloadPath();
  static const std::string& BundleStreamingPath();
  static const std::string& BundleWWWStreamingPath();
  static std::string GetDownloadBundlePath(std::string_view bundleName);
  // The folder of a location ("" for Server).
  static const std::string& FolderOf(BundleLocation location);
};

// The dependency names of a record: a view over texts the record keeps alive, compared with a
// list of names by value.
class NameList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;
    const_iterator() = default;
    explicit const_iterator(const std::string* const* p) : p_(p) {}
    reference operator*() const { return **p_; }
    pointer operator->() const { return *p_; }
    reference operator[](difference_type n) const { return *p_[n]; }
    const_iterator& operator++() { ++p_; return *this; }
    const_iterator operator++(int) { auto t = *this; ++p_; return t; }
    const_iterator& operator--() { --p_; return *this; }
    const_iterator operator--(int) { auto t = *this; --p_; return t; }
    const_iterator& operator+=(difference_type n) { p_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { p_ -= n; return *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.p_ - b.p_; }
    friend auto operator<=>(const_iterator a, const_iterator b) = default;

   private:
    const std::string* const* p_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = size_t;
  using reference = const std::string&;
  using const_reference = const std::string&;

  NameList() = default;
  NameList(const std::string* const* names, size_t count) : names_(names), count_(count) {}
  const_iterator begin() const { return const_iterator(names_); }
  const_iterator end() const { return const_iterator(names_ + count_); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& operator[](size_t i) const { return *names_[i]; }
  std::vector<std::string> ToVector() const { return {begin(), end()}; }
  friend bool operator==(const NameList& a, const NameList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
  friend bool operator==(const NameList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const std::string* const* names_ = nullptr;
  size_t count_ = 0;
};

class BundleData {
 public:
  // Texts shared by the records of one manifest read: its name table, the download names that
  // are not in it, the CRC texts and the dependency lists, so that a record copies none of them.
  struct Texts;

  BundleData() = default;
  BundleData(std::string name, std::string nameForDownload, std::string_view assetsCRC, std::string_view fileCRC,
             int64_t fileSize, BundleLocation location, std::vector<std::string> dependencies);
  // A record of a manifest read: the pointers and views are into texts, which texts keeps alive;
  // without it the record lives in one block with its texts, and a copy takes its own texts.
  BundleData(std::shared_ptr<const Texts> texts, const std::string* name, const std::string* nameForDownload,
             std::string_view assetsCRC, std::string_view fileCRC, int64_t fileSize, BundleLocation location,
             NameList dependencies);
  BundleData(const BundleData& other);
  BundleData& operator=(const BundleData& other);
  ~BundleData() = default;

  const std::string& Name() const { return name_.get(); }
  void SetName(std::string v) { name_.set(std::move(v)); }
  const std::string& NameForDownload() const { return nameForDownload_.get(); }
  void SetNameForDownload(std::string v) { nameForDownload_.set(std::move(v)); }
  std::string_view AssetsCRC() const { return assetsCRC_.get(); }
  void SetAssetsCRC(std::string v) { assetsCRC_.set(std::move(v)); }
  std::string_view FileCRC() const { return fileCRC_.get(); }
  void SetFileCRC(std::string v) { fileCRC_.set(std::move(v)); }
  int64_t FileSize() const { return fileSize_; }
  void SetFileSize(int64_t v) { fileSize_ = v; }
  BundleLocation Location() const { return location_; }
  void SetLocation(BundleLocation v) { location_ = v; }
  const NameList& Dependencies() const { return dependencies_; }
  void SetDependencies(std::vector<std::string> v);

  // Folder of the location + Name, interned (removable); none for Server.
  Util::UniqueString::Handle BundlePath() const;
  bool IsAssetBundle() const;
  bool IsBundleValid(CheckBundleOptions checkOptions) const;
  // The same check with the file's MD5 text already taken (for example on a worker thread); an
  // empty text fails the CRC check without a line.
  bool IsBundleValid(CheckBundleOptions checkOptions, std::string_view fileMD5) const;
  void MarkAsPatch();

 private:
  bool Check(CheckBundleOptions checkOptions, const std::string_view* fileMD5) const;
  // Takes own copies of the texts held in a block that this record does not keep alive.
  void OwnTexts();

  // A name held elsewhere (in the shared texts) until it is set.
  struct HeldName {
    const std::string* shared = nullptr;
    std::string own;
    const std::string& get() const { return shared ? *shared : own; }
    void set(std::string v) {
      own = std::move(v);
      shared = nullptr;
    }
  };
  // A text viewed in the shared texts until it is set.
  struct HeldText {
    const char* shared = nullptr;
    size_t size = 0;
    std::string own;
    std::string_view get() const { return shared ? std::string_view(shared, size) : std::string_view(own); }
    void set(std::string v) {
      own = std::move(v);
      shared = nullptr;
    }
  };

  std::shared_ptr<const Texts> texts_;
  HeldName name_;
  HeldName nameForDownload_;
  HeldText assetsCRC_;
  HeldText fileCRC_;
  int64_t fileSize_ = 0;
  BundleLocation location_ = BundleLocation::Streaming;
  NameList dependencies_;
  // Dependencies set by name keep their own texts.
  std::shared_ptr<const std::vector<std::string>> ownDependencies_;
  std::shared_ptr<const std::vector<const std::string*>> ownDependencyList_;
  // BundlePath is asked for on every load and check: remember the interned text and what it was
  // made from.
  mutable Util::UniqueString::Handle path_;
  mutable std::string pathName_;
  mutable BundleLocation pathLocation_ = BundleLocation::Server;
};

struct BundleData::Texts {
  std::vector<std::string> names;
  std::deque<std::string> otherNames;
  std::string chars;
  std::vector<const std::string*> dependencies;
};

class BundleManifest {
 public:
  static constexpr std::string_view MagicHeaders = "ZVAB";
  // The most records (and names) a manifest may hold; a larger one is refused before it is read.
  static constexpr int32_t kDefaultMaxRecords = 200000;
  static int32_t MaxRecordCount();
  static void SetMaxRecordCount(int32_t count);

  std::string BundleVersion;

  // Records by name, in the order their names were first added.
  class BundleDataDict {
   public:
    std::shared_ptr<BundleData> Find(std::string_view name) const;
    void Set(std::shared_ptr<BundleData> data);
    const std::vector<std::shared_ptr<BundleData>>& ordered() const { return order_; }
    size_t size() const { return order_.size(); }
    void reserve(size_t n);

   private:
    // Open addressing over the positions in order_, keyed by each record's name (a record's name
    // is its key while it is listed): no allocation per record.
    // Each slot keeps high bits of its name's hash beside the position.
    struct Slot {
      int32_t at = -1;  // position in order_, or -1
      uint32_t tag = 0;
    };
    static size_t HashOf(std::string_view name);
    static uint32_t TagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }
    size_t SlotOf(std::string_view name, size_t hash) const;
    void Rehash(size_t slots);
    std::vector<std::shared_ptr<BundleData>> order_;
    std::vector<Slot> index_;  // a power of two in size
  };
  BundleDataDict bundleDataDict;

  static std::shared_ptr<BundleManifest> CreateFromFile(const std::string& filePath);
  static std::shared_ptr<BundleManifest> CreateFromMemory(std::span<const uint8_t> binaryData);
  static bool WriteToFile(const BundleManifest& bundleManifest, const std::string& filePath);
  // The file image, or none with the reason (a dependency outside the manifest, a refused name).
  static std::optional<std::vector<uint8_t>> Serialize(const BundleManifest& bundleManifest, std::string* reason);

  std::shared_ptr<BundleData> GetBundleData(std::string_view bundleName) const { return bundleDataDict.Find(bundleName); }
  void SetBundleData(std::shared_ptr<BundleData> bundleData) { bundleDataDict.Set(std::move(bundleData)); }
  std::vector<std::shared_ptr<BundleData>> GetAllBundleData() const { return bundleDataDict.ordered(); }
  bool IsBundlesValid(CheckBundleOptions checkOptions) const;

  // One path component: not empty, not "." or "..", no "/", "\\" or NUL.
  static bool IsPathComponent(std::string_view name);
  // A path component that is none of the updater's own files (IsUpdaterFileName): what every name
  // of a manifest must be.
  static bool IsSafeName(std::string_view name);
  // The manifest's file name and the temporary names of its writes, ASCII case folded: a bundle
  // under such a name would be moved onto the manifest (or its write) and then overwritten by it,
  // and a download name of the manifest's name fetches the manifest from the host's folder.
  static bool IsUpdaterFileName(std::string_view name);
};

// Version order (ASCII case-insensitive text comparison).
int CompareVersions(std::string_view a, std::string_view b);
bool operator<(const BundleManifest& a, const BundleManifest& b);
bool operator>(const BundleManifest& a, const BundleManifest& b);

}  // namespace ZV::Bundle
