// Glyph drawing: 2,000 glyphs of text whose glyphs are cached, laid out and composited as A8 masks
// into a 720 × 1280 RGBA buffer, against pixman compositing the same masks at the same places through
// its glyph cache (the baseline, in the same run). Also: the layout alone, the cost of a new layout
// (a text not laid out before, glyphs cached), of a layout that rasterises every glyph (a new font),
// the atlas bytes, and the largest difference of the two frames per channel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/count_allocations.h"
#include "platform/text/text_layout.h"

#if VD_BENCH_PIXMAN
#include <pixman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The benchmarks share one Scene, a text cut to a fixed number of quads, and either lay it out
// again, composite it, or both. Build turns text into quads whose uv corners point into the font's
// atlas, and Composite reads the two together, so it must be given the atlas of the font the
// layout used. Rows run bottom first in the atlas and in Frame but top first in pixman, so
// PixmanScene flips masks and positions, and the final comparison flips rows back. Opaque
// destinations take a fast blend without division; others take a slower exact one.
constexpr int kWidth = 720, kHeight = 1280, kGlyphs = 2000;
constexpr uint32_t kBackground = 0xFF302010;  // opaque: straight and premultiplied agree

// Latin and Chinese, as on the update screen: enough lines of it for kGlyphs quads.
std::string Paragraphs() {
  const std::string latin = "Checking update info... Press OK to download 12.5MB patch files. ";
  const std::string han = "正在检查游戏更新信息，本次更新需要下载补丁文件。";
  std::string text;
  // Even lines are Latin and odd ones Chinese. BM_NewLayout relies on the newline after each to
  // find the paragraphs.
  for (int i = 0; i < 64; ++i) text += (i % 2 ? han : latin) + "\n";
  return text;
}

vd::text::TextLayoutSettings Settings() {
  vd::text::TextLayoutSettings s;
  s.fontSize = 18;
  s.rect = vd::Rect(0, 0, kWidth, kHeight);
  s.verticalFit = vd::text::VerticalFit::Overflow;
  // Alpha 1 becomes 255 in Byte, so the compositor skips scaling the coverage by the text's alpha.
  s.color = vd::Color(1.0f, 0.9f, 0.6f, 1.0f);
  return s;
}

// The text cut to exactly kGlyphs quads.
struct Scene {
  std::shared_ptr<vd::text::Font> font = vd::text::Font::Default();
  vd::text::TextLayouter layouter;
  std::string text;
  Scene() {
    const std::string all = Paragraphs();
    std::vector<std::size_t> ends;  // byte ends of the characters
    // A byte of the form 10xxxxxx continues a UTF-8 character, so an end is recorded only where
    // the next byte starts a new one. A cut at any of these ends never splits a three-byte Chinese
    // character.
    for (std::size_t i = 1; i <= all.size(); ++i)
      if (i == all.size() || (uint8_t(all[i]) & 0xC0) != 0x80) ends.push_back(i);
    // The search relies on the quad count not falling as the prefix grows. If the whole text gave
    // too few quads, lo would end at the last index and all of it would be used.
    std::size_t lo = 0, hi = ends.size() - 1;  // the fewest characters that give kGlyphs quads
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      layouter.Build(std::string_view(all).substr(0, ends[mid]), Settings());
      if (layouter.layout().quadCount() < kGlyphs) lo = mid + 1; else hi = mid;
    }
    text = all.substr(0, ends[lo]);
    // The last prefix tried need not be the chosen one, so the layout is built once more; this
    // also leaves its glyphs cached for the benchmarks.
    layouter.Build(text, Settings());
  }
};

struct Frame {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(std::size_t(kWidth) * kHeight * 4);
  void Clear() {
    // kBackground has alpha in its top byte, then red, green and blue, while a Frame pixel is
    // stored as r, g, b, a: the bytes are 48, 32, 16, 255.
    const uint8_t px[4] = {uint8_t(kBackground >> 16), uint8_t(kBackground >> 8), uint8_t(kBackground),
                           uint8_t(kBackground >> 24)};
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], px, 4);
  }
};

// Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5, so 128.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Straight-alpha OVER of a colour through each quad's coverage; both images bottom row first. Two
// channels a register (red with blue, green with alpha); four clear coverage bytes are skipped at once.
inline uint32_t Blend(uint32_t d, uint32_t rb, uint32_t ga, uint32_t sa) {
  // The two weights add up to 255, so a 16-bit lane holds at most 255 * 255 + 128 = 65153 and
  // cannot carry into its neighbour.
  const uint32_t ia = 255 - sa;
  uint32_t xrb = rb * sa + (d & 0x00FF00FF) * ia + 0x00800080;
  // The upper lane of ga is 255, so an opaque destination keeps an alpha of 255.
  uint32_t xga = ga * sa + ((d >> 8) & 0x00FF00FF) * ia + 0x00800080;
  // Divides both lanes by 255 with rounding, as Div255 does for one value. Colour 255 over 16 at
  // coverage 128 gives 34800 with the 128 added; adding its high byte, 135, makes 34935, and the
  // shift leaves 136.
  xrb = ((xrb + ((xrb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  xga = ((xga + ((xga >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  return xrb | (xga << 8);
}

// Rounds x / 255 to nearest for a product of two bytes: 128 * 128 = 16384 gives (16512 + 64) >> 8
// = 64.
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// A destination that is not opaque: the straight-alpha form, with its division.
uint32_t BlendTranslucent(uint32_t d, uint32_t colour, uint32_t sa) {
  // da is the share of the destination that still shows through, and oa the resulting alpha. With
  // sa and dAlpha both 128, da is 64 and oa 192, so a channel of 255 over 0 becomes 170. When oa
  // is 0 the pixel is returned as it is, which also avoids dividing by zero.
  const uint32_t dAlpha = d >> 24, da = Div255(dAlpha * (255 - sa)), oa = sa + da;
  if (oa == 0) return d;
  uint32_t out = oa << 24;
  for (int k = 0; k < 24; k += 8)
    out |= (((colour >> k & 0xFF) * sa + (d >> k & 0xFF) * da + oa / 2) / oa) << k;
  return out;
}

// Four pixels at once; a destination that is not opaque takes the exact form.
inline void Blend4(uint32_t* d, const uint8_t* m, uint32_t a, uint32_t colour) {
  // The AND of the four pixels has a top byte of 255 only if every one of them is opaque.
  if ((d[0] & d[1] & d[2] & d[3]) >> 24 != 255) {
    for (int k = 0; k < 4; ++k)
      if (m[k]) d[k] = BlendTranslucent(d[k], colour, a == 255 ? m[k] : Div255(m[k] * a));
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  // The colour's own alpha byte must be 255 here, so that the alpha lanes blend 255 with 255 and
  // stay opaque.
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero);  // r g b 255, twice
  uint32_t four;
  std::memcpy(&four, m, 4);
  __m128i mk = _mm_cvtsi32_si128(int(four));
  mk = _mm_unpacklo_epi8(mk, mk);
  mk = _mm_unpacklo_epi16(mk, mk);  // each coverage byte four times
  __m128i s[2] = {_mm_unpacklo_epi8(mk, zero), _mm_unpackhi_epi8(mk, zero)};
  const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i x[2] = {_mm_unpacklo_epi8(dst, zero), _mm_unpackhi_epi8(dst, zero)};
  for (int h = 0; h < 2; ++h) {
    if (a != 255) {
      // Div255 in eight lanes. The products can exceed 32767, so the shifts must be the logical
      // ones, which treat lanes as unsigned.
      s[h] = _mm_add_epi16(_mm_mullo_epi16(s[h], _mm_set1_epi16(short(a))), c128);
      s[h] = _mm_srli_epi16(_mm_add_epi16(s[h], _mm_srli_epi16(s[h], 8)), 8);
    }
    // The same sum as in Blend. A pixel with zero coverage comes out as d * 255 / 255, exactly d,
    // so no test per pixel is needed.
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(c16, s[h]), _mm_mullo_epi16(x[h], _mm_sub_epi16(c255, s[h])));
    v = _mm_add_epi16(v, c128);
    x[h] = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
  }
  // Each lane is at most 255 by now, so the saturating pack changes no value.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(x[0], x[1]));
#else
  const uint32_t rb = (colour & 0x00FF00FF), ga = ((colour >> 8) & 0xFF) | 0x00FF0000;
  for (int k = 0; k < 4; ++k)
    if (m[k]) d[k] = Blend(d[k], rb, ga, a == 255 ? m[k] : Div255(m[k] * a));
#endif
}

void Composite(const vd::text::TextLayout& layout, const vd::text::GlyphAtlas& atlas, Frame& frame) {
  const int aw = atlas.width(), ah = atlas.height();
  const uint8_t* mask = atlas.pixels().data();
  auto* dst = reinterpret_cast<uint32_t*>(frame.rgba.data());
  for (int q = 0; q < layout.quadCount(); ++q) {
    const vd::text::TextVertex* v = &layout.vertices[std::size_t(q) * 4];
    // Vertex 0 is the quad's lower corner in both axes and vertex 2 the opposite one; the layout's
    // y grows upwards.
    const int x0 = int(v[0].position.x), y0 = int(v[0].position.y);
    const int w = int(v[2].position.x) - x0, h = int(v[2].position.y) - y0;
    // The half rounds to the nearest texel: a product of 36.9999 must give 37, where plain
    // truncation would give 36.
    const int mx = int(v[0].uv.x * aw + 0.5f), my = int(v[0].uv.y * ah + 0.5f);
    const uint32_t r = Byte(v[0].color.r), g = Byte(v[0].color.g), b = Byte(v[0].color.b), a = Byte(v[0].color.a);
    // The alpha in colour and ga is fixed at 255; the text's real alpha acts only through a, which
    // scales the coverage.
    const uint32_t colour = r | g << 8 | b << 16 | 0xFFu << 24, rb = r | b << 16, ga = g | 0xFFu << 16;
    // Clips the quad to the buffer in its own coordinates. With w = 10, x0 = -3 leaves columns 3
    // to 9, and x0 = 715 leaves 0 to 4. A quad wholly outside gives an empty range.
    const int cx0 = std::max(0, -x0), cx1 = std::min(w, kWidth - x0);
    const int cy0 = std::max(0, -y0), cy1 = std::min(h, kHeight - y0);
    for (int j = cy0; j < cy1; ++j) {
      const uint8_t* m = mask + std::size_t(my + j) * aw + mx;
      uint32_t* d = dst + std::size_t(y0 + j) * kWidth + x0;
      int i = cx0;
      for (; i + 4 <= cx1; i += 4) {
        uint32_t four;
        // Copied because m + i need not be aligned for a 32-bit read.
        std::memcpy(&four, m + i, 4);
        if (four == 0) continue;
        Blend4(d + i, m + i, a, colour);
      }
      // The up to three columns left over use the same arithmetic as Blend4, so a pixel's result
      // does not depend on which loop handled it.
      for (; i < cx1; ++i) {
        const uint32_t cov = m[i];
        if (cov == 0) continue;
        const uint32_t sa = a == 255 ? cov : Div255(cov * a);
        const uint32_t px = d[i];
        if (px >> 24 != 255) d[i] = BlendTranslucent(px, colour, sa);
        else d[i] = Blend(px, rb, ga, sa);
      }
    }
  }
}

void AtlasCounters(benchmark::State& state, const vd::text::Font& font) {
  state.counters["atlas_bytes"] = double(font.atlas().bytes());
  state.counters["atlas_w"] = font.atlas().width();
  state.counters["atlas_h"] = font.atlas().height();
}

void BM_OwnLayoutAndComposite(benchmark::State& state) {
  Scene scene;
  Frame frame;
  // Cleared once only: later iterations draw over earlier text, but the pixels stay opaque, so the
  // same blend path is timed throughout.
  frame.Clear();
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocs.load();
    scene.layouter.Build(scene.text, Settings());
    Composite(scene.layouter.layout(), scene.font->atlas(), frame);
    allocs += g_allocs.load() - before;
    benchmark::DoNotOptimize(frame.rgba.data());
  }
  state.SetItemsProcessed(state.iterations() * scene.layouter.layout().quadCount());
  state.counters["glyphs"] = scene.layouter.layout().quadCount();
  state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
  AtlasCounters(state, *scene.font);
}
BENCHMARK(BM_OwnLayoutAndComposite)->Unit(benchmark::kMicrosecond);

void BM_OwnCompositeOnly(benchmark::State& state) {
  Scene scene;
  Frame frame;
  frame.Clear();
  for (auto _ : state) {
    Composite(scene.layouter.layout(), scene.font->atlas(), frame);
    benchmark::DoNotOptimize(frame.rgba.data());
  }
  state.SetItemsProcessed(state.iterations() * scene.layouter.layout().quadCount());
}
BENCHMARK(BM_OwnCompositeOnly)->Unit(benchmark::kMicrosecond);

void BM_LayoutCachedText(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.layouter.Build(scene.text, Settings());
    benchmark::DoNotOptimize(scene.layouter.layout().vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * scene.layouter.layout().quadCount());
}
BENCHMARK(BM_LayoutCachedText)->Unit(benchmark::kMicrosecond);

// A text not laid out before, glyphs cached: every paragraph carries the iteration's number, so no
// shaped run is reused.
void BM_NewLayout(benchmark::State& state) {
  Scene scene;
  vd::text::TextLayouter fresh;
  std::string text;
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    text.clear();
    const std::string tag = std::to_string(n++);
    for (std::size_t at = 0, next; at < scene.text.size(); at = next + 1) {
      // The cut text may end without a newline; find then returns npos, which min turns into the
      // text's size, and the loop ends after that piece.
      next = std::min(scene.text.find('\n', at), scene.text.size());
      text.append(tag).append(scene.text, at, next - at).push_back('\n');
    }
    state.ResumeTiming();
    fresh.Build(text, Settings());
    benchmark::DoNotOptimize(fresh.layout().vertices.data());
  }
  state.counters["glyphs"] = fresh.layout().quadCount();
}
BENCHMARK(BM_NewLayout)->Unit(benchmark::kMicrosecond);

// The first layout with a new font: every glyph rasterised into an empty atlas.
void BM_NewLayoutEmptyAtlas(benchmark::State& state) {
  Scene scene;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto settings = Settings();
    // A new font brings its own atlas. It and the layouter are made while timing is paused, so
    // their construction is not measured.
    settings.font = std::make_shared<vd::text::Font>(vd::text::Font::DefaultFamilies());
    vd::text::TextLayouter fresh;
    state.ResumeTiming();
    fresh.Build(scene.text, settings);
    benchmark::DoNotOptimize(fresh.layout().vertices.data());
    state.PauseTiming();
    bytes = settings.font->atlas().bytes();
    settings.font.reset();
    state.ResumeTiming();
  }
  state.counters["atlas_bytes"] = double(bytes);
}
BENCHMARK(BM_NewLayoutEmptyAtlas)->Unit(benchmark::kMicrosecond)->Iterations(20);

#if VD_BENCH_PIXMAN
struct PixmanScene {
  Scene scene;
  std::vector<uint32_t> bits = std::vector<uint32_t>(std::size_t(kWidth) * kHeight, kBackground);
  // dest draws straight into bits, so bits must be declared before it and must not be resized
  // while dest exists.
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
  pixman_image_t* source = nullptr;
  pixman_glyph_cache_t* cache = pixman_glyph_cache_create();
  std::vector<pixman_glyph_t> glyphs;

  PixmanScene() {
    const vd::text::TextLayout& l = scene.layouter.layout();
    const vd::text::GlyphAtlas& atlas = scene.font->atlas();
    const vd::Color c = l.vertices[0].color;
    // Multiplying by 257 spreads a byte over 16 bits: 255 becomes 65535. pixman expects
    // premultiplied colours, which equal the straight ones here because the text is opaque.
    const pixman_color_t colour{uint16_t(Byte(c.r) * 257), uint16_t(Byte(c.g) * 257), uint16_t(Byte(c.b) * 257),
                                uint16_t(Byte(c.a) * 257)};
    source = pixman_image_create_solid_fill(&colour);
    // pixman accepts inserts only into a frozen cache, and evicts nothing while it is frozen.
    pixman_glyph_cache_freeze(cache);
    for (int q = 0; q < l.quadCount(); ++q) {
      const vd::text::TextVertex* v = &l.vertices[std::size_t(q) * 4];
      const int w = int(v[2].position.x - v[0].position.x), h = int(v[2].position.y - v[0].position.y);
      const int mx = int(v[0].uv.x * atlas.width() + 0.5f), my = int(v[0].uv.y * atlas.height() + 0.5f);
      // A mask's place in the atlas identifies it, so repeated characters share one entry: mx = 3,
      // my = 5 gives 196613. The key is unique while my stays below 65536.
      void* key = reinterpret_cast<void*>(uintptr_t(mx) << 16 | uintptr_t(my));
      const void* g = pixman_glyph_cache_lookup(cache, nullptr, key);
      if (!g) {
        // pixman's masks are top row first.
        pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
        auto* out = reinterpret_cast<uint8_t*>(pixman_image_get_data(m));
        // pixman pads its rows, so the stride can be larger than w.
        const int stride = pixman_image_get_stride(m);
        for (int r = 0; r < h; ++r)
          std::memcpy(out + std::ptrdiff_t(r) * stride,
                      atlas.pixels().data() + std::size_t(my + h - 1 - r) * atlas.width() + mx, std::size_t(w));
        g = pixman_glyph_cache_insert(cache, nullptr, key, 0, 0, m);
        // The cache has made its own copy of the mask, so this reference can be dropped.
        pixman_image_unref(m);
      }
      // The quad's upper edge becomes a distance from the top: an edge at 1216 lands on row 64.
      glyphs.push_back({int(v[0].position.x), kHeight - int(v[2].position.y), g});
    }
    pixman_glyph_cache_thaw(cache);
  }
  ~PixmanScene() {
    pixman_image_unref(source);
    pixman_image_unref(dest);
    pixman_glyph_cache_destroy(cache);
  }
  void Draw() {
    pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, source, dest, 0, 0, 0, 0, cache, int(glyphs.size()),
                                    glyphs.data());
  }
};

void BM_PixmanGlyphCache(benchmark::State& state) {
  PixmanScene p;
  for (auto _ : state) {
    p.Draw();
    benchmark::DoNotOptimize(p.bits.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(p.glyphs.size()));
  state.counters["glyphs"] = double(p.glyphs.size());
  // One frame of each from the same background: the largest difference of a channel.
  std::fill(p.bits.begin(), p.bits.end(), kBackground);
  p.Draw();
  Frame own;
  own.Clear();
  Composite(p.scene.layouter.layout(), p.scene.font->atlas(), own);
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Row 0 of own is the bottom of the picture, which is row 1279 in pixman's buffer.
      const uint32_t px = p.bits[std::size_t(kHeight - 1 - y) * kWidth + x];
      const uint8_t* o = &own.rgba[(std::size_t(y) * kWidth + x) * 4];  // r, g, b, a
      const int theirs[3] = {int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)};
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(theirs[k] - int(o[k])));
    }
  state.counters["max_channel_diff"] = worst;
}
BENCHMARK(BM_PixmanGlyphCache)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
