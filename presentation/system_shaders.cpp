#include "presentation/system_shaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/render/properties.h"
#include "platform/render/render_texture.h"
#include "platform/render/sampling.h"
#include "platform/render/shader.h"

namespace ZV::Render {

using vd::Color;
using vd::Color32;
using vd::Texture2D;
using vd::render::Blend;
using vd::render::PassInputs;
using vd::render::Span;

namespace {

int Id(const char* name) { return vd::render::PropertyId(name); }

inline uint8_t Q(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
inline uint8_t Mul(uint32_t a, uint32_t b) {
  const uint32_t x = a * b + 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}
inline uint8_t Luma(Color32 c) { return static_cast<uint8_t>((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u); }
inline uint8_t Lerp8(uint8_t a, uint8_t b, uint32_t w256) {
  return static_cast<uint8_t>((a * (256u - w256) + b * w256 + 128u) >> 8);
}
inline uint32_t Weight256(float t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 256;
  return static_cast<uint32_t>(t * 256.0f + 0.5f);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VD_POST_AVX2 1
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
// Eight pixels a step of: rgb plus the bloom's rgb, held at 255 (when bloom), then each of rgb moved
// towards the pixel's luma by w / 256 (when grey); alpha as it was. The channels are taken in 16-bit
// pairs (r with b, g with a): the luma's sums by pairwise multiply-adds, and the move towards it,
// (c (256 - w) + l w + 128) >> 8, stays below 2^16. The luma's division by 1000 is a float multiply
// by 0.001f, truncated: for every sum below 2^18 the product's excess over the quotient stays under
// 3e-5, and a quotient's fraction is at most 0.999, so it is never off by one.
// (c iw + lw + 128) >> 8 per 16-bit lane.
__attribute__((target("avx2"))) inline __m256i Toward(__m256i c, __m256i iw, __m256i lw) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c, iw), lw), _mm256_set1_epi16(128)), 8);
}
template <bool kBloomOn, bool kGreyOn>
__attribute__((target("avx2"))) int ComposeRow8(const Color32* base, const Color32* bloom, Color32* out, int n, uint32_t w) {
  const __m256i pairMask = _mm256_set1_epi32(0x00FF00FF), rgbMask = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i wv = _mm256_set1_epi16(static_cast<short>(w)), iw = _mm256_set1_epi16(static_cast<short>(256 - w));
  const __m256i bias = _mm256_set1_epi32(500);
  const __m256i krb = _mm256_set1_epi32(299 | (114 << 16)), kg = _mm256_set1_epi32(587);
  const __m256 thousandth = _mm256_set1_ps(0.001f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
    if constexpr (kBloomOn) {
      const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bloom + i)), rgbMask);
      p = _mm256_adds_epu8(p, b);
    }
    if constexpr (kGreyOn) {
      const __m256i rb = _mm256_and_si256(p, pairMask), ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), pairMask);
      const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, krb), _mm256_madd_epi16(ga, kg)), bias);
      const __m256i l = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), thousandth));
      const __m256i lw = _mm256_mullo_epi16(_mm256_or_si256(l, _mm256_slli_epi32(l, 16)), wv);
      const __m256i alpha = _mm256_andnot_si256(rgbMask, p);
      p = _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(Toward(rb, iw, lw), _mm256_slli_epi32(Toward(ga, iw, lw), 8)), rgbMask), alpha);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  return i;
}
#endif

// The compose pass's bloom add and grey on whole rows: base (and bloom) to out, which may be base.
void ComposeRow(const Color32* base, const Color32* bloom, Color32* out, int n, bool grey, uint32_t w) {
  int i = 0;
#if defined(VD_POST_AVX2)
  if (HasAvx2()) {
    if (bloom && grey) i = ComposeRow8<true, true>(base, bloom, out, n, w);
    else if (bloom) i = ComposeRow8<true, false>(base, bloom, out, n, w);
    else if (grey) i = ComposeRow8<false, true>(base, bloom, out, n, w);
  }
#endif
  for (; i < n; ++i) {
    Color32 c = base[i];
    if (bloom) {
      c.r = static_cast<uint8_t>(std::min(255, c.r + bloom[i].r));
      c.g = static_cast<uint8_t>(std::min(255, c.g + bloom[i].g));
      c.b = static_cast<uint8_t>(std::min(255, c.b + bloom[i].b));
    }
    if (grey) {
      const uint8_t l = Luma(c);
      c = {Lerp8(c.r, l, w), Lerp8(c.g, l, w), Lerp8(c.b, l, w), c.a};
    }
    out[i] = c;
  }
}

// Row buffers for passes that need more than the renderer's one scratch row (main thread only).
Color32* Row(int slot, int n) {
  static std::vector<Color32> rows[3];
  auto& r = rows[slot];
  if (static_cast<int>(r.size()) < n) r.resize(static_cast<size_t>(n));
  return r.data();
}

// Texel size from "_MainTex_TexelSize", or the texture's own when the property is unset.
vd::Vector2 TexelOf(const PassInputs& in, int vectorSlot) {
  const vd::Vector4 t = in.vectors[vectorSlot];
  if (t.x != 0 || t.y != 0) return {t.x, t.y};
  return in.textures[0] ? in.textures[0]->texelSize() : vd::Vector2{0, 0};
}

// floor() for values well inside the int64 range, without a library call.
inline int64_t FloorToInt(double x) {
  const int64_t i = static_cast<int64_t>(x);
  return static_cast<double>(i) > x ? i - 1 : i;
}

// One sample with the texture's filter and wrap; clamped bilinear (the bloom targets) is done here
// with the renderer's placement and 1/256 weights, the rest by the renderer's sampler.
Color32 Fetch(const Texture2D* t, float u, float v) {
  if (!t) return {0, 0, 0, 0};
  const int w = t->width(), h = t->height();
  if (t->filter() != vd::TextureFilter::Bilinear || t->wrap() != vd::TextureWrap::Clamp || w <= 0 || h <= 0 ||
      !(std::fabs(u) < 1e6f && std::fabs(v) < 1e6f))
    return vd::render::Sample32(*t, u, v);
  const int64_t fx = FloorToInt((static_cast<double>(u) * w - 0.5) * 256.0);
  const int64_t fy = FloorToInt((static_cast<double>(v) * h - 0.5) * 256.0);
  const int64_t x0 = std::clamp<int64_t>(fx >> 8, 0, w - 1), x1 = std::clamp<int64_t>((fx >> 8) + 1, 0, w - 1);
  const int64_t y0 = std::clamp<int64_t>(fy >> 8, 0, h - 1), y1 = std::clamp<int64_t>((fy >> 8) + 1, 0, h - 1);
  const uint32_t wx = static_cast<uint32_t>(fx & 255), wy = static_cast<uint32_t>(fy & 255);
  const Color32* px = t->pixels().data();
  const Color32 a = px[static_cast<size_t>(y0) * w + x0], b = px[static_cast<size_t>(y0) * w + x1];
  const Color32 c = px[static_cast<size_t>(y1) * w + x0], d = px[static_cast<size_t>(y1) * w + x1];
  auto mix = [&](uint32_t p, uint32_t q, uint32_t r, uint32_t z) {
    const uint32_t top = p * (256 - wx) + q * wx, bottom = r * (256 - wx) + z * wx;
    return static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}


#if defined(VD_POST_AVX2)
// row[i] = a[i] iy + b[i] wy for eight bytes a step (exact: below 2^17).
__attribute__((target("avx2"))) int BlendBytes8(const uint8_t* a, const uint8_t* b, uint32_t iy, uint32_t wy, int n, float* row) {
  const __m256i ki = _mm256_set1_epi32(static_cast<int>(iy)), kw = _mm256_set1_epi32(static_cast<int>(wy));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)));
    const __m256i y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)));
    const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(x, ki), _mm256_mullo_epi32(y, kw));
    _mm256_storeu_ps(row + i, _mm256_cvtepi32_ps(v));
  }
  return i;
}

