/*
 * Creates, prunes, lists, compares and copies folder trees through std::filesystem. The methods do
 * not call one another and keep no state; pruning and listing recurse into themselves, while
 * copying walks the tree once and then works through a list. An exception partway leaves the
 * changes made so far in place.
 */
#include "content/file_util.h"

#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace ZV::Util {

namespace fs = std::filesystem;

void FileUtil::PrepareEmptyFolder(const std::string& outputPath, bool deleteExisting) {
  if (fs::is_directory(outputPath) && deleteExisting) fs::remove_all(outputPath);
  fs::create_directories(outputPath);
}

bool FileUtil::RemoveEmptyDirectories(const std::string& dir) {
  bool empty = true;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // symlink_status does not follow links, so a link to a folder counts as content: it is not
    // descended into, and it keeps its parent.
    if (entry.symlink_status().type() == fs::file_type::directory) {
      if (!RemoveEmptyDirectories(entry.path().string())) empty = false;
    } else {
      empty = false;
    }
  }
  if (empty) fs::remove(dir);
  return empty;
}

void FileUtil::GetAllFiles(const std::optional<std::string>& dir, const std::string& prefix,
                           std::set<std::string>& files, const std::optional<std::string>& ignoreDirectoryName) {
  if (!dir) return;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(*dir)) {
    if (entry.is_directory()) folders.push_back(entry.path());
    else if (entry.is_regular_file()) files.insert(prefix + "/" + entry.path().filename().string());
  }
  for (auto& f : folders) {
    std::string name = f.filename().string();
    // This is a substring match: ignoring "tmp" also skips "tmp_old", with everything below it.
    if (ignoreDirectoryName && name.find(*ignoreDirectoryName) != std::string::npos) continue;
    GetAllFiles(f.string(), prefix + "/" + name, files, ignoreDirectoryName);
  }
}

bool FileUtil::CompareFileContent(const std::string& first, const std::string& second) {
  auto open = [](const std::string& p) {
    auto in = std::make_unique<std::ifstream>(p, std::ios::binary);
    if (!*in) throw fs::filesystem_error("cannot open", p, std::make_error_code(std::errc::no_such_file_or_directory));
    return in;
  };
  if (fs::file_size(first) != fs::file_size(second)) return false;
  auto a = open(first);
  auto b = open(second);
  // Blocks of 1 MiB compared byte for byte give the same answer as 8-byte words.
  static constexpr size_t kBlock = 1 << 20;
  std::vector<char> x(kBlock), y(kBlock);
  // A read sets eof only when it comes up short, so two equal files of exactly 1 MiB take a second
  // pass with zero bytes before the loop ends.
  while (*a && *b) {
    a->read(x.data(), kBlock);
    b->read(y.data(), kBlock);
    if (a->gcount() != b->gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(a->gcount())) != 0) return false;
  }
  return true;
}

void FileUtil::CopyDirectory(const std::string& sourcePath, const std::string& destinationPath) {
  // With source "a/b" and destination "c", "a/b/x/y" becomes "c/x/y". The remainder is appended as
  // it stands, so both paths must agree on a trailing slash.
  auto mapped = [&](const fs::path& p) {
    std::string s = p.string();
    // Only the leading source prefix is replaced, never a later occurrence of the same text.
    return destinationPath + s.substr(sourcePath.size());
  };
  std::vector<fs::path> files;
  // Folders are created during the walk, so empty ones are copied too; files wait until it ends.
  for (const auto& entry : fs::recursive_directory_iterator(sourcePath)) {
    if (entry.is_directory()) fs::create_directories(mapped(entry.path()));
    else if (entry.is_regular_file()) files.push_back(entry.path());
  }
  for (auto& f : files) {
    fs::path target = mapped(f);
    fs::create_directories(target.parent_path());
    fs::copy_file(f, target, fs::copy_options::overwrite_existing);
  }
}

}  // namespace ZV::Util
