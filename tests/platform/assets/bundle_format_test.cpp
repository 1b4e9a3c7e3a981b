/*
 * Checks that the bundle reader accepts a well-formed image and refuses damaged ones, and that the
 * writer refuses bad input of similar kinds. ValidImage makes one small image in memory. Walk
 * finds the positions of chosen fields in its table, and the malformed cases overwrite fields in a
 * copy before parsing it. The same damaged bytes also go to disk, so AssetBundle is tested on what
 * ParseBundleImage has just refused. Walk follows the exact contents of ValidImage, so the two
 * have to change together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace vd;

namespace {

// The first asset has a reference but no sub-assets, the second a sub-asset but no references, so
// both lists occur empty and filled. AddAsset returns the handle by which AddReference and
// AddSubAsset name their owner.
std::vector<uint8_t> ValidImage() {
  BundleWriter w("fmt.bundle");
  size_t a = w.AddAsset("assets/zvresources/a.txt", AssetType::Text, "a", {'h', 'i'});
  w.AddReference(a, "assets/zvresources/other.png");
  size_t t = w.AddAsset("assets/zvresources/t.png", AssetType::Texture, "t", fixture::Png(2, 2));
  w.AddSubAsset(t, AssetType::Sprite, "s", {'{', '}'});
  auto img = w.Serialize(nullptr);
  EXPECT_TRUE(img);
  return *img;
}

// Stores the lowest byte first: 3 becomes 03 00 00 00. It overwrites in place, so the four bytes
// from at must already exist.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets inside ValidImage's table, found by walking it as the reader does.
struct Layout {
  size_t firstPath;    // the u32 length of the first asset's path
  size_t firstType;    // the type byte
  size_t firstOffset;  // the u64 payload offset
  size_t firstSubs;    // the u32 sub-asset count (0)
  size_t firstRefs;    // the u32 reference count (1)
  size_t secondPath;
  size_t secondSubs;   // the u32 sub-asset count (1) of the texture
};
// A string is stored as a u32 length and then its bytes, hence the repeated step of 4 + u32(p).
// Nothing is checked against the end of b, so the input has to be an intact image.
Layout Walk(const std::vector<uint8_t>& b) {
  // The top byte is cast before its shift so that the whole result is unsigned. As a plain int, a
  // set top bit would make the length negative.
  auto u32 = [&](size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24); };
  Layout l{};
  size_t p = kBundleHeaderSize;
  p += 4 + u32(p);  // bundle name
  l.firstPath = p;
  p += 4 + u32(p);
  l.firstType = p;
  p += 1;
  p += 4 + u32(p);  // name
  l.firstOffset = p;
  p += 16;
  l.firstSubs = p;
  // This count is 0 in ValidImage, so no sub-asset records follow and the reference count comes
  // next.
  p += 4;
  l.firstRefs = p;
  p += 4;
  p += 4 + u32(p);  // the reference
  l.secondPath = p;
  p += 4 + u32(p);
  p += 1;
  p += 4 + u32(p);
  p += 16;
  l.secondSubs = p;
  return l;
}

}  // namespace

TEST(BundleFormat, ValidImageParses) {
  auto img = ValidImage();
  std::string reason;
  auto t = ParseBundleImage(img, &reason);
  ASSERT_TRUE(t) << reason;
  EXPECT_EQ(t->bundleName, "fmt.bundle");
  ASSERT_EQ(t->assets.size(), 2u);
  EXPECT_EQ(t->assets[0].references, std::vector<std::string>{"assets/zvresources/other.png"});
  EXPECT_EQ(t->assets[1].subAssets.size(), 1u);
  EXPECT_EQ(t->assets[1].subAssets[0].name, "s");
}

// The cut runs from 0 bytes, an empty span, up to one byte less than the full image, and each
// failure must also give a reason.
TEST(BundleFormat, TruncatedAtEveryOffsetFails) {
  auto img = ValidImage();
  // The last payload ends at the end of the file, so every shorter file is broken somewhere.
  for (size_t n = 0; n < img.size(); ++n) {
    std::string reason;
    EXPECT_FALSE(ParseBundleImage(std::span(img.data(), n), &reason)) << "cut at " << n;
    EXPECT_FALSE(reason.empty());
  }
}

TEST(BundleFormat, MalformedBundlesAreRefusedWithOneLine) {
  auto base = ValidImage();
  Layout l = Walk(base);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
    const char* reason;
  };
  // Lambdas that need a table position capture l by reference; the others use fixed header fields:
  // magic at 0, version at 4, table size at 8, asset count at 12. An empty reason means that the
  // case fails without a particular wording being required.
  std::vector<Case> cases = {
      {"bad magic", [](auto& b) { b[0] = 'X'; }, "bad magic"},
      {"bad version", [](auto& b) { PutU32(b, 4, 2); }, "unsupported bundle version 2"},
      {"table past the end", [](auto& b) { PutU32(b, 8, 0xFFFFFFF0u); }, "past the end"},
      {"huge asset count", [](auto& b) { PutU32(b, 12, 0x7FFFFFFFu); }, "asset count"},
      {"one asset too many", [](auto& b) { PutU32(b, 12, 3); }, ""},
      {"huge path length", [&](auto& b) { PutU32(b, l.firstPath, 0xFFFFFFFFu); }, "path"},
      {"upper-case path", [&](auto& b) { b[l.firstPath + 4] = 'A'; }, "lower case"},
      {"unknown type", [&](auto& b) { b[l.firstType] = 99; }, "type"},
      {"type any", [&](auto& b) { b[l.firstType] = 0; }, "type"},
      {"payload past the end", [&](auto& b) { PutU32(b, l.firstOffset, static_cast<uint32_t>(b.size())); }, "outside"},
      {"payload offset wraps", [&](auto& b) {
         // The offset becomes 2^64 - 1. Adding the payload's 2 bytes wraps round to 1, which a
         // plain check of offset + size against the file size would accept.
         for (int i = 0; i < 8; ++i) b[l.firstOffset + i] = 0xFF;
       }, "outside"},
      {"huge sub count", [&](auto& b) { PutU32(b, l.firstSubs, 0x10000000u); }, "sub-asset count"},
      {"huge ref count", [&](auto& b) { PutU32(b, l.firstRefs, 0x10000000u); }, "reference count"},
      {"duplicate path", [&](auto& b) {
         // Make the second path equal the first (both are 24 bytes long).
         std::memcpy(&b[l.secondPath + 4], &b[l.firstPath + 4], 24);
       }, "listed twice"},
      {"bytes after the last asset", [](auto& b) {
         // Claim a longer table: its last bytes are then payload bytes the table does not use.
         uint32_t size = b[8] | (b[9] << 8) | (b[10] << 16) | (uint32_t{b[11]} << 24);
         PutU32(b, 8, size + 4);
       }, ""},
      {"sub count one too many", [&](auto& b) { PutU32(b, l.secondSubs, 2); }, ""},
  };
  std::string dir = fixture::ScratchDir("bundle_malformed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps the damage of one from reaching the next.
    auto img = base;
    c.mutate(img);
    std::string reason;
    EXPECT_FALSE(ParseBundleImage(img, &reason));
    // Searching for an empty string succeeds at position 0, so cases with no expected wording pass
    // here with any reason.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    std::string path = dir + "/bad.bundle";
    fixture::WriteFile(path, img);
    EXPECT_FALSE(AssetBundle::IsBundleFile(path));
    // The capture starts after the direct parse and IsBundleFile, so the single warning counted
    // below belongs to LoadFromFile.
    ScopedLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    EXPECT_EQ(log->Texts(LogLevel::Warning).size(), 1u);
    EXPECT_TRUE(log->Contains("can't be loaded"));
  }
  // A refused bundle must not stay registered as loaded.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST(BundleFormat, WriterRefusesWhatTheReaderWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(BundleWriter&)> fill;
  };
  std::vector<Case> cases = {
      {"upper-case path", [](auto& w) { w.AddAsset("assets/A.txt", AssetType::Text, "A", {}); }},
      {"empty path", [](auto& w) { w.AddAsset("", AssetType::Text, "x", {}); }},
      {"two of one path", [](auto& w) {
         // Either call alone would be valid; the fault lies in the pair.
         w.AddAsset("a.txt", AssetType::Text, "a", {});
         w.AddAsset("a.txt", AssetType::Text, "a", {});
       }},
      {"no type", [](auto& w) { w.AddAsset("a.txt", AssetType::Any, "a", {}); }},
      {"bad reference", [](auto& w) { w.AddReference(w.AddAsset("a.txt", AssetType::Text, "a", {}), "B.png"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BundleWriter w("x.bundle");
    // What the calls return is not checked here: the refusal has to show when Serialize runs,
    // together with a reason.
    c.fill(w);
    std::string reason;
    EXPECT_FALSE(w.Serialize(&reason));
    EXPECT_FALSE(reason.empty());
  }
}
