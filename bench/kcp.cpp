// KCP over a bad path: 10% loss and 20 ms delay in each direction, through the seeded impairment
// proxy of tests/platform/kcp. Each case runs a client and an echo server of one implementation (or one of each)
// with the transport's settings; the Go pair (kcp-go, tests/platform/kcp/peer) is the baseline of the same run
// and the same seed.
//
//   latency:  1 KB every 10 ms, 500 per run, so 2,000 per case; round trip of each message (median, p99)
//   goodput:  4 KB messages, 8 awaiting their echo at most; echoed bytes per second
//
// Both engines flush on a 20 ms schedule of their own, so the phase between the client's and the echo's
// schedules adds 0..20 ms to every round trip of a run. Each case therefore pools four runs whose client
// starts 2.5, 7.5, 12.5 and 17.5 ms after its echo (seeds kSeed..kSeed+3), which averages that phase out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "tests/platform/kcp/go_peer.h"
#include "tests/platform/kcp/udp_kcp.h"
#include "tests/platform/kcp/udp_proxy.h"

namespace {

using vd::net::Address;
using namespace vd::test;

constexpr std::uint32_t kConv = 0x00c0ffee;
constexpr std::uint64_t kSeed = 20240501;
const ImpairmentParams kPath{0.10, 20, 0, 0, 0, 0};

enum Pair { kOurs = 0, kGo = 1, kOurClientGoEcho = 2 };

const Workload kLatency{.count = 500, .sizes = {1024}, .interval_ms = 10, .inflight = 1000, .timeout_ms = 15000};
const Workload kGoodput{.count = 60, .sizes = {4096}, .interval_ms = 0, .inflight = 8, .timeout_ms = 15000};

struct Run {
  ClientResult client;
  vd::kcp::KcpStats ours;  // our client's engine, when it is ours
  std::uint32_t rto = 0;   // its retransmission time-out at the end
  ImpairmentCounters to_server, to_client;
};

bool RunPair(Pair pair, const Workload& w, int offset_us, std::uint64_t seed, Run& out, std::string& error) {
  const std::string go_path = GoPeerPath();
  if (pair != kOurs && go_path.empty()) {
    error = "the Go KCP peer is not built (configure with VD_TESTS=ON and golang-github-xtaci-kcp-dev)";
    return false;
  }
  // Echo side.
  GoPeer go_echo;
  std::unique_ptr<KcpUdpPeer> our_echo;
  std::atomic<bool> stop{false};
  std::thread echo_thread;
  Address server;
  if (pair == kOurs) {
    our_echo = std::make_unique<KcpUdpPeer>(kConv, Address());
    server = our_echo->LocalAddress();
    echo_thread = std::thread([&] { RunEcho(*our_echo, stop); });
  } else {
    std::uint16_t port = StartGoEcho(go_echo, go_path, kConv);
    if (port == 0) {
      error = "Go echo peer did not start";
      return false;
    }
    server = Address::Loopback4(port);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(offset_us));
  {
    UdpImpairProxy proxy(server, kPath, seed);
    if (pair == kGo) {
      out.client = RunGoClient(go_path, kConv, proxy.ListenAddress(), w);
    } else {
      KcpUdpPeer client(kConv, proxy.ListenAddress());
      out.client = RunClient(client, w);
      out.ours = client.Engine().Stats();
      out.rto = client.Engine().Rto();
    }
    out.to_server = proxy.ToServer();
    out.to_client = proxy.ToClient();
  }
  stop = true;
  if (echo_thread.joinable()) echo_thread.join();
  if (!out.client.ran || out.client.ok != static_cast<std::size_t>(w.count)) {
    error = "incomplete: " + std::to_string(out.client.ok) + " of " + std::to_string(w.count) + " echoed";
    return false;
  }
  return true;
}

constexpr int kPhases = 4;

// Pools the runs of one case: all round trips, bytes over the summed time, summed counters.
struct Pool {
  std::vector<std::int64_t> rtt_us;
  std::uint64_t bytes = 0, messages = 0;
  std::int64_t elapsed_us = 0;
  vd::kcp::KcpStats ours;
  std::uint64_t rto_sum = 0;
  ImpairmentCounters path;
  void Add(const Run& r) {
    rtt_us.insert(rtt_us.end(), r.client.rtt_us.begin(), r.client.rtt_us.end());
    bytes += r.client.bytes;
    messages += r.client.ok;
    elapsed_us += r.client.elapsed_us;
    ours.timeout_resends += r.ours.timeout_resends;
    ours.fast_resends += r.ours.fast_resends;
    ours.datagrams_out += r.ours.datagrams_out;
    rto_sum += r.rto;
    path.seen += r.to_server.seen + r.to_client.seen;
    path.dropped += r.to_server.dropped + r.to_client.dropped;
  }
};

void Report(benchmark::State& state, const Pool& p, Pair pair) {
  state.counters["median_ms"] = Quantile(p.rtt_us, 0.5) / 1000.0;
  state.counters["p99_ms"] = Quantile(p.rtt_us, 0.99) / 1000.0;
  state.counters["goodput_KBps"] =
      p.elapsed_us > 0 ? static_cast<double>(p.bytes) / 1024.0 / (static_cast<double>(p.elapsed_us) / 1e6) : 0;
  state.counters["messages"] = static_cast<double>(p.messages);
  state.counters["path_dropped"] = static_cast<double>(p.path.dropped);
  state.counters["path_seen"] = static_cast<double>(p.path.seen);
  if (pair != kGo) {
    state.counters["client_resend_timeout"] = static_cast<double>(p.ours.timeout_resends);
    state.counters["client_resend_fast"] = static_cast<double>(p.ours.fast_resends);
    state.counters["client_datagrams_out"] = static_cast<double>(p.ours.datagrams_out);
    state.counters["client_rto_ms"] = static_cast<double>(p.rto_sum) / kPhases;
  }
}

void Case(benchmark::State& state, const Workload& w) {
  const auto pair = static_cast<Pair>(state.range(0));
  state.SetLabel(pair == kOurs ? "ours-ours" : pair == kGo ? "go-go (baseline)" : "ours-client go-echo");
  Pool pool;
  for (auto _ : state) {
    for (int k = 0; k < kPhases; ++k) {
      Run run;
      std::string error;
      if (!RunPair(pair, w, 2500 + 5000 * k, kSeed + static_cast<std::uint64_t>(k), run, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      pool.Add(run);
    }
  }
  Report(state, pool, pair);
}

void BM_KcpLatency(benchmark::State& state) { Case(state, kLatency); }

// The latency goal as one pair: our pair and the Go pair take turns run by run (same phase and
// seed for both sides of a turn), and the ratios of their medians and p99s are reported.
void BM_KcpLatencyOursAgainstGo(benchmark::State& state) {
  Pool ours, go;
  for (auto _ : state) {
    for (int k = 0; k < kPhases; ++k) {
      for (Pair pair : k % 2 == 0 ? std::vector<Pair>{kGo, kOurs} : std::vector<Pair>{kOurs, kGo}) {
        Run run;
        std::string error;
        if (!RunPair(pair, kLatency, 2500 + 5000 * k, kSeed + static_cast<std::uint64_t>(k), run, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
        (pair == kGo ? go : ours).Add(run);
      }
    }
  }
  const double oursMedian = Quantile(ours.rtt_us, 0.5), goMedian = Quantile(go.rtt_us, 0.5);
  const double oursP99 = Quantile(ours.rtt_us, 0.99), goP99 = Quantile(go.rtt_us, 0.99);
  state.counters["round_trips_per_side"] = static_cast<double>(std::min(ours.rtt_us.size(), go.rtt_us.size()));
  state.counters["ours_median_ms"] = oursMedian / 1000.0;
  state.counters["go_median_ms"] = goMedian / 1000.0;
  state.counters["ours_p99_ms"] = oursP99 / 1000.0;
  state.counters["go_p99_ms"] = goP99 / 1000.0;
  state.counters["median_ratio"] = goMedian > 0 ? oursMedian / goMedian : 0;
  state.counters["p99_ratio"] = goP99 > 0 ? oursP99 / goP99 : 0;
}
void BM_KcpGoodput(benchmark::State& state) { Case(state, kGoodput); }

BENCHMARK(BM_KcpLatency)->Arg(kGo)->Arg(kOurs)->Arg(kOurClientGoEcho)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KcpLatencyOursAgainstGo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KcpGoodput)->Arg(kGo)->Arg(kOurs)->Arg(kOurClientGoEcho)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
