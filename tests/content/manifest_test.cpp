/*
 * Checks the bundle manifest from its binary image up to the files its records name. The tests
 * build images in two ways, through the manifest's own writer and through a raw writer that can
 * also produce invalid ones, then read them back and compare records, bytes or the single log line
 * a refused image leaves. The record tests resolve locations to paths and check a really built
 * bundle against its size, checksum and loadability. An environment sets the platform folders
 * before the first test, since the path constants are read once, and scratch folders hold what is
 * written. Short tests of string interning and sprite name hashing close the set.
 */
#include <gtest/gtest.h>

#include <functional>

#include "content/binary_io.h"
#include "content/bundle_manifest.h"
#include "content/path_util.h"
#include "content/sprite_name_hash.h"
#include "content/unique_string.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace ZV::Bundle;
namespace fs = std::filesystem;

namespace {

// The folders of BundleConstants are read once, so they are set before any test runs. The
// platform gives no persistent folder here, as on a device whose engine has none: the installed
// folders then lie below the app's folder on external storage (the desktop bridge answers $HOME).
std::string g_root;
class Folders : public ::testing::Environment {
 public:
  // Order matters here: the platform folders are set first, and only then is the path service
  // reset, so that its next lookup works from them and from the HOME set above.
  void SetUp() override {
    g_root = fixture::ScratchDir("manifest_folders");
    ::setenv("HOME", (g_root + "/storage").c_str(), 1);
    vd::Application::SetFolders(g_root + "/streaming", "", g_root + "/cache");
    ZV::Util::PathUtil::ResetForTests();
  }
};
// The initializer runs before main, so the environment is registered in time for SetUp to come
// before the first test. GoogleTest takes ownership of the object, and the variable exists only
// for this side effect.
[[maybe_unused]] auto* g_env = ::testing::AddGlobalTestEnvironment(new Folders);

// Makes a record whose download name equals its name, with fixed checksums and size. It suits
// tests that care about names, dependencies or location; no file needs to stand behind it.
std::shared_ptr<BundleData> Record(std::string name, std::vector<std::string> deps = {}, BundleLocation loc = BundleLocation::Persistent) {
  return std::make_shared<BundleData>(name, name, "c1", "00", 10, loc, std::move(deps));
}

// Serializes a manifest that is expected to be writable; a refusal is reported as a failure of the
// calling test.
std::vector<uint8_t> Image(const BundleManifest& m) {
  auto b = BundleManifest::Serialize(m, nullptr);
  EXPECT_TRUE(b);
  return *b;
}

// A hand-made manifest image: names, then records given as raw writer calls.
struct Raw {
  // The writer keeps appending, so the order of the calls is the order of the bytes. Nothing here
  // validates the values, which is what lets the tests write images the manifest's own writer
  // would refuse.
  ZV::Util::BinaryWriter w;
  // The magic goes out as bare bytes without a length, while the version and each name carry a
  // length prefix. The count is a fixed four-byte integer taken from the list, so a wrong count
  // has to be patched in afterwards.
  Raw(std::string_view version, std::vector<std::string> names) {
    w.WriteBytes(std::vector<uint8_t>{'Z', 'V', 'A', 'B'});
    w.WriteString(version);
    w.WriteInt32(static_cast<int32_t>(names.size()));
    for (const auto& n : names) w.WriteString(n);
  }
  // Appends one record in the order the reader expects. The name and the dependencies are indexes
  // into the name table, not texts, and location is a plain number, so -1 or 4 can be written as
  // easily as a valid value. Returns the object itself so that records can be chained.
  Raw& Rec(int32_t index, int32_t location, std::string download, std::vector<int32_t> deps) {
    w.WriteInt32(index);
    w.WriteString("crc");
    w.WriteString("md5");
    w.WriteInt64(5);
    w.WriteInt32(location);
    w.WriteString(download);
    w.WriteInt32(static_cast<int32_t>(deps.size()));
    for (int32_t d : deps) w.WriteInt32(d);
    return *this;
  }
  // Returns the bytes by value, so the result outlives the temporary object at the end of a chain
  // of calls.
  std::vector<uint8_t> bytes() { return w.bytes(); }
};

}  // namespace

