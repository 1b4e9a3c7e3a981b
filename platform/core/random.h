#pragma once
// The engine's random generator: one process-wide stream, seeded from the system at start and
// reseeded by InitState, so that a run (or a test) can repeat its draws.
//
// Rules:
// - value() is uniform over [0, 1], both ends included (24-bit steps).
// - Range(float min, float max) is min + (max - min) × value(), so both ends can come out, whichever
//   is larger. Range(int min, int max) is uniform over [min, max) and answers min when max <= min.
// - insideUnitCircle() is uniform over the disc of radius 1 (rejection sampling).
// - The same seed gives the same sequence from every one of these calls in the same order.
// - Main thread only.
#include <cstdint>

#include "platform/core/math.h"

namespace vd {

class Random {
 public:
  static void InitState(uint32_t seed);
  static float value();
  static float Range(float min, float max);
  static int Range(int min, int max);
  static Vector2 insideUnitCircle();
  // The next 32 random bits.
  static uint32_t NextBits();
};

}  // namespace vd
