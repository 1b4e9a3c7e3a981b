/*
 * Checks the byte scrambling, the names of scrambled companions and the packed-file store that
 * uses both. Stores are built in memory, written to a scratch folder and read back through
 * VFS::Load, so parsing and data reads work on a real file. A lookup goes from exact name to index
 * to bytes on disk; Get also tries the companion name and unscrambles what it finds there.
 */
#include <gtest/gtest.h>

#include <functional>

#include "content/encryption.h"
#include "content/vfs.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace ZV::Util;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

std::string Store(const std::string& dir, const std::string& name, const std::vector<uint8_t>& image) {
  std::string path = dir + "/" + name;
  fixture::WriteFile(path, image);
  return path;
}

}  // namespace

// XOR with zero gives the key stream itself, so the four zero bytes expose it: byte i comes out as
// k[i] ^ i. XOR is also why a second pass undoes the first.
TEST(Encryption, ItsOwnInverseWithTheBuildKey) {
  std::vector<uint8_t> zeros(4, 0);
  Encryption::ProcessBytes(zeros);
  const auto& k = Encryption::kInitialTable;
  EXPECT_EQ(zeros, (std::vector<uint8_t>{k[0], static_cast<uint8_t>(k[1] ^ 1), static_cast<uint8_t>(k[2] ^ 2), static_cast<uint8_t>(k[3] ^ 3)}));

  for (size_t n : {0u, 1u, 5u, 256u, 1000u}) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    auto copy = data;
    Encryption::ProcessBytes(copy);
    if (n >= 4) EXPECT_NE(copy, data);
    Encryption::ProcessBytes(copy);
    EXPECT_EQ(copy, data);
  }
  // The key stream does not repeat every four bytes: slot 0 changes at i = 4 too.
  std::vector<uint8_t> z(8, 0);
  Encryption::ProcessBytes(z);
  EXPECT_EQ(z[4], static_cast<uint8_t>(k[0] ^ 4));
}

// The last "." decides: "a.b.csv" loses just ".csv" and becomes "a.b_e.bytes". A path without a
// "." has no companion, which callers must handle as nullopt.
TEST(Encryption, CompanionPaths) {
  EXPECT_EQ(EncryptedCompanionPath("Lua/main.txt"), "Lua/main_e.bytes");
  EXPECT_EQ(EncryptedCompanionPath("a.b.csv"), "a.b_e.bytes");
  EXPECT_EQ(EncryptedCompanionPath("Lua/main"), std::nullopt);
}

TEST(PackedFile, LookupsAndCompanions) {
  std::string dir = fixture::ScratchDir("vfs_lookups");
  std::vector<uint8_t> secret = B("scrambled text");
  Encryption::ProcessBytes(secret);
  auto path = Store(dir, "a.vfs",
                    vd::tool::PackVfs({{"a.txt", B("plain a")},
                                       {"a_e.bytes", B("companion of a")},
                                       {"b_e.bytes", secret},
                                       {"dup", B("first")},
                                       {"dup", B("second")},
                                       {"noext", B("x")}}));
  auto store = VFS::Load(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->names.size(), 6u);
  // headerOffset is where the data part begins: the file size less the six payloads, 47 bytes
  // together.
  EXPECT_EQ(store->headerOffset, static_cast<int64_t>(fs::file_size(path)) - (7 + 14 + 14 + 5 + 6 + 1));
  // Both entries named "dup" stay in the table; the lookup settles on the first, index 3 rather
  // than 4.
  EXPECT_EQ(store->GetIndex("dup"), 3);
  EXPECT_EQ(store->GetIndex("DUP"), -1);
  EXPECT_EQ(store->GetData("dup"), B("first"));
  EXPECT_EQ(store->Get("a.txt"), B("plain a"));  // the plain entry wins in Get
  // No entry is called "b.txt", so Get falls back to "b_e.bytes" and unscrambles it. GetData takes
  // the name literally.
  EXPECT_EQ(store->Get("b.txt"), B("scrambled text"));
  EXPECT_EQ(store->GetData("b.txt"), std::nullopt);
  EXPECT_EQ(store->Get("noext"), B("x"));
  EXPECT_EQ(store->Get("missing"), std::nullopt);  // no "." -> no companion, no throw
  EXPECT_EQ(store->Get("c.txt"), std::nullopt);

  // Shortened under the store: the read failure reaches the caller.
  fs::resize_file(path, static_cast<uintmax_t>(store->headerOffset) + 3);
  // Three data bytes are left and this entry starts at data offset 7, so the read runs past the
  // end. Bytes are fetched from disk per call, hence an exception here although Load succeeded.
  EXPECT_THROW(store->GetData("a_e.bytes"), std::runtime_error);
  fs::remove(path);
  EXPECT_THROW(store->GetData("a.txt"), std::runtime_error);
}

