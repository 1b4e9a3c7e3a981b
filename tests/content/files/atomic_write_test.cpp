// Every writer of whole files replaces its target through the one atomic write: names up to the
// file-name limit write, nothing temporary stays behind, and a failure keeps the old content.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "content/bundle_manifest.h"
#include "content/file_manager.h"
#include "content/path_util.h"
#include "platform/android/desktop_bridge.h"
#include "platform/core/atomic_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using vd::testing::Put;
using vd::testing::Slurp;

namespace {

// Tests the temporary names by themselves first, then real writes in a fresh folder, judging each
// by the target's content and by a full listing of its directory. The fixture gives every test its
// own root and drops the FileManager instance before and after. Byte arguments are views that copy
// nothing, so the string behind one must live until the write returns, as the temporaries in these
// calls do.
std::span<const uint8_t> B(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Sorted because directory iteration has no fixed order. Names with a leading dot are listed too,
// so a leftover temporary file shows up.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vd::testing::FreshTempDir("atomic_write");
    vd::Application::SetFolders((root / "streaming").string(), (root / "persist").string(), (root / "cache").string());
    ZV::Util::PathUtil::ResetForTests();
    ZV::FileManager::DestroyInstance();
  }
  void TearDown() override {
    // The instance goes before the folders it was working with are removed.
    ZV::FileManager::DestroyInstance();
    fs::remove_all(root);
  }
  fs::path root;
  vd::ScopedLogCapture log;
};

}  // namespace

// A dot, 250 characters and ".tmp" already make 255 bytes, with nothing yet to make the name
// unique, so the long cases have to shorten the target's name.
TEST(AtomicFileName, TemporaryNameStaysWithinTheLimit) {
  const std::string twoByte = "\xC3\xA9";  // é
  struct Case {
    const char* name;
    std::string target;
    size_t reserve;
  } cases[] = {
      {"short", "a.txt", 0},
      {"250 characters", std::string(250, 'n'), 0},
      {"255 characters", std::string(255, 'n'), 0},
      {"127 two-byte characters", [&] {
         // 127 characters of two bytes are 254 bytes, which tests that the limit is counted in
         // bytes and that the cut does not split a character.
         std::string s;
         for (int i = 0; i < 127; ++i) s += twoByte;
         return s;
       }(), 0},
      {"room kept for a writer's own suffix", std::string(250, 'n'), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = vd::AtomicFile::TemporaryName(c.target, c.reserve);
    // The reserve counts as used: with 7 bytes kept for a suffix, the name itself must be 7 bytes
    // shorter than the limit.
    EXPECT_LE(t.size() + c.reserve, vd::AtomicFile::kNameLimit);
    EXPECT_EQ(t[0], '.');
    EXPECT_NE(t, vd::AtomicFile::TemporaryName(c.target, c.reserve));  // unique per write
    // The kept part of the name is whole characters: no lead byte without its continuation.
    size_t cut = t.rfind(".tmp");
    ASSERT_NE(cut, std::string::npos);
    // Drops the leading dot and everything from ".tmp" on: in ".a.txt.tmp" the cut is at 6, and
    // five characters from index 1 give "a.txt".
    std::string kept = t.substr(1, cut - 1);
    EXPECT_EQ(c.target.compare(0, kept.size(), kept), 0);
    // For the two-byte name an odd length would mean half a character; for the others the
    // remainder by 1 is 0 whatever the length.
    EXPECT_EQ(kept.size() % (c.target[0] == twoByte[0] ? 2 : 1), 0u);
  }
  // Only the first ten characters are fixed; what follows differs from write to write.
  EXPECT_EQ(vd::AtomicFile::TemporaryName("a.txt").substr(0, 10), ".a.txt.tmp");
}

// A name of 250 characters (and the longest, 255) writes through every writer of whole files.
TEST_F(AtomicWriteTest, LongNamesWriteThroughEveryWriter) {
  // Kept outside the "out" folder, whose listing must show the target alone.
  const fs::path src = root / "source.bin";
  Put(src, "source bytes");
  ZV::Bundle::BundleManifest manifest;
  manifest.BundleVersion = "1";
  // The expected bytes come from Serialize itself, so this case checks the writing and not the
  // manifest format.
  const auto manifestBytes = *ZV::Bundle::BundleManifest::Serialize(manifest, nullptr);
  struct Writer {
    const char* name;
    std::function<bool(const fs::path&)> write;
    std::string expected;
  } writers[] = {
      {"FileManager::WriteFile", [](const fs::path& p) { return ZV::FileManager::Instance()->WriteFile(p.string(), std::optional<std::string_view>("text")); },
       "text"},
      {"FileManager::WriteFileByte", [](const fs::path& p) { return ZV::FileManager::Instance()->WriteFileByte(p.string(), B("bytes")); },
       "bytes"},
      {"WriteFileAtomically", [](const fs::path& p) { return vd::WriteFileAtomically(p.string(), B("atomic"), nullptr); }, "atomic"},
      {"BundleManifest::WriteToFile", [&](const fs::path& p) { return ZV::Bundle::BundleManifest::WriteToFile(manifest, p.string()); },
       std::string(manifestBytes.begin(), manifestBytes.end())},
      {"DesktopBridge::CopyFile", [&](const fs::path& p) { return vd::android::DesktopBridge::CopyFile(src.string(), p.string()); },
       "source bytes"},
  };
  for (size_t length : {250, 255}) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(length) + " characters");
      const fs::path dir = root / "out";
      // Each writer starts with an empty folder, so a leftover in the listing belongs to the
      // writer named in the trace.
      fs::remove_all(dir);
      fs::create_directories(dir);
      const fs::path target = dir / std::string(length, 'n');
      Put(target, std::string(100, 'o'));  // an older, longer content
      log->Clear();
      EXPECT_TRUE(w.write(target)) << ::testing::PrintToString(log->Texts());
      // A write over the old file without truncation would fail here: "text" would be followed by
      // 96 of the 100 old characters.
      EXPECT_EQ(Slurp(target), w.expected);
      EXPECT_EQ(Names(dir), std::vector<std::string>{target.filename().string()});
    }
  }
}

