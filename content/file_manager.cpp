/*
 * Wraps POSIX calls and std::filesystem into file operations that report failure through their
 * results. Reads, writes, moves and single deletions gather a reason text that stays empty on
 * success; a non-empty one goes to LogFailure before the call returns. Writes run through
 * WriteWhole into an atomic replace, which a move between file systems uses as well. Init fills
 * the path fields and must run before they are read.
 */
#include "content/file_manager.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "content/hash_util.h"
#include "content/path_util.h"
#include "foundation/debug.h"
#include "platform/core/atomic_file.h"
#include "platform/core/engine.h"

namespace ZV {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out of a scope. Close resets fd to -1, so a second call does
// nothing. Do not copy an open one, since both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  int Close() {
    int r = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return r;
  }
};

// Follows links, so a dangling link counts as not_found. Errors other than a missing path give a
// type that is neither not_found, regular nor directory.
fs::file_type TypeOf(const std::string& path) {
  std::error_code ec;
  return fs::status(path, ec).type();
}

// Call it directly after the failed call, before another call can overwrite errno.
std::string ErrnoText() { return std::strerror(errno); }

// Creates the folder with its missing parents; the reason of a failure, "" on success.
std::string MakeFolders(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Depending on the library, an existing non-directory may pass create_directories without an
  // error, so the result is checked.
  if (!ec && TypeOf(folder) != fs::file_type::directory) ec = std::make_error_code(std::errc::not_a_directory);
  return ec ? ec.message() : "";
}

// Replaces the target's content atomically; the reason of a failure, "" on success.
std::string ReplaceWithBytes(const std::string& target, std::span<const uint8_t> bytes) {
  // A target such as "out/" has no file name to replace.
  if (fs::path(target).filename().empty()) return "Is a directory";
  std::string why;
  return vd::WriteFileAtomically(target, bytes, &why) ? "" : why;
}

}  // namespace

const char* FileManager::OperationName(FileOperation op) {
  switch (op) {
    case FileOperation::ReadFile: return "ReadFile";
    case FileOperation::WriteFile: return "WriteFile";
    case FileOperation::DeleteFile: return "DeleteFile";
    case FileOperation::CreateDirectory: return "CreateDirectory";
    case FileOperation::DeleteDirectory: return "DeleteDirectory";
    case FileOperation::ClearDirectory: return "ClearDirectory";
    case FileOperation::CopyFile: return "CopyFile";
    case FileOperation::MoveFile: return "MoveFile";
    case FileOperation::MoveDirectory: return "MoveDirectory";
  }
  return "";
}

void FileManager::LogFailure(FileOperation op, const std::string& path, const std::string& reason) {
  Debug::LogErrorFormat("[FileManager] IOException: {0}, FullPath: {1}, Exception: {2}", OperationName(op), path,
                        reason);
}

void FileManager::Init() {
  // The base paths come first because the later ones are built from them. A folder that cannot be
  // made is logged by CreateDirectory and does not stop Init.
  streamingPath = Util::PathUtil::GetStreamingPath4WWW();
  abStreamingPath = streamingPath + "/Bundles";
  cachePath = vd::Application::temporaryCachePath();
  persistentPath = Util::PathUtil::GetPersistentPath();
  abPersistentPath = persistentPath + "/Bundles";
  logPath = persistentPath + "/Log";
  downloadPath = persistentPath + "/Downloads";
  CreateDirectory(cachePath);
  CreateDirectory(logPath);
  CreateDirectory(downloadPath);
}

bool FileManager::IsFileExist(const std::string& filePath) const { return TypeOf(filePath) == fs::file_type::regular; }

bool FileManager::IsDirectoryExist(const std::string& directory) const {
  return TypeOf(directory) == fs::file_type::directory;
}

