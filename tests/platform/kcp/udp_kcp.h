// Our KCP engine over a real UDP socket, driven the same way as the Go peer drives kcp-go (wait up to
// 1 ms for a datagram, input it, update, take every message out), plus the echo and client workloads
// that the interop tests and the benchmark run on both implementations.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kcp/kcp.h"
#include "platform/net/clock.h"
#include "platform/net/socket.h"
#include "tests/platform/kcp/go_peer.h"

namespace vd::test {

inline void ConfigureLikeTransport(kcp::Kcp& k) {
  k.NoDelay(1, 20, 2, 1);
  k.SetWindowSize(32, 32);
}

class KcpUdpPeer {
 public:
  // remote empty: an echo side that answers the first sender.
  KcpUdpPeer(std::uint32_t conv, const net::Address& remote, int family = AF_INET)
      : remote_(remote),
        socket_(net::UdpSocket::Create(remote.Empty() ? family : remote.Family())),
        engine_(conv, [this](const std::uint8_t* d, std::size_t n) {
          if (!remote_.Empty()) socket_->SendTo(d, n, remote_, 0);
        }),
        buf_(65536) {
    ConfigureLikeTransport(engine_);
    int f = remote.Empty() ? family : remote.Family();
    ok_ = socket_ && socket_->Bind(f == AF_INET6 ? net::Address::Loopback6(0) : net::Address::Loopback4(0));
  }

  bool Ok() const { return ok_; }
  net::Address LocalAddress() const { return socket_->LocalAddress().value_or(net::Address()); }
  kcp::Kcp& Engine() { return engine_; }
  std::uint64_t ForeignDatagrams() const { return foreign_; }

