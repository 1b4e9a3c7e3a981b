#pragma once
// A download handler for a sound: keeps the body in memory up to a cap, with the audio-format value
// the caller asked for (20, WAV, unless told otherwise; other values are kept as they come). The
// bytes are turned into a clip by whoever holds the handler (the clip decoder reads the format from
// the bytes themselves).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/web/download_handler.h"

namespace vd::web {

class AudioClipDownloadHandler final : public DownloadHandler {
 public:
  static constexpr int kWavAudioType = 20;
  static constexpr std::size_t kDefaultCap = 32u << 20;

  explicit AudioClipDownloadHandler(int audioType = kWavAudioType, std::size_t cap = kDefaultCap)
      : audioType_(audioType), cap_(cap) {}

  bool OnContentLength(std::uint64_t length) override;
  bool OnData(std::span<const std::uint8_t> chunk) override;
  std::span<const std::uint8_t> data() const override { return body_; }

  int audioType() const { return audioType_; }
  std::size_t cap() const { return cap_; }
  std::vector<std::uint8_t> TakeData() { return std::move(body_); }

 private:
  int audioType_;
  std::size_t cap_;
  std::vector<std::uint8_t> body_;
};

}  // namespace vd::web
