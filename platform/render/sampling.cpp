#include "platform/render/sampling.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VD_SAMPLING_AVX2 1
#endif

namespace vd::render {
namespace {

inline int WrapIndex(int64_t i, int n, TextureWrap wrap) {
  if (wrap == TextureWrap::Clamp) return static_cast<int>(std::clamp<int64_t>(i, 0, n - 1));
  int64_t m = i % n;
  return static_cast<int>(m < 0 ? m + n : m);
}

// Coordinates far outside any texture are held here before they reach fixed point.
constexpr float kCoordLimit = 1 << 20;
inline float Hold(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, -kCoordLimit, kCoordLimit); }

inline uint8_t Mix(int a, int b, int c, int d, int fx, int fy) {
  // Weights are 0..256; the sum of weights is 65536.
  int top = a * (256 - fx) + b * fx;
  int bottom = c * (256 - fx) + d * fx;
  return static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
}

inline Color32 Bilerp(const Color32* px, int w, int x0, int x1, int y0, int y1, int fx, int fy) {
  const Color32 a = px[static_cast<size_t>(y0) * w + x0], b = px[static_cast<size_t>(y0) * w + x1];
  const Color32 c = px[static_cast<size_t>(y1) * w + x0], d = px[static_cast<size_t>(y1) * w + x1];
  return {Mix(a.r, b.r, c.r, d.r, fx, fy), Mix(a.g, b.g, c.g, d.g, fx, fy), Mix(a.b, b.b, c.b, d.b, fx, fy),
          Mix(a.a, b.a, c.a, d.a, fx, fy)};
}

inline bool Usable(const Texture2D& tex) {
  return tex.width() > 0 && tex.height() > 0 &&
         tex.pixels().size() == static_cast<size_t>(tex.width()) * tex.height();
}

#if defined(VD_SAMPLING_AVX2)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
// Per 128-bit lane: four source pixels of each row become the channel sums of two 2 x 2 blocks.
__attribute__((target("avx2"))) inline __m256i BlockSums(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  // lo holds pixels 0, 1 of the lane, hi pixels 2, 3: add the neighbours' channels.
  const __m256i l = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
  const __m256i h = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
  return _mm256_unpacklo_epi64(l, h);  // the lane's two blocks
}
// Eight output pixels a step: the channels of each block widened to 16 bits, the pairs across a row
// added by a horizontal add, both rows summed, rounded and narrowed again.
__attribute__((target("avx2"))) int BoxDownRow8(const Color32* r0, const Color32* r1, Color32* out, int n) {
  const __m256i two = _mm256_set1_epi16(2);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 2 * i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 2 * i + 8));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 2 * i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 2 * i + 8));
    const __m256i s0 = _mm256_srli_epi16(_mm256_add_epi16(BlockSums(a0, b0), two), 2);
    const __m256i s1 = _mm256_srli_epi16(_mm256_add_epi16(BlockSums(a1, b1), two), 2);
    // s0 lanes: blocks 0-1 | 2-3, s1 lanes: blocks 4-5 | 6-7; packing pairs lanes, so reorder after.
    const __m256i packed = _mm256_packus_epi16(s0, s1);  // 0-1, 4-5 | 2-3, 6-7 (as 64-bit parts)
    const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), ordered);
  }
  return i;
}
#endif

}  // namespace

void BoxDownRow(const Color32* r0, const Color32* r1, Color32* out, int n) {
  int i = 0;
#if defined(VD_SAMPLING_AVX2)
  if (HasAvx2()) i = BoxDownRow8(r0, r1, out, n);
#endif
  for (; i < n; ++i) {
    const Color32 a = r0[2 * i], b = r0[2 * i + 1], c = r1[2 * i], d = r1[2 * i + 1];
    out[i] = {static_cast<uint8_t>((a.r + b.r + c.r + d.r + 2) >> 2), static_cast<uint8_t>((a.g + b.g + c.g + d.g + 2) >> 2),
              static_cast<uint8_t>((a.b + b.b + c.b + d.b + 2) >> 2), static_cast<uint8_t>((a.a + b.a + c.a + d.a + 2) >> 2)};
  }
}