// Writes and reads back a manifest without records, then one with two. The second covers a
// download name that differs from the name, a dependency, and the order of the records.
TEST(Manifest, RoundTrips) {
  BundleManifest empty;
  empty.BundleVersion = "7";
  auto img = Image(empty);
  // Ten bytes in all: four of magic, the length 1 and the character '7', then a name count of zero
  // in four bytes. With no names there are no records, and the image ends there.
  EXPECT_EQ(img, (std::vector<uint8_t>{'Z', 'V', 'A', 'B', 1, '7', 0, 0, 0, 0}));
  auto back = BundleManifest::CreateFromMemory(img);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->BundleVersion, "7");
  EXPECT_EQ(back->GetAllBundleData().size(), 0u);

  BundleManifest m;
  m.BundleVersion = "1.0.0003";
  // The size 2^40 does not fit in 32 bits, so a reader or writer that narrowed it would fail the
  // comparison below.
  m.SetBundleData(std::make_shared<BundleData>("a.bundle", "a.x1.bundle", "x1", "ABCDEF", int64_t{1} << 40, BundleLocation::Download,
                                               std::vector<std::string>{"b.bundle"}));
  m.SetBundleData(Record("b.bundle"));
  img = Image(m);
  // The image takes 116 bytes: 35 for magic, version and name table, 46 for the first record and
  // 35 for the second. The dependency costs four bytes because it is stored as an index.
  EXPECT_LT(img.size(), 256u);
  back = BundleManifest::CreateFromMemory(img);
  ASSERT_TRUE(back);
  auto a = back->GetBundleData("a.bundle");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->NameForDownload(), "a.x1.bundle");
  EXPECT_EQ(a->AssetsCRC(), "x1");
  EXPECT_EQ(a->FileCRC(), "ABCDEF");
  EXPECT_EQ(a->FileSize(), int64_t{1} << 40);
  EXPECT_EQ(a->Location(), BundleLocation::Download);
  EXPECT_EQ(a->Dependencies(), std::vector<std::string>{"b.bundle"});
  EXPECT_EQ(back->GetAllBundleData()[1]->Name(), "b.bundle");
  EXPECT_FALSE(back->GetBundleData("c.bundle"));
}

// The file image byte for byte, written out by hand, so that a mistake made alike in the reader
// and the writer (byte order, the 7-bit length groups, the field order) fails here.
TEST(Manifest, FileImageIsExactlyTheseBytes) {
  using V = std::vector<uint8_t>;
  // Joins the pieces in the order given, so that the image below can be laid out one field at a
  // time.
  auto cat = [](std::initializer_list<V> parts) {
    V out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto text = [](std::string_view t) { return V(t.begin(), t.end()); };
  // A length above 127 needs a second prefix byte. 200 is 128 + 72, so the first byte is 72 with
  // the high bit set, 0xC8, and the second is 1.
  const std::string longCrc(200, 'c');
  // Each byte of the first FileSize is different, so a swapped byte order cannot pass unnoticed.
  // The second record has a negative size, which must survive as a signed value.
  const V image = cat({
      {'Z', 'V', 'A', 'B'},
      {3}, text("1.2"),                                  // version
      {2, 0, 0, 0},                                      // name count
      {8}, text("a.bundle"), {8}, text("b.bundle"),      // name table
      {0, 0, 0, 0},                                      // record a.bundle: name index 0
      {2}, text("x1"),                                   // AssetsCRC
      {2}, text("ab"),                                   // FileCRC
      {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // FileSize 0x0102030405060708
      {2, 0, 0, 0},                                      // Location Download
      {11}, text("a.x1.bundle"),                         // NameForDownload
      {1, 0, 0, 0}, {1, 0, 0, 0},                        // one dependency: b.bundle
      {1, 0, 0, 0},                                      // record b.bundle: name index 1
      {0xC8, 0x01}, text(longCrc),                       // AssetsCRC of 200 bytes: two length groups
      {0},                                               // FileCRC ""
      {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // FileSize -2
      {3, 0, 0, 0},                                      // Location Server
      {8}, text("b.bundle"),
      {0, 0, 0, 0},                                      // no dependencies
  });

  BundleManifest m;
  m.BundleVersion = "1.2";
  m.SetBundleData(std::make_shared<BundleData>("a.bundle", "a.x1.bundle", "x1", "ab", int64_t{0x0102030405060708},
                                               BundleLocation::Download, std::vector<std::string>{"b.bundle"}));
  m.SetBundleData(std::make_shared<BundleData>("b.bundle", "b.bundle", longCrc, "", -2, BundleLocation::Server,
                                               std::vector<std::string>{}));
  // The writer is compared with the hand-written bytes here, and the reader is fed the same bytes
  // below. Neither check uses the other side's output.
  EXPECT_EQ(Image(m), image);

  auto back = BundleManifest::CreateFromMemory(image);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->BundleVersion, "1.2");
  auto all = back->GetAllBundleData();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->Name(), "a.bundle");
  EXPECT_EQ(all[0]->NameForDownload(), "a.x1.bundle");
  EXPECT_EQ(all[0]->AssetsCRC(), "x1");
  EXPECT_EQ(all[0]->FileCRC(), "ab");
  EXPECT_EQ(all[0]->FileSize(), int64_t{0x0102030405060708});
  EXPECT_EQ(all[0]->Location(), BundleLocation::Download);
  EXPECT_EQ(all[0]->Dependencies(), std::vector<std::string>{"b.bundle"});
  EXPECT_EQ(all[1]->AssetsCRC(), longCrc);
  EXPECT_EQ(all[1]->FileCRC(), "");
  EXPECT_EQ(all[1]->FileSize(), -2);
  EXPECT_EQ(all[1]->Location(), BundleLocation::Server);
  EXPECT_TRUE(all[1]->Dependencies().empty());
}

// Names that are one path component read and write, whatever tool made them.
TEST(Manifest, NamesOfOtherToolsRead) {
  // Several of these come close to the names that are refused without being one of them: a longer
  // or shorter ending, a leading dot without the .tmp part, or an extra character in front of the
  // temporary name. The check must not grow into a search for the manifest's name anywhere in the
  // text.
  const char* names[] = {"ui common.bundle", "\xE7\x95\x8C\xE9\x9D\xA2.bundle", "a+b(1)~.bundle", "..a", "a..b", ".hidden",
                         "tab\tin.bundle", "UPPER.Bundle", "BundleManifest.dat.bundle", "BundleManifest.da",
                         ".BundleManifest.dat", "x.BundleManifest.dat.tmp1_0"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    vd::ScopedLogCapture log;
    // dep.bundle gets a record of its own because the image is written again below, and the writer
    // refuses a dependency that has no record.
    auto img = Raw("1", {name, "dep.bundle"}).Rec(0, 1, name, {1}).Rec(1, 1, "dep.bundle", {}).bytes();
    auto m = BundleManifest::CreateFromMemory(img);
    ASSERT_TRUE(m) << ::testing::PrintToString(log->Texts());
    auto r = m->GetBundleData(name);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->NameForDownload(), name);
    EXPECT_EQ(r->Dependencies(), std::vector<std::string>{"dep.bundle"});
    // Writing the manifest again must give the same bytes, so the name table and the records keep
    // their order and the name is not normalized on the way.
    EXPECT_EQ(Image(*m), img);
    EXPECT_TRUE(log->Texts().empty());
  }
}

