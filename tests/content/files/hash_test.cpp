/*
 * Checks HashUtil's MD5 digests, hex text and fast file fingerprint, and the ZVHash128 value type.
 * The same known digests are expected from text, from a byte span and from a file, so the three
 * routes must agree. The fingerprint is a sampled value that can miss a change, unlike the full
 * digest.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/hash_util.h"

namespace fs = std::filesystem;
using ZV::Util::HashUtil;
using ZV::Util::ZVHash128;

namespace {
// The process id keeps parallel runs apart. The caller has to remove the file.
fs::path Temp(const std::string& name, const std::string& bytes) {
  fs::path p = fs::temp_directory_path() / ("vd_hash_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}
}  // namespace

TEST(HashUtil, KnownDigestsOfTextBytesAndFiles) {
  struct Case {
    std::string in, md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"\xe4\xb8\xad", "aed1dfbc31703955e64806b799b67645"},  // UTF-8 bytes of one CJK character
  };
  for (auto& c : cases) {
    EXPECT_EQ(HashUtil::Get(c.in), c.md5);
    EXPECT_EQ(HashUtil::Get(std::span(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size())), c.md5);
    fs::path p = Temp("k", c.in);
    EXPECT_EQ(HashUtil::GetFileHash(p.string(), 0), c.md5);
    fs::remove(p);
  }
}

TEST(HashUtil, FileHashFromOffset) {
  fs::path p = Temp("off", "xyabc");
  // Offset 2 skips "xy" and hashes "abc". A negative offset counts as 0, and one past the end
  // gives the digest of no bytes.
  EXPECT_EQ(HashUtil::GetFileHash(p.string(), 2), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HashUtil::GetFileHash(p.string(), -7), HashUtil::Get("xyabc"));
  EXPECT_EQ(HashUtil::GetFileHash(p.string(), 99), "d41d8cd98f00b204e9800998ecf8427e");
  fs::remove(p);
}

TEST(HashUtil, HexText) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(HashUtil::ToHexString(std::span<const uint8_t>(bytes)), "0aff");
  EXPECT_EQ(HashUtil::ToHexString(std::nullopt), "");
}

TEST(HashUtil, FastFingerprintOfShortFileCancelsOut) {
  fs::path p = Temp("short", "12345");
  // Five bytes divided by 16 gives a step of 0, so the 16 windows cover the same bytes and cancel
  // to zero.
  EXPECT_EQ(HashUtil::GetFileHashFast(p.string(), 0), std::string(32, '0'));
  fs::remove(p);
}

// The fingerprint sees exactly the 16 sampled windows of 32 bytes at length/16 steps.
TEST(HashUtil, FastFingerprintSeesSampledBytesOnly) {
  const size_t size = 16 * 1000;  // step 1000
  std::string bytes(size, '\0');
  // The values repeat every 256 bytes while the windows start 1000 apart, so the windows differ
  // and do not cancel out.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  fs::path p = Temp("sampled", bytes);
  const std::string base = HashUtil::GetFileHashFast(p.string(), 0);
  EXPECT_EQ(base.size(), 32u);
  EXPECT_NE(base, std::string(32, '0'));
  EXPECT_EQ(HashUtil::GetFileHashFast(p.string(), 12345), base);  // the offset does not count
  struct Case {
    size_t at;
    bool seen;
  } cases[] = {{0, true}, {31, true}, {32, false}, {999, false}, {1000, true}, {15031, true}, {15032, false}};
  // Windows cover 0 to 31, 1000 to 1031 and so on up to 15000 to 15031, so the cases probe both
  // sides of their edges.
  for (auto& c : cases) {
    SCOPED_TRACE(c.at);
    std::string changed = bytes;
    changed[c.at] ^= 0x55;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << changed;
    EXPECT_EQ(HashUtil::GetFileHashFast(p.string(), 0) != base, c.seen);
  }
  fs::remove(p);
}

TEST(ZVHash128, TextEqualityAndHash) {
  EXPECT_EQ(ZVHash128(1, 0, 0, 0).ToString(), "01" + std::string(30, '0'));
  // Each 32-bit part is written lowest byte first: 0x04030201 becomes 01020304.
  EXPECT_EQ(ZVHash128(0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d).ToString(), "0102030405060708090a0b0c0d0e0f10");
  ZVHash128 a(1, 2, 3, 4), b(1, 2, 3, 4), c(1, 2, 3, 5);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  EXPECT_EQ(a.Data3(), 4u);
  EXPECT_EQ(a.GetHashCode(), 1 ^ 2 ^ 3 ^ 4);
  EXPECT_TRUE(ZVHash128::Equals(nullptr, nullptr));
  EXPECT_FALSE(ZVHash128::Equals(&a, nullptr));
  EXPECT_TRUE(ZVHash128::Equals(&a, &b));
}
