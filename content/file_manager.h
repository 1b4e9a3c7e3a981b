#pragma once
// ZV::FileManager: the standard folders and file operations that never throw.
//
// Rules:
// - Every operation answers its failure value (false, none, -1) and logs one line
//   "[FileManager] IOException: <operation>, FullPath: <path>, Exception: <reason>".
// - Writes replace the file atomically (platform/core/atomic_file.h: a temporary file in the
//   target's folder, flushed, renamed over the target), so a failed write leaves the earlier
//   content as it was and no partial file.
// - A folder where a file is expected is a failure (one line), not a missing file.
// - Main thread in practice; no locks.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/singleton.h"

namespace ZV {

class FileManager : public Singleton<FileManager> {
 public:
  enum class FileOperation {
    ReadFile = 0,
    WriteFile = 1,
    DeleteFile = 2,
    CreateDirectory = 3,
    DeleteDirectory = 4,
    ClearDirectory = 5,
    CopyFile = 6,
    MoveFile = 7,
    MoveDirectory = 8,
  };
  using Bytes = std::vector<uint8_t>;

  void Init() override;

  bool IsFileExist(const std::string& filePath) const;
  bool IsDirectoryExist(const std::string& directory) const;

  // The whole file; none without a line when nothing is there.
  std::optional<Bytes> ReadFile(const std::string& filePath);
  // Text as UTF-8 without a byte-order mark; none or empty text is refused.
  bool WriteFile(const std::string& filePath, std::optional<std::string_view> data);
  bool WriteFile(const std::string& filePath, std::optional<std::span<const uint8_t>> data);
  // `length` bytes of data from `offset`; the file then holds exactly those bytes.
  bool WriteFile(const std::string& filePath, std::span<const uint8_t> data, int offset, int length);
  // Replaces the file's content; its folder must exist.
  bool WriteFileByte(const std::string& filePath, std::optional<std::span<const uint8_t>> data);
  bool DeleteFile(const std::string& filePath);
  bool MoveFile(const std::string& srcPath, const std::string& destPath);
  bool CreateDirectory(const std::string& directoryPath);
  // Only an empty folder.
  bool DeleteDirectory(const std::string& directoryPath);
  bool ClearDirectory(const std::string& directoryPath, bool includeSubDir);
  bool ClearDirectory(const std::string& fullPath, const std::optional<std::vector<std::string>>& fileExtensionFilter,
                      const std::optional<std::vector<std::string>>& folderFilter);

  std::string GetFileMD5(const std::string& filePath);
  // Bytes; 0 when nothing is there; -1 (and a line) on failure.
  int64_t GetFileSize(const std::string& filePath);

  static std::optional<std::string> EraseExtension(const std::optional<std::string>& fullName);
  // Throws std::invalid_argument for none.
  static std::string GetExtension(const std::optional<std::string>& fullName);
  static std::string GetNameWithoutExtension(const std::string& fullPath);

  const std::string& GetABStreamingPath() const { return abStreamingPath; }
  const std::string& GetABPersistentPath() const { return abPersistentPath; }
  const std::string& GetStreamingPath() const { return streamingPath; }
  const std::string& GetCachePath() const { return cachePath; }
  const std::string& GetDownloadPath() const { return downloadPath; }
  const std::string& GetLogPath() const { return logPath; }
  std::string GetABStreamingPath(const std::string& fileName) const { return abStreamingPath + "/" + fileName; }
  std::string GetCachePath(const std::string& fileName) const { return cachePath + "/" + fileName; }
  std::string GetDownloadPath(const std::string& fileName) const { return downloadPath + "/" + fileName; }
  std::string GetLogPath(const std::string& fileName) const { return logPath + "/" + fileName; }

  bool ClearPersistentData() { return ClearDirectory(persistentPath, true); }
  bool ClearTemporaryCache() { return ClearDirectory(cachePath, true); }

  // Calls action with the full path of every file matching the pattern ('*' and '?'; "*.*" is
  // every file), in the top folder only or at all depths.
  void ForeachFile(const std::string& directoryPath, const std::function<void(const std::string&)>& action,
                   const std::string& searchPattern = "*", bool topDirectoryOnly = true);

  static const char* OperationName(FileOperation op);

  std::string streamingPath;
  std::string abStreamingPath;
  std::string cachePath;
  std::string persistentPath;
  std::string abPersistentPath;
  std::string logPath;
  std::string downloadPath;

 private:
  friend class Singleton<FileManager>;
  FileManager() = default;
  static void LogFailure(FileOperation op, const std::string& path, const std::string& reason);
  bool WriteWhole(const std::string& filePath, std::span<const uint8_t> bytes, bool createFolder);
};

}  // namespace ZV