TEST(Manifest, SecondRecordOfANameReplacesTheFirstInPlace) {
  // The third record uses name index 0 again, with location 2. It must take over position 0
  // instead of being added at the end, so the manifest still holds two records.
  auto img = Raw("1", {"a.bundle", "b.bundle"}).Rec(0, 1, "first", {}).Rec(1, 1, "b", {}).Rec(0, 2, "second", {}).bytes();
  auto m = BundleManifest::CreateFromMemory(img);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->GetAllBundleData().size(), 2u);
  EXPECT_EQ(m->GetAllBundleData()[0]->NameForDownload(), "second");
  EXPECT_EQ(m->GetAllBundleData()[0]->Location(), BundleLocation::Download);
}

// The records' index across its growth from empty: every name is found after each rehash, names
// never set are not, and setting a name again replaces its record in place.
TEST(Manifest, RecordIndexFindsEveryNameAcrossGrowth) {
  constexpr int kCount = 3000;
  BundleManifest m;
  auto name = [](int i) { return "bundle_" + std::to_string(i) + ".bundle"; };
  for (int i = 0; i < kCount; ++i) m.SetBundleData(Record(name(i)));
  ASSERT_EQ(m.GetAllBundleData().size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    auto r = m.GetBundleData(name(i));
    ASSERT_TRUE(r) << name(i);
    EXPECT_EQ(r->Name(), name(i));
  }
  // These names have the same form as the stored ones but were never set, so a lookup that stopped
  // at a matching hash without comparing the text could show up here.
  for (int i = kCount; i < 2 * kCount; ++i) EXPECT_FALSE(m.GetBundleData(name(i))) << name(i);
  auto again = Record(name(1234), {}, BundleLocation::Download);
  m.SetBundleData(again);
  EXPECT_EQ(m.GetAllBundleData().size(), static_cast<size_t>(kCount));
  // Compares pointers, not contents: the manifest holds the very record it was given, and both the
  // list and the lookup by name must lead to it.
  EXPECT_EQ(m.GetAllBundleData()[1234], again);
  EXPECT_EQ(m.GetBundleData(name(1234)), again);
}

