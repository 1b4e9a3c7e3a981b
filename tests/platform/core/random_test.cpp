// The engine's random generator: repeatable from a seed, within its bounds, ends reachable.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/random.h"

// Compares ten draws per seed across three kinds of call, so a repeat needs the whole sequence to
// match, not just the first number.
TEST(Random, ASeedRepeatsTheSameDrawsAndAnotherSeedDoesNot) {
  auto draws = [](uint32_t seed) {
    vd::Random::InitState(seed);
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) out.push_back(vd::Random::value());
    out.push_back(static_cast<float>(vd::Random::Range(0, 1000)));
    out.push_back(vd::Random::insideUnitCircle().x);
    return out;
  };
  EXPECT_EQ(draws(7), draws(7));
  EXPECT_NE(draws(7), draws(8));
}

TEST(Random, DrawsStayInTheirBoundsAndReachThem) {
  vd::Random::InitState(2026);
  // Both extremes start at the opposite end, so the first draw already moves them inwards and
  // later draws widen them.
  float lo = 1, hi = 0;
  int intLo = 100, intHi = -100;
  bool circleOut = false;
  for (int i = 0; i < 200000; ++i) {
    const float v = vd::Random::value();
    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    lo = std::min(lo, v), hi = std::max(hi, v);
    const int r = vd::Random::Range(-3, 4);
    ASSERT_TRUE(r >= -3 && r < 4) << r;
    intLo = std::min(intLo, r), intHi = std::max(intHi, r);
    const vd::Vector2 p = vd::Random::insideUnitCircle();
    circleOut = circleOut || p.x * p.x + p.y * p.y > 1.0f;
    // The bounds are given in reverse on purpose: a float range accepts either order.
    const float f = vd::Random::Range(5.0f, 2.0f);
    ASSERT_TRUE(f >= 2.0f && f <= 5.0f) << f;
  }
  // With even draws, about 20 of 200000 fall below 1e-4, so a miss would point to skewed output.
  EXPECT_LT(lo, 1e-4f);
  EXPECT_GT(hi, 1 - 1e-4f);
  EXPECT_EQ(intLo, -3);
  EXPECT_EQ(intHi, 3);
  EXPECT_FALSE(circleOut);
  // For integers max is excluded, and an empty or reversed range answers min: (9, 2) gives 9.
  struct Case {
    int min, max, want;
  };
  for (Case c : {Case{5, 5, 5}, Case{9, 2, 9}, Case{-1, 0, -1}}) EXPECT_EQ(vd::Random::Range(c.min, c.max), c.want);
}
