// Feeds arbitrary bytes to the bundle manifest reader: it must answer a manifest or none, never
// over-read, throw or allocate beyond what the bytes allow; a manifest it answers must write back.
#include <cstddef>
#include <cstdint>

#include "content/bundle_manifest.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = ZV::Bundle::BundleManifest::CreateFromMemory(std::span(data, size));
  if (m) {
    std::string reason;
    auto written = ZV::Bundle::BundleManifest::Serialize(*m, &reason);
    // Every name of a read manifest is safe; a dependency may name a table entry without a record.
    if (!written && reason.find("Invalid Bundle Dependency") == std::string::npos) __builtin_trap();
  }
  return 0;
}
