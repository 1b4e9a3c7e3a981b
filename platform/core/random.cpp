/*
 * Draws random numbers from one shared generator, seeded from the system on first use or by
 * InitState, after which the same calls repeat the same sequence. The other draws are all built on
 * NextBits, so each one advances the common state.
 */
#include "platform/core/random.h"

#include <random>

namespace vd {

namespace {
// xorshift128: four words of state, never all zero.
struct State {
  uint32_t s[4];
};

State Seeded(uint32_t seed) {
  // Spreads the seed over the four words (splitmix32), so that near seeds give unrelated streams.
  State st{};
  uint32_t z = seed;
  for (uint32_t& w : st.s) {
    z += 0x9E3779B9u;
    uint32_t v = z;
    v = (v ^ (v >> 16)) * 0x85EBCA6Bu;
    v = (v ^ (v >> 13)) * 0xC2B2AE35u;
    w = v ^ (v >> 16);
  }
  // From an all-zero state xorshift would return zero forever.
  if ((st.s[0] | st.s[1] | st.s[2] | st.s[3]) == 0) st.s[0] = 1;
  return st;
}

State& Current() {
  static State state = Seeded(std::random_device{}());
  return state;
}
}  // namespace

void Random::InitState(uint32_t seed) { Current() = Seeded(seed); }

uint32_t Random::NextBits() {
  uint32_t* s = Current().s;
  uint32_t t = s[3];
  const uint32_t first = s[0];
  s[3] = s[2];
  s[2] = s[1];
  s[1] = first;
  t ^= t << 11;
  t ^= t >> 8;
  s[0] = t ^ first ^ (first >> 19);
  return s[0];
}

float Random::value() {
  constexpr uint32_t kSteps = (1u << 24) - 1;
  // The 24 bits kept fit a float exactly, and dividing by the largest of them makes both 0 and 1
  // possible results.
  return static_cast<float>(NextBits() >> 8) / static_cast<float>(kSteps);
}

float Random::Range(float min, float max) { return min + (max - min) * value(); }

int Random::Range(int min, int max) {
  if (max <= min) return min;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  // Rejection keeps every value equally likely.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  uint64_t r;
  do r = NextBits();
  while (r >= limit);
  return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(r % span));
}

Vector2 Random::insideUnitCircle() {
  for (;;) {
    const float x = Range(-1.0f, 1.0f), y = Range(-1.0f, 1.0f);
    if (x * x + y * y <= 1.0f) return {x, y};
  }
}

}  // namespace vd
