// Feeds arbitrary bytes to the packed-file reader: a store or none, never an over-read or throw.
#include <cstddef>
#include <cstdint>

#include "content/vfs.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto store = ZV::Util::VFS::Parse("fuzz.vfs", std::span(data, size));
  if (store) {
    // A store that loads adds up exactly.
    int64_t sum = store->headerOffset;
    for (int32_t s : store->sizes) sum += s;
    if (sum != static_cast<int64_t>(size) || store->names.size() != store->sizes.size()) __builtin_trap();
  }
  return 0;
}
