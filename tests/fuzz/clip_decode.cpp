// Arbitrary bytes through the clip decoder: it always ends, and a decoded sound keeps to the caps
// with whole frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/audio/clip_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  auto got = vd::audio::DecodeAudio(std::span<const uint8_t>(data, size), &why);
  if (got) {
    if (got->channels < 1 || got->channels > vd::audio::kMaxClipChannels) std::abort();
    if (got->frequency < vd::audio::kMinClipRate || got->frequency > vd::audio::kMaxClipRate) std::abort();
    if (got->samples.size() % static_cast<size_t>(got->channels) != 0) std::abort();
    if (static_cast<int64_t>(got->samples.size()) * 2 > vd::audio::kMaxClipPcmBytes) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  return 0;
}
