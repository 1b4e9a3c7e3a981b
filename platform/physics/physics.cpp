/*
 * Finds which colliders a ray meets, by testing each enabled one in turn with no spatial index.
 * OnEnable and OnDisable maintain a shared list; RaycastAll walks it, filters by layer, asks each
 * collider's Intersect for a distance and sorts the hits, and Raycast takes the first of them.
 * Boxes are tested in their own space and spheres in world space. The 2D shapes share one plane
 * crossing and differ only in the test of the crossing point. Distances count on a ray direction
 * of length 1.
 */
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace vd {

namespace {

// The enabled colliders, in the order they were enabled.
std::vector<Collider*>& Listed() {
  // Holds bare pointers without ownership, so a collider has to leave the list before it dies; the
  // destructor sees to that if OnDisable has not run.
  static std::vector<Collider*> list;
  return list;
}

// Keeps the order of the rest, which decides between hits at equal distance.
void Unlist(Collider* c) {
  auto& list = Listed();
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The inverse of the matrix's linear part applied to v, or none when that part is singular.
std::optional<Vector3> SolveLinear(const Matrix4x4& m, Vector3 v) {
  const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(0, 2);
  const float d = m.at(1, 0), e = m.at(1, 1), f = m.at(1, 2);
  const float g = m.at(2, 0), h = m.at(2, 1), i = m.at(2, 2);
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  // An axis scaled to 0 gives a determinant of 0, so a flattened box is not hit instead of
  // dividing by zero.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const float inv = 1.0f / det;
  const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  return Vector3{(A * v.x + D * v.y + G * v.z) * inv, (B * v.x + E * v.y + H * v.z) * inv,
                 (C * v.x + F * v.y + I * v.z) * inv};
}

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

// ---------------------------------------------------------------- the collider base

Collider::~Collider() {
  if (listed_) Unlist(this);
}

void Collider::OnEnable() {
  // listed_ guards against a second entry, which would report the same collider twice in one cast.
  if (!listed_) Listed().push_back(this);
  listed_ = true;
}

void Collider::OnDisable() {
  if (listed_) Unlist(this);
  listed_ = false;
}

// ---------------------------------------------------------------- 3D

void BoxCollider::ReadFields(const FieldReader& f) {
  // The present value is passed as the fallback for each field.
  center = f.Vec3("center", center);
  size = f.Vec3("size", size);
}

std::optional<float> BoxCollider::Intersect(const Ray& ray, float maxDistance) const {
  const Matrix4x4 m = transform()->localToWorldMatrix();
  const Vector3 t(m.m[12], m.m[13], m.m[14]);
  // The ray in the box's own space; a distance along it is the same distance in the world, since
  // the world direction has length 1.
  auto o = SolveLinear(m, ray.origin - t);
  // The direction is deliberately not normalized again. With a z scale of 2, a ray from z = -5
  // towards +z has local origin -2.5 and direction 0.5; the face at -0.5 gives t = 2 / 0.5 = 4,
  // the world distance to z = -1.
  auto d = SolveLinear(m, ray.direction);
  if (!o || !d) return std::nullopt;
  const float oa[3] = {o->x - center.x, o->y - center.y, o->z - center.z};
  const float da[3] = {d->x, d->y, d->z};
  const float half[3] = {std::fabs(size.x) / 2, std::fabs(size.y) / 2, std::fabs(size.z) / 2};
  // Slab test: each axis narrows the stretch of the ray that lies between its two faces, and what
  // remains after three axes is inside the box.
  float enter = -std::numeric_limits<float>::infinity();
  float leave = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 3; ++k) {
    // Parallel to this pair of faces the ray is between them for its whole length or not at all;
    // dividing would give infinities or NaN.
    if (da[k] == 0) {
      if (oa[k] < -half[k] || oa[k] > half[k]) return std::nullopt;
      continue;
    }
    float t0 = (-half[k] - oa[k]) / da[k];
    float t1 = (half[k] - oa[k]) / da[k];
    // A ray running towards the negative side meets the far face first.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  // The negated comparison also rejects NaN. A negative enter means that the box is behind the
  // origin or that the ray starts inside it.
  if (!(enter <= leave) || enter < 0 || enter > maxDistance) return std::nullopt;
  return enter;
}

void SphereCollider::ReadFields(const FieldReader& f) {
  center = f.Vec3("center", center);
  radius = f.Float("radius", radius);
}

// Solves the quadratic for the distance with a leading coefficient of 1, which holds only for a
// unit direction. From 5 units away straight at a radius of 0.5: b = -5, cc = 24.75, disc = 0.25,
// so the entry is at 5 - 0.5 = 4.5.
std::optional<float> SphereCollider::Intersect(const Ray& ray, float maxDistance) const {
  const Transform* tr = transform();
  const Vector3 c = tr->TransformPoint(center);
  const Vector3 s = tr->lossyScale();
  const float r = std::fabs(radius) * std::max(std::fabs(s.z), MaxAbs(s.x, s.y));
  const Vector3 oc = ray.origin - c;
  const float b = Vector3::Dot(oc, ray.direction);
  const float cc = Vector3::Dot(oc, oc) - r * r;
  const float disc = b * b - cc;
  if (!(disc >= 0)) return std::nullopt;
  const float enter = -b - std::sqrt(disc);
  // Only the nearer root counts; from inside it is negative, so there is no hit.
  if (enter < 0 || enter > maxDistance) return std::nullopt;
  return enter;
}

// ---------------------------------------------------------------- 2D

std::optional<float> Collider2D::Intersect(const Ray& ray, float maxDistance) const {
  const Matrix4x4 m = transform()->localToWorldMatrix();
  const float planeZ = m.m[14];
  // Besides ruling out a parallel ray, this keeps the division below from producing NaN when the
  // origin lies in the plane.
  if (ray.direction.z == 0) return std::nullopt;
  const float dist = (planeZ - ray.origin.z) / ray.direction.z;
  if (!(dist >= 0) || dist > maxDistance) return std::nullopt;
  const Vector3 p = ray.GetPoint(dist);
  // The point in the object's x and y: the 2 × 2 system of the matrix's x and y columns.
  const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  // Only the x and y parts of the axes enter, so a tilted object is tested as its outline seen
  // along z: turned 60 degrees about x, its y axis shrinks to 0.5 and world y 0.25 becomes local y
  // 0.5. Turned edge-on, the determinant is 0 and nothing is hit.
  const float det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const float wx = p.x - m.m[12], wy = p.y - m.m[13];
  const Vector2 local((d * wx - b * wy) / det, (a * wy - c * wx) / det);
  if (!ContainsWorld({p.x, p.y}, local)) return std::nullopt;
  return dist;
}

void BoxCollider2D::ReadFields(const FieldReader& f) {
  offset = f.Vec2("offset", offset);
  size = f.Vec2("size", size);
}

bool BoxCollider2D::ContainsLocal(Vector2 p) const {
  // Absolute sizes let a negative size act like its positive counterpart.
  return std::fabs(p.x - offset.x) <= std::fabs(size.x) / 2 && std::fabs(p.y - offset.y) <= std::fabs(size.y) / 2;
}

void CircleCollider2D::ReadFields(const FieldReader& f) {
  offset = f.Vec2("offset", offset);
  radius = f.Float("radius", radius);
}

// Measured in world units so that the circle stays round under uneven scale: radius 0.5 with scale
// (2, 1) gives a world radius of 1 both ways.
bool CircleCollider2D::ContainsWorld(Vector2 world, Vector2) const {
  const Transform* tr = transform();
  const Vector3 c = tr->TransformPoint({offset.x, offset.y, 0});
  const Vector3 s = tr->lossyScale();
  const float r = std::fabs(radius) * MaxAbs(s.x, s.y);
  const float dx = world.x - c.x, dy = world.y - c.y;
  return dx * dx + dy * dy <= r * r;
}

void PolygonCollider2D::ReadFields(const FieldReader& f) {
  offset = f.Vec2("offset", offset);
  const nlohmann::json& raw = f.Raw("points");
  // Without the field the present points stay.
  if (raw.is_null()) return;
  // Collected apart and moved in at the end, so a bad pair halfway through does not leave half a
  // polygon.
  std::vector<Vector2> pts;
  bool ok = raw.is_array() && raw.size() <= kMaxPolygonPoints;
  if (ok) {
    pts.reserve(raw.size());
    for (const auto& e : raw) {
      if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) {
        ok = false;
        break;
      }
      pts.emplace_back(e[0].get<float>(), e[1].get<float>());
    }
  }
  if (!ok) {
    Log::Error("[Physics] " + objectName() + ": polygon points are not a list of at most " +
               std::to_string(kMaxPolygonPoints) + " [x, y] pairs; the polygon is left empty");
    return;
  }
  points_ = std::move(pts);
}

bool PolygonCollider2D::SetPoints(std::vector<Vector2> points) {
  if (points.size() > kMaxPolygonPoints) {
    Log::Error("[Physics] " + objectName() + ": " + std::to_string(points.size()) + " polygon points, more than " +
               std::to_string(kMaxPolygonPoints));
    return false;
  }
  points_ = std::move(points);
  return true;
}

bool PolygonCollider2D::ContainsLocal(Vector2 p) const {
  const size_t n = points_.size();
  if (n < 3) return false;
  const Vector2 q = p - offset;
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is included and the list
  // need not repeat its first point.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vector2 a = points_[j], b = points_[i];
    // On the edge: inside.
    const float cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    if (cross == 0 && std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
        q.y <= std::max(a.y, b.y))
      return true;
    // Even-odd: count the edges that a ray towards +x crosses.
    if ((a.y > q.y) != (b.y > q.y)) {
      // The condition above compares one end strictly, so a vertex level with q is not counted for
      // both edges that pass through it, and b.y - a.y cannot be 0. In the square (0,0) to (2,2)
      // with q = (1,1), only the edge at x = 2 lies to the right: one flip, inside.
      const float x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (q.x < x) inside = !inside;
    }
  }
  return inside;
}

// ---------------------------------------------------------------- casts

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
  std::vector<RaycastHit> hits;
  // Written as a negated >= so that a NaN maxDistance is turned away too.
  if (!Finite(ray.origin) || !Finite(ray.direction) || ray.direction == Vector3{} || !(maxDistance >= 0))
    return hits;
  for (Collider* c : Listed()) {
    const int layer = c->sceneObject()->layer();
    // Layers outside 0 to 31 have no mask bit, and shifting by them would be undefined. The
    // default mask has bit 2 clear, so layer 2 is skipped.
    if (layer < 0 || layer > 31 || ((static_cast<uint32_t>(layerMask) >> layer) & 1u) == 0) continue;
    if (auto d = c->Intersect(ray, maxDistance)) hits.push_back({ray.GetPoint(*d), *d, Ref<Collider>(c)});
  }
  // Stability keeps the enabling order among equal distances.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
  // Costs as much as RaycastAll: all the hits are gathered and sorted before the first is taken.
  auto hits = RaycastAll(ray, maxDistance, layerMask);
  if (hits.empty()) return std::nullopt;
  return hits.front();
}

namespace physics {
// The names are the same strings that the classes return from TypeName(); change both together.
void RegisterComponentTypes() {
  ComponentTypes::Register<BoxCollider>("vd.BoxCollider");
  ComponentTypes::Register<SphereCollider>("vd.SphereCollider");
  ComponentTypes::Register<BoxCollider2D>("vd.BoxCollider2D");
  ComponentTypes::Register<CircleCollider2D>("vd.CircleCollider2D");
  ComponentTypes::Register<PolygonCollider2D>("vd.PolygonCollider2D");
}
}  // namespace physics

}  // namespace vd
