/*
 * Reads a manifest from a file or a byte span, checks it completely and turns it into records, and
 * writes a manifest back in the same layout. Reading goes in two passes: the first collects texts
 * and raw fields with offsets, the second builds records once the text storage has stopped
 * growing. The records share one allocation, so holding a single record keeps the texts of its
 * whole manifest alive. Lookup by name uses a hash index beside the ordered list of records.
 * Reader and writer apply the same name check, so a refused name passes neither way.
 */
#include "content/bundle_manifest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

#include "content/binary_io.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/core/atomic_file.h"
#include "platform/core/log_text.h"

namespace ZV::Bundle {

namespace {

// Characters of outside text shown in a log line.
constexpr size_t kShownChars = 64;

std::string Escaped(std::string_view s) { return vd::TextForLog(s, kShownChars); }
std::string Escaped(std::span<const uint8_t> data) {
  return Escaped(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Upper bound for the location read from a file; it has to stay the highest enumerator, because
// the reader casts any value from 0 up to it.
constexpr int32_t kLastLocation = static_cast<int32_t>(BundleLocation::Server);

}  // namespace

bool BundleManifest::IsPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would cut the name short in C file calls such as open. Only the exact names "." and ".."
  // are special, so "..." passes.
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool BundleManifest::IsSafeName(std::string_view name) { return IsPathComponent(name) && !IsUpdaterFileName(name); }

bool BundleManifest::IsUpdaterFileName(std::string_view name) {
  // Folded as a case-insensitive file system folds them: "bundlemanifest.DAT" is the same file there.
  const std::string_view manifest = BundleConstants::BundleManifestFile;
  if (Text::EqualsIgnoreAsciiCase(name, manifest)) return true;
  // Made once: every name of every manifest read is checked here.
  static const std::string temporary = "." + std::string(manifest) + std::string(vd::AtomicFile::kTemporaryMark);
  // A prefix match, so whatever follows the temporary mark is refused too, while
  // "BundleManifest.dat.bundle" is an ordinary name.
  return name.size() >= temporary.size() && Text::EqualsIgnoreAsciiCase(name.substr(0, temporary.size()), temporary);
}

namespace {
int32_t g_maxRecords = BundleManifest::kDefaultMaxRecords;
}  // namespace

int32_t BundleManifest::MaxRecordCount() { return g_maxRecords; }
// A negative cap becomes 0, which still accepts a manifest with an empty name table and no
// records.
void BundleManifest::SetMaxRecordCount(int32_t count) { g_maxRecords = std::max(count, 0); }

size_t BundleManifest::BundleDataDict::HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

// Linear probing: answers the slot that holds the name, or the empty slot where it belongs. The
// index must not be empty, and it needs at least one free slot or the search for an absent name
// would not end; growing at half full ensures that. Entries are never removed, so an empty slot
// proves the name absent.
size_t BundleManifest::BundleDataDict::SlotOf(std::string_view name, size_t hash) const {
  // Works as a modulo only because the size is a power of two: with 16 slots the mask is 15, and a
  // probe past slot 15 wraps to 0.
  const size_t mask = index_.size() - 1;
  const uint32_t tag = TagOf(hash);
  // The tag settles most probes of other names without reaching their records.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = index_[i];
    // The tag is only a filter. Different names can share one, so the name comparison decides.
    if (slot.at < 0 || (slot.tag == tag && order_[static_cast<size_t>(slot.at)]->Name() == name)) return i;
  }
}

// Rebuilds the index from the record list, which keeps its order. The slot count must be a power
// of two and larger than the number of records.
void BundleManifest::BundleDataDict::Rehash(size_t slots) {
  index_.assign(slots, Slot{});
  for (size_t i = 0; i < order_.size(); ++i) {
    const size_t hash = HashOf(order_[i]->Name());
    index_[SlotOf(order_[i]->Name(), hash)] = Slot{static_cast<int32_t>(i), TagOf(hash)};
  }
}

void BundleManifest::BundleDataDict::reserve(size_t n) {
  order_.reserve(n);
  // Leaves the index at most half full for n records: n = 100 needs 200, so the size doubles from
  // 16 to 256.
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  if (slots > index_.size()) Rehash(slots);
}

std::shared_ptr<BundleData> BundleManifest::BundleDataDict::Find(std::string_view name) const {
  // An index without slots would give SlotOf a mask of all ones and a read outside the vector.
  if (index_.empty()) return nullptr;
  int32_t at = index_[SlotOf(name, HashOf(name))].at;
  return at < 0 ? nullptr : order_[static_cast<size_t>(at)];
}

void BundleManifest::BundleDataDict::Set(std::shared_ptr<BundleData> data) {
  if (!data) return;
  // Grows before the slot is looked up, since a rehash would invalidate the reference taken below.
  // The first record makes 16 slots; the ninth gives 2 * 9 > 16 and doubles them to 32.
  if (2 * (order_.size() + 1) > index_.size()) Rehash(std::max<size_t>(16, 2 * index_.size()));
  const size_t hash = HashOf(data->Name());
  Slot& slot = index_[SlotOf(data->Name(), hash)];
  if (slot.at < 0) {
    slot = Slot{static_cast<int32_t>(order_.size()), TagOf(hash)};
    order_.push_back(std::move(data));
  } else {
    // The name is the same, so position and tag in the slot stay right and only the record
    // changes.
    order_[static_cast<size_t>(slot.at)] = std::move(data);
  }
}

std::shared_ptr<BundleManifest> BundleManifest::CreateFromFile(const std::string& filePath) {
  if (filePath.empty()) return nullptr;
  // Only a regular file: a folder in its place opens as a stream of unknown size.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(filePath, ec)) return nullptr;
  auto size = std::filesystem::file_size(filePath, ec);
  // Accepts up to and including 1 GiB.
  if (ec || size > (size_t{1} << 30)) return nullptr;
  // Parsed from a read-only mapping: no buffer of the file's size is allocated or copied.
  int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // mmap refuses a length of zero, so an empty file takes the route that logs the too-short data.
  if (size == 0) {
    ::close(fd);
    return CreateFromMemory({});
  }
  void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  // The mapping is removed right after this call, so nothing in the manifest may point into it;
  // the parser copies each text it keeps.
  auto manifest = CreateFromMemory(std::span(static_cast<const uint8_t*>(map), static_cast<size_t>(size)));
  ::munmap(map, static_cast<size_t>(size));
  return manifest;
}

std::shared_ptr<BundleManifest> BundleManifest::CreateFromMemory(std::span<const uint8_t> binaryData) {
  if (binaryData.size() < MagicHeaders.size()) {
    Debug::LogError("[BundleManifest] Failed to create manifest from binaryData: empty binary data!");
    return nullptr;
  }
  if (std::string_view(reinterpret_cast<const char*>(binaryData.data()), MagicHeaders.size()) != MagicHeaders) {
    Debug::LogError("[BundleManifest] Invalid binaryData: " + Escaped(binaryData));
    return nullptr;
  }
  Util::MemorySource src(binaryData.subspan(MagicHeaders.size()));
  Util::BinaryReader r(src);
  auto manifest = std::make_shared<BundleManifest>();
  // Every text of the records goes into one store, and the records into one block beside it; a
  // record points into the store and is handed out as a share of the block.
  struct Block {
    BundleData::Texts texts;
    std::vector<BundleData> records;
  };
  auto block = std::make_shared<Block>();
  BundleData::Texts* texts = &block->texts;
  auto& names = texts->names;
  // A record as parsed. The CRC texts and dependency lists are kept as offsets because their
  // containers may reallocate while more records are read; pointers are kept only to names, which
  // stay in place.
  struct Raw {
    uint32_t name;
    const std::string* download;
    size_t assetsAt, assetsSize, fileAt, fileSize;
    int64_t size;
    int32_t location;
    size_t depsAt, deps;
  };
  std::vector<Raw> raws;
  const int32_t cap = MaxRecordCount();
  auto parse = [&]() -> bool {
    int32_t count = 0;
    if (!r.ReadString(manifest->BundleVersion) || !r.ReadInt32(count)) return false;
    if (count < 0) return r.Fail("negative name count " + std::to_string(count));
    // Checked before the reserves below, so that a corrupt count cannot ask for a huge allocation.
    if (static_cast<uint64_t>(count) > r.left()) return r.Fail("name count " + std::to_string(count) + " exceeds the data left");
    if (count > cap) return r.Fail("name count " + std::to_string(count) + " exceeds the cap of " + std::to_string(cap) + " records");
    names.reserve(static_cast<size_t>(count));
    raws.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      std::string name;
      if (!r.ReadString(name)) return false;
      if (!IsSafeName(name)) return r.Fail("invalid bundle name \"" + Escaped(name) + "\"");
      names.push_back(std::move(name));
    }
    // Two CRC texts of an MD5 each per record, as the content tool writes them.
    texts->chars.reserve(static_cast<size_t>(std::min<uint64_t>(r.left(), uint64_t{64} * static_cast<uint64_t>(count))));
    auto checkIndex = [&](int32_t index) {
      if (index < 0 || static_cast<size_t>(index) >= names.size())
        return r.Fail("name index " + std::to_string(index) + " outside the name table");
      return true;
    };
    // Read into one reused buffer, so that a text costs no allocation of its own.
    std::string scratch;
    auto readText = [&](size_t& at, size_t& size) {
      if (!r.ReadString(scratch)) return false;
      at = texts->chars.size();
      size = scratch.size();
      texts->chars += scratch;
      return true;
    };
    // The file holds no record count, so records run to the end of the data and need their own
    // cap, apart from the one on names.
    while (r.left() > 0) {
      if (raws.size() >= static_cast<size_t>(cap)) return r.Fail("more than " + std::to_string(cap) + " records");
      int32_t index = 0, location = 0, deps = 0;
      Raw raw{};
      if (!r.ReadInt32(index) || !checkIndex(index) || !readText(raw.assetsAt, raw.assetsSize) ||
          !readText(raw.fileAt, raw.fileSize) || !r.ReadInt64(raw.size) || !r.ReadInt32(location))
        return false;
      raw.name = static_cast<uint32_t>(index);
      if (location < 0 || location > kLastLocation) return r.Fail("location " + std::to_string(location) + " is not valid");
      raw.location = location;
      if (!r.ReadString(scratch)) return false;
      if (!IsSafeName(scratch)) return r.Fail("invalid download name \"" + Escaped(scratch) + "\"");
      // The usual equal name shares the entry of the name table. Others go into a deque, whose
      // push_back leaves existing elements where they are, so the pointer stays valid.
      if (scratch == names[raw.name]) {
        raw.download = &names[raw.name];
      } else {
        texts->otherNames.push_back(scratch);
        raw.download = &texts->otherNames.back();
      }
      if (!r.ReadInt32(deps)) return false;
      if (deps < 0) return r.Fail("negative dependency count " + std::to_string(deps));
      // Each index takes 4 bytes: with 10 bytes left, 2 dependencies can fit and a count of 3 is
      // refused. Dividing the bytes left avoids multiplying the untrusted count.
      if (static_cast<uint64_t>(deps) > r.left() / 4) return r.Fail("dependency count " + std::to_string(deps) + " exceeds the data left");
      raw.depsAt = texts->dependencies.size();
      raw.deps = static_cast<size_t>(deps);
      for (int32_t d = 0; d < deps; ++d) {
        int32_t di = 0;
        if (!r.ReadInt32(di) || !checkIndex(di)) return false;
        texts->dependencies.push_back(&names[static_cast<size_t>(di)]);
      }
      raws.push_back(raw);
    }
    return true;
  };
  if (!parse()) {
    Debug::LogError("[BundleManifest] Failed to create manifest from binaryData: " + r.error());
    return nullptr;
  }
  // The store is complete: its texts no longer move.
  const char* chars = texts->chars.data();
  // Required, not just faster: pointers to these records are handed out inside the loop, and a
  // reallocation would leave them dangling.
  block->records.reserve(raws.size());
  manifest->bundleDataDict.reserve(raws.size());
  for (const Raw& raw : raws) {
    block->records.emplace_back(nullptr, &names[raw.name], raw.download, std::string_view(chars + raw.assetsAt, raw.assetsSize),
                                std::string_view(chars + raw.fileAt, raw.fileSize), raw.size,
                                static_cast<BundleLocation>(raw.location),
                                NameList(texts->dependencies.data() + raw.depsAt, raw.deps));
    // The aliasing constructor shares ownership of the block but points at one record, so a record
    // may outlive the manifest. If two records have the same name, the later one takes the earlier
    // one's place.
    manifest->SetBundleData(std::shared_ptr<BundleData>(block, &block->records.back()));
  }
  return manifest;
}

std::optional<std::vector<uint8_t>> BundleManifest::Serialize(const BundleManifest& m, std::string* reason) {
  auto fail = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
    if (reason) *reason = std::move(text);
    return std::nullopt;
  };
  const auto& records = m.bundleDataDict.ordered();
  std::unordered_map<std::string_view, int32_t> position;
  for (const auto& r : records) {
    if (!IsSafeName(r->Name())) return fail("invalid bundle name \"" + Escaped(r->Name()) + "\"");
    if (!IsSafeName(r->NameForDownload())) return fail("invalid download name \"" + Escaped(r->NameForDownload()) + "\"");
    // Numbers the names in the order they are written below, so the number is the index in the
    // file's name table. For records A and B, where B depends on A, A gets 0 and B gets 1, and B's
    // dependency is written as 0.
    position.emplace(r->Name(), static_cast<int32_t>(position.size()));
  }
  Util::BinaryWriter w;
  w.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(MagicHeaders.data()), MagicHeaders.size()));
  w.WriteString(m.BundleVersion);
  w.WriteInt32(static_cast<int32_t>(records.size()));
  for (const auto& r : records) w.WriteString(r->Name());
  for (const auto& r : records) {
    w.WriteInt32(position[r->Name()]);
    w.WriteString(r->AssetsCRC());
    w.WriteString(r->FileCRC());
    w.WriteInt64(r->FileSize());
    w.WriteInt32(static_cast<int32_t>(r->Location()));
    w.WriteString(r->NameForDownload());
    w.WriteInt32(static_cast<int32_t>(r->Dependencies().size()));
    for (const auto& d : r->Dependencies()) {
      auto it = position.find(d);
      // The format can name a dependency only by its index, so one without a record in this
      // manifest makes the whole write fail.
      if (it == position.end()) return fail("[BundleManifest] Invalid Bundle Dependency! Bundle: " + r->Name());
      w.WriteInt32(it->second);
    }
  }
  return std::move(w.bytes());
}

