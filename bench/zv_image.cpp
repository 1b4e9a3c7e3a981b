// Mesh build and draw of a frame of 500 sheet-aware images against a frame of 500 simple toolkit
// images, in the same run. Every frame marks each image's vertices dirty, so every mesh is built
// again, and draws the overlay canvas into a 720 × 1280 target through the renderer's canvas sink.
// - BM_ToolkitSimpleFrame (baseline): 500 vd::ui::Image, simple, one sprite of a 256 × 256 sheet.
// - BM_SheetImageFrame: 100 each of a trimmed simple image, a sliced polygon, a radial-filled
//   polygon, a simple polygon (an octagon) and a runtime-sheet picture on a ZVRawImage.
// - BM_SheetImageMeshes: the same frame's meshes only (no drawing), against
//   BM_ToolkitSimpleMeshes.
// Counters: vertices and allocations per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "bench/count_allocations.h"
#include "platform/core/engine.h"
#include "platform/render/render_texture.h"
#include "platform/render/shader.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_image.h"
#include "presentation/zv_raw_image.h"

namespace {

constexpr int kImages = 500;
constexpr int kW = 720, kH = 1280;

struct Frame {
  std::vector<vd::ui::Graphic*> graphics;
  std::shared_ptr<vd::render::RenderTexture> target;
  std::vector<std::shared_ptr<vd::Asset>> assets;
};

std::shared_ptr<vd::Texture2D> Sheet() {
  auto tex = std::make_shared<vd::Texture2D>(256, 256, "sheet");
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> b(0, 255);
  for (auto& p : tex->mutablePixels()) p = {static_cast<uint8_t>(b(rng)), static_cast<uint8_t>(b(rng)), static_cast<uint8_t>(b(rng)), 200};
  return tex;
}

// A 64 × 64 sprite of the sheet at (x, y) whose polygon is an octagon fanned from its centre.
std::shared_ptr<vd::Sprite> Octagon(const std::shared_ptr<vd::Texture2D>& sheet, float x, float y, vd::Vector4 border) {
  auto s = vd::Sprite::Create(sheet, {x, y, 64, 64}, {0.5f, 0.5f}, 100, border);
  std::vector<vd::Vector2> verts{{0, 0}};
  std::vector<uint16_t> tris;
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 3.14159265f / 4;
    verts.push_back({31 * std::cos(a), 31 * std::sin(a)});
    tris.insert(tris.end(), {0, static_cast<uint16_t>(1 + i), static_cast<uint16_t>(1 + (i + 1) % 8)});
  }
  s->OverrideGeometry(std::move(verts), std::move(tris));
  return s;
}

Frame Build(bool sheetImages) {
  vd::Engine::Reset();
  vd::Screen::SetResolution(kW, kH);
  vd::render::RegisterPlatformShaders();
  ZV::Render::RegisterSystemShaders();
  auto* canvas = vd::SceneObject::Create("Canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  auto sheet = Sheet();
  auto plain = vd::Sprite::Create(sheet, {0, 0, 64, 64}, {0.5f, 0.5f});
  auto poly = Octagon(sheet, 64, 0, {});
  auto sliced = Octagon(sheet, 128, 0, {16, 16, 16, 16});
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> size(32, 96), x(0, kW - 96), y(0, kH - 96);
  Frame f;
  f.assets = {sheet, plain, poly, sliced};
  for (int i = 0; i < kImages; ++i) {
    auto* go = vd::SceneObject::Create("I");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = vd::ui::RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    const float s = static_cast<float>(size(rng));
    rt->SetSizeDelta({s, s});
    rt->SetAnchoredPosition({static_cast<float>(x(rng)), static_cast<float>(y(rng))});
    vd::ui::Graphic* g = nullptr;
    if (!sheetImages) {
      auto* img = go->AddComponent<vd::ui::Image>();
      img->SetSprite(plain);
      g = img;
    } else if (i % 5 == 4) {
      auto* raw = go->AddComponent<vd::ui::ZVRawImage>();
      raw->SetSprite(vd::ui::ZVPackedPicture{sheet, {192, 0, 64, 64}});
      g = raw;
    } else {
      auto* img = go->AddComponent<vd::ui::ZVImageCustom>();
      switch (i % 5) {
        case 0:
          img->SetSprite(plain);
          img->m_TrimSize = {4, 2, 6, 8};
          break;
        case 1:
          img->SetSprite(sliced);
          img->m_PolygonMode = true;
          img->SetType(vd::ui::Image::Type::Sliced);
          break;
        case 2:
          img->SetSprite(poly);
          img->m_PolygonMode = true;
          img->SetType(vd::ui::Image::Type::Filled);
          img->SetFillAmount(0.65f);
          break;
        default:
          img->SetSprite(poly);
          img->m_PolygonMode = true;
          break;
      }
      g = img;
    }
    g->SetColor({1, 1, 1, 0.8f});
    f.graphics.push_back(g);
  }
  f.target = vd::render::RenderTexture::Create(kW, kH);
  return f;
}

struct CountingSink : vd::ui::ICanvasBatchSink {
  size_t vertices = 0;
  void DrawBatch(const vd::ui::CanvasBatch& b) override {
    vertices += b.vertices.size();
    benchmark::DoNotOptimize(b.vertices.data());
  }
};

void Run(benchmark::State& state, bool sheetImages, bool draw) {
  Frame f = Build(sheetImages);
  vd::render::RenderTarget target = f.target->target();
  auto frame = [&](vd::ui::ICanvasBatchSink& sink) {
    for (auto* g : f.graphics) g->SetVerticesDirty();
    vd::ui::DrawOverlayCanvases(sink);
  };
  CountingSink counting;
  frame(counting);
  const size_t vertices = counting.vertices;
  for (int warm = 0; warm < 2; ++warm) {
    vd::ui::CanvasTargetSink sink(target);
    frame(sink);
  }
  const long before = g_allocs.load();
  for (auto _ : state) {
    if (draw) {
      vd::ui::CanvasTargetSink sink(target);
      frame(sink);
    } else {
      CountingSink sink;
      frame(sink);
    }
    benchmark::DoNotOptimize(f.target->pixels().data());
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["vertices_per_frame"] = static_cast<double>(vertices);
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocs.load() - before) / frames;
}

void BM_ToolkitSimpleFrame(benchmark::State& state) { Run(state, false, true); }
void BM_SheetImageFrame(benchmark::State& state) { Run(state, true, true); }
void BM_ToolkitSimpleMeshes(benchmark::State& state) { Run(state, false, false); }
void BM_SheetImageMeshes(benchmark::State& state) { Run(state, true, false); }
BENCHMARK(BM_ToolkitSimpleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SheetImageFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitSimpleMeshes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SheetImageMeshes)->Unit(benchmark::kMicrosecond);

}  // namespace
