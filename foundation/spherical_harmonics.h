#pragma once
// ZV::Math::SphericalHarmonics: order-2 (nine-coefficient) spherical-harmonics lighting, in single
// precision. Turns nine colour coefficients into the ambient light probe, and evaluates the basis
// or the diffuse light for a direction.
//
// Coefficients are colour triples (r, g, b) as Vector3. A coefficient list that does not hold
// exactly nine triples reads the missing ones as 0 and ignores the extras, with one error line.
// directionSh is shared scratch: main thread only.
#include <array>
#include <span>

#include "platform/core/math.h"

namespace ZV::Math {

// The ambient light probe: 3 colour channels (r, g, b) × 9 slots, every slot 0 at first.
struct AmbientProbe {
  std::array<std::array<float, 9>, 3> coefficients{};
  float& at(int channel, int slot) { return coefficients[channel][slot]; }
  float at(int channel, int slot) const { return coefficients[channel][slot]; }
};

class SphericalHarmonics {
 public:
  static constexpr float kPi = 3.1415927f;

  // The scratch of EvaluateDiffuseL2: the basis at the last direction evaluated.
  static std::array<float, 9> directionSh;

  // The nine basis values at the unit direction d.
  static void EvaluateL2(vd::Vector3 d, std::array<float, 9>& sh);
  // The diffuse light colour at the unit direction d (alpha 1).
  static vd::Color EvaluateDiffuseL2(vd::Vector3 d, std::span<const vd::Vector3> coff);
  // The ambient probe of the coefficients: slot i of a channel = coefficient i × the slot's factor.
  static AmbientProbe ConvertCoffToSH(std::span<const vd::Vector3> coff);
};

}  // namespace ZV::Math