std::optional<FileManager::Bytes> FileManager::ReadFile(const std::string& filePath) {
  // A missing file gives none without a log entry; later failures give none with one. An empty
  // file gives an empty buffer instead.
  if (TypeOf(filePath) == fs::file_type::not_found) return std::nullopt;
  Fd f{::open(filePath.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  std::string why;
  // Checking the open descriptor ties type and size to the file actually read, even if the path is
  // replaced meanwhile. A folder can be opened read-only, so the type check is needed.
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) why = ErrnoText();
  else if (!S_ISREG(st.st_mode)) why = "Not a regular file";
  Bytes out;
  if (why.empty()) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (why.empty()) {
      // A full buffer still needs one more read to find the end. For a 100-byte file the buffer
      // grows to 65636 bytes, the next read returns 0, and the final resize cuts it back to 100.
      if (done == out.size()) out.resize(out.size() + 64 * 1024);  // the file grew
      ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
      // A signal interrupted the read before it moved any data, so it is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = ErrnoText();
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
  }
  if (!why.empty()) {
    LogFailure(FileOperation::ReadFile, filePath, why);
    return std::nullopt;
  }
  return out;
}

// All write overloads end here. A bare file name has an empty parent path and needs no folder
// made.
bool FileManager::WriteWhole(const std::string& filePath, std::span<const uint8_t> bytes, bool createFolder) {
  std::string folder = fs::path(filePath).parent_path().string();
  std::string why = createFolder && !folder.empty() ? MakeFolders(folder) : "";
  if (why.empty())
    why = TypeOf(filePath) == fs::file_type::directory ? "Is a directory" : ReplaceWithBytes(filePath, bytes);
  if (!why.empty()) {
    LogFailure(FileOperation::WriteFile, filePath, why);
    return false;
  }
  return true;
}

bool FileManager::WriteFile(const std::string& filePath, std::optional<std::string_view> data) {
  // Empty text is refused here, whereas the byte overloads let an empty span through.
  if (!data || data->empty()) {
    Debug::LogError(std::string_view("WriteFile data is null!"));
    return false;
  }
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(data->data()), data->size());
  return WriteFile(filePath, bytes, 0, static_cast<int>(bytes.size()));
}

bool FileManager::WriteFile(const std::string& filePath, std::optional<std::span<const uint8_t>> data) {
  if (!data) {
    Debug::LogError(std::string_view("WriteFile data is null!"));
    return false;
  }
  return WriteFile(filePath, *data, 0, static_cast<int>(data->size()));
}

bool FileManager::WriteFile(const std::string& filePath, std::span<const uint8_t> data, int offset, int length) {
  // Negatives are ruled out before the casts, and the sum is taken in size_t so it cannot overflow
  // int. With 10 bytes, offset 2 and length 9 are refused (11 > 10), while offset 10 and length 0
  // pass.
  if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > data.size()) {
    LogFailure(FileOperation::WriteFile, filePath, "offset and length are outside the data");
    return false;
  }
  return WriteWhole(filePath, data.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)), true);
}

bool FileManager::WriteFileByte(const std::string& filePath, std::optional<std::span<const uint8_t>> data) {
  if (!data) {
    Debug::LogError(std::string_view("WriteFile data is null!"));
    return false;
  }
  // Unlike WriteFile, this creates no parent folder; the caller has to provide it.
  return WriteWhole(filePath, *data, false);
}

bool FileManager::DeleteFile(const std::string& filePath) {
  auto type = TypeOf(filePath);
  if (type == fs::file_type::not_found) {
    std::error_code ec;
    // A dangling link is removed like a file.
    if (fs::is_symlink(fs::symlink_status(filePath, ec))) fs::remove(filePath, ec);
    return true;
  }
  // A link to a folder is refused too, because TypeOf follows it; a link to a file is itself
  // unlinked, leaving its target alone.
  std::string why = type == fs::file_type::directory ? "Is a directory" : "";
  if (why.empty() && ::unlink(filePath.c_str()) != 0) why = ErrnoText();
  if (!why.empty()) {
    LogFailure(FileOperation::DeleteFile, filePath, why);
    return false;
  }
  return true;
}

