/*
 * Checks the static FileUtil helpers for copying, comparing, listing and pruning folders. The
 * fixture makes a fresh temporary folder the working directory, so the tests can use short
 * relative paths, and the old directory is restored before that folder is deleted. In the cases
 * tried here, a missing path given to copy, compare or prune throws filesystem_error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/file_util.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using ZV::Util::FileUtil;
using vd::testing::Put;

namespace {
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vd::testing::FreshTempDir("fileutil");
    cwd = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override {
    fs::current_path(cwd);
    fs::remove_all(root);
  }
  fs::path root, cwd;
};
}  // namespace

TEST_F(FileUtilTest, CopyDirectoryReplacesTheSourcePrefixOnly) {
  // Every later "s" in the paths must survive: only the leading source text is replaced.
  Put("s/xs/s/file.s", "deep");
  Put("s/top.txt", "top");
  Put("d/top.txt", "old");
  FileUtil::CopyDirectory("s", "d");
  EXPECT_TRUE(fs::exists("d/xs/s/file.s"));
  // Replacing each "s" instead of the leading one would turn s/xs into d/xd.
  EXPECT_FALSE(fs::exists("d/xd"));
  std::ifstream in("d/top.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "top");
  EXPECT_THROW(FileUtil::CopyDirectory("missing", "d2"), fs::filesystem_error);
}

TEST_F(FileUtilTest, CompareFileContent) {
  std::string big(3 * 1024 * 1024 + 5, 'a');  // several buffers and a partial last word
  Put("a", big);
  Put("b", big);
  EXPECT_TRUE(FileUtil::CompareFileContent("a", "b"));
  // Only the very last byte differs, so the comparison has to reach the tail after the last full
  // buffer.
  big.back() = 'b';
  Put("b", big);
  EXPECT_FALSE(FileUtil::CompareFileContent("a", "b"));
  Put("c", big + "x");
  EXPECT_FALSE(FileUtil::CompareFileContent("a", "c"));
  Put("e1", "");
  Put("e2", "");
  EXPECT_TRUE(FileUtil::CompareFileContent("e1", "e2"));
  EXPECT_THROW(FileUtil::CompareFileContent("a", "missing"), fs::filesystem_error);
}

TEST_F(FileUtilTest, RemoveEmptyDirectoriesDepthFirst) {
  fs::create_directories("t/e1/e2");
  Put("t/full/sub/f", "x");
  fs::create_directories("t/full/empty");
  // e1 becomes empty only once e2 is gone, which is why children are handled first. The result
  // tells whether the given folder itself was removed; here full/sub/f keeps t alive.
  EXPECT_FALSE(FileUtil::RemoveEmptyDirectories("t"));
  EXPECT_FALSE(fs::exists("t/e1"));
  EXPECT_FALSE(fs::exists("t/full/empty"));
  EXPECT_TRUE(fs::exists("t/full/sub/f"));
  fs::create_directories("only/empty");
  EXPECT_TRUE(FileUtil::RemoveEmptyDirectories("only"));
  EXPECT_FALSE(fs::exists("only"));
  EXPECT_THROW(FileUtil::RemoveEmptyDirectories("missing"), fs::filesystem_error);
}

TEST_F(FileUtilTest, GetAllFilesAndPrepareEmptyFolder) {
  Put("g/a", "");
  Put("g/sub/b", "");
  Put("g/skip_me/c", "");
  std::set<std::string> files;
  FileUtil::GetAllFiles("g", "root", files, "skip");
  // The leading g is replaced by the given prefix, and skip_me is left out because its name
  // contains "skip".
  EXPECT_EQ(files, (std::set<std::string>{"root/a", "root/sub/b"}));
  files.clear();
  FileUtil::GetAllFiles("g", "", files, std::nullopt);
  EXPECT_EQ(files.size(), 3u);
  // A null source adds nothing and leaves the set as it was.
  FileUtil::GetAllFiles(std::nullopt, "", files, std::nullopt);
  EXPECT_EQ(files.size(), 3u);

  FileUtil::PrepareEmptyFolder("g", false);
  EXPECT_TRUE(fs::exists("g/a"));
  FileUtil::PrepareEmptyFolder("g", true);
  EXPECT_TRUE(fs::is_directory("g"));
  EXPECT_TRUE(fs::is_empty("g"));
}
