#pragma once
// Fault switches: what a service does instead of its normal answer, for the next N requests or
// connections or until switched off. Set from the command line and from the control endpoint;
// read by the service threads.
//
// Text form: KIND[:COUNT][@FILE]
//   KIND   none | 404 | 500 | stall | cut (HTTP services) | close (game and chat servers)
//          | drop (the game server's UDP port: datagrams are ignored)
//          | flood (game server over TCP: 3-byte frames, chat server: 409600-byte messages, without
//            end on each connection it applies to, for as long as the switch stays at flood; a KCP
//            conversation that takes it plays as usual)
//   COUNT  how many requests, connections or datagrams get it (absent: all of them)
//   FILE   only requests for this file name get it (host ports)
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vd::devserver {

enum class FaultKind { None, NotFound, ServerError, Stall, Cut, Close, Drop, Flood };

struct Fault {
  FaultKind kind = FaultKind::None;
  std::int64_t count = -1;  // < 0: without limit
  std::string file;         // empty: every file

  // None with the reason in *error when the text is not of the form above.
  static std::optional<Fault> Parse(std::string_view text, std::string* error);
};

const char* FaultKindName(FaultKind kind);

class FaultSwitch {
 public:
  void Set(Fault fault);
  // The fault that applies to one request for `file` (empty for a request that names none), used
  // up by one when counted; None when no fault applies.
  FaultKind Take(std::string_view file = {});
  // Whether the switch is at `kind` (its count not consulted): a flood goes on while it is.
  bool Is(FaultKind kind);

 private:
  std::mutex mutex_;
  Fault fault_;
};

}  // namespace vd::devserver
