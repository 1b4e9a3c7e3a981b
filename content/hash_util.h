#pragma once
// MD5 digests as lower-case hexadecimal text, and a cheap sampled fingerprint of a file.
//
// ZV::Util::HashUtil never lets a failure reach its caller: a missing or unreadable file gives the
// empty string (GetFileHash also logs one line). Each thread has its own MD5 context, made once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ZV::Util {

class HashUtil {
 public:
  // MD5 of the text's UTF-8 bytes, and of bytes.
  static std::string Get(std::string_view s);
  static std::string Get(std::span<const uint8_t> data);
  // Two lower-case hexadecimal digits a byte; "" for none.
  static std::string ToHexString(std::optional<std::span<const uint8_t>> bytes);
  // MD5 of the file's bytes from offset (from the start when offset <= 0) to its end.
  static std::string GetFileHash(const std::string& path, int64_t offset);
  // XOR of the MD5s of 16 samples of up to 32 bytes, taken at length/16 steps; the offset is
  // not used. Reads at most 512 bytes whatever the file's size.
  static std::string GetFileHashFast(const std::string& path, int64_t offset);
};

// MD5 of bytes that arrive piece by piece (a download as it streams in). Not copyable.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // Starts over with no bytes.
  void Reset();
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything since the last Reset, as lower-case hexadecimal text; the stream
  // then starts over.
  std::string Finish();

 private:
  void* ctx_;
};

// A 128-bit value of four 32-bit words.
class ZVHash128 {
 public:
  ZVHash128() = default;
  ZVHash128(uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3) : m_u32_0(u0), m_u32_1(u1), m_u32_2(u2), m_u32_3(u3) {}

  uint32_t Data0() const { return m_u32_0; }
  uint32_t Data1() const { return m_u32_1; }
  uint32_t Data2() const { return m_u32_2; }
  uint32_t Data3() const { return m_u32_3; }

  // 32 digits: the words in order, each from its least significant byte.
  std::string ToString() const;
  int32_t GetHashCode() const { return static_cast<int32_t>(m_u32_0 ^ m_u32_1 ^ m_u32_2 ^ m_u32_3); }
  // Null-aware equality: null equals only null.
  static bool Equals(const ZVHash128* a, const ZVHash128* b) { return a == b || (a && b && *a == *b); }
  bool operator==(const ZVHash128&) const = default;

  uint32_t m_u32_0 = 0;
  uint32_t m_u32_1 = 0;
  uint32_t m_u32_2 = 0;
  uint32_t m_u32_3 = 0;
};

inline std::string ToString(const ZVHash128& h) { return h.ToString(); }

}  // namespace ZV::Util