// SampleBlendedRow's inner samples four pixels a step, while both neighbours of every pixel lie
// inside the row: the same float steps, two pixels per register. Answers how many it did.
__attribute__((target("avx2"))) inline __m256i BlendPair(const float* row, int64_t f0, int64_t f1) {
  const int64_t x0 = f0 >> 8, x1 = f1 >> 8;
  const __m256 p = _mm256_loadu2_m128(row + 4 * x1, row + 4 * x0);
  const __m256 q = _mm256_loadu2_m128(row + 4 * x1 + 4, row + 4 * x0 + 4);
  const float w0 = static_cast<float>(f0 & 255), w1 = static_cast<float>(f1 & 255);
  const __m256 wx = _mm256_set_m128(_mm_set1_ps(w1), _mm_set1_ps(w0));
  const __m256 ix = _mm256_set_m128(_mm_set1_ps(256.0f - w1), _mm_set1_ps(256.0f - w0));
  const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p, ix), _mm256_mul_ps(q, wx)), _mm256_set1_ps(32768.0f)),
                                 _mm256_set1_ps(1.0f / 65536.0f));
  return _mm256_cvttps_epi32(v);
}
__attribute__((target("avx2"))) int SampleBlendedRow4(const float* row, int w, int64_t fx, int64_t sx, int n, Color32* out) {
  int i = 0;
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; i + 4 <= n; i += 4, fx += 4 * sx) {
    const int64_t first = fx >> 8, last = (fx + 3 * sx) >> 8;
    if (std::min(first, last) < 0 || std::max(first, last) + 1 > w - 1) break;
    const __m256i c01 = BlendPair(row, fx, fx + sx), c23 = BlendPair(row, fx + 2 * sx, fx + 3 * sx);
    // Words per lane: pixels 0, 2 | 1, 3; bytes the same; then the four in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(c01, c23), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
  }
  return i;
}
#endif

// Whole rows of clamped bilinear samples, placed as SampleSpan places them (weights in 1/256).
bool RowBilinearFits(const Texture2D& t, float u0, float du0, float v0, float dv0) {
  return dv0 == 0 && t.wrap() == vd::TextureWrap::Clamp && t.filter() == vd::TextureFilter::Bilinear && t.width() > 0 &&
         t.height() > 0 && std::fabs(u0) < 1e6f && std::fabs(du0) < 1e6f && std::fabs(v0) < 1e6f;
}

// The two source rows around v blended vertically, 8 bits of fraction per channel (4 a texel). Held
// as floats: every sum below stays under 2^24, so float arithmetic is exact here.
void BlendSourceRows(const Texture2D& t, float v0, float* row) {
  const int w = t.width(), h = t.height();
  const int64_t fy = static_cast<int64_t>(std::floor((static_cast<double>(v0) * h - 0.5) * 256.0));
  const int y0 = static_cast<int>(std::clamp<int64_t>(fy >> 8, 0, h - 1)), y1 = static_cast<int>(std::clamp<int64_t>((fy >> 8) + 1, 0, h - 1));
  const uint32_t wy = static_cast<uint32_t>(fy & 255), iy = 256 - wy;
  const uint8_t* a = reinterpret_cast<const uint8_t*>(t.pixels().data() + static_cast<size_t>(y0) * w);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(t.pixels().data() + static_cast<size_t>(y1) * w);
  int i = 0;
#if defined(VD_POST_AVX2)
  if (HasAvx2()) i = BlendBytes8(a, b, iy, wy, 4 * w, row);
#endif
  for (; i < 4 * w; ++i) row[i] = static_cast<float>(a[i] * iy + b[i] * wy);
}

// One pixel of SampleBlendedRow, at fixed-point position fx, neighbours clamped to the row.
inline void SampleBlendedOne(const float* row, int w, int64_t fx, Color32* out) {
  const int64_t xi = fx >> 8;
  const float wx = static_cast<float>(fx & 255), ix = 256.0f - wx;
  const float* p = &row[static_cast<size_t>(std::clamp<int64_t>(xi, 0, w - 1)) * 4];
  const float* q = &row[static_cast<size_t>(std::clamp<int64_t>(xi + 1, 0, w - 1)) * 4];
  auto ch = [&](int k) { return static_cast<uint8_t>(static_cast<uint32_t>((p[k] * ix + q[k] * wx + 32768.0f) * (1.0f / 65536.0f))); };
  *out = {ch(0), ch(1), ch(2), ch(3)};
}

// Each pixel blends two neighbours of a blended row (w texels) horizontally: (p (256 − wx) + q wx +
// 32768) >> 16 per channel, exact in floats.
void SampleBlendedRow(const float* row, int w, float u0, float du0, int n, Color32* out) {
  int64_t fx = static_cast<int64_t>(std::floor((static_cast<double>(u0) * w - 0.5) * 256.0));
  const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(du0) * w * 256.0));
  int i = 0;
#if defined(VD_POST_AVX2)
  // The left edge (clamped) first, then the inside four at a time, then the rest one by one.
  if (HasAvx2()) {
    for (; i < n && (fx >> 8) < 0; ++i, fx += sx) SampleBlendedOne(row, w, fx, out + i);
    const int done = SampleBlendedRow4(row, w, fx, sx, n - i, out + i);
    i += done;
    fx += done * sx;
  }
#endif
  for (; i < n; ++i, fx += sx) {
    const int64_t xi = fx >> 8;
    const float wx = static_cast<float>(fx & 255), ix = 256.0f - wx;
    const float* p = &row[static_cast<size_t>(std::clamp<int64_t>(xi, 0, w - 1)) * 4];
    const float* q = &row[static_cast<size_t>(std::clamp<int64_t>(xi + 1, 0, w - 1)) * 4];
#if defined(__SSE2__)
    const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(ix)), _mm_mul_ps(_mm_loadu_ps(q), _mm_set1_ps(wx))),
                                           _mm_set1_ps(32768.0f)),
                                _mm_set1_ps(1.0f / 65536.0f));
    const __m128i c = _mm_cvttps_epi32(v);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128());
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
    std::memcpy(&out[i], &word, 4);
#else
    auto ch = [&](int k) { return static_cast<uint8_t>((static_cast<uint32_t>(p[k] * ix + q[k] * wx) + 32768u) >> 16); };
    out[i] = {ch(0), ch(1), ch(2), ch(3)};
#endif
  }
}

#if defined(VD_POST_AVX2)
// AccumulateBlendedRow's inner for a step of one texel a pixel (the weight wx the same for every
// pixel, the texels in order): two pixels per register, the same float steps, while both neighbours
// of every pixel lie inside the row. Answers how many it did.
__attribute__((target("avx2"))) int AccumulateUnitStep8(const float* row, int w, int64_t fx, int n, uint32_t weight, uint32_t* acc) {
  const int64_t x0 = fx >> 8;
  if (x0 < 0) return 0;
  const int64_t room = (w - 1) - (x0 + 1);  // pixels i with x0 + i + 1 <= w - 1, less one
  int limit = room < 0 ? 0 : static_cast<int>(std::min<int64_t>(n, room + 1));
  const float wxs = static_cast<float>(fx & 255);
  const __m256 wx = _mm256_set1_ps(wxs), ix = _mm256_set1_ps(256.0f - wxs);
  const __m256 half = _mm256_set1_ps(32768.0f), scale = _mm256_set1_ps(1.0f / 65536.0f);
  const __m256i kw = _mm256_set1_epi32(static_cast<int>(weight));
  const float* p = row + 4 * x0;
  int i = 0;
  for (; i + 2 <= limit; i += 2) {
    const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p + 4 * i), ix),
                                                               _mm256_mul_ps(_mm256_loadu_ps(p + 4 * i + 4), wx)),
                                                 half),
                                   scale);
    __m256i* a = reinterpret_cast<__m256i*>(acc + 4 * i);
    _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_mullo_epi32(_mm256_cvttps_epi32(v), kw)));
  }
  return i;
}
#endif

