// Packing 1,000 seeded rectangles (8 to 256 pixels a side) into 2048 × 2048 sheets, a new sheet
// whenever one refuses a rectangle: the sheets' rectangle packer (gap 4) against stb_rect_pack's
// skyline packer on the same rectangles grown by the same gap, one rectangle at a time as pictures
// arrive. Both report the sheets used and their occupancy (packed area over sheet area); the
// packer also its heap allocations per run once warm.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/count_allocations.h"
#include "presentation/sprite_packer.h"

#if VD_BENCH_STB
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#endif

namespace {

constexpr int kSheet = 2048;
constexpr int kGap = 4;
constexpr int kCount = 1000;

struct Size {
  int w, h;
};

const std::vector<Size>& Rectangles() {
  static const std::vector<Size> sizes = [] {
    std::mt19937 rng(20261227u);
    std::uniform_int_distribution<int> side(8, 256);
    std::vector<Size> out;
    for (int i = 0; i < kCount; ++i) out.push_back({side(rng), side(rng)});
    return out;
  }();
  return sizes;
}

double Area() {
  double a = 0;
  for (Size s : Rectangles()) a += static_cast<double>(s.w) * s.h;
  return a;
}

void Report(benchmark::State& state, int sheets) {
  state.counters["sheets"] = sheets;
  state.counters["occupancy"] = Area() / (static_cast<double>(sheets) * kSheet * kSheet);
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The sheets' packers, kept across runs and reset, as a long-lived packer is.
int PackAll(std::vector<std::unique_ptr<ZV::SpritePacker::RectanglePacker>>& sheets) {
  size_t used = 0;
  auto next = [&]() -> ZV::SpritePacker::RectanglePacker& {
    if (used == sheets.size()) sheets.push_back(std::make_unique<ZV::SpritePacker::RectanglePacker>(kSheet, kSheet, kGap));
    else sheets[used]->Reset(kSheet, kSheet, kGap);
    return *sheets[used++];
  };
  ZV::SpritePacker::RectanglePacker* sheet = &next();
  for (Size s : Rectangles()) {
    const ZV::SpritePacker::IntRectangle* r = sheet->AddRectangle(s.w, s.h);
    if (!r) {
      sheet = &next();
      r = sheet->AddRectangle(s.w, s.h);
    }
    benchmark::DoNotOptimize(r);
  }
  return static_cast<int>(used);
}

void BM_RectanglePacker(benchmark::State& state) {
  std::vector<std::unique_ptr<ZV::SpritePacker::RectanglePacker>> sheets;
  int count = PackAll(sheets);
  PackAll(sheets);  // warm: every object and list has been made once
  const long before = g_allocs.load();
  for (auto _ : state) count = PackAll(sheets);
  state.counters["allocs_per_run"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations()));
  Report(state, count);
}
BENCHMARK(BM_RectanglePacker)->Unit(benchmark::kMicrosecond);

#if VD_BENCH_STB
void BM_StbRectPack(benchmark::State& state) {
  std::vector<stbrp_node> nodes(kSheet);
  stbrp_context ctx;
  int count = 0;
  for (auto _ : state) {
    count = 1;
    stbrp_init_target(&ctx, kSheet + kGap, kSheet + kGap, nodes.data(), static_cast<int>(nodes.size()));
    for (Size s : Rectangles()) {
      stbrp_rect r{0, s.w + kGap, s.h + kGap, 0, 0, 0};
      if (!stbrp_pack_rects(&ctx, &r, 1)) {
        ++count;
        stbrp_init_target(&ctx, kSheet + kGap, kSheet + kGap, nodes.data(), static_cast<int>(nodes.size()));
        stbrp_pack_rects(&ctx, &r, 1);
      }
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state, count);
}
BENCHMARK(BM_StbRectPack)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
