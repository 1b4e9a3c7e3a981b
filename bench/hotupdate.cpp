// The bundle downloader fetching a 64 MiB bundle from a loopback server into the download folder
// (transfer, file, size and MD5 check, test load), against the curl program fetching the same
// file into a file in the same run: with frames stepped back to back on the virtual clock, and at
// the real client's pacing (60 frames a second on the real clock, the rest of each frame slept).
// The folder the benchmarks write is removed at exit, also when the run is interrupted.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/loopback_server.h"
#include "bench/remove_on_signal.h"
#include "content/bundle_downloader.h"
#include "content/bundle_manifest.h"
#include "content/hash_util.h"
#include "foundation/coroutine_manager.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/engine.h"

namespace {

namespace fs = std::filesystem;
using ZV::Bundle::BundleConstants;
using ZV::Bundle::BundleData;
using ZV::Bundle::BundleDownloader;

constexpr std::size_t kPayload = (64u << 20) - 4096;
constexpr double kFrame = 1.0 / 60.0;

// The client's folders, the bundle file served by the loopback server, and its record.
struct Setup {
  std::string root;
  std::vector<char> image;
  BundleData record;
  std::unique_ptr<vd::bench::LoopbackFileServer> server;

  Setup() {
    root = (fs::temp_directory_path() / ("vd_bench_hotupdate_" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    vd::bench::RemoveOnSignal(root);
    vd::Application::SetFolders(root + "/streaming", root + "/persistent", root + "/cache");
    fs::create_directories(BundleConstants::BundleDownloadPath());
    fs::create_directories(root + "/cache");
    std::vector<uint8_t> payload(kPayload);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t((i * 2654435761u) >> 13);
    vd::BundleWriter writer("big.bundle");
    writer.AddAsset("assets/zvresources/big.bytes", vd::AssetType::Text, "big", std::move(payload));
    std::string reason;
    auto bytes = writer.Serialize(&reason);
    if (!bytes) throw std::runtime_error("cannot make the bundle: " + reason);
    record = BundleData("big.bundle", "big.bundle", "x", ZV::Util::HashUtil::Get(*bytes), int64_t(bytes->size()),
                        ZV::Bundle::BundleLocation::Server, {});
    image.assign(bytes->begin(), bytes->end());
    server = std::make_unique<vd::bench::LoopbackFileServer>(image);
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
    vd::bench::ForgetOnSignal(root);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// One run of the downloader over the record, frames stepped back to back on the virtual clock;
// true when the file was fetched and passed its check.
bool DownloaderRun() {
  Setup& s = TheSetup();
  BundleDownloader::DestroyInstance();
  BundleDownloader* d = BundleDownloader::Instance();
  d->SetURLs({s.server->Host()}, "cdn");
  auto record = std::make_shared<BundleData>(s.record);
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(d->Download({record}));
  while (!handle->isDone() && d->Phase() != BundleDownloader::DownloadPhase::Pause) vd::Engine::Get().StepFrame(1.0f / 60);
  return d->Phase() == BundleDownloader::DownloadPhase::Done;
}

// What a run at the real client's pacing took: the transfer (from the start of the download to
// the whole file on the disk, seen by a watcher thread), the run to its end (with the checks and
// the fixed waits), and the frames meanwhile.
struct PacedRun {
  bool ok = false;
  double transfer = 0, total = 0;
  // While the transfer ran: the largest distance of a frame's length from 1/60 s, the frames.
  double worstFrameError = 0;
  double worstFrameWork = 0;  // the longest frame's own work (the frame loop without its sleep)
  double frameSum = 0;
  int frames = 0;
};

PacedRun DownloaderRunPaced() {
  using Clock = std::chrono::steady_clock;
  Setup& s = TheSetup();
  BundleDownloader::DestroyInstance();
  BundleDownloader* d = BundleDownloader::Instance();
  d->SetURLs({s.server->Host()}, "cdn");
  auto record = std::make_shared<BundleData>(s.record);
  const std::string path = BundleConstants::GetDownloadBundlePath(record->Name());
  std::error_code ec;
  fs::remove(path, ec);
  PacedRun out;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> completeAt{0};
  const auto start = Clock::now();
  // Looks at the file's size without taking the main thread's time; a sleep of 100 us between
  // looks puts at most that much on the figure.
  std::thread watcher([&] {
    struct stat st;
    while (!stop.load()) {
      if (::stat(path.c_str(), &st) == 0 && st.st_size == record->FileSize()) {
        completeAt = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  vd::Engine::Get().StepFrameReal();  // the clock's last frame is now
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(d->Download({record}));
  auto frameStart = Clock::now();
  auto previous = frameStart;
  while (!handle->isDone() && d->Phase() != BundleDownloader::DownloadPhase::Pause) {
    const auto budget = std::chrono::duration<double>(kFrame);
    const auto spent = Clock::now() - frameStart;
    if (spent < budget) std::this_thread::sleep_for(budget - spent);
    frameStart = Clock::now();
    const double length = std::chrono::duration<double>(frameStart - previous).count();
    previous = frameStart;
    const bool transferring = completeAt.load() == 0;
    if (transferring) {  // the frames while the transfer runs
      out.worstFrameError = std::max(out.worstFrameError, std::abs(length - kFrame));
      out.frameSum += length;
      ++out.frames;
    }
    vd::Engine::Get().StepFrameReal();
    if (transferring)
      out.worstFrameWork = std::max(out.worstFrameWork, std::chrono::duration<double>(Clock::now() - frameStart).count());
  }
  out.total = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  watcher.join();
  out.ok = d->Phase() == BundleDownloader::DownloadPhase::Done && completeAt.load() > 0;
  out.transfer = double(completeAt.load()) * 1e-9;
  return out;
}

// The same pacing with no download: the frames' distance from 1/60 s that the machine itself gives.
double IdleWorstFrameError(int frames) {
  using Clock = std::chrono::steady_clock;
  double worst = 0;
  auto frameStart = Clock::now();
  auto previous = frameStart;
  vd::Engine::Get().StepFrameReal();
  for (int i = 0; i < frames; ++i) {
    const auto budget = std::chrono::duration<double>(kFrame);
    const auto spent = Clock::now() - frameStart;
    if (spent < budget) std::this_thread::sleep_for(budget - spent);
    frameStart = Clock::now();
    worst = std::max(worst, std::abs(std::chrono::duration<double>(frameStart - previous).count() - kFrame));
    previous = frameStart;
    vd::Engine::Get().StepFrameReal();
  }
  return worst;
}

bool CurlRun() { return vd::bench::CurlCliDownload(TheSetup().server->Url(), TheSetup().root + "/cache/curl.bin"); }

void BM_Bundle64MiB_Downloader(benchmark::State& state) {
  TheSetup();
  for (auto _ : state)
    if (!DownloaderRun()) state.SkipWithError("download failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheSetup().image.size()));
}
BENCHMARK(BM_Bundle64MiB_Downloader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bundle64MiB_CurlProgram(benchmark::State& state) {
  TheSetup();
  for (auto _ : state)
    if (!CurlRun()) state.SkipWithError("curl program failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheSetup().image.size()));
}
BENCHMARK(BM_Bundle64MiB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in every iteration; "ratio" is the downloader's throughput over the curl program's.
// The two sides take turns, which one goes first alternating, so that a busy moment of the machine
// falls on both.
void BM_Bundle64MiB_DownloaderVsCurlProgram(benchmark::State& state) {
  TheSetup();
  double ours = 0, curl = 0;
  int turn = 0;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool mine = (side == 0) == (turn % 2 == 0);
      if (mine ? !DownloaderRun() : !CurlRun()) state.SkipWithError(mine ? "download failed" : "curl program failed");
      (mine ? ours : curl) += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ++turn;
  }
  const double mib = double(state.iterations()) * double(TheSetup().image.size()) / double(1 << 20);
  state.counters["downloader_MiB_per_s"] = mib / ours;
  state.counters["curl_MiB_per_s"] = mib / curl;
  state.counters["ratio"] = curl / ours;
}
BENCHMARK(BM_Bundle64MiB_DownloaderVsCurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// At the real client's pacing, the sides taking turns as above. "ratio" is the transfer's
// throughput over the curl program's (goal: at least 0.8); "end_to_end_ms" adds the checks and the
// fixed waits; "worst_frame_error_ms" is the largest distance of a frame's length from 1/60 s
// while the download ran (goal: within 2 ms), "idle_worst_frame_error_ms" the same for as many frames
// without a download, in the same run (what the machine's scheduling gives). The iteration time is
// the transfer.
void BM_Bundle64MiB_RealFramesVsCurlProgram(benchmark::State& state) {
  TheSetup();
  double transfer = 0, total = 0, curl = 0, worst = 0, idleWorst = 0, work = 0, frameSum = 0;
  int frames = 0, turn = 0, runs = 0;
  for (auto _ : state) {
    PacedRun run;
    double curlSeconds = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (turn % 2 == 0)) {
        run = DownloaderRunPaced();
      } else {
        const auto t0 = std::chrono::steady_clock::now();
        if (!CurlRun()) state.SkipWithError("curl program failed");
        curlSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
    }
    ++turn;
    if (!run.ok) {
      state.SkipWithError("download failed");
      break;
    }
    state.SetIterationTime(run.transfer);
    transfer += run.transfer;
    total += run.total;
    curl += curlSeconds;
    worst = std::max(worst, run.worstFrameError);
    work = std::max(work, run.worstFrameWork);
    idleWorst = std::max(idleWorst, IdleWorstFrameError(std::max(run.frames, 8)));
    frameSum += run.frameSum;
    frames += run.frames;
    ++runs;
  }
  if (runs == 0) return;
  const double mib = double(runs) * double(TheSetup().image.size()) / double(1 << 20);
  state.counters["transfer_MiB_per_s"] = mib / transfer;
  state.counters["curl_MiB_per_s"] = mib / curl;
  state.counters["ratio"] = curl / transfer;
  state.counters["end_to_end_ms"] = 1000.0 * total / runs;
  state.counters["transfer_frames"] = double(frames) / runs;
  state.counters["mean_frame_ms"] = frames ? 1000.0 * frameSum / frames : 0.0;
  state.counters["worst_frame_error_ms"] = 1000.0 * worst;
  state.counters["idle_worst_frame_error_ms"] = 1000.0 * idleWorst;
  state.counters["worst_frame_work_ms"] = 1000.0 * work;
}
BENCHMARK(BM_Bundle64MiB_RealFramesVsCurlProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
