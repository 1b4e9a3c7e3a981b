#pragma once
// The development server as one object: every service bound on 127.0.0.1 at Start, stopped and
// joined at Stop. vddev (tools/vddev.cpp) is a thin program around it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/devserver/options.h"

namespace vd::devserver {

struct GameScript;

struct BoundPorts {
  std::uint16_t update = 0;
  std::vector<std::uint16_t> hosts;
  std::uint16_t game = 0;
  std::uint16_t kcp = 0;
  std::uint16_t chat = 0;
  // {"update":P,"hosts":[P,...],"game":P,"kcp":P,"chat":P}
  std::string ToJson() const;
};

class DevServer {
 public:
  explicit DevServer(Options options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Loads the content, binds every port and starts serving; false with the reason in *error
  // (nothing is left running then).
  bool Start(std::string* error);
  const BoundPorts& ports() const { return ports_; }
  // Ends every service: stalled requests end, connections close, threads are joined.
  void Stop();
  // The counts as one JSON line.
  std::string CountsJson() const;

 private:
  // The game server on TCP and on UDP/KCP, their ports tied as the client ties them.
  bool StartGameServers(const GameScript& script, std::string* error);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  BoundPorts ports_;
};

}  // namespace vd::devserver
