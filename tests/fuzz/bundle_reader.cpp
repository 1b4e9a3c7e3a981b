// Feeds arbitrary bytes to the bundle header and table reader, then loads every asset of a table
// that passes from a file of those bytes: nothing may over-read, crash or allocate without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/assets/asset_bundle.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/fuzz_bundle_" + std::to_string(::getpid()) + ".bundle";
  std::string reason;
  auto table = vd::ParseBundleImage(std::span(data, size), &reason);
  if (!table) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto bundle = vd::AssetBundle::LoadFromFile(path, &reason);
  if (!bundle) __builtin_trap();  // the same bytes passed the table check above
  for (const auto& e : bundle->table().assets) bundle->LoadAssetWithSubAssets(e.path);
  bundle->Unload(true);
  std::remove(path.c_str());
  return 0;
}
