#include "content/bundle_manifest.h"

#include <filesystem>
#include <fstream>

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

constexpr int32_t kLastLocation = static_cast<int32_t>(BundleLocation::Server);

}  // namespace

bool BundleManifest::IsPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool BundleManifest::IsSafeName(std::string_view name) { return IsPathComponent(name) && !IsUpdaterFileName(name); }

bool BundleManifest::IsUpdaterFileName(std::string_view name) {
  // Folded as a case-insensitive file system folds them: "bundlemanifest.DAT" is the same file there.
  const std::string_view manifest = BundleConstants::BundleManifestFile;
  if (Text::EqualsIgnoreAsciiCase(name, manifest)) return true;
  const std::string temporary = "." + std::string(manifest) + std::string(vd::AtomicFile::kTemporaryMark);
  return name.size() >= temporary.size() && Text::EqualsIgnoreAsciiCase(name.substr(0, temporary.size()), temporary);
}

std::shared_ptr<BundleData> BundleManifest::BundleDataDict::Find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : order_[it->second];
}

void BundleManifest::BundleDataDict::Set(std::shared_ptr<BundleData> data) {
  if (!data) return;
  auto [it, added] = index_.emplace(data->Name(), order_.size());
  if (added)
    order_.push_back(std::move(data));
  else
    order_[it->second] = std::move(data);
}

std::shared_ptr<BundleManifest> BundleManifest::CreateFromFile(const std::string& filePath) {
  if (filePath.empty()) return nullptr;
  // Only a regular file: a folder in its place opens as a stream of unknown size.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(filePath, ec)) return nullptr;
  auto size = std::filesystem::file_size(filePath, ec);
  if (ec || size > (size_t{1} << 30)) return nullptr;
  std::ifstream in(filePath, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return nullptr;
  return CreateFromMemory(bytes);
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
  std::vector<std::string> names;
  auto parse = [&]() -> bool {
    int32_t count = 0;
    if (!r.ReadString(manifest->BundleVersion) || !r.ReadInt32(count)) return false;
    if (count < 0) return r.Fail("negative name count " + std::to_string(count));
    if (static_cast<uint64_t>(count) > r.left()) return r.Fail("name count " + std::to_string(count) + " exceeds the data left");
    for (int32_t i = 0; i < count; ++i) {
      std::string name;
      if (!r.ReadString(name)) return false;
      if (!IsSafeName(name)) return r.Fail("invalid bundle name \"" + Escaped(name) + "\"");
      names.push_back(std::move(name));
    }
    auto nameAt = [&](int32_t index, std::string& out) {
      if (index < 0 || static_cast<size_t>(index) >= names.size())
        return r.Fail("name index " + std::to_string(index) + " outside the name table");
      out = names[static_cast<size_t>(index)];
      return true;
    };
    while (r.left() > 0) {
      int32_t index = 0, location = 0, deps = 0;
      int64_t size = 0;
      std::string name, assetsCrc, fileCrc, download;
      if (!r.ReadInt32(index) || !nameAt(index, name) || !r.ReadString(assetsCrc) || !r.ReadString(fileCrc) ||
          !r.ReadInt64(size) || !r.ReadInt32(location))
        return false;
      if (location < 0 || location > kLastLocation) return r.Fail("location " + std::to_string(location) + " is not valid");
      if (!r.ReadString(download)) return false;
      if (!IsSafeName(download)) return r.Fail("invalid download name \"" + Escaped(download) + "\"");
      if (!r.ReadInt32(deps)) return false;
      if (deps < 0) return r.Fail("negative dependency count " + std::to_string(deps));
      if (static_cast<uint64_t>(deps) > r.left() / 4) return r.Fail("dependency count " + std::to_string(deps) + " exceeds the data left");
      std::vector<std::string> dependencies;
      for (int32_t d = 0; d < deps; ++d) {
        int32_t di = 0;
        std::string dep;
        if (!r.ReadInt32(di) || !nameAt(di, dep)) return false;
        dependencies.push_back(std::move(dep));
      }
      manifest->SetBundleData(std::make_shared<BundleData>(std::move(name), std::move(download), std::move(assetsCrc),
                                                           std::move(fileCrc), size, static_cast<BundleLocation>(location),
                                                           std::move(dependencies)));
    }
    return true;
  };
  if (!parse()) {
    Debug::LogError("[BundleManifest] Failed to create manifest from binaryData: " + r.error());
    return nullptr;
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

bool BundleManifest::IsBundlesValid(CheckBundleOptions checkOptions) const {
  for (const auto& r : bundleDataDict.ordered())
    if (!r->IsBundleValid(checkOptions)) return false;
  return true;
}

int CompareVersions(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool operator<(const BundleManifest& a, const BundleManifest& b) { return CompareVersions(a.BundleVersion, b.BundleVersion) < 0; }
bool operator>(const BundleManifest& a, const BundleManifest& b) { return CompareVersions(a.BundleVersion, b.BundleVersion) > 0; }

}  // namespace ZV::Bundle
