#pragma once
// Folder helpers for tools and scripts. Unlike ZV::FileManager they catch nothing: a missing
// folder or file throws std::filesystem::filesystem_error.
#include <optional>
#include <set>
#include <string>

namespace ZV::Util {

class FileUtil {
 public:
  // Keeps an existing folder unless deleteExisting, which deletes it with its content; then
  // makes sure the folder exists.
  static void PrepareEmptyFolder(const std::string& outputPath, bool deleteExisting);
  // Depth first: removes every folder that holds no file and only removed folders; answers
  // whether dir itself was removed.
  static bool RemoveEmptyDirectories(const std::string& dir);
  // Adds prefix + "/" + name of each file in dir, then recurses into subfolders whose name does
  // not contain ignoreDirectoryName.
  static void GetAllFiles(const std::optional<std::string>& dir, const std::string& prefix, std::set<std::string>& files,
                          const std::optional<std::string>& ignoreDirectoryName);
  static bool CompareFileContent(const std::string& first, const std::string& second);
  // Copies the tree: each path's leading sourcePath is replaced by destinationPath once.
  static void CopyDirectory(const std::string& sourcePath, const std::string& destinationPath);
};

}  // namespace ZV::Util