// Each damaged image must give no manifest and exactly one log line with the common prefix. The
// fixed cases name a part of the line they expect; the shortened images made from the good one are
// added after them.
TEST(Manifest, MalformedManifestsAreNoneWithOneLine) {
  auto good = Raw("1", {"a.bundle", "b.bundle"}).Rec(0, 1, "a.bundle", {1}).Rec(1, 0, "b.bundle", {}).bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // A part of the expected log line, looked up with a plain search, so a case may give as much
    // or as little of the text as it wants to pin down.
    const char* line;
  };
  const std::string kFail = "[BundleManifest] Failed to create manifest from binaryData: ";
  std::vector<Case> cases = {
      {"empty", {}, "[BundleManifest] Failed to create manifest from binaryData: empty binary data!"},
      {"three bytes", {'Z', 'V', 'A'}, "empty binary data!"},
      {"wrong magic", {'Z', 'V', 'A', 'C', 1, '1'}, "[BundleManifest] Invalid binaryData: ZVAC\\x011"},
      {"negative name count", Raw("1", {}).bytes(), ""},
      {"name '..'", Raw("1", {".."}).bytes(), "invalid bundle name \"..\""},
      {"name '.'", Raw("1", {"."}).bytes(), "invalid bundle name"},
      {"empty name", Raw("1", {""}).bytes(), "invalid bundle name"},
      {"name with a folder", Raw("1", {"a/b.bundle"}).bytes(), "invalid bundle name"},
      {"name with a backslash", Raw("1", {"a\\b.bundle"}).bytes(), "invalid bundle name \"a\\x5Cb.bundle\""},
      {"name with a NUL", Raw("1", {std::string("a\0b", 3)}).bytes(), "invalid bundle name \"a\\x00b\""},
      {"bad download name", Raw("1", {"a.bundle"}).Rec(0, 1, "../a.bundle", {}).bytes(), "invalid download name"},
      {"dependency outside the table", Raw("1", {"a.bundle"}).Rec(0, 1, "a.bundle", {1}).bytes(), "name index 1 outside"},
      {"name index outside the table", Raw("1", {"a.bundle"}).Rec(-1, 1, "a.bundle", {}).bytes(), "name index -1 outside"},
      {"location 4", Raw("1", {"a.bundle"}).Rec(0, 4, "a.bundle", {}).bytes(), "location 4 is not valid"},
      {"location -1", Raw("1", {"a.bundle"}).Rec(0, -1, "a.bundle", {}).bytes(), "location -1 is not valid"},
      {"negative dependency count", Raw("1", {"a.bundle"}).Rec(0, 1, "a.bundle", {}).bytes(), ""},
      {"huge name count", {'Z', 'V', 'A', 'B', 0, 0xFF, 0xFF, 0xFF, 0x7F}, "name count 2147483647 exceeds"},
      {"overlong version prefix", {'Z', 'V', 'A', 'B', 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "string length prefix is too long"},
      // Files of the updater beside the bundles: a bundle of such a name is moved onto them.
      {"the manifest's name", Raw("1", {"BundleManifest.dat"}).bytes(), "invalid bundle name \"BundleManifest.dat\""},
      {"the manifest's name in other case", Raw("1", {"bundlemanifest.DAT"}).bytes(), "invalid bundle name"},
      {"a temporary name of the manifest", Raw("1", {".BundleManifest.dat.tmp4242_7"}).bytes(), "invalid bundle name"},
      {"a temporary name of the manifest in other case", Raw("1", {".bundleMANIFEST.dat.TMP1"}).bytes(), "invalid bundle name"},
      {"a dependency named like the manifest", Raw("1", {"a.bundle", "BundleManifest.dat"}).Rec(0, 1, "a.bundle", {1}).bytes(),
       "invalid bundle name"},
      {"download name of the manifest", Raw("1", {"a.bundle"}).Rec(0, 1, "BUNDLEMANIFEST.dat", {}).bytes(),
       "invalid download name"},
  };
  // Fix up the cases whose bytes need a patch after writing.
  cases[3].bytes = {'Z', 'V', 'A', 'B', 1, '1', 0xFF, 0xFF, 0xFF, 0xFF};
  {
    // Cases are patched by position, counted from zero: 3 is the negative name count and 15 the
    // negative dependency count. A case inserted before either of them shifts these numbers. Here
    // the last four bytes, a count of 0, become 0xFF each, which reads as -1.
    auto& b = cases[15].bytes;
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = 0xFF;  // the dependency count, last field
  }
  // Cut anywhere inside the records or the table: none. The end of the name table and of the first
  // record are valid ends.
  const size_t tableEnd = 4 + 2 + 4 + 9 + 9, firstRecordEnd = tableEnd + 4 + 4 + 4 + 8 + 4 + 9 + 4 + 4;
  // The table ends at 28 bytes and the first record 41 bytes later, at 69. The whole image has 106
  // bytes, so lengths 4 to 105 without these two add 100 cases. Starting at 4 keeps the magic
  // whole, so the failure comes from what follows it. Both ends must be changed when the names or
  // the fields of a record change.
  for (size_t n = 4; n < good.size(); ++n)
    if (n != tableEnd && n != firstRecordEnd)
      cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), ""});
  for (const auto& c : cases) {
    // The size is part of the trace because the shortened images share one description and can
    // only be told apart by their length.
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    vd::ScopedLogCapture log;
    EXPECT_FALSE(BundleManifest::CreateFromMemory(c.bytes));
    auto lines = log->Texts();
    // Must stop the test when it fails, since the checks below read the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].starts_with("[BundleManifest] "));
  }
  // The uncut image reads, which shows that the cut ones fail because of the cut and not because
  // of their contents.
  EXPECT_TRUE(BundleManifest::CreateFromMemory(good));
}

