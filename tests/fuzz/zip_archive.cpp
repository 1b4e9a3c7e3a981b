// Feeds arbitrary bytes as a zip archive to the desktop zip helpers' unzip, into a folder of its
// own inside a fenced folder: it answers true or false, never crashes, and never writes a file
// outside the target folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/android/desktop_bridge.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path fence = fs::path("/tmp") / ("fuzz_zip_" + std::to_string(::getpid()));
  const fs::path archive = fence / "in.zip";
  const fs::path target = fence / "out";
  fs::remove_all(fence);
  fs::create_directories(fence);
  std::FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::string filter = size > 0 && (data[0] & 1) ? "a" : "";
  vd::android::DesktopBridge::Unzip(archive, target, filter);
  // Nothing but the archive and the target folder may be in the fence.
  for (const auto& e : fs::directory_iterator(fence))
    if (e.path() != archive && e.path() != target) __builtin_trap();
  fs::remove_all(fence);
  return 0;
}