// One pixel of AccumulateBlendedRow.
inline void AccumulateBlendedOne(const float* row, int w, int64_t fx, uint32_t weight, uint32_t* acc) {
  const int64_t xi = fx >> 8;
  const float wx = static_cast<float>(fx & 255), ix = 256.0f - wx;
  const float* p = &row[static_cast<size_t>(std::clamp<int64_t>(xi, 0, w - 1)) * 4];
  const float* q = &row[static_cast<size_t>(std::clamp<int64_t>(xi + 1, 0, w - 1)) * 4];
  for (int k = 0; k < 4; ++k) acc[k] += static_cast<uint32_t>((p[k] * ix + q[k] * wx + 32768.0f) * (1.0f / 65536.0f)) * weight;
}

// As SampleBlendedRow, each sample's channels times weight added to acc (4 a pixel).
void AccumulateBlendedRow(const float* row, int w, float u0, float du0, int n, uint32_t weight, uint32_t* acc) {
  int64_t fx = static_cast<int64_t>(std::floor((static_cast<double>(u0) * w - 0.5) * 256.0));
  const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(du0) * w * 256.0));
  int i = 0;
#if defined(VD_POST_AVX2)
  // One texel a pixel (the blur at the source's size): the left edge (clamped) one by one, then
  // the inside two at a time.
  if (sx == 256 && HasAvx2()) {
    for (; i < n && (fx >> 8) < 0; ++i, fx += sx, acc += 4) AccumulateBlendedOne(row, w, fx, weight, acc);
    const int done = AccumulateUnitStep8(row, w, fx, n - i, weight, acc);
    i += done;
    fx += done * sx;
    acc += 4 * done;
  }
#endif
  for (; i < n; ++i, fx += sx, acc += 4) {
    const int64_t xi = fx >> 8;
    const float wx = static_cast<float>(fx & 255), ix = 256.0f - wx;
    const float* p = &row[static_cast<size_t>(std::clamp<int64_t>(xi, 0, w - 1)) * 4];
    const float* q = &row[static_cast<size_t>(std::clamp<int64_t>(xi + 1, 0, w - 1)) * 4];
#if defined(__SSE2__)
    const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(ix)), _mm_mul_ps(_mm_loadu_ps(q), _mm_set1_ps(wx))),
                                           _mm_set1_ps(32768.0f)),
                                _mm_set1_ps(1.0f / 65536.0f));
    // Whole bytes times a small weight: the product of the low halves is enough.
    const __m128i c = _mm_cvttps_epi32(v);
    const __m128i m = _mm_mullo_epi16(c, _mm_set1_epi32(static_cast<int>(weight)));
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), m));
#else
    for (int k = 0; k < 4; ++k) acc[k] += ((static_cast<uint32_t>(p[k] * ix + q[k] * wx) + 32768u) >> 16) * weight;
#endif
  }
}

float* BlendedRowBuffer(int slot, int w) {
  static std::vector<float> rows[2];
  auto& r = rows[slot];
  if (r.size() < static_cast<size_t>(w) * 4) r.resize(static_cast<size_t>(w) * 4);
  return r.data();
}

// Bilinear samples of one row of pixels with a fixed v (clamped texture): the two source rows are
// blended once, then each pixel blends two neighbours of that row. Other spans go through SampleSpan.
void SampleRowBilinear(const Texture2D& t, const Span& s, int n, Color32* out) {
  if (!RowBilinearFits(t, s.u0, s.du0, s.v0, s.dv0)) {
    vd::render::SampleSpan(t, s.u0, s.v0, s.du0, s.dv0, n, out);
    return;
  }
  float* row = BlendedRowBuffer(0, t.width());
  BlendSourceRows(t, s.v0, row);
  SampleBlendedRow(row, t.width(), s.u0, s.du0, n, out);
}

// Whole rows of an upsampled texture (the bloom under the compose pass): each source row is sampled
// horizontally once per draw into integer sums p (256 - wx) + q wx per channel (at most 65280), and
// each output row blends the two it lies between: (top (256 - wy) + bottom wy + 32768) >> 16, the
// same sums SampleRowBilinear forms in the other order. Two rows are kept, keyed by source row and
// the row's placement; the pass's prepare step empties them.
struct UpsampledRows {
  const Texture2D* tex = nullptr;
  int64_t fx = 0, sx = 0;
  int n = 0;
  int y[2] = {-1, -1};
  std::vector<uint32_t> sums[2];
  void Reset() { tex = nullptr, y[0] = y[1] = -1; }
  const uint32_t* Row(const Texture2D& t, int row, int keep) {
    for (int k = 0; k < 2; ++k)
      if (y[k] == row) return sums[k].data();
    const int slot = y[0] == keep ? 1 : 0;
    auto& h = sums[slot];
    if (h.size() < static_cast<size_t>(n) * 4) h.resize(static_cast<size_t>(n) * 4);
    const int w = t.width();
    const uint8_t* src = reinterpret_cast<const uint8_t*>(t.pixels().data() + static_cast<size_t>(row) * w);
    int64_t f = fx;
    uint32_t* o = h.data();
    for (int i = 0; i < n; ++i, f += sx, o += 4) {
      const int64_t xi = f >> 8;
      const uint32_t wx = static_cast<uint32_t>(f & 255), ix = 256 - wx;
      const uint8_t* p = src + 4 * std::clamp<int64_t>(xi, 0, w - 1);
      const uint8_t* q = src + 4 * std::clamp<int64_t>(xi + 1, 0, w - 1);
      for (int k = 0; k < 4; ++k) o[k] = p[k] * ix + q[k] * wx;
    }
    y[slot] = row;
    return h.data();
  }
};
UpsampledRows& TheUpsampledRows() {
  static UpsampledRows rows;
  return rows;
}

#if defined(VD_POST_AVX2)
// (top iy + bottom wy + 32768) >> 16 per channel, four pixels a step. Answers how many it did.
__attribute__((target("avx2"))) int BlendSumRows4(const uint32_t* top, const uint32_t* bottom, uint32_t iy, uint32_t wy, int n, Color32* out) {
  const __m256i ki = _mm256_set1_epi32(static_cast<int>(iy)), kw = _mm256_set1_epi32(static_cast<int>(wy));
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256i* a = reinterpret_cast<const __m256i*>(top + 4 * i);
    const __m256i* b = reinterpret_cast<const __m256i*>(bottom + 4 * i);
    const __m256i v0 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(a), ki), _mm256_mullo_epi32(_mm256_loadu_si256(b), kw)), half), 16);
    const __m256i v1 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(a + 1), ki), _mm256_mullo_epi32(_mm256_loadu_si256(b + 1), kw)), half),
        16);
    // Words per lane: pixels 0, 2 | 1, 3; bytes the same; then the four in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
  }
  return i;
}
#endif

