#pragma once
#include "platform/core/ascii.h"
// The bundle file format: one file holding the assets of a bundle.
//
// Layout (all integers little-endian; a "text" is a u32 byte count followed by that many bytes):
//
//   header, 16 bytes
//     magic        4 bytes  "VDBF"
//     version      u32      kBundleVersion
//     tableSize    u32      bytes of the table that follows the header
//     assetCount   u32      number of assets in the table
//   table, tableSize bytes
//     bundleName   text     the bundle's own name; two bundles of one name are never loaded together
//     assetCount × asset:
//       path       text     full lower-case asset path ("assets/zvresources/ui/icons.png")
//       type       u8       AssetType (1..kLastAssetType)
//       name       text     object name: the file name without its extension
//       offset     u64      payload offset, from the start of the payload area
//       size       u64      payload size
//       subCount   u32      sub-assets (the sprites of a texture, the pages and sprites of an atlas)
//       subCount × { type u8, name text, offset u64, size u64 }
//       refCount   u32      assets of other bundles this asset refers to
//       refCount × path text
//   payload area, from 16 + tableSize to the end of the file
//
// Payloads: the file's own bytes for text, bytes, audio and images (PNG or JPEG); a JSON text for
// everything else (see asset_bundle.h for each kind's form).
//
// Checks (ReadBundleHeader, ParseBundleTable): every count and length is checked against the bytes
// left before anything is allocated; the table must end exactly at tableSize; paths are non-empty,
// at most kMaxBundlePath bytes, hold no upper-case ASCII letter and no NUL, and are unique; every
// payload lies inside the payload area. A file that fails any check is not a bundle.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"

namespace vd {

constexpr uint32_t kBundleVersion = 1;
constexpr size_t kBundleHeaderSize = 16;
constexpr uint32_t kMaxBundlePath = 1024;
inline constexpr char kBundleMagic[4] = {'V', 'D', 'B', 'F'};

struct BundleSubAsset {
  AssetType type = AssetType::Any;
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct BundleEntry {
  std::string path;
  AssetType type = AssetType::Any;
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<BundleSubAsset> subAssets;
  std::vector<std::string> references;
};

struct BundleHeader {
  uint32_t version = 0;
  uint32_t tableSize = 0;
  uint32_t assetCount = 0;
};

struct BundleTable {
  std::string bundleName;
  std::vector<BundleEntry> assets;
  uint64_t payloadStart = 0;  // file offset of the payload area
};

// The header of a file of fileSize bytes; none with the reason when it is not a bundle header or
// the table would not fit in the file.
std::optional<BundleHeader> ReadBundleHeader(std::span<const uint8_t> first16, uint64_t fileSize, std::string* reason);
// The table (tableSize bytes that follow the header) of a file of fileSize bytes.
std::optional<BundleTable> ParseBundleTable(std::span<const uint8_t> table, const BundleHeader& header, uint64_t fileSize,
                                            std::string* reason);
// Header and table of a whole file image (for tools and tests).
std::optional<BundleTable> ParseBundleImage(std::span<const uint8_t> file, std::string* reason);

// ASCII-only lower case (paths are compared this way everywhere).

// Builds bundle files. Assets are written in the order added; the writer checks the same rules as
// the reader and refuses a bundle that would not load.
class BundleWriter {
 public:
  explicit BundleWriter(std::string bundleName) : name_(std::move(bundleName)) {}
  // Adds an asset; returns its index.
  size_t AddAsset(std::string path, AssetType type, std::string name, std::vector<uint8_t> payload);
  void AddSubAsset(size_t asset, AssetType type, std::string name, std::vector<uint8_t> payload);
  void AddReference(size_t asset, std::string path);
  size_t assetCount() const { return entries_.size(); }

  // The file image; none with the reason when a rule is broken.
  std::optional<std::vector<uint8_t>> Serialize(std::string* reason) const;
  // Replaces the file atomically (platform/core/atomic_file.h); false with the reason on failure.
  bool WriteToFile(const std::string& path, std::string* reason) const;

 private:
  struct Pending {
    BundleEntry entry;
    std::vector<uint8_t> payload;
    std::vector<std::vector<uint8_t>> subPayloads;
  };
  std::string name_;
  std::vector<Pending> entries_;
};

}  // namespace vd
