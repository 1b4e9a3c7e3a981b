// Feeds arbitrary bytes as the body of an update-server reply to the updater's reader: it answers
// readable or not, with texts for the force update, the command and the download addresses, and
// nothing crashes or throws. What it answers must hold together: nothing is read from an unreadable
// reply, a force update ends the reading, and a good download address always comes with a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/zv_game_updater.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Reply = ZV::ZVGameUpdater::UpdateReply;
  const Reply reply = ZV::ZVGameUpdater::ReadUpdateReply(
      std::string_view(reinterpret_cast<const char*>(data), size), "http://127.0.0.1:1/update");
  if (!reply.readable && (!reply.forceURL.empty() || !reply.command.empty() || !reply.sourceURL.empty()))
    std::abort();
  if (!reply.forceURL.empty() && (!reply.command.empty() || reply.hasDownload)) std::abort();
  if (reply.hasDownload && (reply.sourceURL.empty() || reply.cdnUrls.empty() || !reply.addressOK)) std::abort();
  if (!reply.hasDownload && (!reply.sourceURL.empty() || !reply.cdnUrls.empty())) std::abort();
  if (reply.readable && reply.forceURL.empty() && reply.indexName.empty()) std::abort();
  if (reply.indexName.find('/') != std::string::npos) std::abort();
  return 0;
}