// SampleRowBilinear for a draw's whole rows, through UpsampledRows.
void SampleRowUpsampled(const Texture2D& t, const Span& s, int n, Color32* out) {
  if (!RowBilinearFits(t, s.u0, s.du0, s.v0, s.dv0)) {
    vd::render::SampleSpan(t, s.u0, s.v0, s.du0, s.dv0, n, out);
    return;
  }
  const int w = t.width(), h = t.height();
  auto& c = TheUpsampledRows();
  const int64_t fx = static_cast<int64_t>(std::floor((static_cast<double>(s.u0) * w - 0.5) * 256.0));
  const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(s.du0) * w * 256.0));
  if (c.tex != &t || c.fx != fx || c.sx != sx || c.n != n) c.Reset(), c.tex = &t, c.fx = fx, c.sx = sx, c.n = n;
  const int64_t fy = static_cast<int64_t>(std::floor((static_cast<double>(s.v0) * h - 0.5) * 256.0));
  const int y0 = static_cast<int>(std::clamp<int64_t>(fy >> 8, 0, h - 1)), y1 = static_cast<int>(std::clamp<int64_t>((fy >> 8) + 1, 0, h - 1));
  const uint32_t wy = static_cast<uint32_t>(fy & 255), iy = 256 - wy;
  const uint32_t* top = c.Row(t, y0, y1);
  const uint32_t* bottom = c.Row(t, y1, y0);
  int i = 0;
#if defined(VD_POST_AVX2)
  if (HasAvx2()) i = BlendSumRows4(top, bottom, iy, wy, n, out);
#endif
  for (; i < n; ++i) {
    auto ch = [&](int k) { return static_cast<uint8_t>((top[4 * i + k] * iy + bottom[4 * i + k] * wy + 32768u) >> 16); };
    out[i] = {ch(0), ch(1), ch(2), ch(3)};
  }
}

// ---------------------------------------------------------------- PostProcess

constexpr uint32_t kBloom = 1, kFxaa = 2, kDof = 4, kGrey = 8, kThreshold = 16;

void ResetLumaRows();

// Slots: textures main, "_BloomTex", "_DOFTex", "_DepthTex"; vectors "_MainTex_TexelSize",
// "_bloomParameter", "_dofParameter"; float "_GreyValue".
void PreparePost(const vd::Material& m, PassInputs& in) {
  static const int mainTex = Id("_MainTex"), bloomTex = Id("_BloomTex"), dofTex = Id("_DOFTex"), depthTex = Id("_DepthTex"),
                   texel = Id("_MainTex_TexelSize"), bloomP = Id("_bloomParameter"), dofP = Id("_dofParameter"),
                   grey = Id("_GreyValue");
  using vd::render::KeywordOn;
  TheUpsampledRows().Reset();
  ResetLumaRows();
  in.textures[0] = vd::render::FindTexture(&m, mainTex);
  in.vectors[0] = vd::render::FindVector(&m, texel);
  in.vectors[1] = vd::render::FindVector(&m, bloomP);
  in.vectors[2] = vd::render::FindVector(&m, dofP);
  in.floats[0] = vd::render::FindFloat(&m, grey);
  if (KeywordOn(&m, "_BLOOM")) in.flags |= kBloom, in.textures[1] = vd::render::FindTexture(&m, bloomTex);
  if (KeywordOn(&m, "_FXAA")) in.flags |= kFxaa;
  if (KeywordOn(&m, "_DOF")) {
    in.flags |= kDof;
    in.textures[2] = vd::render::FindTexture(&m, dofTex);
    in.textures[3] = vd::render::FindTexture(&m, depthTex);
  }
  if (KeywordOn(&m, "_Grey")) in.flags |= kGrey;
  if (KeywordOn(&m, "_BLOOM_THRESHOLD")) in.flags |= kThreshold;
}

// Pass 4 reads "_Bloom1" in slot 1.
void PrepareUp(const vd::Material& m, PassInputs& in) {
  PreparePost(m, in);
  static const int bloom1 = Id("_Bloom1");
  in.textures[1] = vd::render::FindTexture(&m, bloom1);
}

float LumaF(Color32 c) { return Luma(c) / 255.0f; }

// An edge blend on luma: where the local luma range is small the pixel stays; else it is mixed half
// and half with the two neighbours across the stronger edge.
// The blend of one pixel m from its neighbours north, south, east and west, and their lumas.
inline Color32 FxaaMix(Color32 m, Color32 n, Color32 s, Color32 e, Color32 w, float lm, float ln, float ls, float le, float lw) {
  const float hi = std::max({lm, ln, ls, le, lw}), lo = std::min({lm, ln, ls, le, lw});
  if (hi - lo < std::max(0.0312f, 0.125f * hi)) return m;
  const bool across = std::fabs(ln + ls - 2 * lm) >= std::fabs(le + lw - 2 * lm);
  const Color32 a = across ? n : e, b = across ? s : w;
  auto mix = [](uint8_t c, uint8_t x, uint8_t y) { return static_cast<uint8_t>((2u * c + x + y + 2u) / 4u); };
  return {mix(m.r, a.r, b.r), mix(m.g, a.g, b.g), mix(m.b, a.b, b.b), m.a};
}

Color32 Fxaa(const Texture2D& t, float u, float v, vd::Vector2 px) {
  using vd::render::SamplePoint;
  const auto wrap = vd::TextureWrap::Clamp;
  const Color32 m = SamplePoint(t, u, v, wrap), n = SamplePoint(t, u, v + px.y, wrap), s = SamplePoint(t, u, v - px.y, wrap),
                e = SamplePoint(t, u + px.x, v, wrap), w = SamplePoint(t, u - px.x, v, wrap);
  return FxaaMix(m, n, s, e, w, LumaF(m), LumaF(n), LumaF(s), LumaF(e), LumaF(w));
}

// Lumas of whole source rows for FXAA at the source's size, three kept (keyed by row), emptied by
// the pass's prepare step.
struct LumaRows {
  const Texture2D* tex = nullptr;
  int y[3] = {-1, -1, -1};
  std::vector<uint8_t> rows[3];
  void Reset() { tex = nullptr, y[0] = y[1] = y[2] = -1; }
  // Never replaces rows a and b (the other two the caller holds).
  const uint8_t* Row(const Texture2D& t, int row, int a, int b) {
    if (tex != &t) Reset(), tex = &t;
    for (int k = 0; k < 3; ++k)
      if (y[k] == row) return rows[k].data();
    int slot = 0;
    while (slot < 2 && (y[slot] == a || y[slot] == b) && y[slot] != -1) ++slot;
    auto& r = rows[slot];
    const int w = t.width();
    if (r.size() < static_cast<size_t>(w)) r.resize(static_cast<size_t>(w));
    const Color32* px = t.pixels().data() + static_cast<size_t>(row) * w;
    for (int x = 0; x < w; ++x) r[static_cast<size_t>(x)] = Luma(px[x]);
    y[slot] = row;
    return r.data();
  }
};
LumaRows& TheLumaRows() {
  static LumaRows rows;
  return rows;
}
void ResetLumaRows() { TheLumaRows().Reset(); }

