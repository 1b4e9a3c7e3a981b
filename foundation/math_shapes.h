#pragma once
// ZV::Math::Shape and its kinds: the click areas of a highlight mask. Each shape is labelled with
// the hierarchy path of the UI element it belongs to and answers whether a point lies inside it.
// Points are in the mask's screen space; single precision.
#include <string>

#include "platform/core/math.h"

namespace ZV::Math {

class Shape {
 public:
  explicit Shape(std::string targetPath) : targetPath(std::move(targetPath)) {}
  virtual ~Shape() = default;
  virtual bool Contains(vd::Vector2 point) const = 0;

  std::string targetPath;
};

// An axis-aligned rectangle from its left-bottom to its right-top corner; the border is inside.
class Rectangle : public Shape {
 public:
  Rectangle(vd::Vector2 lb, vd::Vector2 rt, std::string targetPath)
      : Shape(std::move(targetPath)), lb(lb), rt(rt) {}
  bool Contains(vd::Vector2 point) const override;

  vd::Vector2 lb;
  vd::Vector2 rt;
};

// A convex quadrilateral visited top, right, bottom, left. A point is inside when, for each edge,
// it lies on the side of the corner after the edge, or on the edge.
class Diamond : public Shape {
 public:
  Diamond(vd::Vector2 top, vd::Vector2 right, vd::Vector2 bottom, vd::Vector2 left, std::string targetPath)
      : Shape(std::move(targetPath)), left(left), right(right), bottom(bottom), top(top) {}
  bool Contains(vd::Vector2 point) const override;

  vd::Vector2 left;
  vd::Vector2 right;
  vd::Vector2 bottom;
  vd::Vector2 top;
};

}  // namespace ZV::Math
