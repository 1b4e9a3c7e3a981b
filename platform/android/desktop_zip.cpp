// File copying and zip archives of the desktop bridge.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "platform/android/desktop_bridge.h"
#include "platform/core/atomic_file.h"
#include "platform/core/log.h"

namespace vd::android {

namespace fs = std::filesystem;

namespace {

// The result is false in every case, so a failure path can log its reason and leave in one return
// statement.
bool Fail(const std::string& what, const std::string& path, const std::string& why) {
  Log::Error("[DesktopBridge] " + what + " " + path + ": " + why);
  return false;
}

// libzip writes an archive through a temporary file of its own, named "<archive>.XXXXXX".
constexpr size_t kZipTemporarySuffix = 7;

// An entry stays inside the target when it is relative, names no drive and has no ".." part.
// Backslashes count as separators, since archives made elsewhere use them.
bool InsideTarget(const std::string& name) {
  // A leading separator makes the name absolute, and joining an absolute path to the target folder
  // would drop the folder.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    // With no further separator the part runs to the end of the name, and start then becomes size
    // + 1, which ends the loop. A trailing separator gives one last empty part, which passes.
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    // Only the first part can name a drive, so "C:\x" is refused while "a/b:c" passes. A ".."
    // counts as a whole part only: "a/../b" is refused, "a..b" is not.
    if (first && part.find(':') != std::string::npos) return false;
    first = false;
    start = end + 1;
  }
  return true;
}

bool IsLink(zip_t* za, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) return false;
  // For entries made on Unix the upper 16 bits of the attributes hold the file mode. A link with
  // mode 0120777 has attributes 0xA1FF0000; the shift gives 0xA1FF, and the type bits 0xA000 equal
  // S_IFLNK.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Frees the archive without writing it, which suits reading as well as every early return while an
// archive is being built.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Writes one entry to a temporary file beside its place and renames it there.
bool ExtractEntry(zip_t* za, zip_uint64_t i, const fs::path& dest, const std::string& zipPath, const std::string& name) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The entry's recorded size is fetched first, because the check after the read loop compares the
  // bytes received with it.
  if (zip_stat_index(za, i, 0, &st) != 0) return Fail("unzip", zipPath, std::string(zip_strerror(za)));
  std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(za, i, 0));
  if (!in) return Fail("unzip", zipPath, name + ": " + zip_strerror(za));
  std::error_code ec;
  // Archives need not list their folders as entries, so the parent folders are made here for each
  // file.
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return Fail("unzip", zipPath, name + ": " + ec.message());
  vd::AtomicFile out(dest.string());
  std::string why;
  if (!out.Open(&why)) return Fail("unzip", zipPath, name + ": " + why);
  uint8_t buffer[64 * 1024];
  zip_uint64_t total = 0;
  zip_int64_t n = 0;
  while ((n = zip_fread(in.get(), buffer, sizeof buffer)) > 0) {
    if (!out.Write(std::span(buffer, static_cast<size_t>(n)), &why)) return Fail("unzip", zipPath, name + ": " + why);
    total += static_cast<zip_uint64_t>(n);
  }
  // zip_fread gives 0 at the end of the entry and a negative number on failure, so the loop ends
  // the same way for both and n tells them apart.
  if (n < 0) return Fail("unzip", zipPath, name + ": " + zip_file_strerror(in.get()));
  if ((st.valid & ZIP_STAT_SIZE) && total != st.size) return Fail("unzip", zipPath, name + ": short entry");
  // Commit comes after the read and size checks, so an entry that breaks off halfway never takes
  // the place of an existing file.
  if (!out.Commit(&why)) return Fail("unzip", zipPath, name + ": cannot replace " + dest.string() + ": " + why);
  return true;
}

}  // namespace

bool DesktopBridge::Unzip(const std::string& zipPath, const std::string& targetFolder, const std::string& filter) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  // Without an archive handle there is nothing to ask for an error text, so the bare code is
  // turned into one through a temporary zip_error_t.
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Fail("unzip", zipPath, why);
  }
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::vector<std::pair<zip_uint64_t, std::string>> chosen;
  // Every entry is checked before anything is written, so a refused archive writes nothing.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) return Fail("unzip", zipPath, std::string("unreadable entry name: ") + zip_strerror(za.get()));
    std::string name(raw);
    // The checks run before the filter, so one refused name or link fails the whole archive even
    // when the filter would have skipped it.
    if (!InsideTarget(name)) return Fail("unzip", zipPath, "refused entry outside the target folder: " + name);
    if (IsLink(za.get(), static_cast<zip_uint64_t>(i))) return Fail("unzip", zipPath, "refused link entry: " + name);
    // The filter is a plain prefix of the raw entry name: "data/" picks "data/a.txt", "data" would
    // pick "database.txt" too, and an empty filter picks everything. It is compared before
    // backslashes are converted.
    if (name.compare(0, filter.size(), filter) == 0) chosen.emplace_back(static_cast<zip_uint64_t>(i), name);
  }
  std::error_code ec;
  fs::path root(targetFolder);
  fs::create_directories(root, ec);
  if (ec) return Fail("unzip", zipPath, targetFolder + ": " + ec.message());
  for (auto& [index, name] : chosen) {
    std::string relative = name;
    // A backslash is an ordinary character in a Linux file name, so without this "a\b.txt" would
    // become one file instead of b.txt in folder a.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path dest = root / relative;
    // InsideTarget refused empty names, so back() has a character to read. A trailing slash marks
    // a folder entry, which has no contents to extract.
    if (relative.back() == '/') {
      fs::create_directories(dest, ec);
      if (ec) return Fail("unzip", zipPath, name + ": " + ec.message());
      continue;
    }
    if (!ExtractEntry(za.get(), index, dest, zipPath, name)) return false;
  }
  return true;
}

