#pragma once
// Replacing a whole file so that a reader, a crash or a power loss finds either the old content or
// the new one, never a part of it. Every writer of whole files goes through here.
//
// The rule:
// 1. The new content goes to a temporary file in the target's own folder (the same file system,
//    so that the rename below is one atomic step), created anew (never an existing file).
// 2. The temporary file is flushed to the disk (fsync) and closed.
// 3. It is renamed over the target.
// 4. The folder is flushed (fsync of the folder), so that the rename itself is on the disk too. A
//    file system that cannot flush a folder (EINVAL) counts as flushed.
// A failure at any step before the rename removes the temporary file and leaves the target as it
// was; a failure of step 4 is reported, the target then holding the new content.
//
// The temporary name is "." + the target's name + a suffix unique to this process and write, with
// the target's name cut short (at a UTF-8 character boundary) so that the whole name stays within
// the file-name limit of kNameLimit bytes: any target name that fits has a temporary name that
// fits. A writer that makes names of its own from the temporary name keeps room for them with
// `reserve`.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vd {

class AtomicFile {
 public:
  static constexpr size_t kNameLimit = 255;
  // What follows the (cut) target name in every temporary name, before the unique part.
  static constexpr std::string_view kTemporaryMark = ".tmp";

  // Plans the replacement of `target`; nothing is created yet.
  explicit AtomicFile(std::string target, size_t reserve = 0);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& target() const { return target_; }
  // Where the new content goes; a writer that writes by name (a library) writes here.
  const std::string& temporaryPath() const { return temporary_; }

  // Creates the temporary file for writing; false with the reason.
  bool Open(std::string* reason);
  // Appends bytes to the opened temporary file; false with the reason.
  bool Write(std::span<const uint8_t> bytes, std::string* reason);
  // Steps 2 to 4. Also takes a temporary file that another writer made by name (Open not called).
  bool Commit(std::string* reason);

  // The temporary name for a target, within the limit less `reserve`.
  static std::string TemporaryName(const std::string& targetName, size_t reserve = 0);

 private:
  bool Fail(std::string* reason, const std::string& what, int error);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Flushes what is written to a file, or the entries of a folder, to the disk (fsync), as steps 2 and
// 4 do; a writer that moves finished files into place by rename flushes them and their folder with
// this before it writes a file that names them. EINVAL (nothing to flush there) counts as flushed.
bool FlushToDisk(const std::string& path, std::string* reason);

// The whole of `bytes` as the new content of `path` (the folder must exist), by the rule above.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* reason);

}  // namespace vd
