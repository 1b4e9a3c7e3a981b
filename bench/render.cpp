// A 720 × 1280 frame of 200 alpha-blended sprites (32 to 256 pixels, seeded, pixel-aligned), drawn
// as textured quads through DrawTriangles, and as raw images of an overlay canvas through the
// canvas's batches into the same kind of target, against pixman's OVER composite of the same sprites in
// the same run. Both frames start from the same background; the first frame of each is compared
// (at most 1 apart per channel, else the benchmark fails) and the allocations per frame are counted.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/count_allocations.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"

namespace {

using namespace vd;
using namespace vd::render;

constexpr int kW = 720, kH = 1280, kSprites = 200;

// One sprite in two forms: straight alpha in the texture for our renderer, premultiplied words for
// pixman. x and y are the corner of its first texel in the frame.
struct SpriteSpec {
  int x, y, w, h;
  std::shared_ptr<Texture2D> tex;
  std::vector<uint32_t> premultiplied;  // pixman's form of the same texels
};

// The fixed seed gives the same sprites in each run, so timings and differences can be compared
// between runs.
struct Scene {
  std::vector<SpriteSpec> sprites;
  std::vector<Color32> background;
  // Sum of the sprite areas, with overlaps counted once per sprite: the pixels blended per frame,
  // used as the item count.
  int64_t pixels = 0;
  Scene() {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> size(32, 256), byte(0, 255);
    for (int i = 0; i < kSprites; ++i) {
      SpriteSpec s;
      s.w = size(rng);
      s.h = size(rng);
      // The upper bound keeps the whole sprite inside the frame, so no path has to clip. A sprite
      // 256 wide gets x from 0 to 464.
      s.x = std::uniform_int_distribution<int>(0, kW - s.w)(rng);
      s.y = std::uniform_int_distribution<int>(0, kH - s.h)(rng);
      s.tex = std::make_shared<Texture2D>(s.w, s.h, "sprite");
      // With one texel per pixel, point sampling reads each texel unchanged, as pixman's plain
      // composite does.
      s.tex->SetFilter(TextureFilter::Point);
      const uint8_t r = byte(rng), g = byte(rng), b = byte(rng);
      // Alpha: a disc, opaque inside, fading out, transparent in the corners.
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          const float dx = (x + 0.5f) / s.w - 0.5f, dy = (y + 0.5f) / s.h - 0.5f;
          // Distance from the centre, scaled so that 1 is the middle of an edge; near the corners
          // it reaches about 1.4.
          const float d = std::sqrt(dx * dx + dy * dy) * 2;
          // The fade meets both ends without a jump: 255 at d = 0.6, about 127 at 0.8 and 0 at 1.
          const uint8_t a = d < 0.6f ? 255 : d > 1 ? 0 : static_cast<uint8_t>(255 * (1 - d) / 0.4f);
          // The exclusive-or changes the low five bits along each axis, so a texel read from the
          // wrong place tends to show in the comparison. With r = 200 and x = 5, red is 205.
          s.tex->SetPixel(x, y, {static_cast<uint8_t>(r ^ (x & 31)), g, static_cast<uint8_t>(b ^ (y & 31)), a});
        }
      s.premultiplied.resize(static_cast<size_t>(s.w) * s.h);
      for (size_t k = 0; k < s.premultiplied.size(); ++k) {
        const Color32 c = s.tex->pixels()[k];
        // Divides by 255 without a division. For v = 200 and a = 128, t is 25728, and (25728 +
        // 100) >> 8 gives 100, the rounded value of 100.39.
        auto pm = [&](uint8_t v) {  // rounded v·a/255
          const uint32_t t = v * c.a + 128;
          return (t + (t >> 8)) >> 8;
        };
        // a8b8g8r8: bytes in memory r, g, b, a, as Color32.
        s.premultiplied[k] = pm(c.r) | pm(c.g) << 8 | pm(c.b) << 16 | static_cast<uint32_t>(c.a) << 24;
      }
      pixels += int64_t{s.w} * s.h;
      sprites.push_back(std::move(s));
    }
    background.resize(static_cast<size_t>(kW) * kH);
    // The divisors keep both ramps within a byte: 719 / 3 is 239 and 1279 / 5 is 255.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        background[static_cast<size_t>(y) * kW + x] = {static_cast<uint8_t>(x / 3), static_cast<uint8_t>(y / 5), 90, 255};
  }
};

// Built on first use and shared by the benchmarks, so one that changes a sprite has to put it
// back.
Scene& TheScene() {
  static Scene s;
  return s;
}