// The record cap is checked on the announced name count before the table is read, and on the
// records as they come; a manifest at the cap reads.
TEST(Manifest, ManifestsOverTheRecordCapAreRefusedWithOneLine) {
  // The last case names one bundle and gives it four records. They would replace one another and
  // leave a single record, yet the fourth is refused: the cap of 3 counts records as they are
  // read, not distinct names.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;  // none: the manifest reads
  } cases[] = {
      {"at the cap", Raw("1", {"a.bundle", "b.bundle", "c.bundle"}).Rec(0, 1, "a.bundle", {}).Rec(1, 1, "b.bundle", {}).Rec(2, 1, "c.bundle", {}).bytes(),
       nullptr},
      {"a name table over the cap", Raw("1", {"a.bundle", "b.bundle", "c.bundle", "d.bundle"}).bytes(),
       "[BundleManifest] Failed to create manifest from binaryData: name count 4 exceeds the cap of 3 records"},
      {"records over the cap", Raw("1", {"a.bundle"}).Rec(0, 1, "a.bundle", {}).Rec(0, 1, "a.bundle", {}).Rec(0, 1, "a.bundle", {}).Rec(0, 1, "a.bundle", {}).bytes(),
       "[BundleManifest] Failed to create manifest from binaryData: more than 3 records"},
  };
  // The cap is set through static calls and is not tied to one manifest, so the old value is kept
  // and put back after the loop. The comparison with the default also relies on earlier tests
  // leaving the cap unchanged.
  const int32_t saved = BundleManifest::MaxRecordCount();
  EXPECT_EQ(saved, BundleManifest::kDefaultMaxRecords);
  BundleManifest::SetMaxRecordCount(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vd::ScopedLogCapture log;
    auto m = BundleManifest::CreateFromMemory(c.bytes);
    if (!c.line) {
      EXPECT_TRUE(m);
      EXPECT_TRUE(log->Texts().empty());
      continue;
    }
    EXPECT_FALSE(m);
    auto lines = log->Texts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
  }
  BundleManifest::SetMaxRecordCount(saved);
}

// Records share the texts of their manifest: copies and records set by hand keep their own, and
// every one outlives the manifest it was read from.
TEST(Manifest, RecordsOutliveTheirManifestAndCopiesStandAlone) {
  // c.bundle stands in the name table without a record. Reading accepts that: it can be named as a
  // dependency, while a lookup of it finds nothing.
  auto bytes = Raw("7", {"a.bundle", "b.bundle", "c.bundle"})
                   .Rec(0, 1, "a.bundle", {1, 2})
                   .Rec(1, 2, "b-download.bundle", {2})
                   .bytes();
  std::shared_ptr<BundleData> a, b;
  {
    auto m = BundleManifest::CreateFromMemory(bytes);
    ASSERT_TRUE(m);
    a = m->GetBundleData("a.bundle");
    b = m->GetBundleData("b.bundle");
    EXPECT_EQ(m->GetBundleData("c.bundle"), nullptr);
  }
  // The manifest went out of scope with the block above, so from here on the two records must keep
  // the texts they refer to alive themselves.
  ASSERT_TRUE(a && b);
  BundleData copy = *a;
  copy.SetName("z.bundle");
  copy.SetDependencies({"y.bundle"});
  EXPECT_EQ(a->Name(), "a.bundle");
  EXPECT_EQ(a->Dependencies(), (std::vector<std::string>{"b.bundle", "c.bundle"}));
  EXPECT_EQ(copy.Name(), "z.bundle");
  EXPECT_EQ(copy.Dependencies(), std::vector<std::string>{"y.bundle"});
  // A copy taken from a changed copy must be independent as well: emptying the dependencies of the
  // first must not reach the second.
  BundleData copyOfCopy = copy;
  copy.SetDependencies({});
  EXPECT_EQ(copyOfCopy.Dependencies(), std::vector<std::string>{"y.bundle"});
  EXPECT_EQ(b->NameForDownload(), "b-download.bundle");
  EXPECT_EQ(b->Dependencies(), std::vector<std::string>{"c.bundle"});
  // Both records were written with the same checksum text, so they must compare equal here whether
  // or not they share storage.
  EXPECT_EQ(b->AssetsCRC(), a->AssetsCRC());
}

