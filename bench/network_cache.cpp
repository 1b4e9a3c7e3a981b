// The request manager's cache hits against their baselines in the same run: a file-cache hit
// followed by reading the answered 64 KiB file through ZV.FileManager, against reading the same
// file directly through it; a texture-cache hit against a std::unordered_map lookup of the URL, bare
// and handing the texture over as a shared handle.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/file_manager.h"
#include "network/network_manager.h"
#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "scratch_dir.h"

namespace {

const std::string kUrl = "http://127.0.0.1:9/images/a-fairly-long-name-of-an-image/that-the-game-shows.png";

struct Setup {
  Setup() {
    vd::Engine::Reset();
    folder = vd_bench::ScratchDir("network_cache");
    vd::Application::SetFolders("", folder, folder + "/tmp");
    std::vector<char> bytes(64u << 10, 'x');
    std::ofstream(folder + "/cached.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    manager = ZV::NetworkManager::Instance();
    texture = std::make_shared<vd::Texture2D>(4, 4, "cached");
    manager->textureCaches[kUrl] = texture;
  }
  std::string folder;
  ZV::NetworkManager* manager = nullptr;
  std::shared_ptr<vd::Texture2D> texture;
};

Setup& S() {
  static Setup setup;
  return setup;
}

void BM_FileCacheHitAndRead(benchmark::State& state) {
  auto& s = S();
  auto* files = ZV::FileManager::Instance();
  size_t bytes = 0;
  for (auto _ : state) {
    s.manager->GetFile(kUrl, "cached.bin", false, false, nullptr,
                       [&](const std::optional<std::string>& path) { bytes += files->ReadFile(*path)->size(); }, 2, 15.0f);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FileCacheHitAndRead);

void BM_FileReadDirectly(benchmark::State& state) {
  auto& s = S();
  auto* files = ZV::FileManager::Instance();
  const std::string path = s.folder + "/cached.bin";
  size_t bytes = 0;
  for (auto _ : state) bytes += files->ReadFile(path)->size();
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FileReadDirectly);

void BM_TextureCacheHit(benchmark::State& state) {
  auto& s = S();
  const vd::Texture2D* got = nullptr;
  std::string key = kUrl;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key.data());
    benchmark::ClobberMemory();
    s.manager->LuaGetTexture(key, "cached.png", false, [&got](const std::shared_ptr<vd::Texture2D>& t) { got = t.get(); });
    benchmark::DoNotOptimize(got);
  }
  if (got != s.texture.get()) state.SkipWithError("not a hit");
}
BENCHMARK(BM_TextureCacheHit);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::shared_ptr<vd::Texture2D>> map = {{kUrl, S().texture}};
  const vd::Texture2D* got = nullptr;
  std::string key = kUrl;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key.data());  // the lookup is made each time, as the manager's is
    benchmark::ClobberMemory();
    auto it = map.find(key);
    got = it == map.end() ? nullptr : it->second.get();
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_UnorderedMapLookup);

// The same lookup handing the texture over as a shared handle, as any cache that answers with the
// texture itself must.
void BM_UnorderedMapLookupHandedOver(benchmark::State& state) {
  std::unordered_map<std::string, std::shared_ptr<vd::Texture2D>> map = {{kUrl, S().texture}};
  const vd::Texture2D* got = nullptr;
  std::string key = kUrl;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key.data());
    benchmark::ClobberMemory();
    auto it = map.find(key);
    std::shared_ptr<vd::Texture2D> handed = it == map.end() ? nullptr : it->second;
    got = handed.get();
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_UnorderedMapLookupHandedOver);

}  // namespace
