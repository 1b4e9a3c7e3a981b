#pragma once
// The development server's command line (see tools/README.md).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/devserver/faults.h"

namespace vd::devserver {

// Where a fault switch sits: "update", "host<N>" (the N-th host port, from 0), "game", "kcp", "chat".
struct FaultTarget {
  std::string target;
  Fault fault;
};

struct Options {
  std::string contentDir;
  std::uint16_t updatePort = 0;
  std::string updatePath = "/update";
  std::vector<std::uint16_t> hostPorts;  // at least one (a free port when none is given)
  std::string downloadPath = "content";  // below each host; empty: the files sit at the root
  std::string indexName;                 // sent as "index_name" when not empty
  std::string forceUrl, forceContent, serverCommand;
  double stallSeconds = 30;
  std::vector<FaultTarget> faults;
  std::uint16_t gamePort = 0;
  // The game server's UDP port (0: a free one); none: the TCP port as bound plus the client's
  // default kcpPortDiff, the port that the client tries.
  std::optional<std::uint16_t> kcpPort;
  std::string gameScript;  // empty: echo every frame
  std::uint16_t chatPort = 0;
};

// Parses argv[1..argc); none with the reason in *error (the caller prints the usage then).
std::optional<Options> ParseArguments(int argc, const char* const* argv, std::string* error);
// Splits "TARGET=FAULT"; none with the reason in *error.
std::optional<FaultTarget> ParseFaultTarget(const std::string& text, std::string* error);
const char* Usage();

}  // namespace vd::devserver
