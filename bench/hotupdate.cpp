// The bundle downloader fetching a 64 MiB bundle from a loopback server into the download folder
// (transfer, file, size and MD5 check, test load), against the curl program fetching the same
// file into a file in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/loopback_server.h"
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

// The client's folders, the bundle file served by the loopback server, and its record.
struct Setup {
  std::string root;
  std::vector<char> image;
  BundleData record;
  std::unique_ptr<vd::bench::LoopbackFileServer> server;

  Setup() {
    root = (fs::temp_directory_path() / ("vd_bench_hotupdate_" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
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

bool CurlRun() { return vd::bench::CurlCliDownload(TheSetup().server->Url(), TheSetup().root + "/cache/curl.bin"); }

void BM_Bundle64MiB_Downloader(benchmark::State& state) {
  for (auto _ : state)
    if (!DownloaderRun()) state.SkipWithError("download failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheSetup().image.size()));
}
BENCHMARK(BM_Bundle64MiB_Downloader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bundle64MiB_CurlProgram(benchmark::State& state) {
  for (auto _ : state)
    if (!CurlRun()) state.SkipWithError("curl program failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheSetup().image.size()));
}
BENCHMARK(BM_Bundle64MiB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in every iteration; "ratio" is the downloader's throughput over the curl program's.
void BM_Bundle64MiB_DownloaderVsCurlProgram(benchmark::State& state) {
  double ours = 0, curl = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!DownloaderRun()) state.SkipWithError("download failed");
    auto t1 = std::chrono::steady_clock::now();
    if (!CurlRun()) state.SkipWithError("curl program failed");
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    curl += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mib = double(state.iterations()) * double(TheSetup().image.size()) / double(1 << 20);
  state.counters["downloader_MiB_per_s"] = mib / ours;
  state.counters["curl_MiB_per_s"] = mib / curl;
  state.counters["ratio"] = curl / ours;
}
BENCHMARK(BM_Bundle64MiB_DownloaderVsCurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
