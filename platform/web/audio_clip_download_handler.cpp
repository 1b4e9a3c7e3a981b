/*
 * Collects a sound's bytes in memory, refusing a body over the cap.
 */
#include "platform/web/audio_clip_download_handler.h"

#include <string>

namespace vd::web {

bool AudioClipDownloadHandler::OnContentLength(std::uint64_t length) {
  if (length > cap_) return Refuse("sound of " + std::to_string(length) + " bytes is over the cap");
  body_.reserve(static_cast<std::size_t>(length));
  return true;
}

bool AudioClipDownloadHandler::OnData(std::span<const std::uint8_t> chunk) {
  // The stored size never exceeds cap_, so this subtraction cannot wrap, whereas adding the two
  // sizes could.
  if (chunk.size() > cap_ - body_.size()) return Refuse("sound is over the cap of " + std::to_string(cap_) + " bytes");
  body_.insert(body_.end(), chunk.begin(), chunk.end());
  return true;
}

}  // namespace vd::web
