// Packing 500 seeded pictures (16 to 256 pixels a side) into 2048 × 2048 pages, a new page whenever
// one refuses a picture: the runtime skeleton atlas page's packer (ZvAtlasPage, gap 2) against the
// runtime sprite sheets' rectangle packer (the baseline, given the same gap), one picture at a time as
// pictures arrive. Both report the pages used and their fill (packed area over page area); the time
// is per picture (items).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "presentation/sprite_packer.h"
#include "presentation/zv_skeleton_atlas.h"

namespace {

constexpr int kPage = 2048;
constexpr int kGap = 2;
constexpr int kCount = 500;

struct Size {
  int w, h;
};

const std::vector<Size>& Pictures() {
  static const std::vector<Size> sizes = [] {
    std::mt19937 rng(20261227u);
    std::uniform_int_distribution<int> side(16, 256);
    std::vector<Size> out;
    for (int i = 0; i < kCount; ++i) out.push_back({side(rng), side(rng)});
    return out;
  }();
  return sizes;
}

double Area() {
  double a = 0;
  for (Size s : Pictures()) a += static_cast<double>(s.w) * s.h;
  return a;
}

void Report(benchmark::State& state, int pages) {
  state.counters["pages"] = pages;
  state.counters["fill"] = Area() / (static_cast<double>(pages) * kPage * kPage);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SkeletonAtlasPage(benchmark::State& state) {
  int pages = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<vd::skel::ZvAtlasPage>> book;
    auto next = [&] {
      book.push_back(std::make_shared<vd::skel::ZvAtlasPage>("RuntimeAtlas", kPage, kPage, kGap,
                                                              vd::render::RenderFormat::RGBA8, nullptr));
      return book.back().get();
    };
    vd::skel::ZvAtlasPage* page = next();
    for (Size s : Pictures()) {
      auto placed = page->PackRegion(s.w, s.h);
      if (!placed) {
        page = next();
        placed = page->PackRegion(s.w, s.h);
      }
      benchmark::DoNotOptimize(placed);
    }
    pages = static_cast<int>(book.size());
  }
  Report(state, pages);
}
BENCHMARK(BM_SkeletonAtlasPage);

// Baseline: the sprite sheets' packer on the same pictures and gap.
void BM_SpriteSheetPacker(benchmark::State& state) {
  int pages = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<ZV::SpritePacker::RectanglePacker>> book;
    auto next = [&] {
      book.push_back(std::make_unique<ZV::SpritePacker::RectanglePacker>(kPage, kPage, kGap));
      return book.back().get();
    };
    ZV::SpritePacker::RectanglePacker* page = next();
    for (Size s : Pictures()) {
      const auto* placed = page->AddRectangle(s.w, s.h);
      if (!placed) {
        page = next();
        placed = page->AddRectangle(s.w, s.h);
      }
      benchmark::DoNotOptimize(placed);
    }
    pages = static_cast<int>(book.size());
  }
  Report(state, pages);
}
BENCHMARK(BM_SpriteSheetPacker);

}  // namespace
