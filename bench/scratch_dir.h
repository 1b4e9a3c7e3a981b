#pragma once
// A folder of one benchmark program's own for the files it makes, in its build folder. Whatever an
// earlier run left there (it was killed) is removed when the folder is first asked for; the
// folder goes at a normal exit and when the run is interrupted (remove_on_signal.h).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/remove_on_signal.h"

namespace vd_bench {

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline void RemoveScratch() {
  if (ScratchPath().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(ScratchPath(), ec);
}

inline const std::string& ScratchDir(const std::string& program) {
  std::string& path = ScratchPath();
  if (path.empty()) {
    path = (std::filesystem::path(VD_BINARY_DIR) / ("bench_scratch_" + program)).string();
    RemoveScratch();
    std::filesystem::create_directories(path);
    std::atexit(RemoveScratch);
    vd::bench::RemoveOnSignal(path);
  }
  return path;
}

}  // namespace vd_bench