// FXAA for a span at the source's own size, pixel centres on texel centres: the neighbours are the
// texels around, read from the rows (clamped at the edges), and their lumas from LumaRows.
void FxaaRow(const Texture2D& t, const Span& s, Color32* out) {
  const int w = t.width(), h = t.height();
  auto clampRow = [&](int y) { return std::clamp(y, 0, h - 1); };
  const int yn = clampRow(s.y + 1), ym = clampRow(s.y), ys = clampRow(s.y - 1);
  auto& cache = TheLumaRows();
  const uint8_t* ln = cache.Row(t, yn, ym, ys);
  const uint8_t* lm = cache.Row(t, ym, yn, ys);
  const uint8_t* ls = cache.Row(t, ys, yn, ym);
  const Color32* pn = t.pixels().data() + static_cast<size_t>(yn) * w;
  const Color32* pm = t.pixels().data() + static_cast<size_t>(ym) * w;
  const Color32* ps = t.pixels().data() + static_cast<size_t>(ys) * w;
  float f[256];
  for (int i = 0; i < 256; ++i) f[i] = static_cast<uint8_t>(i) / 255.0f;
  for (int i = 0; i < s.count; ++i) {
    const int x = s.x + i, xe = std::min(x + 1, w - 1), xw = std::max(x - 1, 0);
    out[i] = FxaaMix(pm[x], pn[x], ps[x], pm[xe], pm[xw], f[lm[x]], f[ln[x]], f[ls[x]], f[lm[xe]], f[lm[xw]]);
  }
}

float DepthAt(const Texture2D* t, float u, float v) {
  auto* rt = dynamic_cast<const vd::render::RenderTexture*>(t);
  if (!rt || !rt->hasDepth()) return 1.0f;
  auto& d = const_cast<vd::render::RenderTexture*>(rt)->depthBuffer();
  const int w = rt->width(), h = rt->height();
  if (w <= 0 || h <= 0 || d.size() != static_cast<size_t>(w) * h) return 1.0f;
  const int x = std::clamp(static_cast<int>(std::floor(u * w)), 0, w - 1);
  const int y = std::clamp(static_cast<int>(std::floor(v * h)), 0, h - 1);
  return d[static_cast<size_t>(y) * w + x];
}

const Color32* SpanCompose(const PassInputs& in, const Span& s, Color32* out) {
  const int n = s.count;
  const Texture2D* src = in.textures[0];
  if (!src) {
    std::fill(out, out + n, Color32{0, 0, 0, 0});
    return out;
  }
  // Bloom and grey alone (the usual chain): one pass over the row, from the source row itself.
  if (!(in.flags & (kFxaa | kDof))) {
    const Color32* base = vd::render::SampleSpanRef(*src, s.u0, s.v0, s.du0, s.dv0, n, out);
    const Color32* bloom = nullptr;
    if ((in.flags & kBloom) && in.textures[1]) {
      Color32* b = Row(0, n);
      SampleRowUpsampled(*in.textures[1], s, n, b);
      bloom = b;
    }
    const bool grey = in.flags & kGrey;
    if (!bloom && !grey) {
      if (base != out) std::copy(base, base + n, out);
      return out;
    }
    ComposeRow(base, bloom, out, n, grey, grey ? Weight256(in.floats[0]) : 0);
    return out;
  }
  if (in.flags & kFxaa) {
    const vd::Vector2 px = TexelOf(in, 0);
    const int tw = src->width(), th = src->height();
    if (tw == in.targetWidth && th == in.targetHeight && tw > 0 && th > 0 && px.x == 1.0f / tw && px.y == 1.0f / th &&
        s.dv0 == 0 && std::fabs(s.u0 * tw - (s.x + 0.5f)) < 1e-3f && std::fabs(s.v0 * th - (s.y + 0.5f)) < 1e-3f &&
        std::fabs(s.du0 * tw - 1) < 1e-6f)
      FxaaRow(*src, s, out);
    else
      for (int i = 0; i < n; ++i) out[i] = Fxaa(*src, s.u0 + i * s.du0, s.v0 + i * s.dv0, px);
  } else {
    const Color32* base = vd::render::SampleSpanRef(*src, s.u0, s.v0, s.du0, s.dv0, n, out);
    if (base != out) std::copy(base, base + n, out);
  }
  if ((in.flags & kBloom) && in.textures[1]) {
    Color32* b = Row(0, n);
    SampleRowBilinear(*in.textures[1], s, n, b);
    for (int i = 0; i < n; ++i) {
      out[i].r = static_cast<uint8_t>(std::min(255, out[i].r + b[i].r));
      out[i].g = static_cast<uint8_t>(std::min(255, out[i].g + b[i].g));
      out[i].b = static_cast<uint8_t>(std::min(255, out[i].b + b[i].b));
    }
  }
  if ((in.flags & kDof) && in.textures[2]) {
    Color32* f = Row(1, n);
    SampleRowBilinear(*in.textures[2], s, n, f);
    const float x = in.vectors[2].x, y = in.vectors[2].y;
    for (int i = 0; i < n; ++i) {
      const float d = DepthAt(in.textures[3], s.u0 + i * s.du0, s.v0 + i * s.dv0);
      const uint32_t w = Weight256(d * x + y);
      out[i] = {Lerp8(out[i].r, f[i].r, w), Lerp8(out[i].g, f[i].g, w), Lerp8(out[i].b, f[i].b, w), out[i].a};
    }
  }
  if (in.flags & kGrey) {
    const uint32_t w = Weight256(in.floats[0]);
    for (int i = 0; i < n; ++i) {
      const uint8_t l = Luma(out[i]);
      out[i] = {Lerp8(out[i].r, l, w), Lerp8(out[i].g, l, w), Lerp8(out[i].b, l, w), out[i].a};
    }
  }
  return out;
}

// Point texel of t under (u, v), clamped.
inline Color32 Texel(const Texture2D& t, float u, float v) {
  const int w = t.width(), h = t.height();
  const int x = std::clamp(static_cast<int>(std::floor(u * w)), 0, w - 1);
  const int y = std::clamp(static_cast<int>(std::floor(v * h)), 0, h - 1);
  return t.pixels()[static_cast<size_t>(y) * w + x];
}

const Color32* SpanBoxDown(const PassInputs& in, const Span& s, Color32* out) {
  const Texture2D* t = in.textures[0];
  if (!t || t->width() <= 0 || t->height() <= 0) {
    std::fill(out, out + s.count, Color32{0, 0, 0, 0});
    return out;
  }
  const vd::Vector2 px = TexelOf(in, 0);
  const int tw = t->width(), th = t->height();
  // Exactly half the source with its own texel size (the chain's case): blocks read straight from
  // rows 2y and 2y + 1, the texels the general form below would pick.
  if (tw == 2 * in.targetWidth && th == 2 * in.targetHeight && px.x == 1.0f / tw && px.y == 1.0f / th && s.dv0 == 0 &&
      s.du0 == 1.0f / in.targetWidth && std::fabs(s.u0 * in.targetWidth - (s.x + 0.5f)) < 1e-3f &&
      std::fabs(s.v0 * in.targetHeight - (s.y + 0.5f)) < 1e-3f) {
    const Color32* r0 = t->pixels().data() + static_cast<size_t>(2 * s.y) * tw + 2 * s.x;
    vd::render::BoxDownRow(r0, r0 + tw, out, s.count);
    return out;
  }
  const float hx = 0.5f * px.x, hy = 0.5f * px.y;
  for (int i = 0; i < s.count; ++i) {
    const float u = s.u0 + i * s.du0, v = s.v0 + i * s.dv0;
    const Color32 a = Texel(*t, u - hx, v - hy), b = Texel(*t, u + hx, v - hy), c = Texel(*t, u - hx, v + hy),
                  d = Texel(*t, u + hx, v + hy);
    out[i] = {static_cast<uint8_t>((a.r + b.r + c.r + d.r + 2) >> 2), static_cast<uint8_t>((a.g + b.g + c.g + d.g + 2) >> 2),
              static_cast<uint8_t>((a.b + b.b + c.b + d.b + 2) >> 2), static_cast<uint8_t>((a.a + b.a + c.a + d.a + 2) >> 2)};
  }
  return out;
}

