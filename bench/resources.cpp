// The resource manager's cache hit (Load of a path that the cache holds strongly) against a plain
// hash-map lookup of the same key in a map of the same size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/bundle_manager.h"
#include "content/resource_cache.h"
#include "content/resource_manager.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "alternate.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 256;

std::string ResourcePath(int i) { return "Lua/Game/Modules/module_" + std::to_string(i) + ".txt"; }

// A bundle of kAssets texts, installed as the only bundle of the manifest, every text loaded with
// needCache once, and a few paths recorded as missing.
ZV::ResourceManager* Prepared() {
  static ZV::ResourceManager* rm = [] {
    static vd::ScopedLogCapture quiet;
    fs::path root = vd_bench::ScratchDir("resources");
    fs::create_directories(root / "streaming" / "Bundles");
    vd::Application::SetFolders((root / "streaming").string(), (root / "persistent").string(), (root / "cache").string());
    vd::BundleWriter writer("scripts.bundle");
    for (int i = 0; i < kAssets; ++i)
      writer.AddAsset(vd::AsciiLower("assets/zvresources/" + ResourcePath(i)), vd::AssetType::Text, "module_" + std::to_string(i),
                      std::vector<uint8_t>(64, 'x'));
    std::string why;
    if (!writer.WriteToFile((root / "streaming" / "Bundles" / "scripts.bundle").string(), &why)) std::abort();
    auto manifest = std::make_shared<ZV::Bundle::BundleManifest>();
    manifest->BundleVersion = "1";
    manifest->SetBundleData(std::make_shared<ZV::Bundle::BundleData>("scripts.bundle", "scripts.bundle", "0", "0", 0,
                                                                      ZV::Bundle::BundleLocation::Streaming,
                                                                      std::vector<std::string>{}));
    auto* bm = ZV::BundleManager::Instance();
    bm->bundleManifest = manifest;
    auto bundle = bm->GetAssetBundle("scripts.bundle");
    if (!bundle) std::abort();
    ZV::BundleManager::AssetMap map;
    for (const auto& p : bundle->GetAllAssetNames()) map.emplace(p, "scripts.bundle");
    bm->SetAsset2AssetBundle(std::move(map));
    auto* manager = ZV::ResourceManager::Instance();
    for (int i = 0; i < kAssets; ++i)
      if (!manager->Load<vd::TextAsset>(ResourcePath(i), true)) std::abort();
    // As in a running client, some paths are remembered as missing (module searches that failed).
    for (int i = 0; i < 16; ++i)
      if (manager->Load<vd::TextAsset>("Lua/missing_" + std::to_string(i) + ".txt", false)) std::abort();
    return manager;
  }();
  return rm;
}

void BM_ResourceManagerCacheHit(benchmark::State& state) {
  auto* rm = Prepared();
  std::string key = ResourcePath(kAssets / 2);
  for (auto _ : state) {
    auto asset = rm->Load<vd::TextAsset>(key, true);
    benchmark::DoNotOptimize(asset);
  }
}
BENCHMARK(BM_ResourceManagerCacheHit);

void BM_ResourceManagerCacheHitByType(benchmark::State& state) {
  auto* rm = Prepared();
  std::string key = ResourcePath(kAssets / 2);
  for (auto _ : state) {
    auto asset = rm->Load(key, true, vd::AssetType::Text);
    benchmark::DoNotOptimize(asset);
  }
}
BENCHMARK(BM_ResourceManagerCacheHitByType);

// Baseline: the same key in a plain map of shared assets, the asset copied out as Load does.
void BM_PlainHashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::shared_ptr<vd::Asset>> map;
  for (int i = 0; i < kAssets; ++i) map.emplace(ResourcePath(i), std::make_shared<vd::TextAsset>("t", std::vector<uint8_t>{}));
  std::string key = ResourcePath(kAssets / 2);
  for (auto _ : state) {
    auto it = map.find(key);
    std::shared_ptr<vd::Asset> asset = it == map.end() ? nullptr : it->second;
    benchmark::DoNotOptimize(asset);
  }
}
BENCHMARK(BM_PlainHashMapLookup);

// Inserting into the cache's main tier past its capacity (the default 256; nothing is old enough
// to expire): the cost per insert of 10,000 against that of 1,000 (10 blocks of 1,000 per block
// of 10,000). The assets and keys are made outside the measured part.
double InsertBlock(int n) {
  std::vector<std::string> keys;
  std::vector<std::shared_ptr<vd::Asset>> assets;
  for (int i = 0; i < n; ++i) {
    keys.push_back("Lua/Game/Insert/insert_" + std::to_string(i) + ".txt");
    assets.push_back(std::make_shared<vd::TextAsset>("t", std::vector<uint8_t>{}));
  }
  ZV::Resource::ResourceCache cache;
  // Both sides start on a consolidated heap: what the previous block freed is not charged here.
  ::malloc_trim(0);
  double seconds = vd_bench::Seconds([&] {
    for (int i = 0; i < n; ++i) cache.AddResource(keys[static_cast<size_t>(i)], assets[static_cast<size_t>(i)], true);
  });
  if (cache.MainAssetCache().size() != static_cast<size_t>(n)) std::abort();
  return seconds;
}

void BM_CacheInsert10kAgainst1k(benchmark::State& state) {
  Prepared();
  constexpr int kSmall = 1000, kLarge = 10000;
  vd_bench::AlternateBlocks(
      state, {"at_1k", kLarge},
      [&] {
        double t = 0;
        for (int i = 0; i < kLarge / kSmall; ++i) t += InsertBlock(kSmall);
        return t;
      },
      {"at_10k", kLarge}, [&] { return InsertBlock(kLarge); });
}
BENCHMARK(BM_CacheInsert10kAgainst1k)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline of the same shape: the same keys into a plain hash map of shared assets (one node and
// one key each, growing from empty), so the share of the memory's own growth shows.
double PlainInsertBlock(int n) {
  std::vector<std::string> keys;
  std::vector<std::shared_ptr<vd::Asset>> assets;
  for (int i = 0; i < n; ++i) {
    keys.push_back("Lua/Game/Insert/insert_" + std::to_string(i) + ".txt");
    assets.push_back(std::make_shared<vd::TextAsset>("t", std::vector<uint8_t>{}));
  }
  std::unordered_map<std::string, std::shared_ptr<vd::Asset>> map;
  ::malloc_trim(0);
  return vd_bench::Seconds([&] {
    for (int i = 0; i < n; ++i) map.emplace(keys[static_cast<size_t>(i)], assets[static_cast<size_t>(i)]);
  });
}

void BM_PlainMapInsert10kAgainst1k(benchmark::State& state) {
  constexpr int kSmall = 1000, kLarge = 10000;
  vd_bench::AlternateBlocks(
      state, {"at_1k", kLarge},
      [&] {
        double t = 0;
        for (int i = 0; i < kLarge / kSmall; ++i) t += PlainInsertBlock(kSmall);
        return t;
      },
      {"at_10k", kLarge}, [&] { return PlainInsertBlock(kLarge); });
}
BENCHMARK(BM_PlainMapInsert10kAgainst1k)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