bool FileManager::MoveFile(const std::string& srcPath, const std::string& destPath) {
  // A source that is missing or not a regular file gives false without a log entry.
  if (!IsFileExist(srcPath)) return false;
  const std::string shown = srcPath + " to " + destPath;
  std::string folder = fs::path(destPath).parent_path().string();
  std::string why;
  if (TypeOf(destPath) == fs::file_type::directory) why = "the target is a directory";
  else if (!folder.empty()) why = MakeFolders(folder);
  // rename replaces an existing target in one step, so the target is never lost on the way.
  if (why.empty() && ::rename(srcPath.c_str(), destPath.c_str()) != 0) {
    // rename cannot cross file systems, so the content is copied instead. The source is unlinked
    // last: a failed copy leaves it in place, and a failed unlink leaves both files and returns
    // false.
    if (errno != EXDEV) {
      why = ErrnoText();
    } else {
      auto bytes = ReadFile(srcPath);
      why = !bytes ? "cannot read the source" : ReplaceWithBytes(destPath, *bytes);
      if (why.empty() && ::unlink(srcPath.c_str()) != 0) why = ErrnoText();
    }
  }
  if (!why.empty()) {
    LogFailure(FileOperation::MoveFile, shown, why);
    return false;
  }
  return true;
}

bool FileManager::CreateDirectory(const std::string& directoryPath) {
  std::string why = MakeFolders(directoryPath);
  if (!why.empty()) {
    LogFailure(FileOperation::CreateDirectory, directoryPath, why);
    return false;
  }
  return true;
}

bool FileManager::DeleteDirectory(const std::string& directoryPath) {
  std::string why;
  std::error_code ec;
  // The link itself is examined, so a link to a folder is refused. rmdir takes only empty folders,
  // and a missing one is a failure here, unlike in DeleteFile.
  if (fs::symlink_status(directoryPath, ec).type() != fs::file_type::directory) why = "Not a directory";
  else if (::rmdir(directoryPath.c_str()) != 0) why = ErrnoText();
  if (!why.empty()) {
    LogFailure(FileOperation::DeleteDirectory, directoryPath, why);
    return false;
  }
  return true;
}

bool FileManager::ClearDirectory(const std::string& directoryPath, bool includeSubDir) {
  std::error_code ec;
  auto fail = [&](const std::string& why) {
    LogFailure(FileOperation::ClearDirectory, directoryPath, why);
    return false;
  };
  // Entries are listed before anything is removed, so deletions cannot disturb the iteration. The
  // first failed removal ends the call, and what was removed before it stays removed.
  std::vector<fs::path> files, folders;
  for (fs::directory_iterator it(directoryPath, ec), end; !ec && it != end; it.increment(ec)) {
    // A link to a folder counts as a file here: the link is removed and its target's content
    // stays.
    bool folder = it->symlink_status(ec).type() == fs::file_type::directory;
    (folder ? folders : files).push_back(it->path());
  }
  if (ec) return fail(ec.message());
  for (auto& f : files)
    if (fs::remove(f, ec); ec) return fail(ec.message());
  if (includeSubDir)
    for (auto& d : folders) {
      fs::remove_all(d, ec);
      if (ec) return fail(ec.message());
    }
  return true;
}