const Color32* SpanFourTap(const PassInputs& in, const Span& s, Color32* out) {
  const Texture2D* t = in.textures[0];
  const vd::Vector2 px = TexelOf(in, 0);
  const bool threshold = in.flags & kThreshold;
  const float th = in.vectors[1].y, k = in.vectors[1].z;
  uint8_t curve[256];
  if (threshold)
    for (int x = 0; x < 256; ++x) curve[x] = Q(std::max(x / 255.0f - th, 0.0f) * k);
  auto average = [&](Color32 a, Color32 b, Color32 c, Color32 d) {
    Color32 o{static_cast<uint8_t>((a.r + b.r + c.r + d.r + 2) >> 2), static_cast<uint8_t>((a.g + b.g + c.g + d.g + 2) >> 2),
              static_cast<uint8_t>((a.b + b.b + c.b + d.b + 2) >> 2), static_cast<uint8_t>((a.a + b.a + c.a + d.a + 2) >> 2)};
    if (threshold) o = {curve[o.r], curve[o.g], curve[o.b], o.a};
    return o;
  };
  // Clamped bilinear rows: the two tap rows blended once each, the four taps sampled by rows.
  if (t && RowBilinearFits(*t, s.u0 - px.x, s.du0, s.v0 - px.y, s.dv0) && RowBilinearFits(*t, s.u0 + px.x, s.du0, s.v0 + px.y, s.dv0)) {
    const int n = s.count, w = t->width();
    float* blended = BlendedRowBuffer(1, w);
    Color32* taps = Row(2, 4 * n);
    BlendSourceRows(*t, s.v0 - px.y, blended);
    SampleBlendedRow(blended, w, s.u0 - px.x, s.du0, n, taps);
    SampleBlendedRow(blended, w, s.u0 + px.x, s.du0, n, taps + n);
    BlendSourceRows(*t, s.v0 + px.y, blended);
    SampleBlendedRow(blended, w, s.u0 - px.x, s.du0, n, taps + 2 * n);
    SampleBlendedRow(blended, w, s.u0 + px.x, s.du0, n, taps + 3 * n);
    for (int i = 0; i < n; ++i) out[i] = average(taps[i], taps[n + i], taps[2 * n + i], taps[3 * n + i]);
    return out;
  }
  for (int i = 0; i < s.count; ++i) {
    const float u = s.u0 + i * s.du0, v = s.v0 + i * s.dv0;
    out[i] = average(Fetch(t, u - px.x, v - px.y), Fetch(t, u + px.x, v - px.y), Fetch(t, u - px.x, v + px.y), Fetch(t, u + px.x, v + px.y));
  }
  return out;
}

const Color32* SpanBlur3(const PassInputs& in, const Span& s, Color32* out) {
  const Texture2D* t = in.textures[0];
  const vd::Vector2 px = TexelOf(in, 0);
  const float k = in.vectors[1].x;
  static constexpr uint32_t w[3] = {1, 2, 1};
  // Same size as the source with its own texel size and a whole number of texels between taps (the
  // chain's case): every tap lands on a texel centre, where bilinear sampling gives the texel, so
  // the taps are read straight from the rows.
  if (t && t->width() == in.targetWidth && t->height() == in.targetHeight && t->width() > 0 && t->height() > 0 &&
      px.x == 1.0f / t->width() && px.y == 1.0f / t->height() && k == std::floor(k) && std::fabs(k) <= 8192 && s.dv0 == 0 &&
      std::fabs(s.u0 * in.targetWidth - (s.x + 0.5f)) < 1e-3f && std::fabs(s.v0 * in.targetHeight - (s.y + 0.5f)) < 1e-3f &&
      std::fabs(s.du0 * in.targetWidth - 1) < 1e-6f) {
    const int tw = t->width(), th = t->height(), step = static_cast<int>(k);
    const Color32* rows[3];
    for (int dy = -1; dy <= 1; ++dy) rows[dy + 1] = t->pixels().data() + static_cast<size_t>(std::clamp(s.y + dy * step, 0, th - 1)) * tw;
    for (int i = 0; i < s.count; ++i) {
      const int x = s.x + i;
      const int xs[3] = {std::clamp(x - step, 0, tw - 1), x, std::clamp(x + step, 0, tw - 1)};
      uint32_t r = 0, g = 0, b = 0, a = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
          const Color32 c = rows[dy][xs[dx]];
          const uint32_t ww = w[dx] * w[dy];
          r += c.r * ww, g += c.g * ww, b += c.b * ww, a += c.a * ww;
        }
      out[i] = {static_cast<uint8_t>((r + 8) >> 4), static_cast<uint8_t>((g + 8) >> 4), static_cast<uint8_t>((b + 8) >> 4),
                static_cast<uint8_t>((a + 8) >> 4)};
    }
    return out;
  }
  for (int i = 0; i < s.count; ++i) {
    const float u = s.u0 + i * s.du0, v = s.v0 + i * s.dv0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const Color32 c = Fetch(t, u + dx * px.x * k, v + dy * px.y * k);
        const uint32_t ww = w[dx + 1] * w[dy + 1];
        r += c.r * ww, g += c.g * ww, b += c.b * ww, a += c.a * ww;
      }
    out[i] = {static_cast<uint8_t>((r + 8) >> 4), static_cast<uint8_t>((g + 8) >> 4), static_cast<uint8_t>((b + 8) >> 4),
              static_cast<uint8_t>((a + 8) >> 4)};
  }
  return out;
}

const Color32* SpanUp(const PassInputs& in, const Span& s, Color32* out) {
  const int n = s.count;
  if (in.textures[0]) {
    const Texture2D& t = *in.textures[0];
    if (RowBilinearFits(t, s.u0, s.du0, s.v0, s.dv0)) {
      SampleRowBilinear(t, s, n, out);
    } else {
      const Color32* base = vd::render::SampleSpanRef(t, s.u0, s.v0, s.du0, s.dv0, n, out);
      if (!in.textures[1]) return base;
      if (base != out) std::copy(base, base + n, out);
    }
  } else {
    std::fill(out, out + n, Color32{0, 0, 0, 0});
  }
  if (!in.textures[1]) return out;
  Color32* b = Row(0, n);
  SampleRowBilinear(*in.textures[1], s, n, b);
  const float k = in.vectors[1].w;
  // The byte-to-float steps by table: the same arithmetic, once per byte value.
  float base[256], bloom[256];
  for (int x = 0; x < 256; ++x) base[x] = x / 255.0f, bloom[x] = x / 255.0f * k;
  for (int i = 0; i < n; ++i) {
    auto add = [&](uint8_t x, uint8_t y) { return Q(base[x] + bloom[y]); };
    out[i] = {add(out[i].r, b[i].r), add(out[i].g, b[i].g), add(out[i].b, b[i].b), out[i].a};
  }
  return out;
}

// ---------------------------------------------------------------- ZVXBlur