bool DesktopBridge::Zip(const std::string& sourcePath, const std::string& zipPath) {
  std::error_code ec;
  fs::path source(sourcePath);
  // symlink_status looks at the path itself, so a source that is a link is refused rather than
  // followed.
  auto kind = fs::symlink_status(source, ec).type();
  if (kind != fs::file_type::regular && kind != fs::file_type::directory)
    return Fail("zip", sourcePath, "no such file or folder");
  vd::AtomicFile archive(zipPath, kZipTemporarySuffix);
  int error = 0;
  // libzip builds the archive at the temporary path, and the real name is replaced only by the
  // Commit at the end.
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.temporaryPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!za) return Fail("zip", zipPath, "cannot create the archive");
  auto addFile = [&](const fs::path& file, const std::string& name) {
    // Start 0 and length -1 mean the whole file. libzip reads the contents during zip_close, so
    // the file must still be there then.
    zip_source_t* src = zip_source_file_create(file.c_str(), 0, -1, nullptr);
    if (!src) return false;
    // A successful add hands the source over to the archive; after a failed one it still belongs
    // to this code and must be freed.
    if (zip_file_add(za.get(), name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      return false;
    }
    return true;
  };
  bool ok = true;
  if (kind == fs::file_type::regular) {
    ok = addFile(source, source.filename().string());
  } else {
    // Entries carry the folder's own name as their first part.
    fs::path base = source.lexically_normal();
    // A path ending in a slash has an empty file name: "out/data/" becomes "out/data", its parent
    // is "out", and the file out/data/a/b.txt is stored as "data/a/b.txt".
    if (base.filename().empty()) base = base.parent_path();
    fs::path parent = base.parent_path();
    for (fs::recursive_directory_iterator it(base, ec), end; ok && !ec && it != end; it.increment(ec)) {
      auto t = it->symlink_status().type();
      std::string name = it->path().lexically_relative(parent).generic_string();
      // Folders get entries of their own so that empty ones survive. Links and special files match
      // neither branch and are left out.
      if (t == fs::file_type::directory) ok = zip_dir_add(za.get(), name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
      else if (t == fs::file_type::regular) ok = addFile(it->path(), name);
    }
    ok = ok && !ec;
  }
  if (!ok) return Fail("zip", sourcePath, ec ? ec.message() : std::string(zip_strerror(za.get())));
  if (zip_close(za.get()) != 0) return Fail("zip", zipPath, zip_strerror(za.get()));
  // A successful zip_close has already freed the handle, so the deleter must not run on it. After
  // a failed close the handle is still live and ZipCloser discards it.
  za.release();
  std::string why;
  if (!archive.Commit(&why)) return Fail("zip", zipPath, "cannot replace the archive: " + why);
  return true;
}

bool DesktopBridge::CopyFile(const std::string& source, const std::string& destination) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return Fail("copy", source, "no such file");
  fs::path dest(destination);
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
  std::ifstream in(source, std::ios::binary);
  vd::AtomicFile out(dest.string());
  std::string why;
  if (!in) return Fail("copy", source + " to " + destination, "cannot read the source");
  if (!out.Open(&why)) return Fail("copy", source + " to " + destination, why);
  std::vector<uint8_t> buffer(64 * 1024);
  // The last, partial read sets the fail state but still delivers bytes, so gcount is used before
  // the stream is tested again. A file of 100000 bytes comes as 65536 and then 34464.
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    size_t n = static_cast<size_t>(in.gcount());
    if (n > 0 && !out.Write(std::span(buffer.data(), n), &why)) return Fail("copy", source + " to " + destination, why);
  }
  // Reaching the end also sets the fail bit; only bad() tells a real read error from a normal end.
  if (in.bad()) return Fail("copy", source + " to " + destination, "cannot read the source");
  if (!out.Commit(&why)) return Fail("copy", source + " to " + destination, why);
  return true;
}

}  // namespace vd::android