// A file that is no manifest at all may be large and binary. The log line shows only its
// beginning, with the line break written as \x0A, so that it stays one short line.
TEST(Manifest, InvalidDataLineIsBoundedAndEscaped) {
  std::vector<uint8_t> data(100000, 'x');
  data[0] = 'N';
  data[5] = '\n';
  vd::ScopedLogCapture log;
  EXPECT_FALSE(BundleManifest::CreateFromMemory(data));
  auto line = log->Texts().at(0);
  EXPECT_LT(line.size(), 200u);
  EXPECT_NE(line.find("Nxxxx\\x0Axx"), std::string::npos);
  EXPECT_TRUE(line.ends_with("..."));
}

// Versions are compared character by character, not as numbers: "1.10" comes before "1.9" because
// '1' is less than '9' at the third character. Parts padded with zeros to equal width, as in
// 1.0.0009 and 1.0.0010, therefore sort as expected. Versions that differ only in case are neither
// less nor greater.
TEST(Manifest, VersionOrderIsTextIgnoringCase) {
  auto v = [](std::string s) {
    BundleManifest m;
    m.BundleVersion = std::move(s);
    return m;
  };
  EXPECT_TRUE(v("1.10") < v("1.9"));
  EXPECT_TRUE(v("2") > v("10"));
  EXPECT_TRUE(v("1.0") < v("1.0.1"));
  EXPECT_FALSE(v("abc") < v("ABC"));
  EXPECT_FALSE(v("abc") > v("ABC"));
  EXPECT_TRUE(v("1.0.0009") < v("1.0.0010"));
}

// Three writes fail in different ways after one good write: a dependency without a record, an
// invalid bundle name and a missing folder. The file already in place must keep its bytes, and the
// folder must hold no leftover temporary file.
TEST(Manifest, WriterGoesThroughATemporaryFile) {
  std::string dir = fixture::ScratchDir("manifest_write");
  std::string path = dir + "/BundleManifest.dat";
  BundleManifest m;
  m.BundleVersion = "1";
  m.SetBundleData(Record("a.bundle", {"b.bundle"}));
  m.SetBundleData(Record("b.bundle"));
  ASSERT_TRUE(BundleManifest::WriteToFile(m, path));
  auto before = fixture::ReadFile(path);

  // The manifest is copied so that the extra record stays out of the first one, which must still
  // be valid for the write into the missing folder below.
  BundleManifest bad = m;
  bad.SetBundleData(Record("c.bundle", {"missing.bundle"}));
  vd::ScopedLogCapture log;
  EXPECT_FALSE(BundleManifest::WriteToFile(bad, path));
  EXPECT_EQ(log->Count("[BundleManifest] Invalid Bundle Dependency! Bundle: c.bundle"), 1u);
  BundleManifest unsafe;
  unsafe.SetBundleData(Record("../evil.bundle"));
  EXPECT_FALSE(BundleManifest::WriteToFile(unsafe, path));
  EXPECT_EQ(log->Count("[BundleManifest] Can't write manifest to file: " + path + " error:invalid bundle name"), 1u);
  EXPECT_FALSE(BundleManifest::WriteToFile(m, dir + "/no/such/folder/BundleManifest.dat"));
  EXPECT_EQ(log->Count("[BundleManifest] Can't write manifest to file: " + dir + "/no/such/folder/BundleManifest.dat error:"), 1u);
  EXPECT_EQ(fixture::ReadFile(path), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"BundleManifest.dat"});
  EXPECT_TRUE(BundleManifest::CreateFromFile(path));
  EXPECT_FALSE(BundleManifest::CreateFromFile(""));
  EXPECT_FALSE(BundleManifest::CreateFromFile(dir + "/none.dat"));
}

