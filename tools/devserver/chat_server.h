#pragma once
// The chat server of the development server, on its own TCP port.
//
// Frames are a 32-bit big-endian length and the UTF-8 text of one JSON object; the length of a
// client frame counts its own 4 bytes, the length this server writes counts the body alone. A
// client length below 4 or above 409600 ends the connection.
//
// Each connection is greeted with {"type":100,"data":{}}. Client messages ("a"):
//   login              -> 200, "data" the login's members
//   JoinGroup          -> 201, "data" {"client_group_id", "group_id"} (both the group asked for)
//   leaveGroup         -> 202, "data" {"group_id"}
//   SendToGroup        -> 204 to every member of the group, and to the sender when it is not one
//   SendToFriend       -> 205 to every connection logged in as that friend on that server, and to
//                         the sender
//   sendHeartbeatData  -> 10
// Messages other than login and heartbeat before a login are ignored. Delivered messages carry
// "send_user_info" from the sender's login and "time" in seconds since 1970.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/devserver/state.h"

namespace vd::devserver {

class ChatServer {
 public:
  explicit ChatServer(State& state);
  ~ChatServer();
  bool Start(std::uint16_t port, std::string* error);
  std::uint16_t Port() const;
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::devserver
