// A stand-in for the game server on loopback: a TCP listener and a UDP socket on 127.0.0.1 (free
// ports), speaking the UDP handshake (SYN with the greeting, SYN with fd and token, ACK, ACK, pings,
// RST) with our KCP engine behind it, and the 16-bit length-prefixed frames on both. The handshake's
// datagrams and the KCP conversation are the development server's (tools/devserver/kcp_conversation.h).
//
// It can echo every frame it receives, send scripted bytes split anywhere, close or reset the TCP
// connection, reset the UDP one, stay silent on UDP, and stop acknowledging KCP data. One thread
// serves both sockets; every public call may come from any thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/skynet_kcp_socket.h"
#include "platform/net/clock.h"
#include "tools/devserver/kcp_conversation.h"

namespace vd::test {

using kcpserver::Bytes;
using kcpserver::FrameCutter;
using kcpserver::GetI32;
using kcpserver::PutI32;

inline Bytes MakeFrame(const Bytes& body) { return kcpserver::MakeFrame(body); }

class GameServerDouble {
 public:
  static constexpr const char* kDefaultGreeting = ZV::Network::skynet::UdpMessage::DEFAULT_GREETING;

  struct Options {
    std::string greeting = kDefaultGreeting;
    std::int32_t fd = 7;
    std::int32_t firstToken = 1000;  // each handshake gets the next token
    bool tcpEcho = true;
    bool kcpEcho = true;
  };

  GameServerDouble() : GameServerDouble(Options{}) {}
  explicit GameServerDouble(Options options) : opt_(std::move(options)), token_(opt_.firstToken) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok_ = listen_ >= 0 && udp_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::listen(listen_, 8) == 0 && ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int big = 1 << 20;
    ::setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    tcpPort_ = LocalPort(listen_);
    udpPort_ = LocalPort(udp_);
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~GameServerDouble() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
    if (udp_ >= 0) ::close(udp_);
  }
  GameServerDouble(const GameServerDouble&) = delete;
  GameServerDouble& operator=(const GameServerDouble&) = delete;

  bool Ok() const { return ok_; }
  std::uint16_t TcpPort() const { return tcpPort_; }
  std::uint16_t UdpPort() const { return udpPort_; }