  template <class OnMessage>
  void Step(OnMessage&& on_message) {
    net::IoResult r;
    if (remote_.Empty()) {
      net::Address from;
      r = socket_->ReceiveFrom(buf_.data(), buf_.size(), &from, 1);
      if (r.Ok()) remote_ = from;
    } else {
      r = socket_->ReceiveFromPeer(buf_.data(), buf_.size(), remote_, 1, &foreign_);
    }
    if (r.Ok()) engine_.Input(buf_.data(), r.bytes);
    engine_.Update(net::MonotonicMs());
    for (;;) {
      int n = engine_.Recv(buf_.data(), buf_.size());
      if (n < 0) break;
      on_message(buf_.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  net::Address remote_;
  std::shared_ptr<net::UdpSocket> socket_;
  kcp::Kcp engine_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t foreign_ = 0;
  bool ok_ = false;
};

// Sends every message back until stop is set.
inline void RunEcho(KcpUdpPeer& peer, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> copy;
  while (!stop.load()) {
    peer.Step([&](const std::uint8_t* d, std::size_t n) {
      copy.assign(d, d + n);
      peer.Engine().Send(copy.data(), copy.size());
    });
  }
}

// The message pattern of the Go peer: byte i is i*31 + seq, the first 4 bytes hold seq when they fit.
inline std::vector<std::uint8_t> Payload(std::uint32_t seq, std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(std::uint32_t(i) * 31 + seq);
  if (size >= 4) {
    for (int b = 0; b < 4; ++b) m[b] = static_cast<std::uint8_t>(seq >> (8 * b));
  }
  return m;
}

struct Workload {
  int count = 10;
  std::vector<int> sizes{100};
  int interval_ms = 0;  // 0: send as fast as inflight allows
  int inflight = 16;    // most messages awaiting their echo
  int timeout_ms = 20000;
};

struct ClientResult {
  std::vector<std::int64_t> rtt_us;
  std::size_t sent = 0, ok = 0, bad = 0;
  std::int64_t elapsed_us = 0;
  std::uint64_t bytes = 0;
  bool ran = false;
};

// The client loop of the Go peer, over our engine: send on schedule, expect every echo in order.
inline ClientResult RunClient(KcpUdpPeer& peer, const Workload& w) {
  using clock = std::chrono::steady_clock;
  ClientResult res;
  res.ran = true;
  std::vector<clock::time_point> sent_at(static_cast<std::size_t>(w.count));
  std::vector<std::vector<std::uint8_t>> want(static_cast<std::size_t>(w.count));
  const auto start = clock::now();
  auto next = start;
  auto us = [](clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  while (res.ok + res.bad < static_cast<std::size_t>(w.count) && us(clock::now() - start) < w.timeout_ms * 1000LL) {
    auto now = clock::now();
    while (res.sent < static_cast<std::size_t>(w.count) && now >= next &&
           res.sent - res.ok - res.bad < static_cast<std::size_t>(w.inflight)) {
      auto seq = static_cast<std::uint32_t>(res.sent);
      want[res.sent] = Payload(seq, static_cast<std::size_t>(w.sizes[res.sent % w.sizes.size()]));
      sent_at[res.sent] = now;
      peer.Engine().Send(want[res.sent].data(), want[res.sent].size());
      ++res.sent;
      next = w.interval_ms == 0 ? now : next + std::chrono::milliseconds(w.interval_ms);
    }
    peer.Step([&](const std::uint8_t* d, std::size_t n) {
      std::size_t seq = res.ok + res.bad;
      if (seq < res.sent && n == want[seq].size() && std::equal(d, d + n, want[seq].begin())) {
        ++res.ok;
        res.bytes += n;
        res.rtt_us.push_back(us(clock::now() - sent_at[seq]));
      } else {
        ++res.bad;
      }
    });
  }
  res.elapsed_us = us(clock::now() - start);
  return res;
}

inline std::string JoinSizes(const std::vector<int>& sizes) {
  std::string s;
  for (int v : sizes) {
    if (!s.empty()) s += ',';
    s += std::to_string(v);
  }
  return s;
}

// The same workload run by the Go peer's client against server.
inline ClientResult RunGoClient(const std::string& path, std::uint32_t conv, const net::Address& server,
                                const Workload& w) {
  ClientResult res;
  GoPeer go;
  if (!go.Start(path, {"client", "-conv", std::to_string(conv), "-server", server.ToString(), "-count",
                       std::to_string(w.count), "-sizes", JoinSizes(w.sizes), "-interval",
                       std::to_string(w.interval_ms), "-inflight", std::to_string(w.inflight), "-timeout",
                       std::to_string(w.timeout_ms)})) {
    return res;
  }
  while (auto line = go.ReadLine(w.timeout_ms + 10000)) {
    std::istringstream in(*line);
    std::string tag;
    in >> tag;
    if (tag == "RTT") {
      for (std::int64_t v; in >> v;) res.rtt_us.push_back(v);
    } else if (tag == "DONE") {
      std::string field;
      while (in >> field) {
        auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        std::string key = field.substr(0, eq);
        std::uint64_t v = std::stoull(field.substr(eq + 1));
        if (key == "sent") res.sent = v;
        if (key == "ok") res.ok = v;
        if (key == "bad") res.bad = v;
        if (key == "elapsed_us") res.elapsed_us = static_cast<std::int64_t>(v);
        if (key == "bytes") res.bytes = v;
      }
      res.ran = true;
      break;
    }
  }
  return res;
}

// Starts the Go echo peer and reads the port it listens on; 0 on failure.
inline std::uint16_t StartGoEcho(GoPeer& go, const std::string& path, std::uint32_t conv) {
  if (!go.Start(path, {"echo", "-conv", std::to_string(conv)})) return 0;
  auto line = go.ReadLine(10000);
  if (!line || line->rfind("PORT ", 0) != 0) return 0;
  return static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

// Value at fraction q (0..1) of the sorted samples; 0 without samples.
inline double Quantile(std::vector<std::int64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return static_cast<double>(v[std::min(i, v.size() - 1)]);
}

}  // namespace vd::test
