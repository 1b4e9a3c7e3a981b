/*
 * Evaluates nine basis functions for a direction and weights colour coefficients with them, one
 * channel at a time. Both colour paths first bring the list to nine triples. EvaluateDiffuseL2
 * then fills the shared directionSh and sums it against the coefficients, while ConvertCoffToSH
 * needs no direction and folds the constants into the probe.
 */
#include "foundation/spherical_harmonics.h"

#include <string>

#include "platform/core/log.h"

namespace ZV::Math {

std::array<float, 9> SphericalHarmonics::directionSh{};

namespace {

// The nine triples of a coefficient list, with the missing ones 0; one error line when the list is
// not nine long.
std::array<vd::Vector3, 9> NineCoefficients(std::span<const vd::Vector3> coff, const char* operation) {
  std::array<vd::Vector3, 9> c{};
  if (coff.size() != c.size())
    vd::Log::Error(std::string("[SphericalHarmonics] ") + operation + ": expected 9 coefficients, got " +
                   std::to_string(coff.size()));
  for (size_t i = 0; i < c.size() && i < coff.size(); ++i) c[i] = coff[i];
  return c;
}

float Channel(const vd::Vector3& v, int channel) { return channel == 0 ? v.x : channel == 1 ? v.y : v.z; }

}  // namespace

void SphericalHarmonics::EvaluateL2(vd::Vector3 d, std::array<float, 9>& sh) {
  const float x = d.x, y = d.y, z = d.z;
  sh[0] = 0.2820947766f;
  sh[1] = 0.4886025190f * y;
  sh[2] = 0.4886025190f * z;
  sh[3] = 0.4886025190f * x;
  sh[4] = 1.0925483704f * x * y;
  sh[5] = 1.0925483704f * y * z;
  sh[6] = 0.3153915703f * (3.0f * z * z - 1.0f);
  sh[7] = 1.0925483704f * x * z;
  sh[8] = 0.5462741852f * (x * x - y * y);
}

vd::Color SphericalHarmonics::EvaluateDiffuseL2(vd::Vector3 d, std::span<const vd::Vector3> coff) {
  const auto c = NineCoefficients(coff, "EvaluateDiffuseL2");
  // This overwrites the shared scratch and b only refers to it, so overlapping calls would mix two
  // directions.
  EvaluateL2(d, directionSh);
  const auto& b = directionSh;
  float out[3];
  for (int ch = 0; ch < 3; ++ch) {
    const float band0 = Channel(c[0], ch) * b[0] * kPi;
    const float band1 = Channel(c[1], ch) * b[1] + Channel(c[2], ch) * b[2] + Channel(c[3], ch) * b[3];
    float band2 = 0;
    for (int i = 4; i < 9; ++i) band2 += Channel(c[i], ch) * b[i];
    // After the division by pi the bands weigh 1, 2/3 and 1/4.
    out[ch] = (band0 + band1 * 2.0943952f + band2 * 0.7853982f) / kPi;
  }
  return {out[0], out[1], out[2], 1.0f};
}

AmbientProbe SphericalHarmonics::ConvertCoffToSH(std::span<const vd::Vector3> coff) {
  // Each factor is the basis constant times its band's weight in EvaluateDiffuseL2: 0.4886025 *
  // 2/3 = 0.3257350 and 1.0925484 / 4 = 0.2731371. Changing one set means changing the other.
  static constexpr float kFactor[9] = {0.2820947766f, 0.3257350028f, 0.3257350028f, 0.3257350028f, 0.2731370926f,
                                       0.2731370926f, 0.0788478926f, 0.2731370926f, 0.1365685463f};
  const auto c = NineCoefficients(coff, "ConvertCoffToSH");
  AmbientProbe probe;
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 9; ++i) probe.at(ch, i) = Channel(c[i], ch) * kFactor[i];
  return probe;
}

}  // namespace ZV::Math
