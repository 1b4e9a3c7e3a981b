// HaltonSequence::Increment and BSpline::ComputePosition against plain loops of the same formulas,
// fed by the same random source, knots and points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/bspline.h"

namespace {

using ZV::Math::BSpline;
using ZV::Math::HaltonSequence;
using ZV::Math::UniformRandom;
using vd::Vector2;
using vd::Vector3;

void BM_HaltonIncrement(benchmark::State& state) {
  // Lives outside the loop, so successive iterations walk along the sequence instead of repeating
  // its first point.
  HaltonSequence h(11);
  for (auto _ : state) benchmark::DoNotOptimize(h.Increment());
}
BENCHMARK(BM_HaltonIncrement);

// The same steps written out as one loop over local state.
void BM_HaltonPlainLoop(benchmark::State& state) {
  UniformRandom random(11);
  float x = 0, y = 0;
  uint64_t base2 = 0, base3 = 0;
  int step = 0;
  for (auto _ : state) {
    // The 64th call starts the sequence over, but the random source carries on, so the jitter does
    // not repeat with it.
    if (++step > 63) x = y = 0, base2 = base3 = 0, step = 0;
    uint64_t old = base2++;
    // Marks the bits that change when old goes up by one. For old = 1 it is 3: x loses 0.5 and
    // gains 0.25, going from 0.5 to 0.25.
    uint64_t diff = old ^ (old + 1);
    float s = 0.5f;
    for (;;) {
      x += (old & 1) ? -s : s;
      s *= 0.5f;
      if (diff <= 1) break;
      diff >>= 1;
      old >>= 1;
    }
    const float jx = random.Range(-s, s);
    // base3 keeps each ternary digit in two bits, so a pair reading 3 has overflowed and must
    // carry. From 2 (y = 2/3), b becomes 3, then 4; y drops to 0 and gains 1/9.
    uint64_t b = base3 + 1, mask = 3, carry = 1;
    float s3 = 1.0f / 3.0f;
    while ((b & mask) == mask) {
      b += carry;
      y -= 2.0f * s3;
      s3 *= 1.0f / 3.0f;
      mask <<= 2;
      carry <<= 2;
    }
    base3 = b;
    y += s3;
    const float jy = random.Range(-s3, s3);
    // Jitter can push a point past the unit square: y = 8/9 with s3 = 1/3 could reach 11/9.
    benchmark::DoNotOptimize(Vector2(std::clamp(x + jx, 0.0f, 1.0f), std::clamp(y + jy, 0.0f, 1.0f)));
  }
}
BENCHMARK(BM_HaltonPlainLoop);

const std::vector<Vector3>& Points() {
  static const std::vector<Vector3> points = [] {
    std::vector<Vector3> p;
    for (int i = 0; i < 24; ++i) p.push_back({float(i), float((i * 7) % 5), float((i * 3) % 4)});
    return p;
  }();
  return points;
}

void BM_BSplineComputePosition(benchmark::State& state) {
  BSpline spline(Points());
  UniformRandom random(3);
  for (auto _ : state) benchmark::DoNotOptimize(spline.ComputePosition(random.Range(0.0f, 1.0f)));
}
BENCHMARK(BM_BSplineComputePosition);

// De Boor's algorithm over the same knots and control points, written out in one loop.
void BM_DeBoorPlainLoop(benchmark::State& state) {
  BSpline spline(Points());
  const std::vector<float> knots = spline.Knots();
  const std::vector<Vector3> controls = spline.ControlPoints();
  const int n = spline.CtrlNumber();
  UniformRandom random(3);
  for (auto _ : state) {
    const float u = std::clamp(random.Range(0.0f, 1.0f), 0.0f, 1.0f);
    // Binary search for the span k with knots[k] < u <= knots[k + 1]; a u at or below knots[3]
    // gets k = 3. Starting at 3 keeps controls[k - 3] in range.
    int low = 3, high = n, k = 3;
    for (;;) {
      const int mid = (low + high) / 2;
      if (u <= knots[mid]) {
        if (mid - low < 2) {
          k = low;
          break;
        }
        high = mid;
      } else {
        if (high - mid <= 1) {
          k = mid;
          break;
        }
        low = mid;
      }
    }
    Vector3 c[4] = {controls[k - 3], controls[k - 2], controls[k - 1], controls[k]};
    for (int r = 1; r <= 3; ++r) {
      // Ascending j allows blending in place, since c[j] still holds the previous round's value
      // when c[j - 1] is overwritten.
      for (int j = 1; j <= 4 - r; ++j) {
        // lo is at most knots[k] and hi at least knots[k + 1], so each divisor spans the interval
        // found above.
        const float hi = knots[k + j], lo = knots[k + r + j - 4];
        c[j - 1] = (c[j - 1] * (hi - u) + c[j] * (u - lo)) / (hi - lo);
      }
    }
    benchmark::DoNotOptimize(c[0]);
  }
}
BENCHMARK(BM_DeBoorPlainLoop);

}  // namespace