// An absent filter skips its half. A filter text matches anywhere in the entry's path, so ".txt"
// also takes "note.txt.bak". Only a failed listing gives false; a failed deletion is logged by the
// method called and the loop goes on.
bool FileManager::ClearDirectory(const std::string& fullPath,
                                 const std::optional<std::vector<std::string>>& fileExtensionFilter,
                                 const std::optional<std::vector<std::string>>& folderFilter) {
  auto matches = [](const std::string& path, const std::vector<std::string>& texts) {
    for (auto& t : texts)
      if (path.find(t) != std::string::npos) return true;
    return false;
  };
  auto list = [&](bool wantFolders, std::vector<std::string>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(fullPath, ec), end; !ec && it != end; it.increment(ec)) {
      bool folder = it->symlink_status(ec).type() == fs::file_type::directory;
      if (folder == wantFolders) out.push_back(it->path().string());
    }
    return !ec;
  };
  if (fileExtensionFilter) {
    std::vector<std::string> files;
    if (!list(false, files)) return false;
    for (auto& f : files)
      if (matches(f, *fileExtensionFilter)) DeleteFile(f);
  }
  if (folderFilter) {
    std::vector<std::string> folders;
    if (!list(true, folders)) return false;
    // DeleteDirectory removes only empty folders, so a matching folder with content is logged and
    // kept.
    for (auto& d : folders)
      if (matches(d, *folderFilter)) DeleteDirectory(d);
  }
  return true;
}

std::string FileManager::GetFileMD5(const std::string& filePath) { return Util::HashUtil::GetFileHash(filePath, 0); }

int64_t FileManager::GetFileSize(const std::string& filePath) {
  std::error_code ec;
  auto st = fs::status(filePath, ec);
  // A missing file reports 0, the same as an empty one; other failures are logged and give -1.
  if (st.type() == fs::file_type::not_found) return 0;
  std::string why = ec ? ec.message() : st.type() != fs::file_type::regular ? "Not a regular file" : "";
  uintmax_t size = why.empty() ? fs::file_size(filePath, ec) : 0;
  // The file can vanish after the status call, so the size query has its own error check.
  if (why.empty() && ec) why = ec.message();
  if (!why.empty()) {
    LogFailure(FileOperation::ReadFile, filePath, why);
    return -1;
  }
  return static_cast<int64_t>(size);
}

std::optional<std::string> FileManager::EraseExtension(const std::optional<std::string>& fullName) {
  if (!fullName) return std::nullopt;
  size_t dot = fullName->rfind('.');
  // A leading dot is no extension: ".profile" stays whole, while "data.tar.gz" becomes "data.tar".
  if (dot == std::string::npos || dot == 0) return fullName;
  return fullName->substr(0, dot);
}

std::string FileManager::GetExtension(const std::optional<std::string>& fullName) {
  if (!fullName) throw std::invalid_argument("GetExtension: fullName is null");
  size_t dot = fullName->rfind('.');
  // The result keeps its dot, as in ".txt"; "name", "name." and ".profile" all give an empty text.
  if (dot == std::string::npos || dot == 0 || dot + 1 == fullName->size()) return {};
  return fullName->substr(dot);
}

std::string FileManager::GetNameWithoutExtension(const std::string& fullPath) {
  // The folder part goes first, so its dots do not count: "v1.2/data" gives "data". Here
  // ".profile" gives an empty name.
  size_t slash = fullPath.find_last_of('/');
  std::string name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void FileManager::ForeachFile(const std::string& directoryPath, const std::function<void(const std::string&)>& action,
                              const std::string& searchPattern, bool topDirectoryOnly) {
  if (!action || !IsDirectoryExist(directoryPath)) return;
  // To fnmatch, "*.*" demands a dot and would miss a name like "README".
  const std::string pattern = searchPattern == "*.*" ? "*" : searchPattern;
  std::vector<std::string> found;
  auto take = [&](const fs::directory_entry& e) {
    std::error_code ec;
    if (e.is_regular_file(ec) && ::fnmatch(pattern.c_str(), e.path().filename().c_str(), 0) == 0)
      found.push_back(e.path().string());
  };
  std::error_code ec;
  if (topDirectoryOnly) {
    for (fs::directory_iterator it(directoryPath, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  } else {
    // By default this iterator does not descend into linked folders.
    for (fs::recursive_directory_iterator it(directoryPath, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  }
  // Running the actions after the walk lets them create or delete files freely. If the walk broke
  // off with an error, the files found until then are still handed over.
  for (auto& f : found) action(f);
}

}  // namespace ZV