// Blended rows of one draw, keyed by their fixed-point row position: the vertical blur's taps of
// neighbouring output rows land on the same positions (a tap step of 1.5 texels meets each integer
// position three times and each half one twice). Emptied by the pass's prepare step, since a texture
// may be redrawn between draws; the least recently used is replaced.
struct BlendedRowCache {
  static constexpr int kSlots = 16;
  const Texture2D* tex = nullptr;
  int64_t key[kSlots];
  uint64_t used[kSlots] = {};
  uint64_t clock = 0;
  std::vector<float> rows[kSlots];
  void Reset() {
    tex = nullptr;
    for (int i = 0; i < kSlots; ++i) key[i] = INT64_MIN, used[i] = 0;
  }
  const float* Get(const Texture2D& t, float v0) {
    if (tex != &t) Reset(), tex = &t;
    const int64_t fy = static_cast<int64_t>(std::floor((static_cast<double>(v0) * t.height() - 0.5) * 256.0));
    int slot = 0;
    for (int i = 0; i < kSlots; ++i) {
      if (key[i] == fy) {
        used[i] = ++clock;
        return rows[i].data();
      }
      if (used[i] < used[slot]) slot = i;
    }
    auto& r = rows[slot];
    if (r.size() < static_cast<size_t>(t.width()) * 4) r.resize(static_cast<size_t>(t.width()) * 4);
    BlendSourceRows(t, v0, r.data());
    key[slot] = fy;
    used[slot] = ++clock;
    return r.data();
  }
};
BlendedRowCache& TheBlendedRows() {
  static BlendedRowCache cache;
  return cache;
}

void PrepareBlur(const vd::Material& m, PassInputs& in) {
  TheBlendedRows().Reset();
  static const int mainTex = Id("_MainTex"), blur = Id("_blurParameter"), color = Id("_Color"), sat = Id("_Saturation");
  in.textures[0] = vd::render::FindTexture(&m, mainTex);
  in.floats[0] = vd::render::FindFloat(&m, blur, 1.0f);
  in.colors[0] = vd::render::FindColor(&m, color, Color::white());
  in.floats[1] = vd::render::FindFloat(&m, sat, 1.0f);
}

void Gaussian(const PassInputs& in, const Span& s, Color32* out, bool vertical) {
  const Texture2D* t = in.textures[0];
  const int n = s.count;
  if (!t) {
    std::fill(out, out + n, Color32{0, 0, 0, 0});
    return;
  }
  const vd::Vector2 px = t->texelSize();
  const float step = in.floats[0];
  const float ox = vertical ? 0 : px.x * step, oy = vertical ? px.y * step : 0;
  static constexpr uint32_t w[5] = {1, 4, 6, 4, 1};
  // One row sample per tap, summed. Clamped bilinear rows: the horizontal taps share one vertical
  // blend of the source rows.
  static std::vector<uint32_t> acc;
  acc.assign(static_cast<size_t>(n) * 4, 0);
  Color32* row = Row(2, n);
  const bool rows = RowBilinearFits(*t, s.u0 - 2 * ox, s.du0, s.v0 - 2 * oy, s.dv0) &&
                    RowBilinearFits(*t, s.u0 + 2 * ox, s.du0, s.v0 + 2 * oy, s.dv0);
  float* blended = rows ? BlendedRowBuffer(1, t->width()) : nullptr;
  if (rows && !vertical) BlendSourceRows(*t, s.v0, blended);
  for (int k = -2; k <= 2; ++k) {
    if (!rows) {
      vd::render::SampleSpan(*t, s.u0 + k * ox, s.v0 + k * oy, s.du0, s.dv0, n, row);
    } else {
      const float* taps = vertical ? TheBlendedRows().Get(*t, s.v0 + k * oy) : blended;
      AccumulateBlendedRow(taps, t->width(), s.u0 + k * ox, s.du0, n, w[k + 2], acc.data());
      continue;
    }
    const uint32_t ww = w[k + 2];
    uint32_t* a = acc.data();
    for (int i = 0; i < n; ++i, a += 4) {
      a[0] += row[i].r * ww, a[1] += row[i].g * ww, a[2] += row[i].b * ww, a[3] += row[i].a * ww;
    }
  }
  const uint32_t* a = acc.data();
  for (int i = 0; i < n; ++i, a += 4)
    out[i] = {static_cast<uint8_t>((a[0] + 8) >> 4), static_cast<uint8_t>((a[1] + 8) >> 4), static_cast<uint8_t>((a[2] + 8) >> 4),
              static_cast<uint8_t>((a[3] + 8) >> 4)};
}

const Color32* SpanBlurH(const PassInputs& in, const Span& s, Color32* out) {
  Gaussian(in, s, out, false);
  return out;
}

#if defined(VD_POST_AVX2)
// SpanBlurV's saturation and tint, eight pixels a step, in 16-bit channel pairs as ComposeRow8 (the
// tint's product c t + 128, with its rounding, stays below 2^16 too). Answers how many it did.
__attribute__((target("avx2"))) inline __m256i MulPairs(__m256i c, __m256i t) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(c, t), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}
__attribute__((target("avx2"))) int TintRow8(Color32* px, int n, uint32_t ws, uint32_t wt, uint8_t tr, uint8_t tg, uint8_t tb) {
  const __m256i pairMask = _mm256_set1_epi32(0x00FF00FF), rgbMask = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i kws = _mm256_set1_epi16(static_cast<short>(ws)), iws = _mm256_set1_epi16(static_cast<short>(256 - ws));
  const __m256i kwt = _mm256_set1_epi16(static_cast<short>(wt)), iwt = _mm256_set1_epi16(static_cast<short>(256 - wt));
  const __m256i trb = _mm256_set1_epi32(tr | (tb << 16)), tga = _mm256_set1_epi32(tg);
  const __m256i bias = _mm256_set1_epi32(500);
  const __m256i krb = _mm256_set1_epi32(299 | (114 << 16)), kg = _mm256_set1_epi32(587);
  const __m256 thousandth = _mm256_set1_ps(0.001f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    const __m256i rb = _mm256_and_si256(p, pairMask), ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), pairMask);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, krb), _mm256_madd_epi16(ga, kg)), bias);
    const __m256i l = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), thousandth));
    const __m256i l16 = _mm256_or_si256(l, _mm256_slli_epi32(l, 16));
    // From the luma towards the colour by ws, then towards the tinted colour by wt.
    const __m256i rb1 = Toward(l16, iws, _mm256_mullo_epi16(rb, kws)), ga1 = Toward(l16, iws, _mm256_mullo_epi16(ga, kws));
    const __m256i rb2 = Toward(rb1, iwt, _mm256_mullo_epi16(MulPairs(rb1, trb), kwt));
    const __m256i ga2 = Toward(ga1, iwt, _mm256_mullo_epi16(MulPairs(ga1, tga), kwt));
    const __m256i rgb = _mm256_and_si256(_mm256_or_si256(rb2, _mm256_slli_epi32(ga2, 8)), rgbMask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), _mm256_or_si256(rgb, _mm256_andnot_si256(rgbMask, p)));
  }
  return i;
}
#endif

const Color32* SpanBlurV(const PassInputs& in, const Span& s, Color32* out) {
  Gaussian(in, s, out, true);
  const Color c = in.colors[0];
  const float sat = in.floats[1];
  if (sat == 1 && ((c.r == 1 && c.g == 1 && c.b == 1) || c.a == 0)) return out;
  const uint32_t ws = Weight256(sat), wt = Weight256(c.a);
  const uint8_t tr = Q(c.r), tg = Q(c.g), tb = Q(c.b);
  int i = 0;
#if defined(VD_POST_AVX2)
  if (HasAvx2()) i = TintRow8(out, s.count, ws, wt, tr, tg, tb);
#endif
  for (; i < s.count; ++i) {
    Color32 p = out[i];
    const uint8_t l = Luma(p);
    p = {Lerp8(l, p.r, ws), Lerp8(l, p.g, ws), Lerp8(l, p.b, ws), p.a};
    out[i] = {Lerp8(p.r, Mul(p.r, tr), wt), Lerp8(p.g, Mul(p.g, tg), wt), Lerp8(p.b, Mul(p.b, tb), wt), p.a};
  }
  return out;
}

