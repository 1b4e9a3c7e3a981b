#pragma once
// The server's side of the game server's UDP handshake and of the KCP conversations behind it, with
// neither sockets nor threads: the development server's KCP game server and the transport tests'
// stand-in both build on it. Header-only, so that a test program needs nothing but the KCP engine.
//
// Datagrams from a client (integers 32-bit little-endian):
//   SYN    14 bytes: 0, then the 10-byte greeting
//   ACK    12 bytes: fd, 2, token
//   PING   12 bytes: fd, 6, token
//   data   fd (unsigned), then one KCP packet (at least its 24-byte header)
// Datagrams to a client: SYN (3, fd, token), ACK (4, 0, 0), RST (0, fd, token), and bare KCP
// packets, which begin with their conversation id: the token. A client reads a first value below
// 100 as a control datagram, so tokens are 100 or more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/kcp/kcp.h"

namespace vd::kcpserver {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kOperReset = 0;
constexpr std::int32_t kOperClientAck = 2;
constexpr std::int32_t kOperServerSyn = 3;
constexpr std::int32_t kOperServerAck = 4;
constexpr std::int32_t kOperPing = 6;
constexpr std::size_t kSynSize = 14;
constexpr std::size_t kControlSize = 12;
constexpr std::size_t kGreetingSize = 10;
constexpr std::uint32_t kMinToken = 100;
// Largest KCP message sent to a client: a client may take messages out into a buffer of this size.
constexpr std::size_t kMaxMessage = 4096;
constexpr std::size_t kMaxBody = 65535;

inline void PutI32(Bytes& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

inline std::int32_t GetI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

inline Bytes Control(std::int32_t a, std::int32_t b, std::int32_t c) {
  Bytes out;
  PutI32(out, a);
  PutI32(out, b);
  PutI32(out, c);
  return out;
}
inline Bytes ServerSyn(std::int32_t fd, std::int32_t token) { return Control(kOperServerSyn, fd, token); }
inline Bytes ServerAck() { return Control(kOperServerAck, 0, 0); }
inline Bytes ServerReset(std::int32_t fd, std::int32_t token) { return Control(kOperReset, fd, token); }

// A frame: the body's length (16-bit little-endian), then the body (at most kMaxBody bytes).
inline Bytes MakeFrame(std::span<const std::uint8_t> body) {
  Bytes f(2 + body.size());
  f[0] = static_cast<std::uint8_t>(body.size());
  f[1] = static_cast<std::uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), f.begin() + 2);
  return f;
}

// What a client's datagram is. Anything of another size or shape is Other.
struct ClientDatagram {
  enum class Kind { Syn, Ack, Ping, Data, Other };
  Kind kind = Kind::Other;
  bool greetingMatches = false;          // Syn
  std::int32_t fd = 0;                   // Ack, Ping, Data
  std::int32_t token = 0;                // Ack, Ping
  std::span<const std::uint8_t> packet;  // Data: the KCP packet behind the fd
};

inline ClientDatagram ParseClientDatagram(std::span<const std::uint8_t> d, std::string_view greeting) {
  ClientDatagram m;
  if (d.size() == kSynSize && GetI32(d.data()) == 0) {
    m.kind = ClientDatagram::Kind::Syn;
    m.greetingMatches = greeting.size() == kGreetingSize &&
                        std::equal(greeting.begin(), greeting.end(), d.begin() + 4,
                                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    return m;
  }
  if (d.size() < kControlSize) return m;
  m.fd = GetI32(d.data());
  if (d.size() == kControlSize) {
    const std::int32_t oper = GetI32(d.data() + 4);
    m.token = GetI32(d.data() + 8);
    if (oper == kOperClientAck) m.kind = ClientDatagram::Kind::Ack;
    if (oper == kOperPing) m.kind = ClientDatagram::Kind::Ping;
    return m;
  }
  if (d.size() >= 4 + kcp::Kcp::kHeaderSize) {
    m.kind = ClientDatagram::Kind::Data;
    m.packet = d.subspan(4);
  }
  return m;
}

// Cuts a byte stream into frame bodies.
class FrameCutter {
 public:
  void Feed(const std::uint8_t* data, std::size_t n, std::vector<Bytes>& out) {
    pending_.insert(pending_.end(), data, data + n);
    std::size_t at = 0;
    while (pending_.size() - at >= 2) {
      const std::size_t len = pending_[at] | static_cast<std::size_t>(pending_[at + 1]) << 8;
      if (pending_.size() - at - 2 < len) break;
      out.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       pending_.begin() + static_cast<std::ptrdiff_t>(at + 2 + len));
      at += 2 + len;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void Reset() { pending_.clear(); }

 private:
  Bytes pending_;
};

// One KCP conversation of the server: the engine with the settings that the client gives its own
// (fast mode: no delay, 20 ms interval, fast resend after 2, no congestion window) and frames in
// both directions. Like the engine it is driven by one thread at a time; the output function runs
// inside Input, Update and the sends.
class Conversation {
 public:
  Conversation(std::uint32_t token, kcp::Kcp::Output output, std::uint32_t now) : kcp_(token, std::move(output)) {
    kcp_.NoDelay(1, 20, 2, 1);
    kcp_.Update(now);  // so that the first send leaves at once
  }

  // A KCP packet from the client, its fd removed; false when the engine refuses it. The
  // acknowledgements leave at once.
  bool Input(std::span<const std::uint8_t> packet) {
    const bool ok = kcp_.Input(packet.data(), packet.size()) == kcp::kInputOk;
    kcp_.Flush();
    return ok;
  }
  void Update(std::uint32_t now) { kcp_.Update(now); }
  std::uint32_t Check(std::uint32_t now) const { return kcp_.Check(now); }

  // Appends the body of every frame that the messages received so far complete.
  void TakeFrames(std::vector<Bytes>& out) {
    for (int size = kcp_.PeekSize(); size >= 0; size = kcp_.PeekSize()) {
      message_.resize(static_cast<std::size_t>(size));
      if (kcp_.Recv(message_.data(), message_.size()) < 0) return;
      cutter_.Feed(message_.data(), message_.size(), out);
    }
  }

  // Exactly these bytes as one KCP message, flushed; false when the engine refuses it.
  bool SendMessage(std::span<const std::uint8_t> bytes) {
    if (kcp_.Send(bytes.data(), bytes.size()) != kcp::kSendOk) return false;
    kcp_.Flush();
    return true;
  }
  // One frame, in messages of at most kMaxMessage bytes; false when the body is too long.
  bool SendFrame(std::span<const std::uint8_t> body) {
    if (body.size() > kMaxBody) return false;
    const Bytes frame = MakeFrame(body);
    for (std::size_t at = 0; at < frame.size(); at += kMaxMessage) {
      const std::size_t n = std::min(kMaxMessage, frame.size() - at);
      if (kcp_.Send(frame.data() + at, n) != kcp::kSendOk) return false;
    }
    kcp_.Flush();
    return true;
  }

  int WaitSend() const { return kcp_.WaitSend(); }
  bool IsDead() const { return kcp_.IsDead(); }
  std::uint32_t Token() const { return kcp_.Conv(); }

 private:
  kcp::Kcp kcp_;
  FrameCutter cutter_;
  Bytes message_;
};

}  // namespace vd::kcpserver