Color32 ToColor32(Color c) {
  auto q = [](float v) -> uint8_t {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
  };
  return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

Color32 SamplePoint(const Texture2D& tex, float u, float v, TextureWrap wrap) {
  if (!Usable(tex)) return {0, 0, 0, 0};
  const int w = tex.width(), h = tex.height();
  int x = WrapIndex(static_cast<int64_t>(std::floor(Hold(u) * w)), w, wrap);
  int y = WrapIndex(static_cast<int64_t>(std::floor(Hold(v) * h)), h, wrap);
  return tex.pixels()[static_cast<size_t>(y) * w + x];
}

Color32 SampleBilinear(const Texture2D& tex, float u, float v, TextureWrap wrap) {
  if (!Usable(tex)) return {0, 0, 0, 0};
  const int w = tex.width(), h = tex.height();
  int64_t fxp = static_cast<int64_t>(std::floor((Hold(u) * w - 0.5f) * 256.0f));
  int64_t fyp = static_cast<int64_t>(std::floor((Hold(v) * h - 0.5f) * 256.0f));
  int64_t xi = fxp >> 8, yi = fyp >> 8;
  return Bilerp(tex.pixels().data(), w, WrapIndex(xi, w, wrap), WrapIndex(xi + 1, w, wrap), WrapIndex(yi, h, wrap),
                WrapIndex(yi + 1, h, wrap), static_cast<int>(fxp & 255), static_cast<int>(fyp & 255));
}

Color32 Sample32(const Texture2D& tex, float u, float v) {
  return tex.filter() == TextureFilter::Point ? SamplePoint(tex, u, v, tex.wrap()) : SampleBilinear(tex, u, v, tex.wrap());
}

Color Sample(const Texture2D& tex, Vector2 uv) { return ToColor(Sample32(tex, uv.x, uv.y)); }

const Color32* SampleSpanRef(const Texture2D& tex, float u, float v, float du, float dv, int n, Color32* out) {
  if (n > 0 && Usable(tex) && tex.filter() == TextureFilter::Point && dv == 0) {
    const int w = tex.width(), h = tex.height();
    const int64_t fx = static_cast<int64_t>(std::floor(static_cast<double>(Hold(u)) * w * 65536.0));
    const int64_t fy = static_cast<int64_t>(std::floor(static_cast<double>(Hold(v)) * h * 65536.0));
    const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(Hold(du)) * w * 65536.0));
    const int64_t x0 = fx >> 16, y = fy >> 16;
    if (sx == 65536 && x0 >= 0 && x0 + n <= w && y >= 0 && y < h)
      return tex.pixels().data() + static_cast<size_t>(y) * w + x0;
  }
  if (n > 0 && Usable(tex) && tex.filter() == TextureFilter::Bilinear && dv == 0) {
    // Bilinear at texel centres, one texel per pixel: the weights are zero, the texels themselves.
    const int w = tex.width(), h = tex.height();
    // Within 1/64 of a weight step of a centre counts as on it (float coordinates rarely land
    // exactly; the weight the rest would give is below the 1/256 quantum).
    const double gx = (static_cast<double>(Hold(u)) * w - 0.5) * 256.0, gy = (static_cast<double>(Hold(v)) * h - 0.5) * 256.0;
    const int64_t fx = std::llround(gx), fy = std::llround(gy);
    const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(Hold(du)) * w * 256.0));
    const int64_t x0 = fx >> 8, y = fy >> 8;
    const bool onCentre = std::fabs(gx - fx) < 1.0 / 64 && std::fabs(gy - fy) < 1.0 / 64 && (fx & 255) == 0 && (fy & 255) == 0;
    if (sx == 256 && onCentre && x0 >= 0 && x0 + n <= w && y >= 0 && y < h)
      return tex.pixels().data() + static_cast<size_t>(y) * w + x0;
  }
  SampleSpan(tex, u, v, du, dv, n, out);
  return out;
}

void SampleSpan(const Texture2D& tex, float u, float v, float du, float dv, int n, Color32* out) {
  if (n <= 0) return;
  if (!Usable(tex)) {
    std::fill(out, out + n, Color32{0, 0, 0, 0});
    return;
  }
  const int w = tex.width(), h = tex.height();
  const Color32* px = tex.pixels().data();
  const TextureWrap wrap = tex.wrap();
  u = Hold(u);
  v = Hold(v);
  du = Hold(du);
  dv = Hold(dv);
  if (tex.filter() == TextureFilter::Point) {
    int64_t fx = static_cast<int64_t>(std::floor(static_cast<double>(u) * w * 65536.0));
    int64_t fy = static_cast<int64_t>(std::floor(static_cast<double>(v) * h * 65536.0));
    const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(du) * w * 65536.0));
    const int64_t sy = static_cast<int64_t>(std::llround(static_cast<double>(dv) * h * 65536.0));
    if (sy == 0 && wrap == TextureWrap::Clamp) {
      const Color32* row = px + static_cast<size_t>(WrapIndex(fy >> 16, h, wrap)) * w;
      if (sx == 65536 && (fx >> 16) >= 0 && (fx >> 16) + n <= w) {
        std::copy(row + (fx >> 16), row + (fx >> 16) + n, out);  // one texel per pixel
        return;
      }
      for (int i = 0; i < n; ++i, fx += sx) out[i] = row[WrapIndex(fx >> 16, w, wrap)];
      return;
    }
    for (int i = 0; i < n; ++i, fx += sx, fy += sy)
      out[i] = px[static_cast<size_t>(WrapIndex(fy >> 16, h, wrap)) * w + WrapIndex(fx >> 16, w, wrap)];
    return;
  }
  int64_t fx = static_cast<int64_t>(std::floor((static_cast<double>(u) * w - 0.5) * 256.0));
  int64_t fy = static_cast<int64_t>(std::floor((static_cast<double>(v) * h - 0.5) * 256.0));
  const int64_t sx = static_cast<int64_t>(std::llround(static_cast<double>(du) * w * 256.0));
  const int64_t sy = static_cast<int64_t>(std::llround(static_cast<double>(dv) * h * 256.0));
  // Two texels a pixel, halfway between texel centres on both axes (within the 1/256 step, which a
  // float coordinate can miss), all inside: each pixel is the mean of a 2 x 2 block (a texture
  // halved).
  auto halfway = [](int64_t f) { return (f & 255) >= 127 && (f & 255) <= 129; };
  if (sy == 0 && sx == 512 && halfway(fx) && halfway(fy) && (fx >> 8) >= 0 && (fx >> 8) + 2 * n <= w && (fy >> 8) >= 0 &&
      (fy >> 8) + 1 < h) {
    const Color32* r0 = px + static_cast<size_t>(fy >> 8) * w + (fx >> 8);
    BoxDownRow(r0, r0 + w, out, n);
    return;
  }
  for (int i = 0; i < n; ++i, fx += sx, fy += sy) {
    int64_t xi = fx >> 8, yi = fy >> 8;
    out[i] = Bilerp(px, w, WrapIndex(xi, w, wrap), WrapIndex(xi + 1, w, wrap), WrapIndex(yi, h, wrap),
                    WrapIndex(yi + 1, h, wrap), static_cast<int>(fx & 255), static_cast<int>(fy & 255));
  }
}

}  // namespace vd::render
