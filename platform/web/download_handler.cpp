#include "platform/web/download_handler.h"

namespace vd::web {

namespace {

std::string OverCap(std::size_t cap) {
  return "Response body exceeds the limit of " + std::to_string(cap) + " bytes";
}

}  // namespace

bool BufferDownloadHandler::OnContentLength(std::uint64_t length) {
  if (length > cap_) return Refuse(OverCap(cap_));
  // The announcement is within the cap, so reserving it is bounded by what the caller accepts.
  body_.reserve(static_cast<std::size_t>(length));
  return true;
}

bool BufferDownloadHandler::OnData(std::span<const std::uint8_t> chunk) {
  if (chunk.size() > cap_ - body_.size()) return Refuse(OverCap(cap_));
  body_.insert(body_.end(), chunk.begin(), chunk.end());
  return true;
}

bool StreamDownloadHandler::OnContentLength(std::uint64_t length) {
  if (onContentLength_) onContentLength_(length);
  return true;
}

bool StreamDownloadHandler::OnData(std::span<const std::uint8_t> chunk) {
  if (onChunk_ && !onChunk_(chunk)) return Refuse("Download handler refused the data");
  return true;
}

}  // namespace vd::web
