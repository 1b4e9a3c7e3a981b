/*
 * Decides whether a point hits a click area, by coordinate bounds or by one side test per edge.
 */
#include "foundation/math_shapes.h"

#include "foundation/geometry_util.h"

namespace ZV::Math {

// If lb exceeds rt on either axis, no point is inside.
bool Rectangle::Contains(vd::Vector2 p) const {
  return lb.x <= p.x && p.x <= rt.x && lb.y <= p.y && p.y <= rt.y;
}

bool Diamond::Contains(vd::Vector2 p) const {
  using ZV::Util::GeometryUtil;
  return GeometryUtil::SameSide(top, right, bottom, p) && GeometryUtil::SameSide(right, bottom, left, p) &&
         GeometryUtil::SameSide(bottom, left, top, p) && GeometryUtil::SameSide(left, top, right, p);
}

}  // namespace ZV::Math
