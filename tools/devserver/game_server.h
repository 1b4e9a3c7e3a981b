#pragma once
// The game server of the development server, whatever transport carries it.
//
// Frames are a 16-bit little-endian body length and the body, the same on every transport. A
// transport hands each connection to RunGameSession as a GameSession: the session plays the game
// script (if any) and then echoes every frame it receives, until the peer leaves or the server
// stops. A GameServer owns the listening side of one transport: TCP (MakeTcpGameServer) or the
// UDP handshake and KCP (MakeKcpGameServer), where each KCP conversation is a session.
//
// Game script (a text file, one step a line; "#" starts a comment line):
//   send text <rest of the line>      send a frame with this body
//   send hex <hex digits>             send a frame with these bytes
//   expect                            wait for the next frame, whatever it holds
//   expect text <...> | expect hex <...>   the same, and count a mismatch when it differs
//   sleep <milliseconds>              wait
//   close                             end the connection
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/devserver/state.h"

namespace vd::devserver {

struct GameStep {
  enum class Kind { Send, Expect, Sleep, Close } kind = Kind::Send;
  std::vector<std::uint8_t> body;  // Send; Expect when `match`
  bool match = false;
  int milliseconds = 0;  // Sleep
};

struct GameScript {
  std::vector<GameStep> steps;
  // None with "line N: reason" in *error.
  static std::optional<GameScript> Parse(const std::string& text, std::string* error);
};

class GameSession {
 public:
  virtual ~GameSession() = default;
  // Sends one frame (the length is added here); false when the connection is gone.
  virtual bool SendFrame(std::span<const std::uint8_t> body) = 0;
  // The next frame's body: a value, or none with *timedOut true when nothing came within
  // timeoutMs, or none with *timedOut false when the connection is gone.
  virtual std::optional<std::vector<std::uint8_t>> ReceiveFrame(int timeoutMs, bool* timedOut) = 0;
  virtual void Close() = 0;
};

// Plays the script on one connection, then echoes; returns when the connection ends or the
// server stops. Counts into state.counters.
void RunGameSession(GameSession& session, const GameScript& script, State& state);

class GameServer {
 public:
  virtual ~GameServer() = default;
  virtual const char* Transport() const = 0;
  // Binds 127.0.0.1:port (0: a free one) and starts serving; false with the reason in *error.
  virtual bool Start(std::uint16_t port, std::string* error) = 0;
  virtual std::uint16_t Port() const = 0;
  // Drops every open connection now; new ones are still accepted.
  virtual void ResetAll() = 0;
  virtual void Stop() = 0;
};

std::unique_ptr<GameServer> MakeTcpGameServer(State& state, GameScript script);
// Accepts the client greeting UdpMessage::DEFAULT_GREETING; gives every conversation its own fd and
// a random token (never logged). ResetAll and Stop send each client a reset. The fault switches:
// kcpFault Drop ignores datagrams, gameFault Close resets each new conversation right after its
// handshake.
std::unique_ptr<GameServer> MakeKcpGameServer(State& state, GameScript script);

}  // namespace vd::devserver
