// Web requests: download throughput of the pump against the curl program on the same loopback
// server, and the per-frame cost of the pump with idle transfers in flight.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_server.h"
#include "platform/core/engine.h"
#include "platform/web/web_pump.h"
#include "platform/web/web_request.h"

namespace {

using vd::bench::CurlCliDownload;
using vd::bench::ListenOnLoopback;
using vd::web::WebPump;
using vd::web::WebRequest;

constexpr std::size_t kFileSize = 64u << 20;

// One server for every benchmark: kFileSize bytes of a pattern.
vd::bench::LoopbackFileServer& BigFileServer() {
  static vd::bench::LoopbackFileServer server([] {
    std::vector<char> data(kFileSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
    return data;
  }());
  return server;
}

// Downloads the file with the pump, stepping it back to back as a frame loop with no other work
// would; the byte count, or 0 on failure.
std::uint64_t PumpDownload(const std::string& url, bool buffered) {
  auto request = WebRequest::Get(url);
  std::uint64_t received = 0;
  if (buffered) {
    request->SetDownloadHandler(std::make_unique<vd::web::BufferDownloadHandler>(kFileSize));
  } else {
    request->SetDownloadHandler(std::make_unique<vd::web::StreamDownloadHandler>([&](std::span<const std::uint8_t> c) {
      received += c.size();
      benchmark::DoNotOptimize(c.data());
      return true;
    }));
  }
  request->Send();
  while (!request->isDone()) WebPump::Instance().Step();
  if (request->result() != vd::web::Result::Success) return 0;
  return request->downloadedBytes();
}

void BM_Download64MiB_Pump(benchmark::State& state) {
  const std::string url = BigFileServer().Url();
  const bool buffered = state.range(0) != 0;
  for (auto _ : state) {
    if (PumpDownload(url, buffered) != kFileSize) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
  state.SetLabel(buffered ? "buffered" : "streamed");
}
BENCHMARK(BM_Download64MiB_Pump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download64MiB_CurlProgram(benchmark::State& state) {
  const std::string url = BigFileServer().Url();
  for (auto _ : state) {
    if (!CurlCliDownload(url, "/dev/null")) state.SkipWithError("curl program failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}
BENCHMARK(BM_Download64MiB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both downloads in every iteration, which one goes first alternating so that a busy moment of
// the machine falls on both; "ratio" is the pump's throughput over the curl program's.
void BM_Download64MiB_PumpVsCurlProgram(benchmark::State& state) {
  const std::string url = BigFileServer().Url();
  double pumpSeconds = 0, curlSeconds = 0;
  int turn = 0;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool pump = (side == 0) == (turn % 2 == 0);
      const auto t0 = std::chrono::steady_clock::now();
      if (pump ? PumpDownload(url, false) != kFileSize : !CurlCliDownload(url, "/dev/null"))
        state.SkipWithError(pump ? "download failed" : "curl program failed");
      (pump ? pumpSeconds : curlSeconds) += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ++turn;
  }
  const double mib = double(state.iterations()) * double(kFileSize) / double(1 << 20);
  state.counters["pump_MiB_per_s"] = mib / pumpSeconds;
  state.counters["curl_MiB_per_s"] = mib / curlSeconds;
  state.counters["ratio"] = curlSeconds / pumpSeconds;
}
BENCHMARK(BM_Download64MiB_PumpVsCurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A listening socket that never accepts: transfers to it connect, send and then wait forever.
class SilentListener {
 public:
  SilentListener() { fd_ = ListenOnLoopback(&port_); }
  ~SilentListener() { close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/idle"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The cost of one frame's Step() with `range(0)` idle transfers in flight (0: the empty pump), on
// the real clock (on the virtual one a step waits a little for news of the transfers).
void BM_PumpStep_IdleRequests(benchmark::State& state) {
  vd::Engine::Get().SetVirtualClock(false);
  SilentListener listener;
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < state.range(0); ++i) {
    requests.push_back(WebRequest::Get(listener.Url()));
    requests.back()->Send();
  }
  // Let every transfer connect and send its request.
  for (int i = 0; i < 200; ++i) {
    WebPump::Instance().Step();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto _ : state) WebPump::Instance().Step();
  const bool allWaiting = std::none_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  if (!allWaiting) state.SkipWithError("an idle transfer ended");
  state.counters["in_flight"] = double(WebPump::Instance().ActiveCount());
  for (auto& r : requests) r->Abort();
  vd::Engine::Get().SetVirtualClock(true);
}
BENCHMARK(BM_PumpStep_IdleRequests)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
