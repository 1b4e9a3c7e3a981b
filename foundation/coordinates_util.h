#pragma once
// ZV::Math::CoordinatesUtil: directions and latitude-longitude texture coordinates, single
// precision. u runs round the vertical axis (0.5 looks along -Z), v from the top (+Y, v = 0) down.
#include "platform/core/math.h"

namespace ZV::Math {

class CoordinatesUtil {
 public:
  static constexpr float kPi = 3.1415927f;

  // u = (atan2(x, -z) / π + 1) / 2, v = acos(y) / π, for a unit direction p. A y a rounding step
  // past ±1 counts as ±1.
  static vd::Vector2 CartesianToLatLongTexcoord(vd::Vector3 p);
  // With θ = v π and φ = (2u - 1) π: (sin θ sin φ, cos θ, -sin θ cos φ).
  static vd::Vector3 LatLongTexcoordToCartesian(vd::Vector2 uv);
  // |φ1 - φ0| × |sin((v1 - 0.5) π) - sin((v0 - 0.5) π)|.
  static float LatLongTexelArea(vd::Vector2 uv0, vd::Vector2 uv1);
};

}  // namespace ZV::Math
