// Helpers of the transport tests: collecting what a receive function gets, stepping a transport
// until something happens, a TCP address that never answers, a port that refuses.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "network/skynet_callbacks.h"
#include "platform/net/clock.h"
#include "tests/network/transport/game_server_double.h"

namespace vd::test {

// What a receive function was given, checked on the way in.
struct Received {
  std::vector<Bytes> frames;
  int calls = 0;
  int badCounts = 0;   // count differed from the list's size
  int offThread = 0;   // calls not on the thread that made the collector
  std::thread::id owner = std::this_thread::get_id();

  ZV::Network::skynet::RecvCallback Collector() {
    return [this](const ZV::Network::skynet::MessageList& list, int32_t count) {
      ++calls;
      if (static_cast<size_t>(count) != list.size()) ++badCounts;
      if (std::this_thread::get_id() != owner) ++offThread;
      for (const auto& b : list) frames.emplace_back(b->Data().data(), b->Data().data() + b->Length());
    };
  }
};

// Connect results and disconnect notices, with the thread they came on.
struct Results {
  std::vector<int32_t> codes;
  int disconnects = 0;
  int offThread = 0;
  std::thread::id owner = std::this_thread::get_id();

  ZV::Network::skynet::ConnectCallback OnConnect() {
    return [this](int32_t code) {
      if (std::this_thread::get_id() != owner) ++offThread;
      codes.push_back(code);
    };
  }
  ZV::Network::skynet::DisconnectCallback OnDisconnect() {
    return [this] {
      if (std::this_thread::get_id() != owner) ++offThread;
      ++disconnects;
    };
  }
};

// Steps until pred holds or the time is up; true when it holds.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& pred, int timeoutMs = 3000) {
  auto deadline = net::MonotonicMs64() + static_cast<std::uint64_t>(timeoutMs);
  while (!pred()) {
    if (net::MonotonicMs64() > deadline) return false;
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Steps for a while regardless.
inline void PumpFor(const std::function<void()>& step, int ms) {
  auto deadline = net::MonotonicMs64() + static_cast<std::uint64_t>(ms);
  while (net::MonotonicMs64() < deadline) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A listener whose backlog is full and never accepted: a further connect stays pending.
class TcpBlackHole {
 public:
  TcpBlackHole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the queue: with backlog 0 the kernel keeps one or two; the next SYNs are dropped.
    for (int i = 0; i < 3; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TcpBlackHole() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// A loopback port with nothing listening.
inline std::uint16_t RefusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline Bytes Body(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

}  // namespace vd::test
