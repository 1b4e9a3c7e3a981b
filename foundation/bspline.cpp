/*
 * Builds a cubic curve through given points and places objects along it, and also holds jittered
 * sample points and a look rotation. Building turns chord lengths into knots, fixes two control
 * points at each end from estimated tangents, then solves a tridiagonal system for the inner ones.
 * Evaluation finds the knot interval of a parameter and blends four control points, and both
 * length and placement are made from such evaluations. Both are cached in the object and dropped
 * when a new curve is built, so a curve must be built before it is evaluated.
 */
#include "foundation/bspline.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace ZV::Math {

using vd::Vector2;
using vd::Vector3;

namespace {

// Unit length when longer than TOLER, else unchanged.
Vector3 UnitIfLong(Vector3 v) {
  const float m = v.magnitude();
  return m > BSpline::TOLER ? v / m : v;
}

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The result is dropped: after a refused list CtrlNumber_ stays 0 and ComputePosition answers a
// default vector.
BSpline::BSpline(const std::vector<Vector3>& discretePoints) { GenerateInterpolationCurve(discretePoints); }

// Each parameter is the share of the total chord length covered so far: points at 0, 1 and 4 on a
// line give 0, 0.25, 1.
std::vector<float> BSpline::ChordalParam(const std::vector<Vector3>& points) {
  const size_t n = points.size();
  std::vector<float> t(n, 0.0f);
  if (n < 2) return t;
  float total = 0;
  for (size_t i = 1; i < n; ++i) total += Vector3::Distance(points[i], points[i - 1]);
  float sum = 0;
  for (size_t k = 1; k + 1 < n; ++k) {
    sum += Vector3::Distance(points[k], points[k - 1]);
    t[k] = sum / total;
  }
  // Set outright, not summed, so rounding cannot leave the end short of 1.
  t[n - 1] = 1.0f;
  return t;
}

// The ends repeat order times, which makes the curve start and stop on its outer control points.
// Parameters 0, 0.25, 1 with order 4 give 0,0,0,0,0.25,1,1,1,1: nine knots for five control
// points.
std::vector<float> BSpline::CreateKnotsConsiderDrivatives(const std::vector<float>& p, int32_t order) {
  std::vector<float> knots;
  knots.reserve(p.size() + 2 * order - 2);
  for (int32_t i = 0; i < order; ++i) knots.push_back(0.0f);
  for (size_t i = 1; i + 1 < p.size(); ++i) knots.push_back(p[i]);
  for (int32_t i = 0; i < order; ++i) knots.push_back(1.0f);
  return knots;
}

// Lays a quadratic Bezier curve through the three points, with point1 at the chord share t, and
// solves for its middle control point c. The curve leaves point0 towards c: (0,0), (1,1), (2,0)
// give t = 0.5 and c = (1,2).
Vector3 BSpline::EstimateParabolicTangent(Vector3 point0, Vector3 point1, Vector3 point2) {
  const float d01 = Vector3::Distance(point0, point1);
  const float t = d01 / (d01 + Vector3::Distance(point1, point2));
  const float s = 1.0f - t;
  const Vector3 c = (point1 - point0 * (s * s) - point2 * (t * t)) / (2.0f * t * s);
  return UnitIfLong(c - point0);
}

// At an inner knot this picks the interval that starts there, whereas GetIntervalIndex picks the
// one that ends there. The parameter 1 has no interval starting at it, so it gets the last one.
int32_t BSpline::FindSpan(float u) const {
  if (u <= Knots_[3]) return 3;
  if (u >= Knots_[CtrlNumber_]) return CtrlNumber_ - 1;
  int32_t low = 3, high = CtrlNumber_;
  int32_t mid = (low + high) / 2;
  while (u < Knots_[mid] || u >= Knots_[mid + 1]) {
    if (u < Knots_[mid])
      high = mid;
    else
      low = mid;
    mid = (low + high) / 2;
  }
  return mid;
}

// Raises the basis from degree 0 to 3 in place; saved carries the part of each term that belongs
// to the next coefficient. At a knot that starts the span left[1] is 0, so coef[3] is 0 too.
void BSpline::BasisFuns(float u, std::array<float, 4>& coef) const {
  const int32_t span = FindSpan(u);
  float left[4], right[4];
  coef[0] = 1.0f;
  for (int32_t j = 1; j <= 3; ++j) {
    left[j] = u - Knots_[span + 1 - j];
    right[j] = Knots_[span + j] - u;
    float saved = 0.0f;
    for (int32_t r = 0; r < j; ++r) {
      const float temp = coef[r] / (right[r + 1] + left[j - r]);
      coef[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    coef[j] = saved;
  }
}

bool BSpline::GenerateInterpolationCurve(const std::vector<Vector3>& Q) {
  const int32_t N = static_cast<int32_t>(Q.size());
  if (N < 3) return false;
  float chords = 0;
  for (int32_t i = 0; i < N; ++i) {
    if (!Finite(Q[i])) {
      vd::Log::Error("[BSpline] point " + std::to_string(i) + " is not finite: no curve built");
      return false;
    }
    if (i > 0) chords += Vector3::Distance(Q[i], Q[i - 1]);
  }
  // This sum is the divisor in ChordalParam; a zero would turn the inner knots into NaN.
  if (!(chords >= TOLER)) {
    vd::Log::Error("[BSpline] the points do not span a length: no curve built");
    return false;
  }

  CtrlNumber_ = N + 2;
  Knots_ = CreateKnotsConsiderDrivatives(ChordalParam(Q), OrderNumber_);
  // Length and placement of the former curve no longer hold. The window -1 to -1 lies below the
  // parameter range, so the next placement misses the cache.
  _length = -1;
  cacheValue1 = cacheValue2 = -1;
  cacheInv = 1;

  Vector3 startVector, endVector;
  // First and last point coincide, so both ends share one direction, taken across the joint, and
  // the loop closes without a corner. The lengths still come from each end's own two chords.
  if (Vector3::Distance(Q[0], Q[N - 1]) < TOLER) {
    const Vector3 d = UnitIfLong(Q[1] - Q[N - 2]);
    constexpr float kFiveTwentySevenths = 0.18518518f;
    startVector = d * ((Vector3::Distance(Q[0], Q[1]) + Vector3::Distance(Q[1], Q[2])) * kFiveTwentySevenths);
    endVector = d * ((Vector3::Distance(Q[N - 1], Q[N - 2]) + Vector3::Distance(Q[N - 2], Q[N - 3])) * kFiveTwentySevenths);
  } else {
    startVector = EstimateParabolicTangent(Q[0], Q[1], Q[2]) * (Vector3::Distance(Q[1], Q[0]) * 0.36f);
    // The estimate starts at the last point and looks back into the curve; the minus turns it
    // forward, as P[N] expects. With a chord of 10 the inner control point lies 3.6 from the end.
    endVector = -EstimateParabolicTangent(Q[N - 1], Q[N - 2], Q[N - 3]) * (Vector3::Distance(Q[N - 1], Q[N - 2]) * 0.36f);
  }

  std::vector<Vector3> P(static_cast<size_t>(N + 2));
  P[0] = Q[0];
  P[1] = Q[0] + startVector;
  P[N + 1] = Q[N - 1];
  P[N] = Q[N - 1] - endVector;

  std::array<float, 4> b{};
  const int32_t n = N - 1;
  // With three points only P[2] is open, and the one equation at Knots_[4] gives it directly.
  if (N == 3) {
    BasisFuns(Knots_[4], b);
    P[2] = (Q[1] - P[1] * b[0] - P[3] * b[2]) / b[1];
  } else {
    // Each inner point gives one equation in three neighbouring control points, since the fourth
    // basis value is 0 at a knot. This is the forward elimination of that tridiagonal system; e
    // keeps the factors for the way back.
    std::vector<float> e(static_cast<size_t>(N + 2), 0.0f);
    BasisFuns(Knots_[4], b);
    float den = b[1];
    P[2] = (Q[1] - P[1] * b[0]) / den;
    for (int32_t i = 3; i <= n - 1; ++i) {
      // Needs b[2] of the previous row, so it must come before BasisFuns overwrites b.
      e[i] = b[2] / den;
      BasisFuns(Knots_[i + 2], b);
      den = b[1] - b[0] * e[i];
      P[i] = (Q[i - 1] - P[i - 1] * b[0]) / den;
    }
    e[n] = b[2] / den;
    BasisFuns(Knots_[n + 2], b);
    den = b[1] - b[0] * e[n];
    P[n] = (Q[n - 1] - P[n + 1] * b[2] - P[n - 1] * b[0]) / den;
    // Back substitution runs downwards because each P[i] needs the finished P[i + 1]; P[n] is
    // already final.
    for (int32_t i = n - 1; i >= 2; --i) P[i] = P[i] - P[i + 1] * e[i + 1];
  }
  ControlPoints_ = std::move(P);
  return true;
}

// Bisects for the interval with Knots_[k] < u <= Knots_[k + 1]; 0 gives 3. With seven control
// points and u = Knots_[5], mid goes 5, then 4, and 4 is the answer.
int32_t BSpline::GetIntervalIndex(float u) const {
  if (CtrlNumber_ < 5) return 3;
  int32_t low = 3, high = CtrlNumber_;
  for (;;) {
    const int32_t mid = (low + high) / 2;
    if (u <= Knots_[mid]) {
      if (mid - low < 2) return low;
      high = mid;
    } else {
      if (high - mid <= 1) return mid;
      low = mid;
    }
  }
}

Vector3 BSpline::ComputePosition(float value) {
  if (CtrlNumber_ < 4) return {};
  const float u = std::clamp(value, 0.0f, 1.0f);
  const int32_t k = GetIntervalIndex(u);
  for (int32_t j = 0; j < 4; ++j) C[j] = ControlPoints_[k - 3 + j];
  // De Boor's scheme: three rounds of blending leave the point in C[0]. Ascending j lets C[j]
  // still hold the previous round's value when C[j - 1] is replaced.
  for (int32_t r = 1; r <= 3; ++r) {
    for (int32_t j = 1; j <= 4 - r; ++j) {
      const float hi = Knots_[k + j], lo = Knots_[k + r + j - 4];
      C[j - 1] = (C[j - 1] * (hi - u) + C[j] * (u - lo)) / (hi - lo);
    }
  }
  return C[0];
}

// Adds ten straight chords at parameter steps of 0.1, so bends between the samples are cut short.
// The sum is kept until the next build.
float BSpline::Length() {
  if (_length < 0) {
    float sum = 0;
    Vector3 previous = ComputePosition(0.0f);
    for (int i = 1; i <= 10; ++i) {
      const Vector3 p = ComputePosition(0.1f * static_cast<float>(i));
      sum += Vector3::Distance(p, previous);
      previous = p;
    }
    _length = sum;
  }
  return _length;
}

bool BSpline::ComputPositionInTangentPlane(float value, float x, float y, bool isReverse, vd::Transform* targetTransform,
                                           Vector3 base1, bool ignoreCache) {
  const float u = std::clamp(value, 0.0f, 1.0f);
  // A hit moves the transform along the straight line between the cached ends and leaves its
  // rotation alone. It uses the offset of the call that filled the cache; x, y, base1 and
  // isReverse are not read. Filled at 0.5 the window is 0.45 to 0.55, and 0.52 gives f = 0.7.
  if (!ignoreCache && cacheValue1 <= u && u <= cacheValue2) {
    const float f = (u - cacheValue1) * cacheInv;
    if (targetTransform) targetTransform->SetPosition(cachePos1 * (1.0f - f) + cachePos2 * f);
    return true;
  }
  const Vector3 p = ComputePosition(u);
  cacheValue1 = std::clamp(u - 0.05f, 0.0f, 1.0f);
  cachePos1 = ComputePosition(cacheValue1);
  cacheValue2 = std::clamp(u + 0.05f, 0.0f, 1.0f);
  cachePos2 = ComputePosition(cacheValue2);
  // Clamping cuts at most one side, so the window is at least about 0.05 wide and the divisor is
  // not zero.
  cacheInv = 1.0f / (cacheValue2 - cacheValue1);
  const Vector3 tangent = UnitIfLong(cachePos2 - cachePos1);

  if (std::fabs(Vector3::Dot(tangent, base1)) < 1e-6f) {
    base1.z += 0.001f;
    base1 = UnitIfLong(base1);
  }
  // Parallel to the tangent: nudge along the axis the tangent leans on least.
  if (Vector3::Cross(tangent, base1).magnitude() < 1e-6f) {
    const float ax = std::fabs(tangent.x), ay = std::fabs(tangent.y), az = std::fabs(tangent.z);
    if (ax <= ay && ax <= az)
      base1.x += 0.001f;
    else if (ay <= az)
      base1.y += 0.001f;
    else
      base1.z += 0.001f;
    base1 = UnitIfLong(base1);
  }
  const Vector3 side = UnitIfLong(Vector3::Cross(tangent, base1));
  const Vector3 offset = base1 * x + side * y;
  // The ends are stored with the offset included, so that a later hit lands beside the curve as
  // well.
  cachePos1 += offset;
  cachePos2 += offset;
  if (targetTransform) {
    targetTransform->SetPosition(p + offset);
    targetTransform->SetRotation(LookRotationOf(isReverse ? -tangent : tangent, base1));
  }
  return false;
}

void BSplineHolder::ReadFields(const vd::FieldReader& fields) {
  controlPoints.clear();
  const auto& list = fields.Raw("controlPoints");
  if (!list.is_array()) return;
  for (const auto& item : list) {
    // FieldReader looks values up by name, so each bare array item is wrapped in an object first.
    const nlohmann::json wrapped = {{"p", item}};
    controlPoints.push_back(vd::FieldReader(wrapped).Vec3("p"));
  }
}

void HaltonSequence::Reset() {
  m_CurrentPos = {0, 0};
  m_Base2 = 0;
  m_Base3 = 0;
  m_Step = 0;
}

Vector2 HaltonSequence::Increment() {
  // The 64th call on a new object starts the sequence over and returns its first point again, with
  // new jitter because random_ runs on.
  if (++m_Step > 63) Reset();

  uint64_t old = m_Base2;
  m_Base2 = old + 1;
  // The set bits of diff mark the binary digits that change. Each trailing 1 takes its fraction
  // away and the first 0 adds one: from 1 to 2, x goes 0.5 - 0.5 + 0.25 = 0.25.
  uint64_t diff = old ^ (old + 1);
  float s = 0.5f;
  for (;;) {
    m_CurrentPos.x += (old & 1) ? -s : s;
    s *= 0.5f;
    if (diff <= 1) break;
    diff >>= 1;
    old >>= 1;
  }
  const float jx = random_.Range(-s, s);

  uint64_t b = m_Base3 + 1;
  float s3 = 1.0f / 3.0f;
  // Each ternary digit takes two bits, and the pattern 3 means a carry. From 2 the sum 3 becomes
  // 4, digits 1 and 0, and y goes from 2/3 to 1/9.
  uint64_t mask = 3, carry = 1;
  while ((b & mask) == mask) {
    b += carry;
    m_CurrentPos.y -= 2.0f * s3;
    s3 *= 1.0f / 3.0f;
    mask <<= 2;
    carry <<= 2;
  }
  m_Base3 = b;
  m_CurrentPos.y += s3;
  const float jy = random_.Range(-s3, s3);

  // The jitter is added to the result only, so it does not build up in m_CurrentPos.
  return {std::clamp(m_CurrentPos.x + jx, 0.0f, 1.0f), std::clamp(m_CurrentPos.y + jy, 0.0f, 1.0f)};
}

vd::Quaternion LookRotationOf(Vector3 forward, Vector3 up) {
  const float fm = forward.magnitude();
  if (!(fm > 0)) return vd::Quaternion::identity();
  const Vector3 f = forward / fm;
  Vector3 r = Vector3::Cross(up, f);
  float rm = r.magnitude();
  if (!(rm > 1e-12f)) {
    // Up along forward: any up square to forward will do.
    r = Vector3::Cross(std::fabs(f.y) < 0.99f ? Vector3::up() : Vector3::right(), f);
    rm = r.magnitude();
  }
  r = r / rm;
  const Vector3 u = Vector3::Cross(f, r);
  // Rotation matrix with columns r, u, f; its quaternion by the largest diagonal term.
  const float m00 = r.x, m11 = u.y, m22 = f.z;
  const float trace = m00 + m11 + m22;
  vd::Quaternion q;
  // Each branch divides by four times the quaternion component it takes from the root, which keeps
  // the divisor well away from zero. Forward -Z with up +Y has trace -1 and m11 = 1, so s = 4 and
  // q = (0, 1, 0, 0).
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
  }
  return q.normalized();
}

}  // namespace ZV::Math
