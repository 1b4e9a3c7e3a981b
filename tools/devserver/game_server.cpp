/*
 * Parses game scripts, plays them on a session and carries sessions over TCP. TcpGameServer gives
 * each accepted connection to Serve, which first takes a fault and otherwise wraps the connection
 * in a TcpGameSession for RunGameSession. That function knows only the GameSession interface, so
 * framing stays in the session class. Waits are cut into short steps that check the shared
 * stopping flag, which lets a stop end a session in the middle of a script.
 */
#include "tools/devserver/game_server.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <sstream>
#include <thread>

#include "network/skynet_framing.h"
#include "tools/devserver/tcp_service.h"

namespace vd::devserver {

namespace {

using ZV::Network::skynet::LittleEndian;
using ZV::Network::skynet::MessageList;
using ZV::Network::skynet::UnpackTool;

// The largest length the two-byte prefix can hold; 65536 would be cast to 0 in SendFrame.
constexpr std::size_t kMaxBody = 65535;
// The longest a waiting session goes before it looks at the stopping flag again.
constexpr int kPollMs = 200;

// Blanks are skipped even inside a pair, so "1 2f f" gives the bytes 0x12 and 0xff. An odd number
// of digits or any other character fails; no digits give an empty body.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

// "text <rest>" or "hex <digits>" into a body; false with the reason.
bool ParseBody(const std::string& rest, std::vector<std::uint8_t>* body, std::string* reason) {
  const std::size_t space = rest.find(' ');
  const std::string form = rest.substr(0, space);
  // Only the first space separates, so further spaces belong to the body, and "text" alone means
  // an empty one.
  const std::string value = space == std::string::npos ? "" : rest.substr(space + 1);
  if (form == "text") {
    body->assign(value.begin(), value.end());
  } else if (form == "hex") {
    auto bytes = ParseHex(value);
    if (!bytes) {
      *reason = "bad hex digits";
      return false;
    }
    *body = std::move(*bytes);
  } else {
    *reason = "a body is \"text ...\" or \"hex ...\"";
    return false;
  }
  if (body->size() > kMaxBody) {
    *reason = "a frame body holds at most 65535 bytes";
    return false;
  }
  return true;
}

// Waits in short steps so that a stop is noticed.
void SleepUnlessStopping(int milliseconds, const State& state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!state.stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A frame from the session, waiting in short steps; none when the connection or the server ends.
std::optional<std::vector<std::uint8_t>> NextFrame(GameSession& session, const State& state) {
  while (!state.stopping) {
    bool timedOut = false;
    auto frame = session.ReceiveFrame(kPollMs, &timedOut);
    // Only a plain timeout goes round again; a frame or a lost connection is returned as it is.
    if (frame || !timedOut) return frame;
  }
  return std::nullopt;
}

// Turns the byte stream into frames. The unpacker is kept for the whole connection, because a
// frame may be spread over several reads, and pending_ holds complete frames when one read brings
// more than the caller asked for.
class TcpGameSession final : public GameSession {
 public:
  explicit TcpGameSession(TcpConnection& connection) : connection_(connection), unpack_(36000) {}
  ~TcpGameSession() override { UnpackTool::CleanupMessages(popped_); }

  bool SendFrame(std::span<const std::uint8_t> body) override {
    if (body.size() > kMaxBody) return false;
    // Prefix and body go out in one write. A body of 300 bytes gets the prefix 2C 01, low byte
    // first.
    std::vector<std::uint8_t> frame(2 + body.size());
    LittleEndian::encode16u(frame.data(), 0, static_cast<std::uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), frame.begin() + 2);
    return connection_.Write(frame.data(), frame.size());
  }

  std::optional<std::vector<std::uint8_t>> ReceiveFrame(int timeoutMs, bool* timedOut) override {
    *timedOut = false;
    // One deadline covers the whole call, so bytes that complete no frame do not extend the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pending_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      // A remainder below one millisecond is cut to 0 and counts as timed out. WaitReadable also
      // fails for a lost connection, so IsOpen decides which of the two is reported.
      if (left <= 0 || !connection_.WaitReadable(static_cast<int>(left))) {
        *timedOut = connection_.IsOpen();
        return std::nullopt;
      }
      const std::size_t n = connection_.Read(buffer_, sizeof buffer_);
      if (n == 0) return std::nullopt;
      unpack_.UnpackMessage(std::span<const std::uint8_t>(buffer_, n), static_cast<std::int32_t>(n));
      unpack_.PopMessages(popped_);
      for (const auto& frame : popped_) {
        auto data = frame->Data();
        // Copies just the first Length() bytes, and does so before the cleanup below takes the
        // message away.
        pending_.emplace_back(data.begin(), data.begin() + frame->Length());
      }
      UnpackTool::CleanupMessages(popped_);
    }
    auto frame = std::move(pending_.front());
    pending_.pop_front();
    return frame;
  }

  void Close() override { connection_.Shutdown(); }

