// Cost of turning a canvas of 200 images (32 to 256 px, seeded, pixel-aligned) into batches, against
// a baseline in the same run: copying the same vertices and indices into reused buffers, the least
// any hand-over of that geometry costs. Allocations per frame are reported (goal: 0 once warm).
#include <benchmark/benchmark.h>

#include <random>

#include "bench/count_allocations.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kSprites = 200;

struct CountingSink : vd::ui::ICanvasBatchSink {
  size_t vertices = 0, batches = 0;
  void DrawBatch(const vd::ui::CanvasBatch& b) override {
    vertices += b.vertices.size();
    ++batches;
    benchmark::DoNotOptimize(b.vertices.data());
  }
};

// The canvas: 200 images over `textures` textures, round-robin (1: one atlas, all in one batch).
std::vector<vd::ui::Image*> BuildCanvas(int textures) {
  vd::Engine::Reset();
  vd::Screen::SetResolution(720, 1280);
  auto* canvas = vd::SceneObject::Create("Canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  std::vector<std::shared_ptr<vd::Sprite>> sprites;
  for (int i = 0; i < textures; ++i) {
    auto tex = std::make_shared<vd::Texture2D>(256, 256);
    sprites.push_back(vd::Sprite::Create(tex, {0, 0, 256, 256}, {0.5f, 0.5f}));
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> size(32, 256), x(0, 720 - 256), y(0, 1280 - 256);
  std::vector<vd::ui::Image*> images;
  for (int i = 0; i < kSprites; ++i) {
    auto* go = vd::SceneObject::Create("S");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = vd::ui::RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    float s = static_cast<float>(size(rng));
    rt->SetSizeDelta({s, s});
    rt->SetAnchoredPosition({static_cast<float>(x(rng)), static_cast<float>(y(rng))});
    auto* img = go->AddComponent<vd::ui::Image>();
    img->SetSprite(sprites[static_cast<size_t>(i % textures)]);
    img->SetColor({1, 1, 1, 0.5f});
    images.push_back(img);
  }
  return images;
}

void Report(benchmark::State& state, long allocs, const CountingSink& sink) {
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / frames;
  state.counters["batches_per_frame"] = static_cast<double>(sink.batches) / frames;
  state.counters["vertices_per_frame"] = static_cast<double>(sink.vertices) / frames;
}

// Baseline: the same 800 vertices and 1200 indices copied into reused buffers.
void BM_CopyQuadsBaseline(benchmark::State& state) {
  std::vector<vd::ui::CanvasVertex> source(kSprites * 4), target;
  std::vector<uint32_t> indices;
  target.reserve(source.size());
  indices.reserve(kSprites * 6);
  for (auto _ : state) {
    target.clear();
    indices.clear();
    for (size_t q = 0; q < kSprites; ++q) {
      const uint32_t base = static_cast<uint32_t>(target.size());
      for (size_t v = 0; v < 4; ++v) target.push_back(source[q * 4 + v]);
      for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(base + i);
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(BM_CopyQuadsBaseline);

// Clean meshes: the walk, layout, group alpha and batching only.
void BM_CanvasBatches(benchmark::State& state) {
  BuildCanvas(static_cast<int>(state.range(0)));
  CountingSink warm;
  vd::ui::DrawOverlayCanvases(warm);
  CountingSink sink;
  long before = g_allocs.load();
  for (auto _ : state) vd::ui::DrawOverlayCanvases(sink);
  Report(state, g_allocs.load() - before, sink);
}
BENCHMARK(BM_CanvasBatches)->Arg(1)->Arg(8);

// Every image's colour changes each frame: every mesh is built again.
void BM_CanvasBatchesRebuilt(benchmark::State& state) {
  auto images = BuildCanvas(1);
  CountingSink warm;
  vd::ui::DrawOverlayCanvases(warm);
  CountingSink sink;
  long before = g_allocs.load();
  float a = 0.5f;
  for (auto _ : state) {
    a = a == 0.5f ? 0.25f : 0.5f;
    for (auto* img : images) img->SetColor({1, 1, 1, a});
    vd::ui::DrawOverlayCanvases(sink);
  }
  Report(state, g_allocs.load() - before, sink);
}
BENCHMARK(BM_CanvasBatchesRebuilt);

}  // namespace
