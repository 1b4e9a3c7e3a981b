#pragma once
// Small file helpers shared by the test programs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vd::testing {

// An empty folder under the system's temporary folder, unique to this process.
inline std::filesystem::path FreshTempDir(const std::string& name) {
  auto p = std::filesystem::temp_directory_path() / ("vd_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the text, making the missing folders.
inline void Put(const std::filesystem::path& p, const std::string& text) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace vd::testing
