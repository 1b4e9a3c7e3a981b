#pragma once
// The files a content folder offers for download: its manifest and every file the manifest lists,
// by the name a client asks for (the record's download name). Nothing else in the folder is
// reachable, so a request path never turns into an arbitrary file path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vd::devserver {

class ContentStore {
 public:
  // Reads "BundleManifest.dat" of dir; false with the reason in *error when it is missing or
  // invalid. indexName (when not empty) is one more name of the manifest.
  bool Load(const std::string& dir, const std::string& indexName, std::string* error);

  struct File {
    std::string path;   // in the content folder
    bool manifest = false;
  };
  // The file served under a requested name, or none.
  std::optional<File> Find(const std::string& name) const;
  const std::string& version() const { return version_; }
  std::size_t fileCount() const { return files_.size(); }

 private:
  std::map<std::string, File> files_;
  std::string version_;
};

// Reads a whole file; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace vd::devserver
