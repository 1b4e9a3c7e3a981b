/*
 * Reads and writes the bundle file format: a fixed header, a table of assets, then one payload
 * area. Reading goes in two steps: ReadBundleHeader checks the first bytes, and ParseBundleTable
 * takes its result and walks the table with a Cursor; ParseBundleImage does both for a file held
 * in memory. BundleWriter collects entries and payloads, and Serialize lays them out so that the
 * parser's checks on paths, types and offsets hold. Payload offsets count from the end of the
 * table, not from the start of the file. Failures come back as an empty result or false, with the
 * text in reason when the caller passed one.
 */
#include "platform/assets/bundle_format.h"

#include <unordered_set>

#include "platform/core/atomic_file.h"

namespace vd {

namespace {

// The smallest encoded sizes, here 34 bytes. Dividing the bytes left by them bounds a stored count
// before memory is reserved for it: 100 bytes can hold at most 2 assets, so a count of 3 is
// refused. They must change together with the layout that Serialize writes.
constexpr size_t kMinAsset = 4 + 1 + 1 + 4 + 8 + 8 + 4 + 4;  // path of 1 byte, empty name, no subs or refs
constexpr size_t kMinSub = 1 + 4 + 8 + 8;
constexpr size_t kMinRef = 4 + 1;

// Little-endian. The top byte is widened to unsigned first, because as an int a value of 128 or
// more would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// Each read checks left() before it touches the data and returns false when too little remains.
// pos_ therefore never passes the end, and left() cannot wrap below zero.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> d) : d_(d) {}
  size_t left() const { return d_.size() - pos_; }
  size_t pos() const { return pos_; }
  bool U8(uint8_t& v) {
    if (left() < 1) return false;
    v = d_[pos_++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (left() < 4) return false;
    v = GetU32(&d_[pos_]);
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (left() < 8) return false;
    v = GetU32(&d_[pos_]) | (uint64_t{GetU32(&d_[pos_ + 4])} << 32);
    pos_ += 8;
    return true;
  }
  // The length is tested against both the limit and the bytes left before anything is copied. A
  // refused length has already been consumed, so pos() then stands just behind it.
  bool Text(std::string& s, uint32_t maxLen) {
    uint32_t n;
    if (!U32(n) || n > maxLen || n > left()) return false;
    s.assign(reinterpret_cast<const char*>(&d_[pos_]), n);
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

// Returns false so that it can end a bool function; callers that return an optional ignore the
// result.
bool Fail(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

// Only ASCII capitals and NUL are refused; other bytes, including those of UTF-8 text, pass.
// Parser and writer share this rule, so a path that the writer takes can be read back.
bool ValidPath(const std::string& p) {
  if (p.empty() || p.size() > kMaxBundlePath) return false;
  for (char c : p)
    if (c == '\0' || (c >= 'A' && c <= 'Z')) return false;
  return true;
}

// Zero (AssetType::Any) is refused, as it stands for a request and not for a stored kind.
bool ValidType(uint8_t t) { return t >= 1 && t <= kLastAssetType; }

// Subtracts instead of adding offset and size, whose sum could wrap. With offset 10, size 2^64 - 1
// and area 100 the sum would be 9 and seem to fit, while size <= 90 is false. An empty payload may
// sit exactly at the end of the area.
bool PayloadInside(uint64_t offset, uint64_t size, uint64_t area) { return offset <= area && size <= area - offset; }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

// Takes the file size separately, so a caller can check the header before it loads the rest. The
// length check must come first: the fixed offsets below and the later subtraction from fileSize
// rely on it.
std::optional<BundleHeader> ReadBundleHeader(std::span<const uint8_t> first16, uint64_t fileSize, std::string* reason) {
  if (first16.size() < kBundleHeaderSize || fileSize < kBundleHeaderSize) {
    Fail(reason, "file is shorter than a bundle header");
    return std::nullopt;
  }
  if (std::memcmp(first16.data(), kBundleMagic, 4) != 0) {
    Fail(reason, "not a bundle file (bad magic)");
    return std::nullopt;
  }
  BundleHeader h;
  h.version = GetU32(&first16[4]);
  h.tableSize = GetU32(&first16[8]);
  h.assetCount = GetU32(&first16[12]);
  if (h.version != kBundleVersion) {
    Fail(reason, "unsupported bundle version " + std::to_string(h.version));
    return std::nullopt;
  }
  if (h.tableSize > fileSize - kBundleHeaderSize) {
    Fail(reason, "table of " + std::to_string(h.tableSize) + " bytes runs past the end of the file");
    return std::nullopt;
  }
  // A first bound that ignores the bundle name; ParseBundleTable repeats it with the bytes that
  // remain after the name.
  if (h.assetCount > h.tableSize / kMinAsset) {
    Fail(reason, "asset count " + std::to_string(h.assetCount) + " does not fit in the table");
    return std::nullopt;
  }
  return h;
}

std::optional<BundleTable> ParseBundleTable(std::span<const uint8_t> table, const BundleHeader& header, uint64_t fileSize,
                                            std::string* reason) {
  // The offset reported is where the cursor stopped, which is usually just behind the value that
  // was refused.
  auto fail = [&](std::string text, size_t at) -> std::optional<BundleTable> {
    Fail(reason, text + " (table offset " + std::to_string(at) + ")");
    return std::nullopt;
  };
  if (table.size() != header.tableSize || fileSize < kBundleHeaderSize + uint64_t{header.tableSize})
    return fail("table size does not match the header", 0);
  // Cannot wrap, because the check above made sure that header and table fit in fileSize.
  uint64_t area = fileSize - kBundleHeaderSize - header.tableSize;
  Cursor c(table);
  BundleTable t;
  t.payloadStart = kBundleHeaderSize + header.tableSize;
  if (!c.Text(t.bundleName, kMaxBundlePath)) return fail("bundle name cut short or too long", c.pos());
  if (header.assetCount > c.left() / kMinAsset) return fail("asset count does not fit in the table", c.pos());
  // This reserve is needed for more than speed: seen holds views into the paths stored in
  // t.assets. If the vector grew and moved its entries, views of short strings kept inside the
  // string object would dangle.
  t.assets.reserve(header.assetCount);
  std::unordered_set<std::string_view> seen;
  seen.reserve(header.assetCount);
  for (uint32_t i = 0; i < header.assetCount; ++i) {
    BundleEntry e;
    uint8_t type;
    uint32_t subs, refs;
    if (!c.Text(e.path, kMaxBundlePath)) return fail("asset path cut short or too long", c.pos());
    if (!ValidPath(e.path)) return fail("asset path is empty or not lower case", c.pos());
    if (!c.U8(type) || !ValidType(type)) return fail("unknown asset type", c.pos());
    e.type = static_cast<AssetType>(type);
    if (!c.Text(e.name, kMaxBundlePath) || !c.U64(e.offset) || !c.U64(e.size)) return fail("asset entry cut short", c.pos());
    if (!PayloadInside(e.offset, e.size, area)) return fail("payload lies outside the file", c.pos());
    if (!c.U32(subs) || subs > c.left() / kMinSub) return fail("sub-asset count does not fit in the table", c.pos());
    e.subAssets.reserve(subs);
    for (uint32_t s = 0; s < subs; ++s) {
      BundleSubAsset sub;
      if (!c.U8(type) || !ValidType(type)) return fail("unknown sub-asset type", c.pos());
      sub.type = static_cast<AssetType>(type);
      if (!c.Text(sub.name, kMaxBundlePath) || !c.U64(sub.offset) || !c.U64(sub.size)) return fail("sub-asset cut short", c.pos());
      if (!PayloadInside(sub.offset, sub.size, area)) return fail("sub-asset payload lies outside the file", c.pos());
      e.subAssets.push_back(std::move(sub));
    }
    if (!c.U32(refs) || refs > c.left() / kMinRef) return fail("reference count does not fit in the table", c.pos());
    e.references.reserve(refs);
    for (uint32_t r = 0; r < refs; ++r) {
      std::string ref;
      if (!c.Text(ref, kMaxBundlePath) || !ValidPath(ref)) return fail("reference path cut short or not valid", c.pos());
      e.references.push_back(std::move(ref));
    }
    t.assets.push_back(std::move(e));
    // Inserted only after the move into t.assets, so that the view refers to the stored path and
    // not to the local entry.
    if (!seen.insert(t.assets.back().path).second) return fail("asset path listed twice", c.pos());
  }
  // The table must be used up exactly; leftover bytes mean that its size and its contents
  // disagree.
  if (c.left() != 0) return fail("table holds bytes after the last asset", c.pos());
  return t;
}

std::optional<BundleTable> ParseBundleImage(std::span<const uint8_t> file, std::string* reason) {
  // Clamped because first() requires that many elements; a short file thus reaches the header
  // check and fails there with a reason. The subspan below relies on the header check that the
  // table fits in the file.
  auto h = ReadBundleHeader(file.first(std::min(file.size(), kBundleHeaderSize)), file.size(), reason);
  if (!h) return std::nullopt;
  return ParseBundleTable(file.subspan(kBundleHeaderSize, h->tableSize), *h, file.size(), reason);
}

// The returned index is what AddSubAsset and AddReference expect. Nothing is validated here; bad
// paths, types and duplicates show up in Serialize.
size_t BundleWriter::AddAsset(std::string path, AssetType type, std::string name, std::vector<uint8_t> payload) {
  Pending p;
  p.entry.path = std::move(path);
  p.entry.type = type;
  p.entry.name = std::move(name);
  p.payload = std::move(payload);
  entries_.push_back(std::move(p));
  return entries_.size() - 1;
}

void BundleWriter::AddSubAsset(size_t asset, AssetType type, std::string name, std::vector<uint8_t> payload) {
  auto& p = entries_.at(asset);
  // Offset and size stay zero in the entry, since Serialize works them out from the payloads.
  // subAssets and subPayloads must grow together, as they are matched by index. An unknown asset
  // index makes at() throw.
  p.entry.subAssets.push_back({type, std::move(name), 0, 0});
  p.subPayloads.push_back(std::move(payload));
}

void BundleWriter::AddReference(size_t asset, std::string path) { entries_.at(asset).entry.references.push_back(std::move(path)); }

std::optional<std::vector<uint8_t>> BundleWriter::Serialize(std::string* reason) const {
  std::vector<uint8_t> table;
  PutText(table, name_);
  // Running position in the payload area. An asset with 10 bytes and sub-assets of 3 and 5 bytes
  // gets offsets 0, 10 and 13, and the next asset starts at 18.
  uint64_t offset = 0;
  std::unordered_set<std::string> seen;
  auto bad = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
    Fail(reason, std::move(text));
    return std::nullopt;
  };
  if (name_.size() > kMaxBundlePath) return bad("bundle name too long");
  for (const auto& p : entries_) {
    const auto& e = p.entry;
    if (!ValidPath(e.path)) return bad("asset path \"" + e.path + "\" is empty, too long or not lower case");
    if (!seen.insert(e.path).second) return bad("asset path \"" + e.path + "\" added twice");
    if (!ValidType(static_cast<uint8_t>(e.type))) return bad("asset \"" + e.path + "\" has no type");
    if (e.name.size() > kMaxBundlePath) return bad("asset name too long");
    PutText(table, e.path);
    table.push_back(static_cast<uint8_t>(e.type));
    PutText(table, e.name);
    PutU64(table, offset);
    PutU64(table, p.payload.size());
    offset += p.payload.size();
    PutU32(table, static_cast<uint32_t>(e.subAssets.size()));
    for (size_t s = 0; s < e.subAssets.size(); ++s) {
      const auto& sub = e.subAssets[s];
      if (!ValidType(static_cast<uint8_t>(sub.type)) || sub.name.size() > kMaxBundlePath) return bad("bad sub-asset of \"" + e.path + "\"");
      table.push_back(static_cast<uint8_t>(sub.type));
      PutText(table, sub.name);
      PutU64(table, offset);
      PutU64(table, p.subPayloads[s].size());
      offset += p.subPayloads[s].size();
    }
    PutU32(table, static_cast<uint32_t>(e.references.size()));
    for (const auto& r : e.references) {
      // Only the form of the path is checked, not whether this bundle contains such an asset.
      if (!ValidPath(r)) return bad("reference \"" + r + "\" of \"" + e.path + "\" is not a lower-case path");
      PutText(table, r);
    }
  }
  if (table.size() > UINT32_MAX) return bad("table too large");
  std::vector<uint8_t> out;
  out.reserve(kBundleHeaderSize + table.size() + offset);
  out.insert(out.end(), kBundleMagic, kBundleMagic + 4);
  PutU32(out, kBundleVersion);
  PutU32(out, static_cast<uint32_t>(table.size()));
  PutU32(out, static_cast<uint32_t>(entries_.size()));
  out.insert(out.end(), table.begin(), table.end());
  // Must follow the order in which offsets were handed out above, each asset's payload and then
  // its sub-assets, or the table would point at the wrong bytes.
  for (const auto& p : entries_) {
    out.insert(out.end(), p.payload.begin(), p.payload.end());
    for (const auto& sp : p.subPayloads) out.insert(out.end(), sp.begin(), sp.end());
  }
  return out;
}

bool BundleWriter::WriteToFile(const std::string& path, std::string* reason) const {
  auto bytes = Serialize(reason);
  // When Serialize fails, nothing is written and its reason is kept.
  return bytes && WriteFileAtomically(path, *bytes, reason);
}

}  // namespace vd
