#pragma once
// ZV::Util::VFS: a read-only packed file store.
//
// File: the magic "VFS", an int32 count N, N entries of (name string, int32 size), then the entries'
// bytes in table order (see binary_io.h for the encodings). A valid store is exactly as long as
// the end of the table plus the sum of the sizes.
//
// Rules:
// - Load reads the table only and closes the file again; every GetData opens the file anew and
//   reads the entry at headerOffset plus the sizes of the entries before it.
// - Load answers none: silently for a missing file; with "[VFS] Can't read {0}" for a file that
//   cannot be opened; with "[VFS] wrong fileHead" for another magic; with "[VFS] Unexpected Length"
//   when the table is damaged (a negative count or size, a count larger than the bytes left allow,
//   a length prefix that is too long or runs past the end, a file that ends inside the table) or
//   the length does not add up. It never over-reads and never throws.
// - Lookups compare names exactly; with two entries of one name the first wins.
// - Get answers the plain entry when it exists, else its "_e.bytes" companion unscrambled; a name
//   without "." has no companion.
// - GetData and Get throw std::runtime_error when the file cannot be read any more (removed or
//   shortened since Load).
// - Main thread or any one thread at a time; no shared state.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZV::Util {

class VFS {
 public:
  std::string path;
  std::vector<std::string> names;
  std::vector<int32_t> sizes;
  int64_t headerOffset = 0;

  static std::shared_ptr<VFS> Load(const std::string& path);
  // Reads the table of a whole store image in memory (the content tool's verify, fuzzing); the same
  // checks and log lines as Load. The store's path is the given label.
  static std::shared_ptr<VFS> Parse(const std::string& label, std::span<const uint8_t> image);

  const std::vector<std::string>& GetNames() const { return names; }
  int GetIndex(std::string_view name) const;
  std::optional<std::vector<uint8_t>> GetData(std::string_view name) const;
  std::optional<std::vector<uint8_t>> Get(std::string_view name) const;

  static constexpr char kMagic[3] = {'V', 'F', 'S'};
};

}  // namespace ZV::Util
