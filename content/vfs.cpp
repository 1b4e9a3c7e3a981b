/*
 * Reads an archive made of a header table followed by the entries' bytes, packed back to back.
 * ReadTable checks the header from a file or a memory image and keeps only names and sizes;
 * GetData later opens the file at path for the contents. Offsets are summed from the sizes, so
 * names and sizes must stay parallel and in archive order.
 */
#include "content/vfs.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "content/binary_io.h"
#include "content/encryption.h"
#include "foundation/debug.h"

namespace ZV::Util {

namespace {

constexpr uint64_t kMinEntry = 1 + 4;  // an empty name and its size

template <class Source>
std::shared_ptr<VFS> ReadTable(Source& src, uint64_t fileLength, const std::string& path) {
  BinaryReader<Source> r(src);
  char magic[3];
  if (!src.Read(reinterpret_cast<uint8_t*>(magic), 3) || magic[0] != 'V' || magic[1] != 'F' || magic[2] != 'S') {
    Debug::LogError("[VFS] wrong fileHead");
    return nullptr;
  }
  auto store = std::make_shared<VFS>();
  store->path = path;
  int32_t count = 0;
  // Dividing bounds count by what the remaining bytes can hold, without a product that might
  // overflow: 23 bytes left allow at most 4 entries of 5 bytes.
  if (!r.ReadInt32(count) || count < 0 || static_cast<uint64_t>(count) > r.left() / kMinEntry) {
    Debug::LogError("[VFS] Unexpected Length");
    return nullptr;
  }
  // Entries are appended as they are read, so memory follows the bytes actually present.
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    int32_t size = 0;
    if (!r.ReadString(name) || !r.ReadInt32(size) || size < 0) {
      Debug::LogError("[VFS] Unexpected Length");
      return nullptr;
    }
    store->names.push_back(std::move(name));
    store->sizes.push_back(size);
    // Fewer than 2^31 sizes, each below 2^31, stay under 2^62, so this sum cannot overflow.
    sum += size;
  }
  store->headerOffset = static_cast<int64_t>(r.position());
  // The length must match exactly, so both a cut-off file and trailing bytes are refused: a
  // 20-byte header with sizes 5 and 7 needs 32 bytes.
  if (static_cast<uint64_t>(store->headerOffset) + static_cast<uint64_t>(sum) != fileLength) {
    Debug::LogError("[VFS] Unexpected Length");
    return nullptr;
  }
  return store;
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::shared_ptr<VFS> VFS::Load(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  // A missing path returned quietly above; a path that is no regular file, such as a directory,
  // gets a null handle and is logged.
  FileCloser file{S_ISREG(st.st_mode) ? std::fopen(path.c_str(), "rb") : nullptr};
  if (!file.f) {
    Debug::LogErrorFormat("[VFS] Can't read {0}", path);
    return nullptr;
  }
  FileSource src(file.f, static_cast<uint64_t>(st.st_size));
  return ReadTable(src, static_cast<uint64_t>(st.st_size), path);
}

std::shared_ptr<VFS> VFS::Parse(const std::string& label, std::span<const uint8_t> image) {
  MemorySource src(image);
  return ReadTable(src, image.size(), label);
}

int VFS::GetIndex(std::string_view name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::optional<std::vector<uint8_t>> VFS::GetData(std::string_view name) const {
  int index = GetIndex(name);
  if (index < 0) return std::nullopt;
  int64_t offset = headerOffset;
  // With a header of 40 bytes and sizes 10, 20 and 30, entry 2 starts at 70.
  for (int i = 0; i < index; ++i) offset += sizes[i];
  std::vector<uint8_t> bytes(static_cast<size_t>(sizes[index]));
  FileCloser file{std::fopen(path.c_str(), "rb")};
  // An unknown name answers none, but a listed entry that cannot be read throws.
  if (!file.f) throw std::runtime_error("[VFS] Can't read " + path);
  if (std::fseek(file.f, static_cast<long>(offset), SEEK_SET) != 0 ||
      (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.f) != bytes.size()))
    throw std::runtime_error("[VFS] " + path + " ends before entry " + std::string(name));
  return bytes;
}

std::optional<std::vector<uint8_t>> VFS::Get(std::string_view name) const {
  if (GetIndex(name) >= 0) return GetData(name);
  // Reached only when the plain name is not listed, so a plain entry wins over its encrypted
  // companion.
  auto companion = EncryptedCompanionPath(name);
  if (!companion) return std::nullopt;
  auto bytes = GetData(*companion);
  if (bytes) Encryption::ProcessBytes(*bytes);
  return bytes;
}

}  // namespace ZV::Util
