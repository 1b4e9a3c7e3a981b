#pragma once
// The protocol-buffer wire format: records of key (field number and wire type) and value.
//
// Rules:
// - WireReader never reads past its end: every varint, fixed value and length is checked
//   against what is left, and a failed read leaves the reader where it was.
// - A varint has at most 10 bytes; a longer one is a failure. Bits above 64 in the tenth byte
//   are dropped.
// - Wire types 3 and 4 (groups) and 6, 7 are failures: the record cannot be framed.
// - The Put* functions append to a std::string (which may throw std::bad_alloc).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ZV::Script::Protobuf {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;

inline uint64_t ZigZag64(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
inline uint32_t ZigZag32(int32_t n) { return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31); }
inline int64_t UnZigZag64(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }
inline int32_t UnZigZag32(uint32_t v) { return static_cast<int32_t>(v >> 1) ^ -static_cast<int32_t>(v & 1); }

struct WireRecord {
  uint32_t number = 0;
  uint32_t wireType = 0;
  uint64_t value = 0;         // varint and fixed values
  std::string_view bytes;     // length-delimited payload
};

class WireReader {
 public:
  WireReader() = default;
  WireReader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), end_(static_cast<const uint8_t*>(data) + size) {}
  explicit WireReader(std::string_view s) : WireReader(s.data(), s.size()) {}

  bool AtEnd() const { return p_ == end_; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }

  bool Varint(uint64_t& out) {
    const uint8_t* p = p_;
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p == end_) return false;
      uint8_t b = *p++;
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        out = v;
        p_ = p;
        return true;
      }
    }
    return false;  // more than 10 bytes
  }
  bool Fixed32(uint32_t& out) {
    if (Left() < 4) return false;
    out = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 | static_cast<uint32_t>(p_[2]) << 16 |
          static_cast<uint32_t>(p_[3]) << 24;
    p_ += 4;
    return true;
  }
  bool Fixed64(uint64_t& out) {
    if (Left() < 8) return false;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p_[i];
    out = v;
    p_ += 8;
    return true;
  }
  bool Bytes(std::string_view& out) {
    const uint8_t* save = p_;
    uint64_t n = 0;
    if (!Varint(n) || n > Left()) {
      p_ = save;
      return false;
    }
    out = std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
    p_ += n;
    return true;
  }
  // One whole record; false (reader unmoved) for a bad key, a group or a short value.
  bool Record(WireRecord& r) {
    const uint8_t* save = p_;
    uint64_t key = 0;
    if (!Varint(key) || key > 0xffffffffu || (key >> 3) == 0) return Fail(save);
    r.number = static_cast<uint32_t>(key >> 3);
    r.wireType = static_cast<uint32_t>(key & 7);
    r.value = 0;
    r.bytes = {};
    switch (r.wireType) {
      case kVarint:
        if (!Varint(r.value)) return Fail(save);
        return true;
      case kFixed64:
        if (!Fixed64(r.value)) return Fail(save);
        return true;
      case kLengthDelimited:
        if (!Bytes(r.bytes)) return Fail(save);
        return true;
      case kFixed32: {
        uint32_t v = 0;
        if (!Fixed32(v)) return Fail(save);
        r.value = v;
        return true;
      }
      default:
        return Fail(save);
    }
  }

 private:
  bool Fail(const uint8_t* save) {
    p_ = save;
    return false;
  }
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
};

inline void PutVarint(std::string& out, uint64_t v) {
  char buf[10];
  int n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<char>(v);
  out.append(buf, static_cast<size_t>(n));
}
inline void PutKey(std::string& out, uint32_t number, uint32_t wireType) {
  PutVarint(out, static_cast<uint64_t>(number) << 3 | wireType);
}
inline void PutFixed32(std::string& out, uint32_t v) {
  char buf[4];
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>(v >> (8 * i));
  out.append(buf, 4);
}
inline void PutFixed64(std::string& out, uint64_t v) {
  char buf[8];
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>(v >> (8 * i));
  out.append(buf, 8);
}
inline void PutBytes(std::string& out, uint32_t number, std::string_view bytes) {
  PutKey(out, number, kLengthDelimited);
  PutVarint(out, bytes.size());
  out.append(bytes.data(), bytes.size());
}

}  // namespace ZV::Script::Protobuf
