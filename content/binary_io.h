#pragma once
// Little-endian readers and writers of the content files ("BundleManifest.dat", packed files):
// 32- and 64-bit two's-complement integers and strings as a UTF-8 byte count in 7-bit groups
// (least significant first, high bit set on every group but the last) followed by the bytes.
//
// Readers never over-read and never throw: every read checks the bytes left first, a failed read
// sets error() to a text that says what was wrong and where, and every later read fails too.
// A length prefix longer than five groups or above 2^31 - 1 is refused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace ZV::Util {

// Bytes in memory.
class MemorySource {
 public:
  explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
  uint64_t left() const { return data_.size() - pos_; }
  uint64_t position() const { return pos_; }
  bool Read(uint8_t* dst, size_t n) {
    if (n > left()) return false;
    if (n) std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// An open file of a known size, read from its start through a small buffer.
class FileSource {
 public:
  FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  uint64_t left() const { return size_ - pos_; }
  uint64_t position() const { return pos_; }
  bool Read(uint8_t* dst, size_t n) {
    if (n > left()) return false;
    if (n && std::fread(dst, 1, n, file_) != n) return false;
    pos_ += n;
    return true;
  }

 private:
  std::FILE* file_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

template <class Source>
class BinaryReader {
 public:
  explicit BinaryReader(Source& source) : src_(source) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t left() const { return src_.left(); }
  uint64_t position() const { return src_.position(); }

  bool ReadInt32(int32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4, "a 32-bit integer")) return false;
    v = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
    return true;
  }
  bool ReadInt64(int64_t& v) {
    uint8_t b[8];
    if (!Bytes(b, 8, "a 64-bit integer")) return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    v = static_cast<int64_t>(u);
    return true;
  }
  bool ReadString(std::string& s) {
    uint32_t len = 0;
    for (int group = 0;; ++group) {
      uint8_t b = 0;
      if (!Bytes(&b, 1, "a string length")) return false;
      if (group == 4 && b > 0x07) return Fail("string length prefix is too long");
      len |= static_cast<uint32_t>(b & 0x7F) << (7 * group);
      if (!(b & 0x80)) break;
      if (group == 4) return Fail("string length prefix is too long");
    }
    if (len > left()) return Fail("string of " + std::to_string(len) + " bytes is longer than the data left");
    s.resize(len);
    return Bytes(reinterpret_cast<uint8_t*>(s.data()), len, "a string");
  }
  bool Fail(std::string text) {
    if (error_.empty()) error_ = text + " at offset " + std::to_string(position());
    return false;
  }

 private:
  bool Bytes(uint8_t* dst, size_t n, const char* what) {
    if (!ok()) return false;
    if (!src_.Read(dst, n)) return Fail(std::string("data ends inside ") + what);
    return true;
  }
  Source& src_;
  std::string error_;
};

class BinaryWriter {
 public:
  void WriteInt32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
  void WriteInt64(int64_t v) { Put(static_cast<uint64_t>(v), 8); }
  void WriteString(std::string_view s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    while (n >= 0x80) {
      bytes_.push_back(static_cast<uint8_t>(n | 0x80));
      n >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(n));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void WriteBytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace ZV::Util
