#pragma once
// Colliders and ray casts: what scene clicks hit.
//
// Rules:
// - Colliders are components, placed by their object's transform (position, rotation and scale,
//   the parents' included). Only colliders that are enabled on an active object are hit.
// - 3D colliders: BoxCollider (center, size) and SphereCollider (center, radius) in the object's
//   space. A box follows the transform wholly (a rotated or unevenly scaled box stays a box in its
//   own space); a sphere stays round, its radius scaled by the largest of the scale's magnitudes.
//   A ray that starts inside a box or sphere does not hit it.
// - 2D colliders: BoxCollider2D (offset, size), CircleCollider2D (offset, radius) and
//   PolygonCollider2D (offset, points) lie in the plane z = the object's world z. A ray hits one
//   where it crosses that plane inside the shape (the crossing point taken into the object's space,
//   x and y); a ray parallel to the plane hits none. A circle's radius is scaled by the larger of
//   the scale's x and y magnitudes. The border is inside.
// - Physics::Raycast answers the nearest hit within maxDistance on the layers of layerMask (bit n
//   for layer n); RaycastAll every hit, nearest first (equal distances in the order the colliders
//   were enabled). A hit has the world point, the distance along the ray and the collider. A ray
//   without a direction, a non-finite ray, or a maxDistance that is negative or NaN hits nothing.
// - Polygons are outside input (scene files): more than kMaxPolygonPoints points are refused with
//   one error line; fewer than 3 points hit nothing.
// - Main thread only.
#include <limits>
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd {

class Collider;

struct RaycastHit {
  Vector3 point;
  float distance = 0;
  Ref<Collider> collider;
};

class Collider : public Component {
 public:
  ~Collider() override;
  std::string TypeName() const override { return "vd.Collider"; }
  void OnEnable() override;
  void OnDisable() override;

  // The distance along the ray (direction of length 1) to where it enters this collider, if it does
  // at a distance in [0, maxDistance].
  virtual std::optional<float> Intersect(const Ray& ray, float maxDistance) const = 0;

 private:
  bool listed_ = false;
};

class BoxCollider final : public Collider {
 public:
  std::string TypeName() const override { return "vd.BoxCollider"; }
  void ReadFields(const FieldReader& fields) override;
  std::optional<float> Intersect(const Ray& ray, float maxDistance) const override;

  Vector3 center;
  Vector3 size{1, 1, 1};
};

class SphereCollider final : public Collider {
 public:
  std::string TypeName() const override { return "vd.SphereCollider"; }
  void ReadFields(const FieldReader& fields) override;
  std::optional<float> Intersect(const Ray& ray, float maxDistance) const override;

  Vector3 center;
  float radius = 0.5f;
};

// The 2D colliders' common part: the crossing of the ray with the object's plane, in the object's
// space.
class Collider2D : public Collider {
 public:
  std::optional<float> Intersect(const Ray& ray, float maxDistance) const final;
  // Whether a point of the object's space (x, y) lies in the shape.
  virtual bool ContainsLocal(Vector2 p) const = 0;
  // Circles measure in world units; the others are tested in the object's space.
  virtual bool ContainsWorld(Vector2 world, Vector2 local) const { return ContainsLocal(local); }

  Vector2 offset;
};

class BoxCollider2D final : public Collider2D {
 public:
  std::string TypeName() const override { return "vd.BoxCollider2D"; }
  void ReadFields(const FieldReader& fields) override;
  bool ContainsLocal(Vector2 p) const override;

  Vector2 size{1, 1};
};

class CircleCollider2D final : public Collider2D {
 public:
  std::string TypeName() const override { return "vd.CircleCollider2D"; }
  void ReadFields(const FieldReader& fields) override;
  bool ContainsLocal(Vector2 p) const override { return false; }
  bool ContainsWorld(Vector2 world, Vector2 local) const override;

  float radius = 0.5f;
};

class PolygonCollider2D final : public Collider2D {
 public:
  static constexpr size_t kMaxPolygonPoints = 4096;
  std::string TypeName() const override { return "vd.PolygonCollider2D"; }
  void ReadFields(const FieldReader& fields) override;
  bool ContainsLocal(Vector2 p) const override;

  const std::vector<Vector2>& points() const { return points_; }
  // False (nothing changed, one error line) for more than kMaxPolygonPoints points.
  bool SetPoints(std::vector<Vector2> points);

 private:
  std::vector<Vector2> points_;
};

class Physics {
 public:
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr int kAllLayers = ~0;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  static std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = kInfinity,
                                           int layerMask = kDefaultRaycastLayers);
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            int layerMask = kDefaultRaycastLayers);
};

namespace physics {
// Makes the colliders creatable from scene files ("vd.BoxCollider", ...).
void RegisterComponentTypes();
}  // namespace physics

}  // namespace vd
