/*
 * Draws triangles into a pixel buffer on the CPU, one horizontal run of pixels at a time.
 * DrawTriangles checks its input and offers triangles in pairs to DrawQuad, which fills an upright
 * rectangle; what that declines goes to DrawTriangle. Both work out the covered columns of a row
 * in integers and pass a Span to Drawer::Emit, which gets colours from the shader pass, applies
 * stencil and depth, and blends through BlendRow. Blit sends one target-sized rectangle down the
 * same path. Draws share one set of scratch rows, which must fit the target's width before
 * pointers into them are taken.
 */
#include "platform/render/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/screen_buffer.h"

namespace vd::render {
namespace {

// Vertex positions are rounded to this grid, so coverage is decided in whole numbers and pixel
// centres lie at 256·i + 128.
constexpr int kSub = 256;  // sub-pixel steps per pixel
constexpr int kHalf = kSub / 2;

// C++ division cuts towards zero, which would be wrong left of or below the target: -300 / 256
// gives -1, and the step down makes it -2.
inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Rounded x / 255 without a division, for products of two bytes: 100 · 127 = 12700 gives 50 (12700
// / 255 is 49.8).
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Each of the four 8-bit channels of p times a / 255, rounded to nearest (Div255 per channel).
inline uint32_t Mul4(uint32_t p, uint32_t a) {
  // Two channels sit in separate 16-bit lanes. A lane reaches at most 255 · 255 + 128 = 65153, so
  // nothing carries into its neighbour.
  uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  // These two channels belong in the high byte of each lane, where the result already is, so the
  // last shift by 8 is left out.
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// The operands are ordered: a is the incoming value and b the stored one, so Less passes when the
// new value is below what the target holds.
inline bool Compare(CompareOp op, uint32_t a, uint32_t b) {
  switch (op) {
    case CompareOp::Never: return false;
    case CompareOp::Less: return a < b;
    case CompareOp::Equal: return a == b;
    case CompareOp::LessEqual: return a <= b;
    case CompareOp::Greater: return a > b;
    case CompareOp::NotEqual: return a != b;
    case CompareOp::GreaterEqual: return a >= b;
    case CompareOp::Always: return true;
  }
  return true;
}
inline bool CompareF(CompareOp op, float a, float b) {
  switch (op) {
    case CompareOp::Never: return false;
    case CompareOp::Less: return a < b;
    case CompareOp::Equal: return a == b;
    case CompareOp::LessEqual: return a <= b;
    case CompareOp::Greater: return a > b;
    case CompareOp::NotEqual: return a != b;
    case CompareOp::GreaterEqual: return a >= b;
    case CompareOp::Always: return true;
  }
  return true;
}

inline uint8_t ApplyStencilOp(StencilOp op, uint8_t stored, uint8_t ref, uint8_t writeMask) {
  uint8_t v = stored;
  switch (op) {
    case StencilOp::Keep: return stored;
    case StencilOp::Zero: v = 0; break;
    case StencilOp::Replace: v = ref; break;
    case StencilOp::Increment: v = stored == 255 ? 255 : stored + 1; break;
    case StencilOp::Decrement: v = stored == 0 ? 0 : stored - 1; break;
    case StencilOp::Invert: v = static_cast<uint8_t>(~stored); break;
  }
  // Only bits in writeMask change, and the operation works on the whole byte before masking:
  // stored 0xF0 replaced by ref 0x0F under mask 0x03 gives 0xF3.
  return static_cast<uint8_t>((stored & ~writeMask) | (v & writeMask));
}

#if defined(__SSE2__)
// Div255 of each 16-bit lane (x ≤ 255 × 255): (x + 128) × 257 >> 16.
inline __m128i Div255x8(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(0x80)), _mm_set1_epi16(0x0101));
}
// Two pixels widened to 16 bits: source over target, as the scalar loop.
inline __m128i Over2(__m128i s16, __m128i d16) {
  // Shuffle 0xFF copies lane 3, the alpha, over all four lanes of each pixel.
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m128i alphaLanes = _mm_set_epi16(0xFF, 0, 0, 0, 0xFF, 0, 0, 0);
  // The source's alpha is multiplied by 255 (it stays itself); its colour by its alpha.
  const __m128i sMul = _mm_or_si128(_mm_andnot_si128(alphaLanes, alpha), alphaLanes);
  // For a value of 0 to 255, flipping the low eight bits is the same as 255 minus it.
  const __m128i inv = _mm_xor_si128(alpha, _mm_set1_epi16(0xFF));
  return _mm_add_epi16(Div255x8(_mm_mullo_epi16(s16, sMul)), Div255x8(_mm_mullo_epi16(d16, inv)));
}
// Four pixels at a time from pixel i; answers where it stopped (the rest is fewer than four).
int BlendAlpha4(const uint32_t* sp, uint32_t* dp, int i, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i));
    const __m128i a = _mm_and_si128(sv, alphaMask);
    // The two shortcuts change speed only. The full formula also gives the source at alpha 255 and
    // the untouched target at alpha 0, so a mixed group of four matches them pixel for pixel.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + i), sv);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + i));
    const __m128i lo = Over2(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = Over2(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute lets these functions use AVX2 while the rest of the file is built without
// it, so they may be called only after HasAvx2 has answered true.
#define VD_RENDER_AVX2 1
// The same eight pixels at a time, for processors that have AVX2 (chosen at run time). The 128-bit
// halves are unpacked and packed on their own, which keeps the pixels in order.
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(0x80)), _mm256_set1_epi16(0x0101));
}
__attribute__((target("avx2"))) inline __m256i Over4(__m256i s16, __m256i d16) {
  const __m256i alphaLanes = _mm256_set_epi16(0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0);
  const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m256i sMul = _mm256_or_si256(_mm256_andnot_si256(alphaLanes, alpha), alphaLanes);
  const __m256i inv = _mm256_xor_si256(alpha, _mm256_set1_epi16(0xFF));
  return _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(s16, sMul)), Div255x16(_mm256_mullo_epi16(d16, inv)));
}
__attribute__((target("avx2"))) int BlendAlpha8(const uint32_t* sp, uint32_t* dp, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + i));
    const __m256i a = _mm256_and_si256(sv, alphaMask);
    // The mask has one bit per byte, 32 in all, so -1 means that all eight pixels matched.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alphaMask)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + i), sv);
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + i));
    const __m256i lo = Over4(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = Over4(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void BlendRow(Blend blend, const Color32* s, Color32* d, int n) {
  switch (blend) {
    case Blend::Opaque:
      std::memcpy(d, s, sizeof(Color32) * n);
      return;
    case Blend::Alpha: {
      // Each product rounds on its own (the source premultiplied, then added to the rest), so the
      // result is what compositing the premultiplied source over the target gives. An opaque
      // source is copied, a transparent one skipped.
      const uint32_t* sp = reinterpret_cast<const uint32_t*>(s);
      uint32_t* dp = reinterpret_cast<uint32_t*>(d);
      int i = 0;
#if defined(VD_RENDER_AVX2)
      // The loops hand i on: eights first, then fours, then single pixels. For n = 15 they take 8,
      // 4 and 3. All three must round alike, or the tail of a row would differ in shade from its
      // start.
      if (HasAvx2()) i = BlendAlpha8(sp, dp, n);
#endif
#if defined(__SSE2__)
      i = BlendAlpha4(sp, dp, i, n);
#endif
      for (; i < n; ++i) {
        const uint32_t sv = sp[i], sa = sv >> 24;
        if (sa == 255) {
          dp[i] = sv;
        } else if (sa != 0) {
          // Mul4 also scales the alpha byte by itself, so that byte is dropped and the plain alpha
          // put back.
          const uint32_t src = (Mul4(sv, sa) & 0x00FFFFFFu) | (sa << 24);
          // Whole words can be added because no channel carries: the source part is at most sa and
          // the target part at most 255 - sa. Red 255 at alpha 128 over red 100 gives 128 + 50 =
          // 178.
          dp[i] = src + Mul4(dp[i], 255 - sa);
        }
      }
      return;
    }
    case Blend::Premultiplied:
      for (int i = 0; i < n; ++i) {
        const uint32_t ia = 255 - s[i].a;
        // The clamp is needed because a source colour may exceed its own alpha: 200 at alpha 0
        // over 100 would come to 300 and wrap round in the byte.
        d[i].r = static_cast<uint8_t>(std::min<uint32_t>(255, s[i].r + Div255(d[i].r * ia)));
        d[i].g = static_cast<uint8_t>(std::min<uint32_t>(255, s[i].g + Div255(d[i].g * ia)));
        d[i].b = static_cast<uint8_t>(std::min<uint32_t>(255, s[i].b + Div255(d[i].b * ia)));
        d[i].a = static_cast<uint8_t>(std::min<uint32_t>(255, s[i].a + Div255(d[i].a * ia)));
      }
      return;
    case Blend::Additive:
      for (int i = 0; i < n; ++i) {
        // Additive leaves the target's alpha as it was, and so does Screen below.
        const uint32_t sa = s[i].a;
        d[i].r = static_cast<uint8_t>(std::min<uint32_t>(255, d[i].r + Div255(s[i].r * sa)));
        d[i].g = static_cast<uint8_t>(std::min<uint32_t>(255, d[i].g + Div255(s[i].g * sa)));
        d[i].b = static_cast<uint8_t>(std::min<uint32_t>(255, d[i].b + Div255(s[i].b * sa)));
      }
      return;
    case Blend::Multiply:
      for (int i = 0; i < n; ++i) {
        d[i].r = static_cast<uint8_t>(Div255(s[i].r * d[i].r));
        d[i].g = static_cast<uint8_t>(Div255(s[i].g * d[i].g));
        d[i].b = static_cast<uint8_t>(Div255(s[i].b * d[i].b));
        d[i].a = static_cast<uint8_t>(Div255(s[i].a * d[i].a));
      }
      return;
    case Blend::Screen:
      for (int i = 0; i < n; ++i) {
        const uint32_t sa = s[i].a;
        const uint32_t wr = Div255(s[i].r * sa), wg = Div255(s[i].g * sa), wb = Div255(s[i].b * sa);
        // No clamp is needed: the added part is at most 255 minus the target's value.
        d[i].r = static_cast<uint8_t>(d[i].r + Div255(wr * (255u - d[i].r)));
        d[i].g = static_cast<uint8_t>(d[i].g + Div255(wg * (255u - d[i].g)));
        d[i].b = static_cast<uint8_t>(d[i].b + Div255(wb * (255u - d[i].b)));
      }
      return;
  }
}

// Rows of scratch for one draw: source colours, the per-pixel mask, span samples for passes.
struct Scratch {
  std::vector<Color32> src, pass;
  std::vector<uint8_t> mask;
  void Fit(int w) {
    // The three rows grow together, so one size stands for all, and they do not shrink. Growing
    // may move them, which makes pointers taken earlier stale.
    if (static_cast<int>(src.size()) < w) {
      src.resize(w);
      pass.resize(w);
      mask.resize(w);
    }
  }
};
Scratch& TheScratch() {
  static Scratch s;
  return s;
}

// Vertex data interpolated over a triangle: u0 v0 u1 v1 r g b a (times 1/w when perspective), then
// 1/w.
constexpr int kAttrs = 8;

struct Drawer {
  RenderTarget& target;
  const ShaderPass& pass;
  const DrawState& state;
  PassInputs& in;
  int clipX0, clipY0, clipX1, clipY1;  // pixels, exclusive max
  bool perPixel;                       // stencil or depth in play
  Scratch& scratch;

  // s.x, s.count are clipped; z at the first pixel and its step.
  void Emit(Span& s, double z, double dz) {
    // The whole span is shaded before any test, so masked pixels cost shading too. The colours are
    // read through the pointer that span returns, which need not be the scratch row handed in.
    const Color32* src = pass.span(in, s, scratch.src.data());
    const int w = target.width();
    Color32* dst = target.color->mutablePixels().data() + static_cast<size_t>(s.y) * w + s.x;
    if (!perPixel) {
      if (state.colorWrite) BlendRow(pass.blend, src, dst, s.count);
      return;
    }
    uint8_t* mask = scratch.mask.data();
    uint8_t* st = (state.stencil.enabled && target.stencil) ? target.stencil->data() + static_cast<size_t>(s.y) * w + s.x : nullptr;
    float* dp = (state.depthTest || state.depthWrite) && target.depth ? target.depth->data() + static_cast<size_t>(s.y) * w + s.x : nullptr;
    const StencilState& ss = state.stencil;
    const uint32_t ref = ss.ref & ss.readMask;
    for (int i = 0; i < s.count; ++i) {
      bool ok = true;
      // The masked reference is the left operand and the masked stored value the right: Less
      // passes when the reference is below the stored value.
      if (st) ok = Compare(ss.compare, ref, st[i] & ss.readMask);
      const float zi = static_cast<float>(z + dz * i);
      if (ok && dp && state.depthTest) ok = CompareF(state.depthCompare, zi, dp[i]);
      mask[i] = ok;
      if (!ok) continue;
      // Stencil and depth change only where both tests passed; a pixel failing either keeps its
      // old values. Both writes take place even when colorWrite is off.
      if (st) st[i] = ApplyStencilOp(ss.passOp, st[i], ss.ref, ss.writeMask);
      if (dp && state.depthWrite) dp[i] = zi;
    }
    if (!state.colorWrite) return;
    // Passing pixels are blended in unbroken runs, so BlendRow can still use its wide loops. A
    // mask of 1 1 0 1 gives one run of two pixels and one of a single pixel.
    for (int i = 0; i < s.count;) {
      if (!mask[i]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < s.count && mask[j]) ++j;
      BlendRow(pass.blend, src + i, dst + i, j - i);
      i = j;
    }
  }
};

// Later steps rely on this check: w above 0 lets DrawTriangle divide by it, and the coordinate
// limit bounds the fixed-point values and their products.
inline bool Finite(const RasterVertex& v) {
  auto ok = [](float f) { return std::isfinite(f); };
  return ok(v.position.x) && ok(v.position.y) && ok(v.position.z) && ok(v.w) && v.w > 0 &&
         std::fabs(v.position.x) <= kMaxVertexCoordinate && std::fabs(v.position.y) <= kMaxVertexCoordinate &&
         ok(v.color.r) && ok(v.color.g) && ok(v.color.b) && ok(v.color.a) && ok(v.uv0.x) && ok(v.uv0.y) &&
         ok(v.uv1.x) && ok(v.uv1.y);
}

// The order here must match the one FillSpan reads back, since the code between treats the eight
// values as a plain array.
inline std::array<double, kAttrs> AttrsOf(const RasterVertex& v) {
  return {v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y, v.color.r, v.color.g, v.color.b, v.color.a};
}

inline void FillSpan(Span& s, const double* a, const double* d) {
  s.u0 = static_cast<float>(a[0]);
  s.v0 = static_cast<float>(a[1]);
  s.u1 = static_cast<float>(a[2]);
  s.v1 = static_cast<float>(a[3]);
  s.color = {static_cast<float>(a[4]), static_cast<float>(a[5]), static_cast<float>(a[6]), static_cast<float>(a[7])};
  // Null steps mean a single-pixel span from the perspective path, whose values are already final.
  if (d) {
    s.du0 = static_cast<float>(d[0]);
    s.dv0 = static_cast<float>(d[1]);
    s.du1 = static_cast<float>(d[2]);
    s.dv1 = static_cast<float>(d[3]);
    s.dcolor = {static_cast<float>(d[4]), static_cast<float>(d[5]), static_cast<float>(d[6]), static_cast<float>(d[7])};
  } else {
    s.du0 = s.dv0 = s.du1 = s.dv1 = 0;
    s.dcolor = {0, 0, 0, 0};
  }
}

// Snaps the corners to the sub-pixel grid, solves the three edges for the first and last covered
// column of each row, and emits that stretch. Colours, texture coordinates and depth come from
// plane equations through the snapped corners, so they agree with the coverage.
void DrawTriangle(Drawer& dr, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
  const RasterVertex* v[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = std::llround(static_cast<double>(v[i]->position.x) * kSub);
    Y[i] = std::llround(static_cast<double>(v[i]->position.y) * kSub);
  }
  // Twice the signed area on the sub-pixel grid. A sliver whose corners snap onto one line gives 0
  // and draws nothing.
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  if (area < 0) {  // make it counter-clockwise (y up)
    // Both windings are drawn; only the order is made uniform. The vertex pointers must be swapped
    // along with the coordinates, or the data would belong to the wrong corners.
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  // Rows whose centres may be inside, clipped.
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  // The first row whose centre is at or above minY, and the last at or below maxY. With minY = 300
  // and maxY = 900 these are row 1 (centre 384) and row 3 (centre 896).
  int64_t row0 = std::max<int64_t>(dr.clipY0, CeilDiv(minY - kHalf, kSub));
  int64_t row1 = std::min<int64_t>(dr.clipY1 - 1, FloorDiv(maxY - kHalf, kSub));
  int64_t colMin = std::max<int64_t>(dr.clipX0, CeilDiv(minX - kHalf, kSub));
  int64_t colMax = std::min<int64_t>(dr.clipX1 - 1, FloorDiv(maxX - kHalf, kSub));
  if (row0 > row1 || colMin > colMax) return;

  // Plane equations of the vertex data over the target, in pixels.
  const bool persp = !(v[0]->w == v[1]->w && v[1]->w == v[2]->w);
  double px[3], py[3], q[3];
  std::array<double, kAttrs> at[3];
  double z[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = static_cast<double>(X[i]) / kSub;
    py[i] = static_cast<double>(Y[i]) / kSub;
    // Under perspective, value / w and 1 / w change evenly across the target while the value
    // itself does not. Depth is not divided, because position.z is already a target depth that
    // steps evenly.
    q[i] = persp ? 1.0 / v[i]->w : 1.0;
    at[i] = AttrsOf(*v[i]);
    if (persp)
      for (double& x : at[i]) x *= q[i];
    z[i] = v[i]->position.z;
  }
  const double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  // Slopes per pixel in x and y of the plane through three corner values. Corners (0,0), (4,0),
  // (0,2) with values 0, 8, 6 have det 8 and give dx = 2 and dy = 3. A det of 0 was ruled out by
  // the area test.
  auto grad = [&](double f0, double f1, double f2, double& dx, double& dy) {
    dx = ((f1 - f0) * (py[2] - py[0]) - (f2 - f0) * (py[1] - py[0])) / det;
    dy = ((f2 - f0) * (px[1] - px[0]) - (f1 - f0) * (px[2] - px[0])) / det;
  };
  double ddx[kAttrs], ddy[kAttrs], zdx, zdy, qdx, qdy;
  for (int k = 0; k < kAttrs; ++k) grad(at[0][k], at[1][k], at[2][k], ddx[k], ddy[k]);
  grad(z[0], z[1], z[2], zdx, zdy);
  grad(q[0], q[1], q[2], qdx, qdy);

  // Edge i runs from vertex i to vertex i+1; E(P) = dx·(Py − Ay) − dy·(Px − Ax) > 0 inside.
  struct Edge {
    int64_t ax, ay, dx, dy, bias;
  } e[3];
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    e[i] = {X[i], Y[i], X[j] - X[i], Y[j] - Y[i], 1};
    // With counter-clockwise corners and y up, a left edge runs downwards and a top edge runs
    // leftwards. Centres exactly on those edges count as inside and on the others not, so two
    // triangles sharing an edge neither both draw a pixel nor leave a gap.
    const bool topLeft = e[i].dy < 0 || (e[i].dy == 0 && e[i].dx < 0);
    e[i].bias = topLeft ? 0 : 1;  // E >= bias
  }

  Span s;
  for (int64_t row = row0; row <= row1; ++row) {
    const int64_t cy = row * kSub + kHalf;
    int64_t lo = colMin, hi = colMax;
    for (const Edge& ed : e) {
      // E(i) = K − dy·(256·i + 128) with K = dx·(cy − ay) + dy·ax.
      const int64_t K = ed.dx * (cy - ed.ay) + ed.dy * ed.ax;
      // A horizontal edge has the same E along the whole row, so it keeps or rejects the row as a
      // whole.
      if (ed.dy == 0) {
        if (K < ed.bias) lo = hi + 1;
      } else if (ed.dy < 0) {
        const int64_t D = -ed.dy;
        // Solves E >= bias for the column, rounding inwards. A vertical edge at x = 2.5 gives lo =
        // 2 when it is a left edge, and hi = 1 in the branch below when it is a right edge, so
        // column 2 goes to one side only.
        lo = std::max(lo, CeilDiv(ed.bias - K - kHalf * D, kSub * D));
      } else {
        hi = std::min(hi, FloorDiv(K - ed.bias - kHalf * ed.dy, kSub * ed.dy));
      }
      if (lo > hi) break;
    }
    if (lo > hi) continue;
    // Offset from corner 0 to the centre of the first covered pixel; the planes are evaluated
    // there, not at the pixel's corner.
    const double fx = static_cast<double>(lo) + 0.5 - px[0], fy = static_cast<double>(row) + 0.5 - py[0];
    double av[kAttrs];
    for (int k = 0; k < kAttrs; ++k) av[k] = at[0][k] + ddx[k] * fx + ddy[k] * fy;
    const double zv = z[0] + zdx * fx + zdy * fy;
    s.y = static_cast<int>(row);
    if (!persp) {
      s.x = static_cast<int>(lo);
      s.count = static_cast<int>(hi - lo + 1);
      FillSpan(s, av, ddx);
      dr.Emit(s, zv, zdx);
      continue;
    }
    const double qv = q[0] + qdx * fx + qdy * fy;
    // The true values do not step evenly here, so each pixel is its own span. Halfway between w =
    // 1, u = 0 and w = 3, u = 1, u / w is 1/6 and 1 / w is 2/3, which gives u = 0.25, not 0.5.
    for (int64_t col = lo; col <= hi; ++col) {
      const double t = static_cast<double>(col - lo);
      const double qq = qv + qdx * t;
      double pv[kAttrs];
      for (int k = 0; k < kAttrs; ++k) pv[k] = (av[k] + ddx[k] * t) / qq;
      s.x = static_cast<int>(col);
      s.count = 1;
      FillSpan(s, pv, nullptr);
      dr.Emit(s, zv + zdx * t, 0);
    }
  }
}

// The rectangle two triangles make, when they make one; see the rules in raster.h.
bool DrawQuad(Drawer& dr, const RasterVertex* const t[6]) {
  // False means nothing was drawn and the caller must draw the triangles itself; true means the
  // pair is dealt with, even if no pixel was covered. A w of exactly 1 is asked for because the
  // rows below step evenly, without perspective.
  for (int i = 0; i < 6; ++i)
    if (t[i]->w != 1.0f) return false;
  float x0 = t[0]->position.x, x1 = x0, y0 = t[0]->position.y, y1 = y0;
  for (int i = 1; i < 6; ++i) {
    x0 = std::min(x0, t[i]->position.x);
    x1 = std::max(x1, t[i]->position.x);
    y0 = std::min(y0, t[i]->position.y);
    y1 = std::max(y1, t[i]->position.y);
  }
  if (!(x0 < x1 && y0 < y1)) return false;
  // Corner of each vertex: bit 0 = right, bit 1 = top; each must sit on a corner.
  const RasterVertex* corner[4] = {};
  int mask[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    const auto& p = t[i]->position;
    // Exact float comparison works because the bounds were copied from these same coordinates.
    const bool right = p.x == x1, top = p.y == y1;
    if (!(right || p.x == x0) || !(top || p.y == y0)) return false;
    const int k = (right ? 1 : 0) | (top ? 2 : 0);
    if (mask[i / 3] & (1 << k)) return false;  // a degenerate triangle
    mask[i / 3] |= 1 << k;
    // Two different vertices may share a corner, as in meshes without shared indices, but only if
    // their data agree; otherwise the triangles would show a seam that one rectangle loses.
    if (!corner[k]) {
      corner[k] = t[i];
    } else if (corner[k] != t[i]) {
      const auto& o = *corner[k];
      if (!(o.position == p && o.color == t[i]->color && o.uv0 == t[i]->uv0 && o.uv1 == t[i]->uv1)) return false;
    }
  }
  // The two share a diagonal: each has three corners, together all four, sharing two opposite ones.
  const int shared = mask[0] & mask[1];
  // Bits 0 and 3 are bottom left and top right, bits 1 and 2 the other diagonal. Corners 0, 1, 3
  // (0b1011) with 0, 2, 3 (0b1101) share 0b1001 and pass.
  if ((mask[0] | mask[1]) != 15 || (shared != 0b1001 && shared != 0b0110)) return false;
  // Planar data: what the two triangles interpolate is one plane.
  const auto a00 = AttrsOf(*corner[0]), a10 = AttrsOf(*corner[1]), a01 = AttrsOf(*corner[2]), a11 = AttrsOf(*corner[3]);
  for (int k = 0; k < kAttrs; ++k) {
    const double scale = std::max({1.0, std::fabs(a00[k]), std::fabs(a11[k])});
    // Four corner values lie on one plane when opposite corners have equal sums. A colour of 1 at
    // one corner and 0 at the others fails, since two triangles would show a crease along the
    // diagonal.
    if (std::fabs(a00[k] + a11[k] - a10[k] - a01[k]) > 1e-6 * scale) return false;
  }
  const double z00 = corner[0]->position.z, z10 = corner[1]->position.z, z01 = corner[2]->position.z,
               z11 = corner[3]->position.z;
  if (std::fabs(z00 + z11 - z10 - z01) > 1e-6) return false;

  const int64_t X0 = std::llround(static_cast<double>(x0) * kSub), X1 = std::llround(static_cast<double>(x1) * kSub);
  const int64_t Y0 = std::llround(static_cast<double>(y0) * kSub), Y1 = std::llround(static_cast<double>(y1) * kSub);
  // Left and top edges are inside: x0 ≤ centre < x1, y0 < centre ≤ y1.
  const int64_t col0 = std::max<int64_t>(dr.clipX0, CeilDiv(X0 - kHalf, kSub));
  // These limits follow the same edge rule as DrawTriangle, so rectangles and triangles meet
  // without overlap. Sides at x = 0.5 and 2.5 cover columns 0 and 1; at y = 0.5 and 2.5 they cover
  // rows 1 and 2.
  const int64_t col1 = std::min<int64_t>(dr.clipX1 - 1, CeilDiv(X1 - kHalf, kSub) - 1);
  const int64_t row0 = std::max<int64_t>(dr.clipY0, FloorDiv(Y0 - kHalf, kSub) + 1);
  const int64_t row1 = std::min<int64_t>(dr.clipY1 - 1, FloorDiv(Y1 - kHalf, kSub));
  // This must come before the divisions by w and h: a side that snaps to zero length always leaves
  // an empty range and returns here.
  if (col0 > col1 || row0 > row1) return true;
  const double w = static_cast<double>(X1 - X0) / kSub, h = static_cast<double>(Y1 - Y0) / kSub;
  const double fx0 = static_cast<double>(X0) / kSub, fy0 = static_cast<double>(Y0) / kSub;
  double ddx[kAttrs], ddy[kAttrs];
  for (int k = 0; k < kAttrs; ++k) {
    ddx[k] = (a10[k] - a00[k]) / w;
    ddy[k] = (a01[k] - a00[k]) / h;
  }
  const double zdx = (z10 - z00) / w, zdy = (z01 - z00) / h;
  Span s;
  s.x = static_cast<int>(col0);
  s.count = static_cast<int>(col1 - col0 + 1);
  for (int64_t row = row0; row <= row1; ++row) {
    const double fx = static_cast<double>(col0) + 0.5 - fx0, fy = static_cast<double>(row) + 0.5 - fy0;
    double av[kAttrs];
    for (int k = 0; k < kAttrs; ++k) av[k] = a00[k] + ddx[k] * fx + ddy[k] * fy;
    s.y = static_cast<int>(row);
    FillSpan(s, av, ddx);
    dr.Emit(s, z00 + zdx * fx + zdy * fy, zdx);
  }
  return true;
}

}  // namespace

int DrawTriangles(RenderTarget& target, std::span<const RasterVertex> vertices, std::span<const uint32_t> indices,
                  const Material& material, int pass, const DrawState& state) {
  const ShaderPass* p = ResolvePass(material, pass);
  if (!p || !p->span) return 0;
  if (!target.valid()) return 0;
  // All indices are checked before the first pixel is written, so a refused draw leaves the target
  // unchanged.
  for (uint32_t i : indices)
    if (i >= vertices.size()) {
      Log::Error("[Render] draw refused: index " + std::to_string(i) + " outside " + std::to_string(vertices.size()) +
                 " vertices");
      return 0;
    }
  Scratch& scratch = TheScratch();
  scratch.Fit(target.width());
  PassInputs in;
  in.material = &material;
  in.targetWidth = target.width();
  in.targetHeight = target.height();
  in.scratch = scratch.pass.data();
  in.target = target.color ? target.color->pixels().data() : nullptr;
  if (p->prepare) p->prepare(material, in);
  // Must follow prepare, which may fill the same slot; the draw state's texture wins.
  if (state.mainTexture) in.textures[0] = state.mainTexture;

  int cx0 = 0, cy0 = 0, cx1 = target.width(), cy1 = target.height();
  if (state.scissor) {
    // In 64 bits: x + width may pass the int range.
    const RectInt& r = *state.scissor;
    cx0 = std::max(cx0, r.x);
    cy0 = std::max(cy0, r.y);
    cx1 = static_cast<int>(std::min<int64_t>(cx1, int64_t{r.x} + r.width));
    cy1 = static_cast<int>(std::min<int64_t>(cy1, int64_t{r.y} + r.height));
  }
  const bool perPixel = (state.stencil.enabled && target.stencil) ||
                        ((state.depthTest || state.depthWrite) && target.depth);
  Drawer dr{target, *p, state, in, cx0, cy0, cx1, cy1, perPixel, scratch};
  const bool empty = cx0 >= cx1 || cy0 >= cy1;

  int drawn = 0;
  // One or two left-over indices are ignored: 8 indices make two triangles.
  const size_t n = indices.size() / 3 * 3;
  for (size_t i = 0; i < n;) {
    const RasterVertex* t[6];
    for (int k = 0; k < 3; ++k) t[k] = &vertices[indices[i + k]];
    if (!Finite(*t[0]) || !Finite(*t[1]) || !Finite(*t[2])) {
      i += 3;
      continue;
    }
    if (i + 6 <= n) {
      for (int k = 3; k < 6; ++k) t[k] = &vertices[indices[i + k]];
      // If the pair is no rectangle, only its first triangle is drawn and i moves on by 3, so the
      // second can still pair with the third. An empty clip area skips the drawing but still
      // counts the triangles.
      if (Finite(*t[3]) && Finite(*t[4]) && Finite(*t[5]) && (empty || DrawQuad(dr, t))) {
        drawn += 2;
        i += 6;
        continue;
      }
    }
    if (!empty) DrawTriangle(dr, *t[0], *t[1], *t[2]);
    // Counts the triangles accepted, including those that cover no pixel; ones with unusable
    // vertices are left out.
    ++drawn;
    i += 3;
  }
  return drawn;
}

bool Blit(const Texture2D* src, RenderTarget& dst, const Material* material, int pass) {
  if (!dst.valid()) return false;
  static std::shared_ptr<Material> copy;
  if (!material) {
    if (!copy) {
      RegisterPlatformShaders();
      copy = std::make_shared<Material>(Shader::Find(shaders::kBlit), "Blit");
    }
    material = copy.get();
    // The caller's pass index refers to its own material, so it is dropped along with the missing
    // one.
    pass = 0;
  }
  const ShaderPass* p = ResolvePass(*material, pass);
  if (!p || !p->span) return false;
  // Reading and writing the same pixels: read from a copy.
  std::shared_ptr<Texture2D> own;
  // Without the copy, a pass that samples other pixels would read ones this blit has already
  // overwritten. Wrap and filter are carried over so that sampling stays the same.
  if (src && src == dst.color) {
    own = std::make_shared<Texture2D>(0, 0, src->name());
    own->Reinitialize(src->width(), src->height());
    own->mutablePixels() = src->pixels();
    own->SetWrap(src->wrap());
    own->SetFilter(src->filter());
    src = own.get();
  }
  Scratch& scratch = TheScratch();
  scratch.Fit(dst.width());
  PassInputs in;
  in.material = material;
  in.targetWidth = dst.width();
  in.targetHeight = dst.height();
  in.scratch = scratch.pass.data();
  in.target = dst.color ? dst.color->pixels().data() : nullptr;
  if (p->prepare) p->prepare(*material, in);
  if (src) in.textures[0] = src;
  DrawState state;
  // With perPixel false, the target's depth and stencil are neither tested nor changed.
  Drawer dr{dst, *p, state, in, 0, 0, dst.width(), dst.height(), false, scratch};
  const float w = static_cast<float>(dst.width()), h = static_cast<float>(dst.height());
  RasterVertex q[4];
  q[0].position = {0, 0, 0};
  q[1].position = {w, 0, 0};
  q[2].position = {w, h, 0};
  q[3].position = {0, h, 0};
  q[0].uv0 = q[0].uv1 = {0, 0};
  q[1].uv0 = q[1].uv1 = {1, 0};
  q[2].uv0 = q[2].uv1 = {1, 1};
  q[3].uv0 = q[3].uv1 = {0, 1};
  // Both triangles use the diagonal from q[0] to q[2], which DrawQuad needs. Nothing falls back to
  // DrawTriangle here, so the corners must keep meeting its conditions.
  const RasterVertex* t[6] = {&q[0], &q[1], &q[2], &q[2], &q[3], &q[0]};
  return DrawQuad(dr, t);
}

bool Blit(const Texture2D* src, RenderTexture* dst, const Material* material, int pass) {
  // A null destination means the screen.
  if (dst) {
    RenderTarget t = dst->target();
    return Blit(src, t, material, pass);
  }
  RenderTarget t = ScreenBuffer::target();
  return Blit(src, t, material, pass);
}

}  // namespace vd::render