TEST(PackedFile, EmptyStoreAndMissingFile) {
  std::string dir = fixture::ScratchDir("vfs_empty");
  auto store = VFS::Load(Store(dir, "e.vfs", {'V', 'F', 'S', 0, 0, 0, 0}));
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->GetNames().empty());
  EXPECT_EQ(store->Get("a.txt"), std::nullopt);
  vd::ScopedLogCapture log;
  // A file that does not exist fails silently, while the unreadable folder below logs a line.
  EXPECT_FALSE(VFS::Load(dir + "/none.vfs"));
  EXPECT_TRUE(log->Texts().empty());
  EXPECT_FALSE(VFS::Load(dir));  // a folder cannot be read
  EXPECT_EQ(log->Count("[VFS] Can't read " + dir), 1u);
}

TEST(PackedFile, MalformedStoresFailWithOneLine) {
  auto valid = vd::tool::PackVfs({{"one.txt", B("11")}, {"two.txt", B("222")}});
  auto withInt = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;
  };
  // Magic is at 0, the count at 3 and the first entry at 7. "one.txt" takes one length byte and 7
  // characters, so its size field is at 3 + 4 + 8 = 15. Length prefixes carry 7 bits per byte: FF
  // FF FF FF 0F decodes to 0xFFFFFFFF, too large for a signed 32-bit length, and the overlong
  // prefix runs into a sixth byte.
  std::vector<Case> cases = {
      {"wrong magic", withInt(valid, 0, 0x00534656u ^ 1u), "[VFS] wrong fileHead"},
      {"shorter than the magic", {'V', 'F'}, "[VFS] wrong fileHead"},
      {"one byte too many", [&] { auto b = valid; b.push_back(0); return b; }(), "[VFS] Unexpected Length"},
      {"negative count", withInt(valid, 3, 0xFFFFFFFFu), "[VFS] Unexpected Length"},
      {"huge count", withInt(valid, 3, 0x7FFFFFFFu), "[VFS] Unexpected Length"},
      {"negative size", withInt(valid, 3 + 4 + 8, 0x80000000u), "[VFS] Unexpected Length"},
      {"overlong length prefix", {'V', 'F', 'S', 1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0, 0, 0}, "[VFS] Unexpected Length"},
      {"length prefix above 2^31", {'V', 'F', 'S', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}, "[VFS] Unexpected Length"},
      {"name longer than the file", {'V', 'F', 'S', 1, 0, 0, 0, 0x7F, 'a', 0, 0, 0, 0}, "[VFS] Unexpected Length"},
  };
  // Cut inside the table at every offset (the data part is 5 bytes at the end).
  for (size_t n = 3; n < valid.size() - 5; ++n)
    cases.push_back({"table cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)), "[VFS] Unexpected Length"});
  std::string dir = fixture::ScratchDir("vfs_bad");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    vd::ScopedLogCapture log;
    EXPECT_FALSE(VFS::Load(Store(dir, "bad.vfs", c.bytes)));
    EXPECT_FALSE(VFS::Parse("bad.vfs", c.bytes));
    vd::Log::Flush();  // the second read's line repeats the first: the log sums it up
    auto lines = log->Texts();
    ASSERT_EQ(lines.size(), 2u);  // one per read
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[1], std::string(c.line) + " ... repeated 1 times");
  }
}
