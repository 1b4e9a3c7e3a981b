/*
 * Runs ZV::FileManager against real files in a temporary folder and compares the returned value,
 * the bytes left on disk and the error lines captured from the log. The fixture points the
 * application's folders into that root and rebuilds the manager singleton for each test, so paths
 * and files do not carry over. Failures are expected as return values, often with a log line; only
 * GetExtension on a null name is expected to throw.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/file_manager.h"
#include "content/hash_util.h"
#include "content/path_util.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using ZV::FileManager;
using vd::testing::Put;
using vd::testing::Slurp;

namespace {

// Views the string's own bytes without copying, so the string has to outlive the span. A temporary
// such as B("abc") lasts until the end of the full expression, which covers the call it is passed
// to.
std::span<const uint8_t> B(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class FileManagerTest : public ::testing::Test {
 protected:
  // The order matters: the folders are set and PathUtil is reset before the singleton is rebuilt,
  // so that the new instance sees this test's paths. Clearing the log last keeps lines from the
  // set-up out of Errors().
  void SetUp() override {
    root = vd::testing::FreshTempDir("files");
    fs::create_directories(root / "persist");
    vd::Application::SetFolders((root / "streaming").string(), (root / "persist").string(), (root / "cache").string());
    ZV::Util::PathUtil::ResetForTests();
    FileManager::DestroyInstance();
    fm = FileManager::Instance();
    log->Clear();
  }
  void TearDown() override {
    FileManager::DestroyInstance();
    fs::remove_all(root);
  }
  std::string P(const std::string& rel) const { return (root / rel).string(); }
  size_t Errors() const { return log->Texts(vd::LogLevel::Error).size(); }
  // Files in the folder other than the ones named (no temporary file may stay behind).
  std::vector<std::string> Names(const std::string& rel) const {
    // Lists the direct entries, subfolders included. The order of directory_iterator is
    // unspecified, so the names are sorted before they are compared with a fixed list.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(root / rel)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root;
  FileManager* fm = nullptr;
  vd::ScopedLogCapture log;
};

}  // namespace

TEST_F(FileManagerTest, InitSetsFoldersAndMakesCacheLogAndDownloadOnly) {
  EXPECT_EQ(fm->persistentPath, P("persist"));
  EXPECT_EQ(fm->GetABPersistentPath(), P("persist") + "/Bundles");
  EXPECT_EQ(fm->GetABStreamingPath("a.ab"), P("streaming") + "/Bundles/a.ab");
  EXPECT_EQ(fm->GetLogPath("x.log"), P("persist") + "/Log/x.log");
  EXPECT_EQ(fm->GetDownloadPath(), P("persist") + "/Downloads");
  EXPECT_EQ(fm->GetCachePath("c"), P("cache") + "/c");
  EXPECT_TRUE(fs::is_directory(root / "cache"));
  EXPECT_TRUE(fs::is_directory(root / "persist/Log"));
  EXPECT_TRUE(fs::is_directory(root / "persist/Downloads"));
  EXPECT_FALSE(fs::exists(root / "persist/Bundles"));
  EXPECT_EQ(Errors(), 0u);
}

// A missing file is a normal answer here: reading gives no value, deleting counts as done, and the
// size is 0, whereas a folder gives -1.
TEST_F(FileManagerTest, NothingThereIsQuiet) {
  EXPECT_FALSE(fm->ReadFile(P("none.txt")).has_value());
  EXPECT_TRUE(fm->DeleteFile(P("none.txt")));
  EXPECT_EQ(fm->GetFileSize(P("none.txt")), 0);
  EXPECT_FALSE(fm->MoveFile(P("none.txt"), P("b.txt")));
  EXPECT_EQ(ZV::Util::HashUtil::GetFileHashFast(P("none.txt"), 0), "");
  // Has to come before GetFileMD5, which returns an empty text like the fast hash but does log an
  // error line.
  EXPECT_EQ(Errors(), 0u);
  EXPECT_EQ(fm->GetFileMD5(P("none.txt")), "");
  EXPECT_TRUE(log->Contains("[HashUtil] File doesn't exists: " + P("none.txt") + "."));
}

TEST_F(FileManagerTest, EveryWriteLeavesExactlyTheNewBytes) {
  const std::string ten = "0123456789";
  // The ranged case passes the 14 bytes xx0123456789yy with offset 2 and count 10, so it must
  // write the same ten bytes as the other cases.
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
  } cases[] = {
      {"text", [&](const std::string& p) { return fm->WriteFile(p, std::optional<std::string_view>(ten)); }},
      {"bytes", [&](const std::string& p) { return fm->WriteFile(p, std::optional(B(ten))); }},
      {"ranged", [&](const std::string& p) { return fm->WriteFile(p, B("xx" + ten + "yy"), 2, 10); }},
      {"whole", [&](const std::string& p) { return fm->WriteFileByte(p, B(ten)); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = P("w/file.bin");
    // The old content is 100 bytes and the new one 10, so a write that did not truncate would
    // leave 90 old bytes behind and fail the content and size checks.
    Put(path, std::string(100, 'z'));
    ASSERT_TRUE(c.write(path));
    EXPECT_EQ(Slurp(path), ten);
    EXPECT_EQ(fm->GetFileSize(path), 10);
    EXPECT_EQ(Names("w"), std::vector<std::string>{"file.bin"});
  }
  // The ranged write makes the missing folders.
  ASSERT_TRUE(fm->WriteFile(P("deep/er/f.txt"), std::optional<std::string_view>("hi")));
  EXPECT_EQ(Slurp(P("deep/er/f.txt")), "hi");
  auto back = fm->ReadFile(P("deep/er/f.txt"));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "hi");
  EXPECT_EQ(Errors(), 0u);
}

// Each bad input gives the failure value and one error line, and loses nothing that was there.
TEST_F(FileManagerTest, BadInputFailsWithOneLineAndLosesNothing) {
  Put(P("keep.txt"), "precious");
  Put(P("full/inner.txt"), "inside");
  fs::create_directories(root / "emptydir");
  // 304 characters exceed the 255 bytes that common Linux file systems allow for one name.
  const std::string longName = P(std::string(300, 'n') + ".txt");
  struct Case {
    const char* name;
    // True means that the call gave its failure value: false, no value, -1 for a size or an empty
    // digest. The range case wants 5 bytes from offset 2 of a 3-byte input, which would end at 7,
    // and must be refused with keep.txt intact. Empty text is refused like null data, so this
    // overload cannot be used to empty a file.
    std::function<bool()> failed;
    const char* line;
  } cases[] = {
      {"folder part is a file", [&] { return !fm->WriteFile(P("keep.txt/x.txt"), std::optional<std::string_view>("a")); },
       "IOException: WriteFile, FullPath: " },
      {"write onto a folder", [&] { return !fm->WriteFile(P("full"), std::optional<std::string_view>("a")); },
       "IOException: WriteFile"},
      {"over-long name", [&] { return !fm->WriteFile(longName, std::optional<std::string_view>("a")); },
       "IOException: WriteFile"},
      {"range outside the data", [&] { return !fm->WriteFile(P("keep.txt"), B("abc"), 2, 5); }, "IOException: WriteFile"},
      {"whole write without folder", [&] { return !fm->WriteFileByte(P("nofolder/x.bin"), B("a")); },
       "IOException: WriteFile"},
      {"empty text", [&] { return !fm->WriteFile(P("keep.txt"), std::optional<std::string_view>("")); },
       "WriteFile data is null!"},
      {"null bytes", [&] { return !fm->WriteFile(P("keep.txt"), std::optional<std::span<const uint8_t>>()); },
       "WriteFile data is null!"},
      {"read a folder", [&] { return !fm->ReadFile(P("full")); }, "IOException: ReadFile"},
      {"size of a folder", [&] { return fm->GetFileSize(P("full")) == -1; }, "IOException: ReadFile"},
      {"delete a folder as a file", [&] { return !fm->DeleteFile(P("full")); }, "IOException: DeleteFile"},
      {"delete a non-empty folder", [&] { return !fm->DeleteDirectory(P("full")); }, "IOException: DeleteDirectory"},
      {"delete a missing folder", [&] { return !fm->DeleteDirectory(P("gone")); }, "IOException: DeleteDirectory"},
      {"delete a file as a folder", [&] { return !fm->DeleteDirectory(P("keep.txt")); }, "IOException: DeleteDirectory"},
      {"create where a file is", [&] { return !fm->CreateDirectory(P("keep.txt/sub")); }, "IOException: CreateDirectory"},
      {"move onto a folder", [&] { return !fm->MoveFile(P("keep.txt"), P("emptydir")); },
       "IOException: MoveFile, FullPath: "},
      {"move under a file", [&] { return !fm->MoveFile(P("keep.txt"), P("keep.txt/x")); }, "IOException: MoveFile"},
      {"clear a missing folder", [&] { return !fm->ClearDirectory(P("gone"), true); }, "IOException: ClearDirectory"},
      {"hash a folder", [&] { return fm->GetFileMD5(P("full")).empty(); }, "[HashUtil] File doesn't exists"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    EXPECT_TRUE(c.failed());
    auto lines = log->Texts(vd::LogLevel::Error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    EXPECT_EQ(Slurp(P("keep.txt")), "precious");
    EXPECT_EQ(Slurp(P("full/inner.txt")), "inside");
    EXPECT_TRUE(fs::is_directory(root / "emptydir"));
  }
  // No temporary file and no half-made folder such as nofolder may remain. The streaming folder is
  // absent because SetUp only names it and does not create it.
  EXPECT_EQ(Names(""), (std::vector<std::string>{"cache", "emptydir", "full", "keep.txt", "persist"}));
}

TEST_F(FileManagerTest, MoveErrorNamesBothPaths) {
  Put(P("a.txt"), "a");
  fs::create_directories(root / "d");
  EXPECT_FALSE(fm->MoveFile(P("a.txt"), P("d")));
  // The match stops before the exception's own text, which depends on the system.
  EXPECT_TRUE(log->Contains("[FileManager] IOException: MoveFile, FullPath: " + P("a.txt") + " to " + P("d") +
                            ", Exception: "));
}

TEST_F(FileManagerTest, MoveReplacesTargetMakesFolderAndTakesBareNames) {
  Put(P("a.txt"), "new");
  Put(P("b.txt"), "old");
  ASSERT_TRUE(fm->MoveFile(P("a.txt"), P("b.txt")));
  EXPECT_EQ(Slurp(P("b.txt")), "new");
  EXPECT_FALSE(fs::exists(P("a.txt")));
  ASSERT_TRUE(fm->MoveFile(P("b.txt"), P("x/y/c.txt")));
  EXPECT_EQ(Slurp(P("x/y/c.txt")), "new");

  // A bare name has no folder part, so the move must cope without a parent to create. The working
  // directory belongs to the whole process and is restored before TearDown deletes the folder it
  // points to.
  auto cwd = fs::current_path();
  fs::current_path(root);
  bool moved = fm->MoveFile(P("x/y/c.txt"), "bare.txt");
  fs::current_path(cwd);
  EXPECT_TRUE(moved);
  EXPECT_EQ(Slurp(P("bare.txt")), "new");
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(FileManagerTest, ClearDirectoryWithAndWithoutSubfolders) {
  // Both rounds start from the same two files. Without subfolders only a.txt goes; with them
  // s/b.txt goes too, and the folder c itself stays either way.
  for (bool sub : {false, true}) {
    SCOPED_TRACE(sub);
    Put(P("c/a.txt"), "a");
    Put(P("c/s/b.txt"), "b");
    ASSERT_TRUE(fm->ClearDirectory(P("c"), sub));
    EXPECT_FALSE(fs::exists(P("c/a.txt")));
    EXPECT_EQ(fs::exists(P("c/s/b.txt")), !sub);
    EXPECT_TRUE(fs::is_directory(P("c")));
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(FileManagerTest, ClearDirectoryByFiltersKeepsGoingPastSingleFailures) {
  Put(P("c/a.manifest"), "1");
  Put(P("c/b.txt"), "2");
  fs::create_directories(root / "c/tmp_empty");
  Put(P("c/tmp_full/x"), "3");
  fs::create_directories(root / "c/keep");
  // The first list selects files and the second folders. tmp_full matches tmp_ as well, but it
  // still holds x, so its deletion fails and the call carries on.
  EXPECT_TRUE(fm->ClearDirectory(P("c"), std::vector<std::string>{".manifest"}, std::vector<std::string>{"tmp_"}));
  EXPECT_EQ(Names("c"), (std::vector<std::string>{"b.txt", "keep", "tmp_full"}));
  // The non-empty folder could not be removed: one line from the folder deletion, result still true.
  EXPECT_EQ(log->Count("IOException: DeleteDirectory"), 1u);
  log->Clear();
  EXPECT_TRUE(fm->ClearDirectory(P("c"), std::nullopt, std::nullopt));
  // This overload reports a missing folder by its result alone, while the one taking a bool also
  // logs an error line.
  EXPECT_FALSE(fm->ClearDirectory(P("missing"), std::vector<std::string>{"x"}, std::nullopt));
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(FileManagerTest, NameHelpers) {
  struct Case {
    std::optional<std::string> in;
    // Only the last dot counts, and a leading dot starts a name, not an extension. The two results
    // need not add up to the input: "a." gives "a" and "", so the dot is lost.
    std::optional<std::string> erased;
    std::string ext;
  } cases[] = {
      {"a.txt", "a", ".txt"},  {".txt", ".txt", ""},    {"a.", "a", ""},
      {"a.b.c", "a.b", ".c"},  {"noext", "noext", ""}, {"dir/f.tar.gz", "dir/f.tar", ".gz"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(*c.in);
    EXPECT_EQ(FileManager::EraseExtension(c.in), c.erased);
    EXPECT_EQ(FileManager::GetExtension(c.in), c.ext);
  }
  EXPECT_EQ(FileManager::EraseExtension(std::nullopt), std::nullopt);
  EXPECT_THROW(FileManager::GetExtension(std::nullopt), std::invalid_argument);
  EXPECT_EQ(FileManager::GetNameWithoutExtension("/a/b/file.tar.gz"), "file.tar");
  // The dot belongs to the folder b.d and must not be taken for the start of an extension.
  EXPECT_EQ(FileManager::GetNameWithoutExtension("/a/b.d/file"), "file");
}

TEST_F(FileManagerTest, ForeachFileByPatternAndDepth) {
  Put(P("f/a.txt"), "");
  Put(P("f/b.bin"), "");
  Put(P("f/noext"), "");
  Put(P("f/s/c.txt"), "");
  auto run = [&](const std::string& pattern, bool top) {
    std::vector<std::string> got;
    // Paths relative to f keep the expected lists independent of the temporary root.
    fm->ForeachFile(P("f"), [&](const std::string& p) { got.push_back(fs::path(p).lexically_relative(root / "f").string()); },
                    pattern, top);
    std::sort(got.begin(), got.end());
    return got;
  };
  EXPECT_EQ(run("*.txt", true), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(run("*.txt", false), (std::vector<std::string>{"a.txt", "s/c.txt"}));
  // The pattern *.* also matches a name without a dot, as it does on Windows, so noext is listed.
  EXPECT_EQ(run("*.*", true), (std::vector<std::string>{"a.txt", "b.bin", "noext"}));
  int calls = 0;
  fm->ForeachFile(P("missing"), [&](const std::string&) { ++calls; });
  fm->ForeachFile(P("f"), nullptr);
  EXPECT_EQ(calls, 0);
}
