#pragma once
// What the development server has done, counted from every service thread and printed on stop.
#include <atomic>
#include <cstdint>
#include <string>

namespace vd::devserver {

struct Counters {
  std::atomic<std::int64_t> requests{0};            // HTTP requests on the update and host ports
  std::atomic<std::int64_t> updateRequests{0};      // update forms answered with a reply
  std::atomic<std::int64_t> manifestsServed{0};
  std::atomic<std::int64_t> bundlesDownloaded{0};   // bundle and packed files served whole
  std::atomic<std::int64_t> bytesServed{0};         // body bytes of files served whole
  std::atomic<std::int64_t> faults{0};              // requests or connections a fault switch answered
  std::atomic<std::int64_t> gameConnections{0};
  std::atomic<std::int64_t> gameFramesReceived{0};
  std::atomic<std::int64_t> gameFramesSent{0};
  std::atomic<std::int64_t> gameScriptMismatches{0};  // "expect" steps that got another frame
  std::atomic<std::int64_t> chatConnections{0};
  std::atomic<std::int64_t> chatLogins{0};
  std::atomic<std::int64_t> chatMessagesReceived{0};  // group and friend messages from clients
  std::atomic<std::int64_t> chatMessagesSent{0};      // group and friend messages delivered
  std::atomic<std::int64_t> demoFiles{0};             // the demo's HTTP side: files served
  std::atomic<std::int64_t> demoImages{0};            // images served
  std::atomic<std::int64_t> demoUploads{0};           // form uploads taken
  std::atomic<std::int64_t> demoSignedUploads{0};     // signed uploads whose sign matched
  std::atomic<std::int64_t> demoUploadsRefused{0};    // signed uploads whose sign did not
  std::atomic<std::int64_t> demoSamples{0};           // performance samples taken
  std::atomic<std::int64_t> demoFtueActions{0};       // tutorial actions reported
  std::atomic<std::int64_t> demoFtueDocuments{0};     // tutorial progress documents stored
  std::atomic<std::int64_t> demoFtueDocumentsRefused{0};  // documents not in the progress shape
  std::atomic<std::int64_t> demoFtueReads{0};         // progress documents asked for

  // One JSON object on one line.
  std::string ToJson() const;
};

}  // namespace vd::devserver
