// The game server over UDP: the handshake, then one KCP conversation per client, each played by
// RunGameSession on a thread of its own like a TCP connection.
//
// Threads: the pump thread owns the socket's reading side: it answers the handshake, feeds the
// engines, updates them at least every 10 ms, ends idle conversations and starts and joins the
// session threads. A session thread sends through its conversation and waits for the frames that
// the pump queues for it. One lock (mutex_) guards the table of peers and everything in it, the
// engines included; the engines' output (a datagram to the client) runs under it.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <random>
#include <thread>

#include "network/skynet_kcp_socket.h"
#include "platform/net/clock.h"
#include "platform/net/socket.h"
#include "tools/devserver/game_server.h"
#include "tools/devserver/kcp_conversation.h"

namespace vd::devserver {

namespace {

using kcpserver::Bytes;
using kcpserver::ClientDatagram;

constexpr int kPumpWaitMs = 10;
// The client pings every 3 s; a conversation that is silent for this long has lost its client.
constexpr std::int32_t kIdleMs = 15000;
// Clients at once (handshakes included); further handshakes are ignored.
constexpr std::size_t kMaxPeers = 256;
// A send waits while this many segments are queued or unacknowledged, at most kSendWaitMs.
constexpr int kMaxWaitSend = 256;
constexpr int kSendWaitMs = 2000;
constexpr std::size_t kMaxDatagram = 65536;
// Frames waiting for a session at most; beyond that they wait in the engine, whose window then
// holds the client back.
constexpr std::size_t kMaxQueuedFrames = 1024;

// One client address: its handshake and, once the client's ACK came, its conversation and session.
struct Peer {
  net::Address address;
  std::int32_t fd = 0;
  std::int32_t token = 0;
  std::uint32_t lastHeard = 0;
  std::unique_ptr<kcpserver::Conversation> conversation;
  std::deque<Bytes> frames;  // received, not yet taken by the session
  bool ended = false;
  std::condition_variable changed;  // frames, ended, or the send backlog shrank
  std::thread session;
  std::atomic<bool> done{false};  // the session thread has finished
};

class KcpGameServer;

class KcpGameSession final : public GameSession {
 public:
  KcpGameSession(KcpGameServer& server, std::shared_ptr<Peer> peer) : server_(server), peer_(std::move(peer)) {}
  bool SendFrame(std::span<const std::uint8_t> body) override;
  std::optional<std::vector<std::uint8_t>> ReceiveFrame(int timeoutMs, bool* timedOut) override;
  void Close() override;

 private:
  KcpGameServer& server_;
  std::shared_ptr<Peer> peer_;
};

class KcpGameServer final : public GameServer {
 public:
  KcpGameServer(State& state, GameScript script)
      : state_(state), script_(std::move(script)), random_(std::random_device{}()) {}
  ~KcpGameServer() override { Stop(); }

  const char* Transport() const override { return "kcp"; }
  std::uint16_t Port() const override { return port_; }

  bool Start(std::uint16_t port, std::string* error) override {
    socket_ = net::UdpSocket::Create(AF_INET, error);
    if (!socket_) return false;
    if (!socket_->Bind(net::Address::Loopback4(port), error)) {
      socket_.reset();
      return false;
    }
    port_ = socket_->LocalAddress().value_or(net::Address()).Port();
    pump_ = std::thread([this] { Pump(); });
    return true;
  }