bool BundleManifest::WriteToFile(const BundleManifest& bundleManifest, const std::string& filePath) {
  std::string reason;
  auto bytes = Serialize(bundleManifest, &reason);
  if (!bytes) {
    // The dependency error already carries the log tag and is logged as it is; other reasons get
    // the tag and the target path here.
    if (reason.starts_with("[BundleManifest]"))
      Debug::LogError(reason);
    else
      Debug::LogError("[BundleManifest] Can't write manifest to file: " + filePath + " error:" + reason);
    return false;
  }
  if (!vd::WriteFileAtomically(filePath, *bytes, &reason)) {
    Debug::LogError("[BundleManifest] Can't write manifest to file: " + filePath + " error:" + reason);
    return false;
  }
  return true;
}

// Stops at the first record that fails; a manifest without records counts as valid.
bool BundleManifest::IsBundlesValid(CheckBundleOptions checkOptions) const {
  for (const auto& r : bundleDataDict.ordered())
    if (!r->IsBundleValid(checkOptions)) return false;
  return true;
}

int CompareVersions(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char is
    // signed.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when the shorter text is a prefix of the other: "1.2" against "1.2a" gives -1. A
  // result of 0 means equal apart from ASCII case.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool operator<(const BundleManifest& a, const BundleManifest& b) { return CompareVersions(a.BundleVersion, b.BundleVersion) < 0; }
bool operator>(const BundleManifest& a, const BundleManifest& b) { return CompareVersions(a.BundleVersion, b.BundleVersion) > 0; }

}  // namespace ZV::Bundle
