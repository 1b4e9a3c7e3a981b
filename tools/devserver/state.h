#pragma once
// What the services of one development server share: the options, the content, the counters, the
// fault switches and the settings of the update reply that the control endpoint may change.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/devserver/content_store.h"
#include "tools/devserver/counters.h"
#include "tools/devserver/faults.h"
#include "tools/devserver/options.h"

namespace vd::devserver {

struct ReplySettings {
  std::string forceUrl, forceContent, serverCommand;
};

struct State {
  explicit State(Options o) : options(std::move(o)), hostFaults(options.hostPorts.size()) {
    reply = {options.forceUrl, options.forceContent, options.serverCommand};
  }

  const Options options;
  ContentStore content;
  Counters counters;
  std::atomic<bool> stopping{false};

  FaultSwitch updateFault, gameFault, chatFault, kcpFault;
  std::deque<FaultSwitch> hostFaults;  // one per host port
  std::vector<std::uint16_t> hostPorts;  // as bound, in order; fixed before any request is served

  ReplySettings Reply() {
    std::lock_guard lock(replyMutex);
    return reply;
  }
  void SetReply(ReplySettings r) {
    std::lock_guard lock(replyMutex);
    reply = std::move(r);
  }

  // The switch of "update", "host<N>", "game", "kcp" or "chat"; nullptr for any other name.
  FaultSwitch* FindFault(const std::string& target);
  // Sets a fault from its text form; false with the reason in *error.
  bool SetFault(const FaultTarget& target, std::string* error);

  // Drops every open game connection, on both transports (set by the development server).
  std::function<void()> resetGame;

 private:
  std::mutex replyMutex;
  ReplySettings reply;
};

}  // namespace vd::devserver