  // ---- TCP
  int TcpAccepted() {
    std::lock_guard lock(m_);
    return accepted_;
  }
  bool TcpClientConnected() {
    std::lock_guard lock(m_);
    return client_ >= 0;
  }
  // Sends bytes to the connected client in pieces of the given sizes (the rest in one piece), each
  // piece a write of its own with a short pause, so that the client reads them separately.
  bool TcpSend(const Bytes& bytes, const std::vector<std::size_t>& pieces = {}, int pauseMs = 0) {
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
      std::size_t n = i < pieces.size() ? std::min(pieces[i], bytes.size() - at) : bytes.size() - at;
      {
        std::lock_guard lock(m_);
        if (client_ < 0 || !WriteAll(client_, bytes.data() + at, n)) return false;
      }
      at += n;
      if (pauseMs > 0 && at < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
  }
  // Orderly close (FIN) of the current connection.
  void TcpClose() {
    std::lock_guard lock(m_);
    DropClient(false);
  }
  // Abortive close (RST) of the current connection.
  void TcpReset() {
    std::lock_guard lock(m_);
    DropClient(true);
  }
  // Refuse new TCP connections (the listener is closed; connects are refused).
  void TcpStopListening() {
    std::lock_guard lock(m_);
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
  }
  std::vector<Bytes> TcpFrames() {
    std::lock_guard lock(m_);
    return tcpFrames_;
  }

  // ---- UDP and KCP
  void SetUdpSilent(bool v) { udpSilent_ = v; }
  void SetStopAcking(bool v) { stopAcking_ = v; }
  int Syns() {
    std::lock_guard lock(m_);
    return static_cast<int>(synTimes_.size());
  }
  // Monotonic ms at which each SYN (or ACK) arrived.
  std::vector<std::uint32_t> SynTimes() {
    std::lock_guard lock(m_);
    return synTimes_;
  }
  std::vector<std::uint32_t> AckTimes() {
    std::lock_guard lock(m_);
    return ackTimes_;
  }
  int Pings() {
    std::lock_guard lock(m_);
    return pings_;
  }
  int BadGreetings() {
    std::lock_guard lock(m_);
    return badGreetings_;
  }
  bool KcpUp() {
    std::lock_guard lock(m_);
    return kcp_ != nullptr;
  }
  std::int32_t Token() {
    std::lock_guard lock(m_);
    return curToken_;
  }
  std::int32_t Fd() const { return opt_.fd; }
  // Answer the client's SYN with these bytes instead of the regular SYN (empty: regular).
  void SetSynAnswer(Bytes bytes) {
    std::lock_guard lock(m_);
    synAnswer_ = std::move(bytes);
  }
  // Do not confirm the client's ACK (the handshake stays in ACK_SEND).
  void SetWithholdAck(bool v) { withholdAck_ = v; }
  // A raw datagram to the client's address (after its first datagram).
  bool UdpSendRaw(const Bytes& bytes) {
    std::lock_guard lock(m_);
    return SendToClient(bytes.data(), bytes.size());
  }
  void SendRst(std::int32_t fd, std::int32_t token) {
    UdpSendRaw(kcpserver::ServerReset(fd, token));
  }
  void SendRst() {
    std::int32_t token = Token();
    SendRst(opt_.fd, token);
  }
  // One KCP message with these bytes (frames may be cut anywhere by the caller).
  bool KcpSend(const Bytes& bytes) {
    std::lock_guard lock(m_);
    return kcp_ && kcp_->SendMessage(bytes);
  }
  int KcpWaitSend() {
    std::lock_guard lock(m_);
    return kcp_ ? kcp_->WaitSend() : 0;
  }
  std::vector<Bytes> KcpFrames() {
    std::lock_guard lock(m_);
    return kcpFrames_;
  }
  // The client's UDP address as the server sees it (port 0 before its first datagram).
  sockaddr_in ClientUdpAddress() {
    std::lock_guard lock(m_);
    return clientAddr_;
  }
  std::uint64_t KcpDatagramsWithBadFd() {
    std::lock_guard lock(m_);
    return badFd_;
  }

 private:
  static std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }
  static bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    auto deadline = net::MonotonicMs64() + 5000;
    while (n > 0) {
      ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w > 0) {
        p += w;
        n -= static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EINTR) && net::MonotonicMs64() < deadline) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        continue;
      }
      return false;
    }
    return true;
  }
  void DropClient(bool reset) {
    if (client_ < 0) return;
    if (reset) {
      linger l{1, 0};
      ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      ::shutdown(client_, SHUT_WR);
    }
    ::close(client_);
    client_ = -1;
    cutter_.Reset();
  }
  bool SendToClient(const std::uint8_t* p, std::size_t n) {
    if (!haveClientAddr_) return false;
    return ::sendto(udp_, p, n, 0, reinterpret_cast<const sockaddr*>(&clientAddr_), sizeof clientAddr_) ==
           static_cast<ssize_t>(n);
  }

  void Run() {
    std::vector<std::uint8_t> buf(70000);
    while (!stop_) {
      pollfd fds[3];
      int n = 0;
      int listenFd, clientFd;
      {
        std::lock_guard lock(m_);
        listenFd = listen_;
        clientFd = client_;
      }
      fds[n++] = {udp_, POLLIN, 0};
      if (listenFd >= 0) fds[n++] = {listenFd, POLLIN, 0};
      if (clientFd >= 0) fds[n++] = {clientFd, POLLIN, 0};
      ::poll(fds, static_cast<nfds_t>(n), 2);
      std::lock_guard lock(m_);
      if (listen_ >= 0 && listen_ == listenFd) AcceptOne();
      if (client_ >= 0 && client_ == clientFd) ReadTcp(buf);
      ReadUdp(buf);
      if (kcp_) {
        kcp_->Update(net::MonotonicMs());
        std::vector<Bytes> frames;
        kcp_->TakeFrames(frames);
        for (auto& f : frames) {
          if (opt_.kcpEcho) kcp_->SendFrame(f);
          kcpFrames_.push_back(std::move(f));
        }
      }
    }
  }

  void AcceptOne() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (client_ >= 0) ::close(client_);  // the newest connection replaces the old one
    client_ = fd;
    cutter_.Reset();
    ++accepted_;
  }

  void ReadTcp(std::vector<std::uint8_t>& buf) {
    for (;;) {
      ssize_t r = ::recv(client_, buf.data(), buf.size(), 0);
      if (r > 0) {
        std::vector<Bytes> frames;
        cutter_.Feed(buf.data(), static_cast<std::size_t>(r), frames);
        for (auto& f : frames) {
          if (opt_.tcpEcho) {
            Bytes out = MakeFrame(f);
            WriteAll(client_, out.data(), out.size());
          }
          tcpFrames_.push_back(std::move(f));
        }
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
      ::close(client_);  // the client closed or the connection broke
      client_ = -1;
      cutter_.Reset();
      return;
    }
  }

  void ReadUdp(std::vector<std::uint8_t>& buf) {
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t r = ::recvfrom(udp_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (r < 0) return;
      if (udpSilent_) {
        if (r == 14 && GetI32(buf.data()) == 0) synTimes_.push_back(net::MonotonicMs());
        continue;
      }
      clientAddr_ = from;
      haveClientAddr_ = true;
      OnDatagram(buf.data(), static_cast<std::size_t>(r));
    }
  }

  void OnDatagram(const std::uint8_t* p, std::size_t n) {
    using Kind = kcpserver::ClientDatagram::Kind;
    const kcpserver::ClientDatagram m = kcpserver::ParseClientDatagram({p, n}, opt_.greeting);
    if (m.kind == Kind::Syn) {
      synTimes_.push_back(net::MonotonicMs());
      if (!m.greetingMatches) {
        ++badGreetings_;
        return;
      }
      if (!synAnswer_.empty()) {
        SendToClient(synAnswer_.data(), synAnswer_.size());
        return;
      }
      curToken_ = token_++;
      const Bytes b = kcpserver::ServerSyn(opt_.fd, curToken_);
      SendToClient(b.data(), b.size());
      return;
    }
    if (m.kind == Kind::Ack && m.fd == opt_.fd && m.token == curToken_) {
      ackTimes_.push_back(net::MonotonicMs());
      if (withholdAck_) return;
      if (!kcp_ || kcp_->Token() != static_cast<std::uint32_t>(curToken_)) {
        kcp_ = std::make_unique<kcpserver::Conversation>(
            static_cast<std::uint32_t>(curToken_), [this](const std::uint8_t* d, std::size_t len) { SendToClient(d, len); },
            net::MonotonicMs());
      }
      const Bytes b = kcpserver::ServerAck();
      SendToClient(b.data(), b.size());
      return;
    }
    if (m.kind == Kind::Ping) {
      ++pings_;
      return;
    }
    if (m.kind != Kind::Data) return;
    if (m.fd != opt_.fd) {
      ++badFd_;
      return;
    }
    if (kcp_ && !stopAcking_) kcp_->Input(m.packet);
  }

  Options opt_;
  bool ok_ = false;
  int listen_ = -1, udp_ = -1, client_ = -1;
  std::uint16_t tcpPort_ = 0, udpPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> udpSilent_{false}, stopAcking_{false}, withholdAck_{false};

  std::mutex m_;  // everything below
  int accepted_ = 0;
  FrameCutter cutter_;
  std::vector<Bytes> tcpFrames_, kcpFrames_;
  sockaddr_in clientAddr_{};
  bool haveClientAddr_ = false;
  std::int32_t token_, curToken_ = 0;
  std::vector<std::uint32_t> synTimes_, ackTimes_;
  Bytes synAnswer_;
  int pings_ = 0, badGreetings_ = 0;
  std::uint64_t badFd_ = 0;
  std::unique_ptr<kcpserver::Conversation> kcp_;
};

}  // namespace vd::test
