// Content files, each against a baseline in the same run:
// - parsing a manifest of 10,000 records against reading the same file into memory;
// - opening a bundle of 1,000 assets and loading one asset against reading the bundle file once
//   (the open reads the table only, so its cost does not grow with the payloads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "content/bundle_manifest.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/bundle_format.h"
#include "count_allocations.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using ZV::Bundle::BundleData;
using ZV::Bundle::BundleLocation;
using ZV::Bundle::BundleManifest;

std::string Dir() { return vd_bench::ScratchDir("content"); }

// The plain way to read a whole file: its size, then one read.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

const std::string& ManifestFile() {
  static std::string path = [] {
    BundleManifest m;
    m.BundleVersion = "1.0.0001";
    for (int i = 0; i < 10000; ++i) {
      std::string name = "bundle_" + std::to_string(i) + ".bundle";
      std::vector<std::string> deps;
      for (int d = 1; d <= 3 && i - d >= 0; ++d) deps.push_back("bundle_" + std::to_string(i - d) + ".bundle");
      m.SetBundleData(std::make_shared<BundleData>(name, name, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "00112233445566778899aabbccddeeff",
                                                   123456 + i, BundleLocation::Persistent, std::move(deps)));
    }
    std::string p = Dir() + "/BundleManifest.dat";
    BundleManifest::WriteToFile(m, p);
    return p;
  }();
  return path;
}

// A bundle of 1,000 text assets of payloadSize bytes each.
std::string BundleFile(int64_t payloadSize) {
  std::string p = Dir() + "/bench_" + std::to_string(payloadSize) + ".bundle";
  if (fs::exists(p)) return p;
  vd::BundleWriter w("bench.bundle");
  std::vector<uint8_t> payload(static_cast<size_t>(payloadSize), 'x');
  for (int i = 0; i < 1000; ++i)
    w.AddAsset("assets/zvresources/bench/item_" + std::to_string(i) + ".txt", vd::AssetType::Text, "item_" + std::to_string(i), payload);
  w.WriteToFile(p, nullptr);
  return p;
}

void BM_ReadManifestFile(benchmark::State& state) {
  const auto& path = ManifestFile();
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(path));
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ReadManifestFile)->Unit(benchmark::kMillisecond);

void BM_ParseManifestFile10000(benchmark::State& state) {
  const auto& path = ManifestFile();
  for (auto _ : state) {
    auto m = BundleManifest::CreateFromFile(path);
    if (!m || m->bundleDataDict.size() != 10000) state.SkipWithError("manifest did not read");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ParseManifestFile10000)->Unit(benchmark::kMillisecond);

// The same parse over 20 runs, each after the heap was churned by blocks of random sizes of which
// every other one stays allocated across the parse, so that the parse meets a fragmented heap:
// the slowest run and the allocations per record (the file's read included). Beside it, after
// the same churn, the heap alone: the allocations the parse cannot avoid (a buffer of the file's
// size and one text of a record name's length per record), so the heap's share shows.
void BM_ParseManifest10000WithHeapNoise(benchmark::State& state) {
  const auto& path = ManifestFile();
  const size_t fileSize = static_cast<size_t>(fs::file_size(path));
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> size(16, 4096);
  auto churn = [&] {
    std::vector<std::unique_ptr<char[]>> noise(20000);
    for (auto& block : noise) {
      block.reset(new char[size(random)]);
      benchmark::DoNotOptimize(block.get());
    }
    for (size_t i = 0; i < noise.size(); i += 2) noise[i].reset();
    return noise;
  };
  double slowest = 0, heapSeconds = 0;
  long allocations = 0;
  for (auto _ : state) {
    auto noise = churn();
    long before = g_allocs.load();
    auto start = std::chrono::steady_clock::now();
    auto m = BundleManifest::CreateFromFile(path);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    allocations += g_allocs.load() - before;
    if (!m || m->bundleDataDict.size() != 10000) state.SkipWithError("manifest did not read");
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
    m.reset();
    noise = churn();
    start = std::chrono::steady_clock::now();
    {
      std::vector<uint8_t> buffer(fileSize);
      std::vector<std::string> names;
      names.reserve(10000);
      for (int i = 0; i < 10000; ++i) names.emplace_back(18, 'n');
      benchmark::DoNotOptimize(buffer.data());
      benchmark::DoNotOptimize(names.data());
      heapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  state.counters["slowest_ms"] = slowest * 1000;
  state.counters["heap_alone_ms"] = heapSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["allocs_per_record"] = static_cast<double>(allocations) / (10000.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ParseManifest10000WithHeapNoise)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments: payload bytes per asset. The open's cost should not grow with them.
void BM_ReadBundleFile(benchmark::State& state) {
  auto path = BundleFile(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(path));
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ReadBundleFile)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_OpenBundle1000AndLoadOne(benchmark::State& state) {
  auto path = BundleFile(state.range(0));
  for (auto _ : state) {
    auto b = vd::AssetBundle::LoadFromFile(path);
    if (!b) {
      state.SkipWithError("bundle did not load");
      break;
    }
    benchmark::DoNotOptimize(b->LoadAsset<vd::TextAsset>("assets/zvresources/bench/item_500.txt"));
    b->Unload(true);
  }
}
BENCHMARK(BM_OpenBundle1000AndLoadOne)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