// The path follows the current location, not the one given at construction: the installed folder,
// then the download folder, then none for a bundle that is only on the server. Marking the record
// as a patch puts AssetsCRC before the extension, so ui.bundle with c1 is downloaded as
// ui.c1.bundle.
TEST(BundleRecord, PathsAndFlags) {
  BundleData d("ui.bundle", "ui.bundle", "c1", "00", 1, BundleLocation::Persistent, {});
  auto p = d.BundlePath();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, ZV::Util::PathUtil::GetPersistentPath() + "/Bundles/ui.bundle");
  EXPECT_EQ(d.BundlePath(), p);  // the same stored text
  d.SetLocation(BundleLocation::Download);
  EXPECT_EQ(*d.BundlePath(), BundleConstants::GetDownloadBundlePath("ui.bundle"));
  d.SetLocation(BundleLocation::Server);
  EXPECT_FALSE(d.BundlePath());
  EXPECT_TRUE(d.IsAssetBundle());
  d.MarkAsPatch();
  EXPECT_EQ(d.NameForDownload(), "ui.c1.bundle");
  EXPECT_FALSE(BundleData("tables.vfs", "", "", "", 0, BundleLocation::Streaming, {}).IsAssetBundle());
  EXPECT_EQ(BundleConstants::BundleStreamingPath(), vd::Application::streamingAssetsPath() + "/Bundles/");
}

// The installed and download folders lie below the persistent folder of the path service, which
// falls back to external storage when the platform gives none.
TEST(BundleRecord, FoldersComeFromThePathService) {
  const std::string persistent = ZV::Util::PathUtil::GetPersistentPath();
  ASSERT_TRUE(persistent.starts_with(g_root + "/storage/Android/data/")) << persistent;
  // The folder constants end with a slash, so a file name can be appended to them directly, as the
  // path in the last check shows.
  EXPECT_EQ(BundleConstants::BundlePersistentPath(), persistent + "/Bundles/");
  EXPECT_EQ(BundleConstants::BundleDownloadPath(), persistent + "/Downloads/Bundles/");
  EXPECT_EQ(BundleConstants::BundleStreamingPath(), ZV::Util::PathUtil::GetStreamingPath4Bundle() + "/Bundles/");
  EXPECT_EQ(BundleConstants::BundleWWWStreamingPath(), ZV::Util::PathUtil::GetStreamingPath4WWW() + "/Bundles/");
  EXPECT_EQ(*BundleData("ui.bundle", "ui.bundle", "", "", 0, BundleLocation::Download, {}).BundlePath(),
            persistent + "/Downloads/Bundles/ui.bundle");
}