// ---------------------------------------------------------------- copies

void PrepareCopy(const vd::Material& m, PassInputs& in) {
  static const int mainTex = Id("_MainTex"), st2 = Id("_MainTex_ST2");
  in.textures[0] = vd::render::FindTexture(&m, mainTex);
  in.vectors[0] = vd::render::FindVector(&m, st2, {1, 1, 0, 0});
}

// An opaque copy: inside [0, 1] the texel replaces the target's pixel, alpha and all; elsewhere the
// target's pixel is handed back as it is.
const Color32* SpanCopy(const PassInputs& in, const Span& s, Color32* out) {
  const Texture2D* t = in.textures[0];
  const vd::Vector4 st = in.vectors[0];
  const Color32* keep = in.target ? in.target + static_cast<size_t>(s.y) * in.targetWidth + s.x : nullptr;
  for (int i = 0; i < s.count; ++i) {
    const float u = (s.u0 + i * s.du0) * st.x + st.z, v = (s.v0 + i * s.dv0) * st.y + st.w;
    if (!t || t->width() <= 0 || t->height() <= 0 || !(u >= 0 && u <= 1 && v >= 0 && v <= 1))
      out[i] = keep ? keep[i] : Color32{0, 0, 0, 0};
    else
      out[i] = Texel(*t, u, v);
  }
  return out;
}

const Color32* SpanRotate(const PassInputs& in, const Span& s, Color32* out) {
  const Texture2D* t = in.textures[0];
  if (!t) {
    std::fill(out, out + s.count, Color32{0, 0, 0, 0});
    return out;
  }
  const int w = t->width();
  for (int i = 0; i < s.count; ++i) out[i] = t->GetPixel(w - 1 - s.y, s.x + i);
  return out;
}

// ---------------------------------------------------------------- UI

constexpr uint32_t kSplit = 1, kUiGrey = 2, kMaskUv2 = 4;

template <uint32_t kMode>
void PrepareUI(const vd::Material& m, PassInputs& in) {
  static const int mainTex = Id("_MainTex"), mask = Id("_MaskTex"), color = Id("_Color");
  in.textures[0] = vd::render::FindTexture(&m, mainTex);
  in.colors[0] = vd::render::FindColor(&m, color, Color::white());
  in.flags = kMode;
  if (kMode & kSplit) {
    in.textures[1] = vd::render::FindTexture(&m, mask);
    if (vd::render::KeywordOn(&m, "MASKINUV2")) in.flags |= kMaskUv2;
  }
}

const Color32* SpanUI(const PassInputs& in, const Span& s, Color32* out) {
  const int n = s.count;
  if (in.textures[0])
    vd::render::SampleSpan(*in.textures[0], s.u0, s.v0, s.du0, s.dv0, n, out);
  else
    std::fill(out, out + n, Color32{255, 255, 255, 255});
  if (in.flags & kSplit) {
    Color32* m = in.scratch;
    const bool uv2 = in.flags & kMaskUv2;
    if (in.textures[1])
      vd::render::SampleSpan(*in.textures[1], uv2 ? s.u1 : s.u0, uv2 ? s.v1 : s.v0, uv2 ? s.du1 : s.du0, uv2 ? s.dv1 : s.dv0, n, m);
    else
      std::fill(m, m + n, Color32{255, 255, 255, 255});
    for (int i = 0; i < n; ++i) out[i].a = m[i].r;
  }
  Color c = s.color;
  const Color t = in.colors[0];
  for (int i = 0; i < n; ++i) {
    out[i] = {Mul(out[i].r, Q(c.r * t.r)), Mul(out[i].g, Q(c.g * t.g)), Mul(out[i].b, Q(c.b * t.b)), Mul(out[i].a, Q(c.a * t.a))};
    if (in.flags & kUiGrey) {
      const uint8_t l = Luma(out[i]);
      out[i].r = out[i].g = out[i].b = l;
    }
    c = {c.r + s.dcolor.r, c.g + s.dcolor.g, c.b + s.dcolor.b, c.a + s.dcolor.a};
  }
  return out;
}

void PrepareHidden(const vd::Material& m, PassInputs& in) {
  static const int mainTex = Id("_MainTex"), color = Id("_Color");
  in.textures[0] = vd::render::FindTexture(&m, mainTex);
  in.colors[0] = vd::render::FindColor(&m, color, Color::white());
}

const Color32* SpanHidden(const PassInputs& in, const Span& s, Color32* out) {
  const int n = s.count;
  if (in.textures[0])
    vd::render::SampleSpan(*in.textures[0], s.u0, s.v0, s.du0, s.dv0, n, out);
  else
    std::fill(out, out + n, Color32{255, 255, 255, 255});
  const Color c = in.colors[0];
  const uint8_t r = Q(c.r), g = Q(c.g), b = Q(c.b), a = Q(c.a);
  for (int i = 0; i < n; ++i) out[i] = {r, g, b, Mul(out[i].a, a)};
  return out;
}

}  // namespace

void RegisterSystemShaders() {
  static bool done = false;
  if (done) return;
  done = true;
  using vd::render::PassShader;
  PassShader::Register(shaders::kPostProcess, {{"Compose", Blend::Opaque, PreparePost, SpanCompose},
                                               {"BoxDown", Blend::Opaque, PreparePost, SpanBoxDown},
                                               {"FourTapDown", Blend::Opaque, PreparePost, SpanFourTap},
                                               {"Blur", Blend::Opaque, PreparePost, SpanBlur3},
                                               {"Up", Blend::Opaque, PrepareUp, SpanUp}});
  PassShader::Register(shaders::kBlur, {{"Horizontal", Blend::Opaque, PrepareBlur, SpanBlurH},
                                        {"Vertical", Blend::Opaque, PrepareBlur, SpanBlurV}});
  PassShader::Register(shaders::kCopy, {{"Copy", Blend::Opaque, PrepareCopy, SpanCopy}});
  PassShader::Register(shaders::kRotateClockwise90, {{"Rotate", Blend::Opaque, PrepareCopy, SpanRotate}});
  PassShader::Register(shaders::kUIAlphaSplit, {{"Default", Blend::Alpha, PrepareUI<kSplit>, SpanUI}});
  PassShader::Register(shaders::kUIAlphaSplitGrey, {{"Default", Blend::Alpha, PrepareUI<kSplit | kUiGrey>, SpanUI}});
  PassShader::Register(shaders::kUIGrey, {{"Default", Blend::Alpha, PrepareUI<kUiGrey>, SpanUI}});
  PassShader::Register(shaders::kHiddenMaterial, {{"Default", Blend::Alpha, PrepareHidden, SpanHidden}});

  vd::Resources::RegisterLoader(".shader", [](const std::string& name, std::vector<uint8_t> bytes) -> std::shared_ptr<vd::Asset> {
    auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    auto it = j.is_object() ? j.find("name") : j.end();
    if (!j.is_object() || it == j.end() || !it->is_string()) {
      vd::Log::Error("[Shaders] built-in resource '" + name + "' does not name a shader");
      return nullptr;
    }
    auto shader = vd::Shader::Find(it->get<std::string>());
    if (!shader) vd::Log::Error("[Shaders] built-in resource '" + name + "' names an unknown shader '" + it->get<std::string>() + "'");
    return shader;
  });
}

}  // namespace ZV::Render