// Draws each sprite as a quad of two triangles, reusing the same four vertices and the material,
// so a frame builds no containers of its own here.
struct Ours {
  std::shared_ptr<RenderTexture> rt = RenderTexture::Create(kW, kH);
  std::shared_ptr<Material> material;
  std::vector<RasterVertex> verts;
  // The triangles share the diagonal from corner 0 to corner 2. A pixel there must be blended
  // once; twice would show where the sprite is translucent.
  const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
  Ours() {
    RegisterPlatformShaders();
    material = std::make_shared<Material>(Shader::Find(shaders::kUI), "bench");
    verts.resize(4);
  }
  // The background copy wipes the previous frame; without it the sprites would pile up on their
  // own results. The other two renderers copy it too, so its cost is in each figure.
  void Frame(Scene& sc) {
    std::memcpy(rt->mutablePixels().data(), sc.background.data(), sc.background.size() * sizeof(Color32));
    RenderTarget t = rt->target();
    DrawState st;
    for (const auto& s : sc.sprites) {
      const float x0 = static_cast<float>(s.x), y0 = static_cast<float>(s.y);
      // The quad is as many pixels wide as the texture has texels. For w = 32 at x = 10 it spans
      // 10 to 42, and the pixel centre 10.5 falls on the centre of the first texel.
      const float x1 = x0 + s.w, y1 = y0 + s.h;
      verts[0].position = {x0, y0, 0};
      verts[0].uv0 = {0, 0};
      verts[1].position = {x1, y0, 0};
      verts[1].uv0 = {1, 0};
      verts[2].position = {x1, y1, 0};
      verts[2].uv0 = {1, 1};
      verts[3].position = {x0, y1, 0};
      verts[3].uv0 = {0, 1};
      st.mainTexture = s.tex.get();
      DrawTriangles(t, verts, idx, *material, 0, st);
    }
  }
};

// The baseline. The images wrap memory they don't own, dst and the scene's premultiplied vectors,
// so neither may be resized or freed while this object lives.
struct Pixman {
  std::vector<uint32_t> dst = std::vector<uint32_t>(static_cast<size_t>(kW) * kH);
  pixman_image_t* dstImage;
  std::vector<pixman_image_t*> src;
  explicit Pixman(Scene& sc) {
    dstImage = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, dst.data(), kW * 4);
    for (auto& s : sc.sprites)
      src.push_back(pixman_image_create_bits(PIXMAN_a8b8g8r8, s.w, s.h, s.premultiplied.data(), s.w * 4));
  }
  // Dropping the references frees the image handles; the pixels stay with their vectors.
  ~Pixman() {
    for (auto* i : src) pixman_image_unref(i);
    pixman_image_unref(dstImage);
  }
  void Frame(Scene& sc) {
    std::memcpy(dst.data(), sc.background.data(), dst.size() * 4);
    for (size_t i = 0; i < sc.sprites.size(); ++i) {
      const auto& s = sc.sprites[i];
      // OVER adds the source to the target scaled by one minus the source alpha, which is why the
      // source is premultiplied. Sprites overlap, so the order must match the other renderers'.
      pixman_image_composite32(PIXMAN_OP_OVER, src[i], nullptr, dstImage, 0, 0, 0, 0, s.x, s.y, s.w, s.h);
    }
  }
};

// The sprites as raw images of one overlay canvas, drawn through the canvas's batch sink.
struct ThroughCanvas {
  std::shared_ptr<RenderTexture> rt = RenderTexture::Create(kW, kH);
  explicit ThroughCanvas(Scene& sc) {
    RegisterPlatformShaders();
    Screen::SetResolution(kW, kH);
    SceneObject* canvas = SceneObject::Create("canvas");
    canvas->AddComponent<ui::Canvas>();
    for (const auto& s : sc.sprites) {
      SceneObject* go = SceneObject::Create("sprite");
      go->transform()->SetParent(canvas->transform(), false);
      auto* r = ui::RectTransform::Of(go);
      // Anchors and pivot are all at zero, so the sprite's x, y and size can be passed unchanged
      // as position and size.
      r->SetAnchorMin({0, 0});
      r->SetAnchorMax({0, 0});
      r->SetPivot({0, 0});
      r->SetSizeDelta({float(s.w), float(s.h)});
      r->SetAnchoredPosition({float(s.x), float(s.y)});
      go->AddComponent<ui::RawImage>()->SetTexture(s.tex);
    }
  }
  // The constructor keeps no handles to the objects it creates; resetting the engine clears them,
  // so they don't reach a later benchmark's canvas pass.
  ~ThroughCanvas() { Engine::Reset(); }
  void Frame(Scene& sc) {
    std::memcpy(rt->mutablePixels().data(), sc.background.data(), sc.background.size() * sizeof(Color32));
    RenderTarget t = rt->target();
    ui::CanvasTargetSink sink(t);
    ui::DrawOverlayCanvases(sink);
  }
};

