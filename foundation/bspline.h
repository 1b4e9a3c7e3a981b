#pragma once
// ZV::Math::BSpline: a cubic B-spline through a list of 3-D points (chord-length parameters, end
// tangents estimated from the first and last three points), evaluated by a parameter in [0, 1].
// ZV::Math::BSplineHolder: a component that only carries control points from the content.
// ZV::Math::HaltonSequence: jittered 2-D points in the unit square after the Halton sequence in
// bases 2 and 3, restarting every 64 points.
//
// Single precision throughout. An object keeps evaluation scratch and a placement cache, so it is
// not re-entrant: one thread at a time.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"

namespace ZV::Math {

// Uniform random numbers for the jitter; seeded, so a run can be repeated.
class UniformRandom {
 public:
  explicit UniformRandom(uint32_t seed = 5489u) : engine_(seed) {}
  // A number in [lo, hi].
  float Range(float lo, float hi) { return lo + (hi - lo) * std::generate_canonical<float, 24>(engine_); }

 private:
  std::mt19937 engine_;
};

class BSpline {
 public:
  static constexpr float TOLER = 1e-10f;
  static constexpr int32_t OrderNumber_ = 4;

  BSpline() = default;
  explicit BSpline(const std::vector<vd::Vector3>& discretePoints);

  // Builds the curve through the points. False, and nothing changed, for fewer than 3 points, a
  // point that is not finite, or points whose chords add up to less than TOLER.
  bool GenerateInterpolationCurve(const std::vector<vd::Vector3>& DiscretePoints_);

  vd::Vector3 ComputePosition(float value);
  float Length();
  int32_t GetIntervalIndex(float value) const;
  // Places the transform beside the curve at the parameter: x along base1, y along the side
  // (tangent x base1), facing along the tangent (against it when isReverse). True when the
  // cached fast path was taken. A base1 square to the tangent is nudged (z + 0.001), and so is
  // one parallel to it, so the side vector and the rotation are never degenerate.
  bool ComputPositionInTangentPlane(float value, float x, float y, bool isReverse, vd::Transform* targetTransform,
                                    vd::Vector3 base1, bool ignoreCache);

  // Helpers of the construction.
  static std::vector<float> ChordalParam(const std::vector<vd::Vector3>& points);
  static std::vector<float> CreateKnotsConsiderDrivatives(const std::vector<float>& p, int32_t order);
  static vd::Vector3 EstimateParabolicTangent(vd::Vector3 point0, vd::Vector3 point1, vd::Vector3 point2);
  int32_t FindSpan(float u) const;
  // The four non-zero cubic basis values at u, for the control points of FindSpan(u) - 3 ... FindSpan(u).
  void BasisFuns(float u, std::array<float, 4>& coef) const;

  const std::vector<float>& Knots() const { return Knots_; }
  const std::vector<vd::Vector3>& ControlPoints() const { return ControlPoints_; }
  int32_t CtrlNumber() const { return CtrlNumber_; }

 private:
  std::vector<float> Knots_;
  std::vector<vd::Vector3> ControlPoints_;
  int32_t CtrlNumber_ = 0;
  float _length = -1;
  std::array<vd::Vector3, 4> C{};
  float cacheValue1 = -1, cacheValue2 = -1;
  float cacheInv = 1;
  vd::Vector3 cachePos1, cachePos2;
};

class BSplineHolder : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.Math.BSplineHolder";
  std::string TypeName() const override { return kTypeName; }
  void ReadFields(const vd::FieldReader& fields) override;

  std::vector<vd::Vector3> controlPoints;
};

class HaltonSequence {
 public:
  explicit HaltonSequence(uint32_t seed = 5489u) : random_(seed) {}
  vd::Vector2 Increment();
  void Reset();

  vd::Vector2 m_CurrentPos{0, 0};
  uint64_t m_Base2 = 0;
  uint64_t m_Base3 = 0;
  int32_t m_Step = 0;

 private:
  UniformRandom random_;
};

// The rotation whose forward axis is `forward` and whose up axis is as close to `up` as it can be;
// identity for a zero forward, and a forward-only turn when up is parallel to it.
vd::Quaternion LookRotationOf(vd::Vector3 forward, vd::Vector3 up);

}  // namespace ZV::Math
