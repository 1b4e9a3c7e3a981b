/*
 * Maps directions to a latitude-longitude image and back, and measures the solid angle of a
 * rectangle on it.
 */
#include "foundation/coordinates_util.h"

#include <algorithm>
#include <cmath>

namespace ZV::Math {

vd::Vector2 CoordinatesUtil::CartesianToLatLongTexcoord(vd::Vector3 p) {
  const float u = (std::atan2(p.x, -p.z) / kPi + 1.0f) * 0.5f;
  // acos of 1.0000001 would be NaN; a unit vector's y lands there after normalising.
  const float y = std::isnan(p.y) ? p.y : std::clamp(p.y, -1.0f, 1.0f);
  const float v = std::acos(y) / kPi;
  return {u, v};
}

// Undoes CartesianToLatLongTexcoord: uv (0.5, 0.5) gives theta = π/2 and phi = 0, hence about (0,
// 0, -1).
vd::Vector3 CoordinatesUtil::LatLongTexcoordToCartesian(vd::Vector2 uv) {
  const float theta = uv.y * kPi;
  const float phi = (2.0f * uv.x - 1.0f) * kPi;
  const float s = std::sin(theta);
  return {s * std::sin(phi), std::cos(theta), -s * std::cos(phi)};
}

float CoordinatesUtil::LatLongTexelArea(vd::Vector2 uv0, vd::Vector2 uv1) {
  const float phi0 = (2.0f * uv0.x - 1.0f) * kPi;
  const float phi1 = (2.0f * uv1.x - 1.0f) * kPi;
  // Longitude width times the difference of the sines of latitude; the full image gives 2π × 2 =
  // 4π.
  return std::fabs(phi1 - phi0) * std::fabs(std::sin((uv1.y - 0.5f) * kPi) - std::sin((uv0.y - 0.5f) * kPi));
}

}  // namespace ZV::Math