// Declared early because the scene overload below calls it.
int MaxDifference(const Texture2D& ours, const Pixman& b);

// The largest difference of any channel between the two frames.
int MaxDifference(Scene& sc) {
  Ours a;
  Pixman b(sc);
  a.Frame(sc);
  b.Frame(sc);
  return MaxDifference(*a.rt, b);
}

// Compares byte by byte, so both frames must have the same size and channel order. The byte index
// gives the place: 4099 is pixel 1024, channel 3, the alpha. The first of equally bad bytes is the
// one reported.
int MaxDifference(const Texture2D& ours, const Pixman& b) {
  int worst = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(ours.pixels().data());
  const auto* q = reinterpret_cast<const uint8_t*>(b.dst.data());
  size_t at = 0;
  for (size_t i = 0; i < b.dst.size() * 4; ++i)
    if (std::abs(p[i] - q[i]) > worst) {
      worst = std::abs(p[i] - q[i]);
      at = i;
    }
  if (worst > 1)
    std::fprintf(stderr, "worst %d at pixel %zu channel %zu: ours %d pixman %d\n", worst, at / 4, at % 4, p[at], q[at]);
  return worst;
}

void BM_SpritesThroughDrawTriangles(benchmark::State& state) {
  Scene& sc = TheScene();
  // Compared on renderers of its own, before the allocation count is read, so the check adds
  // nothing to the figures.
  const int diff = MaxDifference(sc);
  if (diff > 1) state.SkipWithError("frames differ by more than 1 per channel");
  Ours ours;
  ours.Frame(sc);  // scratch rows grow once
  const long before = g_allocs.load();
  for (auto _ : state) {
    ours.Frame(sc);
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocs.load() - before) / state.iterations();
  state.counters["max_channel_diff"] = diff;
  state.SetItemsProcessed(state.iterations() * sc.pixels);
}
BENCHMARK(BM_SpritesThroughDrawTriangles)->Unit(benchmark::kMillisecond);

// Unlike the quad benchmark, this compares the first frame of the very canvas it goes on to time;
// the pixman renderer isn't used in the loop.
void BM_SpritesThroughCanvas(benchmark::State& state) {
  Scene& sc = TheScene();
  ThroughCanvas canvas(sc);
  Pixman px(sc);
  canvas.Frame(sc);  // meshes built, scratch grown
  px.Frame(sc);
  const int diff = MaxDifference(*canvas.rt, px);
  if (diff > 1) state.SkipWithError("frames differ by more than 1 per channel");
  const long before = g_allocs.load();
  for (auto _ : state) {
    canvas.Frame(sc);
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocs.load() - before) / state.iterations();
  state.counters["max_channel_diff"] = diff;
  state.SetItemsProcessed(state.iterations() * sc.pixels);
}
BENCHMARK(BM_SpritesThroughCanvas)->Unit(benchmark::kMillisecond);

void BM_SpritesPixmanOver(benchmark::State& state) {
  Scene& sc = TheScene();
  Pixman px(sc);
  px.Frame(sc);
  for (auto _ : state) {
    px.Frame(sc);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sc.pixels);
}
BENCHMARK(BM_SpritesPixmanOver)->Unit(benchmark::kMillisecond);

// The same frame with the sprites' textures filtered bilinearly (what the UI uses by default).
void BM_SpritesBilinearThroughDrawTriangles(benchmark::State& state) {
  Scene& sc = TheScene();
  for (auto& s : sc.sprites) s.tex->SetFilter(TextureFilter::Bilinear);
  Ours ours;
  ours.Frame(sc);
  for (auto _ : state) {
    ours.Frame(sc);
    benchmark::ClobberMemory();
  }
  // The scene is shared: left on bilinear, the sprites would no longer be point-sampled when a
  // later run compares them with pixman.
  for (auto& s : sc.sprites) s.tex->SetFilter(TextureFilter::Point);
  state.SetItemsProcessed(state.iterations() * sc.pixels);
}
BENCHMARK(BM_SpritesBilinearThroughDrawTriangles)->Unit(benchmark::kMillisecond);

// Memory bandwidth floor: copying the frame's bytes once.
void BM_FrameMemcpy(benchmark::State& state) {
  Scene& sc = TheScene();
  std::vector<Color32> dst(sc.background.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), sc.background.data(), dst.size() * sizeof(Color32));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
