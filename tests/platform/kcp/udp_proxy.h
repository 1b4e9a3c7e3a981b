// A UDP proxy on loopback that passes datagrams between one client and one server through a seeded
// Impairment in each direction. The client sends to ListenAddress(); the proxy forwards from a socket of
// its own to the server and sends the server's answers back to the client's address.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/net/clock.h"
#include "platform/net/socket.h"
#include "tests/platform/kcp/impairment.h"

namespace vd::test {

// Worker thread owns all forwarding: it sends the datagrams that have come due, waits briefly in
// poll, then drains both sockets into a queue ordered by due time. Each received datagram is put
// to its direction's Impairment, which decides how many copies are queued and how long each is
// delayed. The queue and the client address belong to that thread alone, while the mutex covers
// the Impairments because their counters are read from outside. Check Ok() before using the
// address.
class UdpImpairProxy {
 public:
  // The second seed differs by a fixed XOR, so the two directions do not start from the same seed
  // and yet stay repeatable for a given one.
  UdpImpairProxy(const net::Address& server, const ImpairmentParams& params, std::uint64_t seed)
      : server_(server), to_server_(params, seed), to_client_(params, seed ^ 0x9e3779b97f4a7c15ull) {
    front_ = net::UdpSocket::Create(server.Family());
    back_ = net::UdpSocket::Create(server.Family());
    net::Address any = server.Family() == AF_INET6 ? net::Address::Loopback6(0) : net::Address::Loopback4(0);
    ok_ = front_ && back_ && front_->Bind(any) && back_->Bind(any);
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~UdpImpairProxy() {
    // The loop sees the flag after at most one poll of 5 ms. Joining here keeps the sockets and
    // queue alive until the thread is done; without a successful bind there is no thread to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  UdpImpairProxy(const UdpImpairProxy&) = delete;
  UdpImpairProxy& operator=(const UdpImpairProxy&) = delete;

  bool Ok() const { return ok_; }
  net::Address ListenAddress() const { return front_->LocalAddress().value_or(net::Address()); }
  // Counters of the two directions; read them once traffic has stopped.
  ImpairmentCounters ToServer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return to_server_.Counters();
  }
  ImpairmentCounters ToClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return to_client_.Counters();
  }

 private:
  struct Pending {
    std::uint64_t due_ms;
    std::uint64_t order;
    bool to_server;
    std::vector<std::uint8_t> bytes;
    // Inverted for std::greater, so the earliest datagram is on top. Equal times go by order: of
    // two due at 10 with orders 3 and 4, 3 leaves first.
    bool operator>(const Pending& o) const { return due_ms != o.due_ms ? due_ms > o.due_ms : order > o.order; }
  };

  void Schedule(bool to_server, const std::uint8_t* data, std::size_t size) {
    std::uint32_t delays[2];
    std::size_t copies;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copies = (to_server ? to_server_ : to_client_).Decide(delays);
    }
    std::uint64_t now = net::MonotonicMs64();
    for (std::size_t i = 0; i < copies; ++i) {
      queue_.push(Pending{now + delays[i], order_++, to_server, std::vector<std::uint8_t>(data, data + size)});
    }
  }

  void Drain(net::UdpSocket& socket, bool from_client, std::vector<std::uint8_t>& buf) {
    for (;;) {
      net::Address from;
      net::IoResult r = socket.ReceiveFrom(buf.data(), buf.size(), &from, 0);
      if (!r.Ok()) return;
      if (from_client) {
        // The first sender becomes the client for good; datagrams from other addresses are
        // dropped.
        if (client_.Empty()) client_ = from;
        if (from != client_) continue;
      } else if (from != server_) {
        continue;
      }
      Schedule(from_client, buf.data(), r.bytes);
    }
  }

  void Run() {
    std::vector<std::uint8_t> buf(65536);
    while (!stop_) {
      std::uint64_t now = net::MonotonicMs64();
      while (!queue_.empty() && queue_.top().due_ms <= now) {
        const Pending& p = queue_.top();
        if (p.to_server) {
          back_->SendTo(p.bytes.data(), p.bytes.size(), server_, 0);
        } else if (!client_.Empty()) {
          front_->SendTo(p.bytes.data(), p.bytes.size(), client_, 0);
        }
        queue_.pop();
      }
      int wait = 5;
      // Everything due has been popped, so the top lies after now and the unsigned difference
      // cannot wrap. Due in 3 ms waits 3, due in 40 waits 5.
      if (!queue_.empty()) wait = static_cast<int>(std::min<std::uint64_t>(queue_.top().due_ms - now, 5));
      pollfd fds[2] = {{front_->Fd(), POLLIN, 0}, {back_->Fd(), POLLIN, 0}};
      ::poll(fds, 2, wait);
      Drain(*front_, true, buf);
      Drain(*back_, false, buf);
    }
  }

  net::Address server_;
  net::Address client_;
  std::shared_ptr<net::UdpSocket> front_;
  std::shared_ptr<net::UdpSocket> back_;
  mutable std::mutex mutex_;
  Impairment to_server_;
  Impairment to_client_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
  std::uint64_t order_ = 0;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace vd::test
