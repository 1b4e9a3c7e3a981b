#pragma once
// Decoding audio clips: libsndfile reads the bytes from memory (WAV, Ogg Vorbis, FLAC, MP3) and
// yields 16-bit interleaved PCM.
//
// Clip bytes are outside input. What the header announces is checked against the caps before any
// sample memory is allocated: at most kMaxClipSeconds of sound, kMaxClipPcmBytes of PCM,
// kMaxClipChannels channels and a rate of kMinClipRate..kMaxClipRate. A stream that yields fewer
// frames than it announced (cut short) is refused as a whole.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vd {
class AudioClip;
namespace audio {

constexpr double kMaxClipSeconds = 600;
constexpr int64_t kMaxClipPcmBytes = int64_t{64} << 20;
constexpr int kMaxClipChannels = 8;
constexpr int kMinClipRate = 8000;
constexpr int kMaxClipRate = 192000;

struct DecodedAudio {
  int frequency = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// The decoded sound, or none with the reason.
std::optional<DecodedAudio> DecodeAudio(std::span<const uint8_t> bytes, std::string* reason);

// Decodes the clip's encoded bytes into its PCM; false with one error line "[Audio] ..." when they
// do not decode.
bool DecodeClip(AudioClip& clip);

// Makes AudioClip::Decode use DecodeClip (idempotent).
void InstallClipDecoder();

}  // namespace audio
}  // namespace vd
