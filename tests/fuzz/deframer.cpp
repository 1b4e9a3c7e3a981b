// Feeds arbitrary bytes, split at arbitrary places, to the de-framer.
#include <cstddef>
#include <cstdint>

#include "network/skynet_framing.h"
#include "tests/fuzz/silent_log.h"

// Cuts the input into pieces and hands them in order to one UnpackTool, so a frame may span
// several calls; the messages popped afterwards go to CleanupMessages.
VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZV::Network::skynet;
  UnpackTool tool(64);
  size_t at = 0;
  while (at < size) {
    // The piece's own first byte sets its length, 1 to 97 (byte 100 gives 4), so the loop always
    // advances.
    size_t n = 1 + (data[at] % 97);
    if (n > size - at) n = size - at;
    tool.UnpackMessage(std::span<const uint8_t>(data + at, n), static_cast<int32_t>(n));
    at += n;
  }
  MessageList list;
  tool.PopMessages(list);
  UnpackTool::CleanupMessages(list);
  return 0;
}
