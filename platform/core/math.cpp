/*
 * Computes rotations, 4x4 transforms and a spring step, without any state of its own. Quaternions
 * are built from half angles about an axis, and Euler and eulerAngles must keep the same Y * X * Z
 * order to undo each other. TRS turns a quaternion into matrix columns, which the multiply and
 * inverse functions then use. SmoothDamp carries its motion between calls only through the
 * caller's velocity.
 */
#include "platform/core/math.h"

#include <algorithm>

namespace vd {

// Expects a unit quaternion. For 90 degrees about Y, (0, 0.707, 0, 0.707), and v = (0, 0, 1): t =
// (1.414, 0, 0), t * w = (1, 0, 0) and the last cross product is (0, 0, -1), giving (1, 0, 0).
Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = q v q*, expanded.
  Vector3 u{x, y, z};
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::normalized() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  // A length near zero has no direction to keep, and dividing by it would blow up.
  if (n < 1e-12f) return identity();
  return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  Vector3 a = axis.normalized();
  float half = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(half);
  return {a.x * s, a.y * s, a.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float ex, float ey, float ez) {
  Quaternion qx = AngleAxis(ex, Vector3::right());
  Quaternion qy = AngleAxis(ey, Vector3::up());
  Quaternion qz = AngleAxis(ez, Vector3::forward());
  // The rightmost factor acts first. Normalizing removes the rounding error of the two products.
  return (qy * qx * qz).normalized();
}

namespace {
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  // fmod keeps the sign, so -90 becomes 270. A tiny negative such as -1e-6 rounds to exactly 360
  // when added, which the next line brings back to 0.
  if (r < 0) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}
}  // namespace

Vector3 Quaternion::eulerAngles() const {
  // Inverse of Euler(): R = Ry * Rx * Rz. Row 1, column 2 of R is -sin(pitch).
  Quaternion q = normalized();
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  // Rounding can push the sine just past 1, where asin returns NaN.
  sinX = std::clamp(sinX, -1.0f, 1.0f);
  float ex, ey, ez;
  // Near 90 degrees of pitch, yaw and roll turn about the same axis, so only their combination can
  // be recovered: Euler(90, 30, 10) comes back as (90, 20, 0).
  if (std::fabs(sinX) > 0.99999f) {  // gimbal lock: put all yaw into y, roll 0
    ex = std::copysign(90.0f, sinX);
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * kRad2Deg;
    ez = 0;
  } else {
    ex = std::asin(sinX) * kRad2Deg;
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * kRad2Deg;
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * kRad2Deg;
  }
  return {Wrap360(ex), Wrap360(ey), Wrap360(ez)};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // q and -q are the same rotation, so the sign is dropped and the angle stays within 0 to 180.
  float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f)) * kRad2Deg;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(rr, k) * b.at(k, c);
      r.at(rr, c) = s;
    }
  return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  float X = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
  float Y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
  float Z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
  float W = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
  // Affine matrices give W = 1 and skip the division; W = 0 returns the undivided sums.
  if (W != 0 && W != 1) return {X / W, Y / W, Z / W};
  return {X, Y, Z};
}

// Leaves out the translation column and the bottom row, so it suits directions and offsets.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion r, Vector3 s) {
  Matrix4x4 m;
  // Each column is the image of one scaled axis. The bottom row keeps the identity's 0, 0, 0, 1.
  Vector3 cx = r * Vector3{s.x, 0, 0}, cy = r * Vector3{0, s.y, 0}, cz = r * Vector3{0, 0, s.z};
  m.at(0, 0) = cx.x; m.at(1, 0) = cx.y; m.at(2, 0) = cx.z;
  m.at(0, 1) = cy.x; m.at(1, 1) = cy.y; m.at(2, 1) = cy.z;
  m.at(0, 2) = cz.x; m.at(1, 2) = cz.y; m.at(2, 2) = cz.z;
  m.at(0, 3) = t.x; m.at(1, 3) = t.y; m.at(2, 3) = t.z;
  return m;
}

Matrix4x4 Matrix4x4::inverse() const {
  // Gauss-Jordan with partial pivoting.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The left half starts as this matrix, the right half as the identity; reducing the left to
      // the identity leaves the inverse on the right.
      a[r][c] = at(r, c);
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    // Even the largest candidate is practically zero, so the column cannot be reduced.
    if (std::fabs(a[piv][c]) < 1e-12) return identity();
    if (piv != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[piv][k]);
    // Copied first because the loop overwrites a[c][c] with 1 partway through; f below is copied
    // for the same reason.
    double d = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix4x4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.at(r, c) = static_cast<float>(a[r][c + 4]);
  return out;
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float dt) {
  // Written as a negation so that NaN is also turned away.
  if (!(dt > 0) || !std::isfinite(dt)) return current;
  smoothTime = std::fmax(1e-4f, smoothTime);
  const double omega = 2.0 / smoothTime;
  const double x0 = static_cast<double>(current) - target;  // displacement from the target
  const double v0 = velocity;
  // x(t) = (x0 + (v0 + w x0) t) e^(-w t), the critically damped solution of x'' = -2w x' - w^2 x.
  const double c = v0 + omega * x0;
  const double decay = std::exp(-omega * dt);
  // From 0 to 10 at rest, with smoothTime 1 and dt 0.5: omega = 2, x0 = -10, c = -20, decay =
  // 0.368, so x = -7.36 and the result is 2.64.
  double x = (x0 + c * dt) * decay;
  double v = (v0 - omega * c * dt) * decay;
  // A negative, NaN or infinite maxSpeed means no limit. With maxSpeed 4 in the example above, x
  // is held to -8, giving 2, and the velocity drops from 7.36 to 4.
  if (std::isfinite(maxSpeed) && maxSpeed >= 0) {
    const double limit = maxSpeed;
    v = std::clamp(v, -limit, limit);
    x = std::clamp(x, x0 - limit * dt, x0 + limit * dt);
  }
  velocity = static_cast<float>(v);
  return static_cast<float>(target + x);
}

}  // namespace vd