  void ResetAll() override {
    std::lock_guard lock(mutex_);
    for (auto& peer : peers_) End(*peer, true);
  }

  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      for (auto& peer : peers_) End(*peer, true);
    }
    if (socket_) socket_->Shutdown();
    if (pump_.joinable()) pump_.join();
    std::list<std::shared_ptr<Peer>> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(finished_);
      all.insert(all.end(), peers_.begin(), peers_.end());
      peers_.clear();
    }
    for (auto& peer : all)
      if (peer->session.joinable()) peer->session.join();
  }

  std::mutex& Mutex() { return mutex_; }

  // Ends a peer: no more frames either way; the client gets a reset when asked for. Under mutex_.
  void End(Peer& peer, bool reset) {
    if (peer.ended) return;
    peer.ended = true;
    if (reset) Send(peer.address, kcpserver::ServerReset(peer.fd, peer.token));
    peer.changed.notify_all();
  }

 private:
  void Send(const net::Address& to, std::span<const std::uint8_t> datagram) {
    // A full send buffer loses the datagram; KCP and the client's handshake resend.
    socket_->SendTo(datagram.data(), datagram.size(), to, 0);
  }

  void Pump() {
    std::vector<std::uint8_t> buffer(kMaxDatagram);
    while (!socket_->IsShutdown()) {
      net::Address from;
      net::IoResult r = socket_->ReceiveFrom(buffer.data(), buffer.size(), &from, kPumpWaitMs);
      std::vector<std::shared_ptr<Peer>> toJoin;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        const std::uint32_t now = net::MonotonicMs();
        // Every datagram that waits, a bounded number, before the engines run.
        for (int i = 0; i < 64 && r.status == net::IoStatus::kOk; ++i) {
          OnDatagram(from, std::span<const std::uint8_t>(buffer.data(), r.bytes), now);
          r = socket_->ReceiveFrom(buffer.data(), buffer.size(), &from, 0);
        }
        Service(now);
        for (auto it = finished_.begin(); it != finished_.end();) {
          if ((*it)->done) {
            toJoin.push_back(*it);
            it = finished_.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (auto& peer : toJoin) peer->session.join();
    }
  }

  // Updates the engines, hands complete frames to the sessions, ends silent or dead conversations
  // and moves ended peers out of the table. Under mutex_.
  void Service(std::uint32_t now) {
    for (auto it = peers_.begin(); it != peers_.end();) {
      Peer& peer = **it;
      if (!peer.ended && net::MsDiff(now, peer.lastHeard) > kIdleMs) End(peer, true);
      if (!peer.ended && peer.conversation) {
        peer.conversation->Update(now);
        if (peer.conversation->IsDead()) {
          End(peer, true);
        } else {
          TakeFrames(peer);
          peer.changed.notify_all();  // a send may be waiting for the backlog to shrink
        }
      }
      if (peer.ended) {
        if (peer.session.joinable()) finished_.push_back(*it);
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void TakeFrames(Peer& peer) {
    if (peer.frames.size() >= kMaxQueuedFrames) return;
    std::vector<Bytes> frames;
    peer.conversation->TakeFrames(frames);
    if (frames.empty()) return;
    for (auto& f : frames) peer.frames.push_back(std::move(f));
    peer.changed.notify_all();
  }

  std::shared_ptr<Peer> FindByAddress(const net::Address& address) {
    for (auto& peer : peers_)
      if (!peer->ended && peer->address == address) return peer;
    return nullptr;
  }
  std::shared_ptr<Peer> FindByFd(std::int32_t fd) {
    for (auto& peer : peers_)
      if (!peer->ended && peer->fd == fd) return peer;
    return nullptr;
  }

  void OnDatagram(const net::Address& from, std::span<const std::uint8_t> datagram, std::uint32_t now) {
    if (state_.kcpFault.Take() == FaultKind::Drop) {
      ++state_.counters.faults;
      return;
    }
    const ClientDatagram m = kcpserver::ParseClientDatagram(datagram, ZV::Network::skynet::UdpMessage::DEFAULT_GREETING);
    switch (m.kind) {
      case ClientDatagram::Kind::Syn:
        OnSyn(from, m, now);
        return;
      case ClientDatagram::Kind::Ack:
        OnAck(from, m, now);
        return;
      case ClientDatagram::Kind::Ping:
      case ClientDatagram::Kind::Data: {
        auto peer = FindByFd(m.fd);
        if (!peer || peer->address != from) return;
        if (m.kind == ClientDatagram::Kind::Ping) {
          if (m.token == peer->token) peer->lastHeard = now;
          return;
        }
        if (!peer->conversation || !peer->conversation->Input(m.packet)) return;
        peer->lastHeard = now;
        TakeFrames(*peer);
        return;
      }
      case ClientDatagram::Kind::Other:
        return;
    }
  }

  void OnSyn(const net::Address& from, const ClientDatagram& m, std::uint32_t now) {
    if (!m.greetingMatches) {
      if (!warnedGreeting_)
        std::fprintf(stderr, "[vddev] game server (kcp): handshakes with an unexpected greeting are ignored\n");
      warnedGreeting_ = true;
      return;
    }
    auto peer = FindByAddress(from);
    if (peer && !peer->conversation) {  // a resent SYN: the same answer
      peer->lastHeard = now;
      Send(from, kcpserver::ServerSyn(peer->fd, peer->token));
      return;
    }
    if (peer) End(*peer, false);  // the client started over from the same address
    if (peers_.size() >= kMaxPeers) return;
    peer = std::make_shared<Peer>();
    peer->address = from;
    peer->fd = NextFd();
    peer->token = NewToken();
    peer->lastHeard = now;
    peers_.push_back(peer);
    Send(from, kcpserver::ServerSyn(peer->fd, peer->token));
  }

  void OnAck(const net::Address& from, const ClientDatagram& m, std::uint32_t now) {
    auto peer = FindByFd(m.fd);
    if (!peer || peer->address != from || peer->token != m.token) return;
    peer->lastHeard = now;
    if (peer->conversation) {  // a resent ACK: our ACK was lost
      Send(from, kcpserver::ServerAck());
      return;
    }
    peer->conversation = std::make_unique<kcpserver::Conversation>(
        static_cast<std::uint32_t>(peer->token),
        [this, to = from](const std::uint8_t* data, std::size_t size) { Send(to, {data, size}); }, now);
    Send(from, kcpserver::ServerAck());
    ++state_.counters.gameConnections;
    if (state_.gameFault.Take() == FaultKind::Close) {
      ++state_.counters.faults;
      End(*peer, true);
      return;
    }
    peer->session = std::thread([this, peer] {
      {
        KcpGameSession session(*this, peer);
        RunGameSession(session, script_, state_);
      }
      {
        std::lock_guard lock(mutex_);
        End(*peer, true);
      }
      peer->done = true;
    });
  }

  std::int32_t NextFd() {
    if (nextFd_ == std::numeric_limits<std::int32_t>::max()) nextFd_ = 1;
    return nextFd_++;
  }

  // A token that no peer holds, hard to guess for anyone but the client it is sent to.
  std::int32_t NewToken() {
    std::uniform_int_distribution<std::int32_t> pick(static_cast<std::int32_t>(kcpserver::kMinToken),
                                                     std::numeric_limits<std::int32_t>::max());
    for (;;) {
      const std::int32_t token = pick(random_);
      bool taken = false;
      for (const auto& peer : peers_) taken = taken || peer->token == token;
      if (!taken) return token;
    }
  }

  State& state_;
  const GameScript script_;
  std::shared_ptr<net::UdpSocket> socket_;
  std::uint16_t port_ = 0;
  std::thread pump_;

  std::mutex mutex_;  // everything below, and every peer's fields
  bool stopping_ = false;
  std::list<std::shared_ptr<Peer>> peers_;
  std::list<std::shared_ptr<Peer>> finished_;  // ended, the session thread not joined yet
  std::mt19937 random_;
  std::int32_t nextFd_ = 1;
  bool warnedGreeting_ = false;
};

bool KcpGameSession::SendFrame(std::span<const std::uint8_t> body) {
  std::unique_lock lock(server_.Mutex());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
  const bool room = peer_->changed.wait_until(
      lock, until, [&] { return peer_->ended || peer_->conversation->WaitSend() <= kMaxWaitSend; });
  if (peer_->ended) return false;
  if (!room || !peer_->conversation->SendFrame(body)) {
    server_.End(*peer_, true);  // the client does not keep up, or the frame cannot be sent
    return false;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> KcpGameSession::ReceiveFrame(int timeoutMs, bool* timedOut) {
  std::unique_lock lock(server_.Mutex());
  peer_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return peer_->ended || !peer_->frames.empty(); });
  *timedOut = false;
  if (!peer_->frames.empty()) {
    auto frame = std::move(peer_->frames.front());
    peer_->frames.pop_front();
    return frame;
  }
  *timedOut = !peer_->ended;
  return std::nullopt;
}

void KcpGameSession::Close() {
  std::lock_guard lock(server_.Mutex());
  server_.End(*peer_, true);
}

}  // namespace

std::unique_ptr<GameServer> MakeKcpGameServer(State& state, GameScript script) {
  return std::make_unique<KcpGameServer>(state, std::move(script));
}

}  // namespace vd::devserver
