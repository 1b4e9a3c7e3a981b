/*
 * Writes new content beside its target and renames it into place. An AtomicFile goes through Open,
 * Write and Commit in that order, or straight to Commit when another writer has filled the
 * temporary path. Once the file is open, a failure before the rename goes through Fail, which
 * deletes the temporary file; the destructor does so for a write abandoned midway.
 * WriteFileAtomically runs the whole sequence for bytes in memory.
 */
#include "platform/core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vd {

namespace {

// The folder part of a path ("." for a bare name, "/" for a name at the root).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string AtomicFile::TemporaryName(const std::string& targetName, size_t reserve) {
  static std::atomic<unsigned> counter{0};
  // The process ID separates processes, and the atomic counter separates writes within one, also
  // across threads.
  const std::string suffix = std::string(kTemporaryMark) + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  const size_t limit = kNameLimit > reserve ? kNameLimit - reserve : 0;
  size_t keep = targetName.size();
  // A 250-byte name with the 10-byte suffix ".tmp1234_0" would need 261 bytes; keep becomes 255 -
  // 1 - 10 = 244. If the limit has no room even for the suffix, nothing of the target's name is
  // kept.
  if (1 + keep + suffix.size() > limit) keep = limit > 1 + suffix.size() ? limit - 1 - suffix.size() : 0;
  // Never end inside a UTF-8 sequence: back off over continuation bytes to a lead byte, and drop it.
  if (keep < targetName.size())
    while (keep > 0 && (static_cast<unsigned char>(targetName[keep]) & 0xC0) == 0x80) --keep;
  return "." + targetName.substr(0, keep) + suffix;
}

AtomicFile::AtomicFile(std::string target, size_t reserve) : target_(std::move(target)) {
  std::string folder = FolderOf(target_);
  std::string name = TemporaryName(NameOf(target_), reserve);
  // A bare target gives a bare temporary name, and a root target gets no doubled slash.
  temporary_ = target_.find('/') == std::string::npos ? name : (folder == "/" ? "/" : folder + "/") + name;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // After the rename the temporary name is no longer this object's to delete. If nothing was
  // created, unlink just fails and its result is ignored.
  if (!committed_) ::unlink(temporary_.c_str());
}

bool AtomicFile::Fail(std::string* reason, const std::string& what, int error) {
  if (reason) *reason = what + ": " + std::strerror(error);
  if (fd_ >= 0) ::close(fd_);
  // Keeps the destructor from closing the same number again, which may by then belong to another
  // file. A later Write then fails with EBADF.
  fd_ = -1;
  ::unlink(temporary_.c_str());
  return false;
}

bool AtomicFile::Open(std::string* reason) {
  if (fd_ >= 0) return true;
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // Saved first, because building the message may change errno.
    int error = errno;
    if (reason) *reason = "cannot create " + temporary_ + ": " + std::strerror(error);
    return false;  // nothing of ours to remove
  }
  return true;
}

bool AtomicFile::Write(std::span<const uint8_t> bytes, std::string* reason) {
  if (fd_ < 0) return Fail(reason, "cannot write " + temporary_, EBADF);
  // write may take only part: after 10 of 100 bytes the next call starts at offset 10. An
  // interrupted call is simply repeated.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk.
    if (n <= 0) return Fail(reason, "cannot write " + temporary_, n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit(std::string* reason) {
  if (fd_ < 0) {
    // Read-only is enough here, as the descriptor only serves fsync.
    fd_ = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(reason, "cannot open " + temporary_, errno);
  }
  if (::fsync(fd_) != 0) return Fail(reason, "cannot flush " + temporary_, errno);
  int closed = ::close(fd_);
  // Reset before the result is checked: on Linux the descriptor is gone even when close reports an
  // error.
  fd_ = -1;
  if (closed != 0) return Fail(reason, "cannot close " + temporary_, errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return Fail(reason, "cannot rename " + temporary_ + " to " + target_, errno);
  // Set before the folder is flushed: the target already holds the new content, so a false from
  // the next line does not mean it was left unchanged.
  committed_ = true;
  return FlushToDisk(FolderOf(target_), reason);
}

bool FlushToDisk(const std::string& path, std::string* reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
    ::close(fd);
  }
  if (error != 0) {
    if (reason) *reason = "cannot flush " + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* reason) {
  AtomicFile file(path);
  // Each step runs only if the one before succeeded, so partly written content is never renamed
  // over the target.
  return file.Open(reason) && file.Write(bytes, reason) && file.Commit(reason);
}

}  // namespace vd