 private:
  TcpConnection& connection_;
  UnpackTool unpack_;
  MessageList popped_;
  std::deque<std::vector<std::uint8_t>> pending_;
  std::uint8_t buffer_[4096];
};

// Serves the script over TCP. service_ is declared last, so the script is ready before the service
// exists and outlives it.
class TcpGameServer final : public GameServer {
 public:
  TcpGameServer(State& state, GameScript script)
      : state_(state), script_(std::move(script)), service_([this](const std::shared_ptr<TcpConnection>& c) { Serve(*c); }) {}
  ~TcpGameServer() override { Stop(); }

  const char* Transport() const override { return "tcp"; }
  bool Start(std::uint16_t port, std::string* error) override { return service_.Start(port, error); }
  std::uint16_t Port() const override { return service_.Port(); }
  void ResetAll() override { service_.CloseAll(); }
  void Stop() override { service_.Stop(); }

 private:
  void Serve(TcpConnection& connection) {
    ++state_.counters.gameConnections;
    // Taken once per connection, so a counted fault hits that many connections, not frames.
    const FaultKind fault = state_.gameFault.Take();
    if (fault == FaultKind::Close) {
      ++state_.counters.faults;
      return;
    }
    if (fault == FaultKind::Flood) {
      ++state_.counters.faults;
      Flood(connection);
      return;
    }
    TcpGameSession session(connection);
    RunGameSession(session, script_, state_);
  }

  // 3-byte frames in writes of 4096 frames, until the connection or the server ends or the
  // switch leaves flood.
  void Flood(TcpConnection& connection) {
    constexpr int kBatch = 4096;
    std::vector<std::uint8_t> batch;
    for (int i = 0; i < kBatch; ++i) {
      // Length 3 in little-endian order, then three body bytes, the last a counter that wraps
      // after 255. The batch comes to 4096 * 5 = 20480 bytes.
      const std::uint8_t frame[] = {3, 0, 'f', 'l', static_cast<std::uint8_t>(i)};
      batch.insert(batch.end(), std::begin(frame), std::end(frame));
    }
    // Asks Is and not Take, because this connection has already used its count; a flood with count
    // 1 would otherwise end at once.
    while (!state_.stopping && state_.gameFault.Is(FaultKind::Flood) && connection.Write(batch.data(), batch.size()))
      state_.counters.gameFramesSent += kBatch;
  }

  State& state_;
  const GameScript script_;
  TcpService service_;
};

}  // namespace

// Reads one step per line: "expect text hi" becomes an Expect step with match set and the body
// "hi". Trailing spaces are trimmed, so a body that ends in a space has to be written in hex. The
// first bad line drops the whole script.
std::optional<GameScript> GameScript::Parse(const std::string& text, std::string* error) {
  GameScript script;
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in an error is the line's place in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    GameStep step;
    std::string reason;
    bool ok = true;
    if (verb == "send") {
      step.kind = GameStep::Kind::Send;
      ok = ParseBody(rest, &step.body, &reason);
    } else if (verb == "expect") {
      step.kind = GameStep::Kind::Expect;
      step.match = !rest.empty();
      if (step.match) ok = ParseBody(rest, &step.body, &reason);
    } else if (verb == "sleep") {
      step.kind = GameStep::Kind::Sleep;
      char* end = nullptr;
      const long ms = std::strtol(rest.c_str(), &end, 10);
      // The check for an empty rest is needed because strtol reads it as 0 with nothing left over.
      // "12x" fails at the 'x'.
      ok = !rest.empty() && *end == '\0' && ms >= 0 && ms <= 3600000;
      step.milliseconds = static_cast<int>(ms);
      if (!ok) reason = "sleep takes milliseconds (0 to 3600000)";
    } else if (verb == "close" && rest.empty()) {
      step.kind = GameStep::Kind::Close;
    } else {
      ok = false;
      reason = "unknown step '" + line + "'";
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

// A failed send or receive ends the session without a message, since the connection is then gone
// or the server is stopping.
void RunGameSession(GameSession& session, const GameScript& script, State& state) {
  auto& counters = state.counters;
  for (const auto& step : script.steps) {
    if (state.stopping) return;
    switch (step.kind) {
      case GameStep::Kind::Send:
        if (!session.SendFrame(step.body)) return;
        ++counters.gameFramesSent;
        break;
      case GameStep::Kind::Expect: {
        auto frame = NextFrame(session, state);
        if (!frame) return;
        ++counters.gameFramesReceived;
        // A mismatch is only counted and logged; the script goes on with the next step.
        if (step.match && *frame != step.body) {
          ++counters.gameScriptMismatches;
          std::fprintf(stderr, "[vddev] game script: a frame of %zu bytes is not the one expected\n", frame->size());
        }
        break;
      }
      case GameStep::Kind::Sleep:
        SleepUnlessStopping(step.milliseconds, state);
        break;
      case GameStep::Kind::Close:
        session.Close();
        // Leaves before the echo loop, so steps after a close are not played.
        return;
    }
  }
  // Tests whether there is a frame, not its size, so an empty body is echoed as well.
  while (auto frame = NextFrame(session, state)) {
    ++counters.gameFramesReceived;
    if (!session.SendFrame(*frame)) return;
    ++counters.gameFramesSent;
  }
}

std::unique_ptr<GameServer> MakeTcpGameServer(State& state, GameScript script) {
  return std::make_unique<TcpGameServer>(state, std::move(script));
}

}  // namespace vd::devserver
