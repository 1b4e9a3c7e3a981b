#pragma once
// ZV::Util::GeometryUtil: 2D tests in single precision, over any point type with float x and y.
// A point on an edge of a triangle is inside it.
namespace ZV::Util {

class GeometryUtil {
 public:
  template <class P>
  static float Cross(const P& a, const P& b) {
    return a.x * b.y - a.y * b.x;
  }

  // Whether p1 and p2 lie on the same side of the line through a and b (or one lies on it).
  template <class P>
  static bool SameSide(const P& a, const P& b, const P& p1, const P& p2) {
    P d = a, q1 = a, q2 = a;
    d.x = b.x - a.x, d.y = b.y - a.y;
    q1.x = p1.x - a.x, q1.y = p1.y - a.y;
    q2.x = p2.x - a.x, q2.y = p2.y - a.y;
    return Cross(d, q1) * Cross(d, q2) >= 0;
  }

  template <class P>
  static bool PointInTriangle(const P& a, const P& b, const P& c, const P& p) {
    return SameSide(a, b, c, p) && SameSide(a, c, b, p) && SameSide(b, c, a, p);
  }
};

}  // namespace ZV::Util