// Runs the checks on one real file, each time with a copy of the record that has one field
// changed, so that the original stays usable. The file itself is overwritten only near the end,
// because every earlier check needs the real bundle.
TEST(BundleRecord, ChecksAgainstTheFile) {
  // Build one real bundle into the persistent folder.
  auto c = fixture::MakeContent("record_check");
  c.description["bundles"] = {{{"name", "base.bundle"}, {"files", {"Base/*"}}}};
  c.description.erase("sheets");
  c.description.erase("packed");
  c.out = BundleConstants::BundlePersistentPath();
  ASSERT_TRUE(fixture::Build(c).ok);
  auto m = BundleManifest::CreateFromFile(c.out + "BundleManifest.dat");
  ASSERT_TRUE(m);
  auto rec = m->GetBundleData("base.bundle");
  ASSERT_TRUE(rec);
  // The location decides which folder the checks look in, so it must name the persistent folder,
  // where the bundle was just built.
  rec->SetLocation(BundleLocation::Persistent);

  vd::ScopedLogCapture log;
  EXPECT_TRUE(rec->IsBundleValid(CheckBundleOptions::CheckFull));
  EXPECT_TRUE(vd::AssetBundle::GetAllLoadedAssetBundles().empty());  // the test load was unloaded

  // No file of this name was made, yet the full check passes: a streaming record is accepted
  // without looking at the file. A server record fails, as it has no local path.
  auto streaming = Record("nowhere.bundle", {}, BundleLocation::Streaming);
  EXPECT_TRUE(streaming->IsBundleValid(CheckBundleOptions::CheckFull));
  EXPECT_FALSE(Record("a.bundle", {}, BundleLocation::Server)->IsBundleValid(CheckBundleOptions::CheckFileCRC));

  // One byte too many in the record is enough to fail the check, and it does so without a log
  // line, unlike a wrong checksum.
  auto wrongSize = std::make_shared<BundleData>(*rec);
  wrongSize->SetFileSize(rec->FileSize() + 1);
  EXPECT_FALSE(wrongSize->IsBundleValid(CheckBundleOptions::CheckFull));
  EXPECT_TRUE(log->Texts().empty());

  // The checksum is hexadecimal text, and its case must not matter. The cast to unsigned char is
  // needed because toupper is undefined for negative values other than EOF.
  auto upper = std::make_shared<BundleData>(*rec);
  std::string crc(rec->FileCRC());
  for (char& ch : crc) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  upper->SetFileCRC(crc);
  EXPECT_TRUE(upper->IsBundleValid(CheckBundleOptions::CheckFileCRC));

  auto wrongCrc = std::make_shared<BundleData>(*rec);
  wrongCrc->SetFileCRC("0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(wrongCrc->IsBundleValid(CheckBundleOptions::CheckFull));
  EXPECT_EQ(log->Count("[BundleData] Invalid Bundle CRC(" + std::string(rec->FileCRC()) + " != 0123456789abcdef0123456789abcdef): " + *rec->BundlePath()), 1u);
  // A total of one line confirms that the other checks so far logged nothing.
  EXPECT_EQ(log->Texts().size(), 1u);

  // The right size and CRC but not a loadable bundle: only the load check finds it.
  std::vector<uint8_t> junk(static_cast<size_t>(rec->FileSize()), 'j');
  // The junk has the recorded size, but the record still carries the checksum of the real bundle.
  // The load check reports its own line without a checksum, and the checksum check over the whole
  // manifest below fails on the same file.
  fixture::WriteFile(*rec->BundlePath(), junk);
  auto junkRec = std::make_shared<BundleData>(*rec);
  // Cleared so that the comparison below sees only what the load check writes.
  log->Clear();
  EXPECT_TRUE(junkRec->IsBundleValid(CheckBundleOptions::CheckLoadBundle) == false);
  EXPECT_EQ(log->Texts(), std::vector<std::string>{"[BundleData] Invalid Bundle " + *rec->BundlePath()});
  EXPECT_TRUE(m->IsBundlesValid(CheckBundleOptions::CheckFileCRC) == false);
  // A manifest without records has nothing that could fail, so it counts as valid.
  EXPECT_TRUE(BundleManifest().IsBundlesValid(CheckBundleOptions::CheckFull));
}

// Equal texts give the same instance, so pointers can be compared. The flag decides whether Clear
// drops the entry from the pool; holders of a dropped text keep it alive.
TEST(UniqueString, OneInstancePerText) {
  using ZV::Util::UniqueString;
  EXPECT_EQ(UniqueString::Intern(static_cast<const char*>(nullptr), true), nullptr);
  auto a = UniqueString::Intern(std::string("removable text"), true);
  // Asking again with false returns the existing entry but does not make it permanent: after Clear
  // below, the text is gone from the pool.
  EXPECT_EQ(UniqueString::Intern(std::string("removable text"), false), a);
  auto g = UniqueString::Intern(std::string("global text"), false);
  EXPECT_EQ(UniqueString::IsInterned("global text"), g);
  UniqueString::Clear();
  EXPECT_EQ(UniqueString::IsInterned("removable text"), nullptr);
  EXPECT_EQ(*a, "removable text");  // still valid for its holder
  EXPECT_EQ(UniqueString::IsInterned("global text"), g);
}

// The expected values are fixed numbers, so any change to the hash fails here, even one that is
// consistent with itself.
TEST(SpriteNameHash, KnownValues) {
  EXPECT_EQ(ZV::SpriteNameHash(std::string_view("abc")), 1099313834);
  EXPECT_EQ(ZV::SpriteNameHash(std::string_view("abcd")), -1664220650);
  EXPECT_EQ(ZV::SpriteNameHash(std::string_view("")), 371857150);
  // The view is five units long, but the hash stops at the NUL and so sees only "ab".
  EXPECT_EQ(ZV::SpriteNameHash(std::u16string_view(u"ab\0cd", 5)), ZV::SpriteNameHash(std::string_view("ab")));
  // Non-ASCII names hash their UTF-16 code units.
  EXPECT_EQ(ZV::SpriteNameHash(std::string_view("\xE4\xB8\xAD")), ZV::SpriteNameHash(std::u16string_view(u"\u4E2D")));
  EXPECT_EQ(ZV::SpriteSheetKey(-5), 5);
  // The key is the absolute value, and the smallest 32-bit integer has none that fits: 2147483648
  // is one above the maximum, so the result is held at the maximum.
  EXPECT_EQ(ZV::SpriteSheetKey(INT32_MIN), INT32_MAX);
}