// The long name serves both as the archive's own name and as an entry inside it, so packing and
// unpacking each have to write it.
TEST_F(AtomicWriteTest, LongNamesZipAndUnzip) {
  const std::string name(250, 'z');
  Put(root / "folder" / name, "inside");
  const fs::path archive = root / "out" / name;
  fs::create_directories(archive.parent_path());
  ASSERT_TRUE(vd::android::DesktopBridge::Zip((root / "folder").string(), archive.string())) << ::testing::PrintToString(log->Texts());
  EXPECT_EQ(Names(archive.parent_path()), std::vector<std::string>{name});
  ASSERT_TRUE(vd::android::DesktopBridge::Unzip(archive.string(), (root / "unzipped").string(), ""))
      << ::testing::PrintToString(log->Texts());
  // The archive keeps the zipped folder itself as its top level, hence "folder" in the unpacked
  // path.
  EXPECT_EQ(Slurp(root / "unzipped" / "folder" / name), "inside");
  EXPECT_EQ(Names(root / "unzipped" / "folder"), std::vector<std::string>{name});
}

TEST_F(AtomicWriteTest, FailuresKeepTheOldContentAndLeaveNoTemporaryFile) {
  const fs::path dir = root / "keep";
  const fs::path target = dir / "target.bin";
  Put(target, "old");
  // Each reason names the step that must fail, so a case that stops for another cause does not
  // pass. The first case aims at dir itself, a folder holding target.bin, which a file cannot be
  // renamed onto; the last two use an AtomicFile that was never opened.
  struct Case {
    const char* name;
    std::function<bool(std::string*)> write;
    const char* reason;
  } cases[] = {
      {"rename onto a folder", [&](std::string* why) { return vd::WriteFileAtomically(dir.string(), B("new"), why); }, "cannot rename"},
      {"missing folder", [&](std::string* why) { return vd::WriteFileAtomically((dir / "no" / "x").string(), B("new"), why); },
       "cannot create"},
      {"commit of a file nobody wrote", [&](std::string* why) { return vd::AtomicFile(target.string()).Commit(why); }, "cannot open"},
      {"write before open", [&](std::string* why) { return vd::AtomicFile(target.string()).Write(B("new"), why); }, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(c.write(&why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"target.bin"});
  }
  // A temporary file that was opened but never committed goes away with its writer.
  {
    vd::AtomicFile abandoned(target.string());
    ASSERT_TRUE(abandoned.Open(nullptr));
    ASSERT_TRUE(abandoned.Write(B("half"), nullptr));
    // Shows that the temporary file was really there; without this the listing after the block
    // would prove nothing.
    EXPECT_TRUE(fs::exists(abandoned.temporaryPath()));
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(Slurp(target), "old");
}

// A bare name is written in the working folder, and the folder is what is flushed.
TEST_F(AtomicWriteTest, BareNameWritesInTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before TearDown removes the root.
  const fs::path before = fs::current_path();
  fs::create_directories(root / "cwd");
  fs::current_path(root / "cwd");
  std::string why;
  bool ok = vd::WriteFileAtomically("bare.txt", B("bare"), &why);
  fs::current_path(before);
  EXPECT_TRUE(ok) << why;
  EXPECT_EQ(Slurp(root / "cwd" / "bare.txt"), "bare");
  EXPECT_EQ(Names(root / "cwd"), std::vector<std::string>{"bare.txt"});
}
