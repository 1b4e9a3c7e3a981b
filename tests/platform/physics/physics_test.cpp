/*
 * Checks what rays hit among five collider shapes, and how colliders are read from scene data. The
 * shape tests are tables: for each row Run resets the engine, has a callback place one collider at
 * the row's pose, casts one ray and compares the outcome. The later tests put several colliders
 * into one scene to check order, layers, enabling and unusable rays, and the last one builds
 * colliders from JSON. The engine is shared global state, so it is reset around each test and
 * between rows, and a collider pointer belongs to the current row only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

using namespace vd;

namespace {

// Euler angles are in degrees. Scale starts at one, so a row that gives only a position describes
// an unturned, unscaled object.
struct Pose {
  Vector3 position;
  Vector3 euler;
  Vector3 scale{1, 1, 1};
};

// One row of a table. Rows that expect a miss leave out the distance and the point, which are then
// not compared.
struct RayCase {
  const char* what;
  Pose pose;
  Ray ray;
  float maxDistance;
  bool hit;
  float distance;  // when hit
  Vector3 point;   // when hit
};

class PhysicsTest : public ::testing::Test {
 protected:
  // Reset on both sides, so a test neither inherits objects nor leaves them to the next.
  void SetUp() override { Engine::Reset(); }
  void TearDown() override { Engine::Reset(); }

  template <class T>
  static T* Place(const Pose& pose, const char* name = "Collider") {
    // Builds an object with the given pose and adds one collider of type T with its default size.
    // Callers that need other values change the returned component before the cast.
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetPosition(pose.position);
    go->transform()->SetEulerAngles(pose.euler);
    go->transform()->SetLocalScale(pose.scale);
    return go->AddComponent<T>();
  }

  // Each case on a fresh scene, with the collider made by `make`.
  template <class Make>
  static void Run(const std::vector<RayCase>& cases, Make make) {
    for (const RayCase& c : cases) {
      Engine::Reset();
      // The callback must create the collider in the scene that was just reset and return it,
      // since the hit is compared with it below.
      Collider* collider = make(c.pose);
      auto hit = Physics::Raycast(c.ray, c.maxDistance, Physics::kAllLayers);
      // ASSERT leaves Run at the first row with the wrong outcome, before an empty result could be
      // read below. The rows after it are then not run.
      ASSERT_EQ(hit.has_value(), c.hit) << c.what;
      if (!hit) continue;
      // The tolerance absorbs float rounding from rotations and square roots.
      EXPECT_NEAR(hit->distance, c.distance, 1e-4f) << c.what;
      EXPECT_NEAR(hit->point.x, c.point.x, 1e-4f) << c.what;
      EXPECT_NEAR(hit->point.y, c.point.y, 1e-4f) << c.what;
      EXPECT_NEAR(hit->point.z, c.point.z, 1e-4f) << c.what;
      EXPECT_EQ(hit->collider.get(), collider) << c.what;
    }
  }
};

const float kInf = Physics::kInfinity;
const Vector3 kForward{0, 0, 1};

TEST_F(PhysicsTest, BoxCollider) {
  // The box is one unit wide by default, so at z = 5 its front face is at 4.5, and scaled by 4 it
  // is at 3. Turned by 45° its corner reaches sqrt(0.5), about 0.707, sideways: a ray at 0.69 hits
  // and one at 0.72 misses. For the oblique ray the distance is a real length, 2.5 * sqrt(2) or
  // about 3.54, though its direction (1, 0, 1) is not of length one. Starting inside counts as a
  // miss.
  const std::vector<RayCase> cases = {
      {"straight on", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), kInf, true, 4.5f, {0, 0, 4.5f}},
      {"beside", {{0, 0, 5}}, Ray({0.6f, 0, 0}, kForward), kInf, false},
      {"edge counts", {{0, 0, 5}}, Ray({0.5f, 0.5f, 0}, kForward), kInf, true, 4.5f, {0.5f, 0.5f, 4.5f}},
      {"behind the origin", {{0, 0, -5}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"beyond maxDistance", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), 4.4f, false},
      {"just within maxDistance", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), 4.5f, true, 4.5f, {0, 0, 4.5f}},
      {"from inside", {{0, 0, 0}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"scaled up", {{0, 0, 5}, {}, {4, 4, 4}}, Ray({1.5f, 0, 0}, kForward), kInf, true, 3, {1.5f, 0, 3}},
      {"scaled flat in z", {{0, 0, 5}, {}, {1, 1, 0.5f}}, Ray({0, 0, 0}, kForward), kInf, true, 4.75f, {0, 0, 4.75f}},
      // Turned 45° about y: the corner faces the ray, at 5 - sqrt(0.5).
      {"rotated", {{0, 0, 5}, {0, 45, 0}}, Ray({0, 0, 0}, kForward), kInf, true, 5 - std::sqrt(0.5f),
       {0, 0, 5 - std::sqrt(0.5f)}},
      {"rotated, beside the corner", {{0, 0, 5}, {0, 45, 0}}, Ray({0.69f, 0, 0}, kForward), kInf, true,
       5 - std::sqrt(0.5f) + 0.69f, {0.69f, 0, 5 - std::sqrt(0.5f) + 0.69f}},
      {"rotated, past the corner", {{0, 0, 5}, {0, 45, 0}}, Ray({0.72f, 0, 0}, kForward), kInf, false},
      {"oblique", {{3, 0, 3}}, Ray({0, 0, 0}, {1, 0, 1}), kInf, true, std::sqrt(2.0f) * 2.5f, {2.5f, 0, 2.5f}},
      {"zero scale", {{0, 0, 5}, {}, {0, 1, 1}}, Ray({0, 0, 0}, kForward), kInf, false},
  };
  Run(cases, [](const Pose& p) { return Place<BoxCollider>(p); });

  // The center and size are in the object's space: scaled and turned with it.
  const std::vector<RayCase> offset = {
      {"center", {{0, 0, 5}}, Ray({2, 0, 0}, kForward), kInf, true, 4.5f, {2, 0, 4.5f}},
      {"center scaled", {{0, 0, 5}, {}, {2, 2, 2}}, Ray({4, 0, 0}, kForward), kInf, true, 4, {4, 0, 4}},
      {"center turned", {{0, 0, 5}, {0, 0, 90}}, Ray({0, 2, 0}, kForward), kInf, true, 4.5f, {0, 2, 4.5f}},
      {"center, ray at the object", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), kInf, false},
  };
  // A center of (2, 0, 0) under a scale of 2 lies at x = 4, and the half size grows to 1, so the
  // face is at z = 4. Turned by 90° about z the center moves to (0, 2, 0).
  Run(offset, [](const Pose& p) {
    auto* b = Place<BoxCollider>(p);
    b->center = {2, 0, 0};
    return b;
  });
}

TEST_F(PhysicsTest, SphereCollider) {
  // The default radius is 0.5, and a ray that just touches the sphere counts, with its hit at the
  // depth of the center. In the uneven case the radius is 0.5 * 3 = 1.5. At x = 1.2 the surface is
  // sqrt(2.25 - 1.44) = 0.9 before the center, so the distance is 4.1.
  const std::vector<RayCase> cases = {
      {"straight on", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), kInf, true, 4.5f, {0, 0, 4.5f}},
      {"grazing", {{0, 0, 5}}, Ray({0.5f, 0, 0}, kForward), kInf, true, 5, {0.5f, 0, 5}},
      {"beside", {{0, 0, 5}}, Ray({0.51f, 0, 0}, kForward), kInf, false},
      {"behind", {{0, 0, -5}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"beyond maxDistance", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), 4, false},
      {"from inside", {{0, 0, 0.2f}}, Ray({0, 0, 0}, kForward), kInf, false},
      // The largest scale magnitude sets the radius; a mirrored axis is still a size.
      {"scaled unevenly", {{0, 0, 5}, {}, {1, -3, 1}}, Ray({1.2f, 0, 0}, kForward), kInf, true,
       5 - std::sqrt(1.5f * 1.5f - 1.2f * 1.2f), {1.2f, 0, 5 - std::sqrt(1.5f * 1.5f - 1.2f * 1.2f)}},
  };
  Run(cases, [](const Pose& p) { return Place<SphereCollider>(p); });

  // Center (0, 1, 0) and radius 1 put the lowest point of the sphere at the object's own height,
  // so a ray 0.1 below it misses. A turn of -90° about z moves the center to (1, 0, 0).
  const std::vector<RayCase> offset = {
      {"center", {{0, 0, 5}}, Ray({0, 1, 0}, kForward), kInf, true, 4, {0, 1, 4}},
      {"center turned", {{0, 0, 5}, {0, 0, -90}}, Ray({1, 0, 0}, kForward), kInf, true, 4, {1, 0, 4}},
      {"center, ray below the object", {{0, 0, 5}}, Ray({0, -0.1f, 0}, kForward), kInf, false},
  };
  Run(offset, [](const Pose& p) {
    auto* s = Place<SphereCollider>(p);
    s->center = {0, 1, 0};
    s->radius = 1;
    return s;
  });
}

TEST_F(PhysicsTest, BoxCollider2D) {
  // A 2D box has no depth: the hit is where the ray crosses the object's plane, from either side.
  // A ray running within the plane has no single crossing and misses. The oblique ray starts at x
  // = -4 and meets the plane z = 4 at x = 0, after 4 * sqrt(2) or about 5.66 units.
  const std::vector<RayCase> cases = {
      {"straight on", {{0, 0, 5}}, Ray({0.2f, 0.3f, 0}, kForward), kInf, true, 5, {0.2f, 0.3f, 5}},
      {"from the other side", {{0, 0, 5}}, Ray({0.2f, 0.3f, 10}, -kForward), kInf, true, 5, {0.2f, 0.3f, 5}},
      {"edge counts", {{0, 0, 5}}, Ray({0.5f, -0.5f, 0}, kForward), kInf, true, 5, {0.5f, -0.5f, 5}},
      {"beside", {{0, 0, 5}}, Ray({0.51f, 0, 0}, kForward), kInf, false},
      {"plane behind", {{0, 0, -5}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"parallel to the plane", {{0, 0, 0}}, Ray({-3, 0, 0}, {1, 0, 0}), kInf, false},
      {"beyond maxDistance", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), 4.9f, false},
      {"oblique crossing", {{0, 0, 4}}, Ray({-4, 0, 0}, {1, 0, 1}), kInf, true, 4 * std::sqrt(2.0f), {0, 0, 4}},
      {"turned in its plane", {{0, 0, 5}, {0, 0, 45}}, Ray({0.69f, 0, 0}, kForward), kInf, true, 5, {0.69f, 0, 5}},
      {"turned, past the corner", {{0, 0, 5}, {0, 0, 45}}, Ray({0.72f, 0, 0}, kForward), kInf, false},
      {"scaled", {{0, 0, 5}, {}, {3, 1, 1}}, Ray({1.4f, 0, 0}, kForward), kInf, true, 5, {1.4f, 0, 5}},
      {"scaled, y unchanged", {{0, 0, 5}, {}, {3, 1, 1}}, Ray({0, 0.6f, 0}, kForward), kInf, false},
      // A flat z scale (common for 2D objects) still leaves the shape in its plane.
      {"zero z scale", {{0, 0, 5}, {}, {1, 1, 0}}, Ray({0.2f, 0, 0}, kForward), kInf, true, 5, {0.2f, 0, 5}},
  };
  Run(cases, [](const Pose& p) { return Place<BoxCollider2D>(p); });

  const std::vector<RayCase> offset = {
      {"offset", {{0, 0, 5}}, Ray({1, 1, 0}, kForward), kInf, true, 5, {1, 1, 5}},
      {"offset, ray at the object", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"offset scaled", {{0, 0, 5}, {}, {2, 2, 1}}, Ray({2, 2, 0}, kForward), kInf, true, 5, {2, 2, 5}},
  };
  // The offset scales with the object: (1, 1) under a scale of 2 puts the center at (2, 2).
  Run(offset, [](const Pose& p) {
    auto* b = Place<BoxCollider2D>(p);
    b->offset = {1, 1};
    return b;
  });
}

TEST_F(PhysicsTest, CircleCollider2D) {
  // The bounding-box row is 0.45 off in both x and y. That is within 0.5 on each axis but about
  // 0.64 from the center, so the round shape misses it. In the scaled row the radius is 0.5 * 4 =
  // 2, so x = 1.9 hits although x itself is not scaled.
  const std::vector<RayCase> cases = {
      {"centre", {{1, 1, 5}}, Ray({1, 1, 0}, kForward), kInf, true, 5, {1, 1, 5}},
      {"rim counts", {{1, 1, 5}}, Ray({1.5f, 1, 0}, kForward), kInf, true, 5, {1.5f, 1, 5}},
      {"corner of the bounding box", {{1, 1, 5}}, Ray({1.45f, 1.45f, 0}, kForward), kInf, false},
      {"plane behind", {{0, 0, -1}}, Ray({0, 0, 0}, kForward), kInf, false},
      {"scaled by the larger of x, y", {{0, 0, 5}, {}, {1, 4, 1}}, Ray({1.9f, 0, 0}, kForward), kInf, true, 5,
       {1.9f, 0, 5}},
  };
  Run(cases, [](const Pose& p) { return Place<CircleCollider2D>(p); });

  const std::vector<RayCase> offset = {
      {"offset", {{0, 0, 5}}, Ray({2, 0, 0}, kForward), kInf, true, 5, {2, 0, 5}},
      {"offset turned", {{0, 0, 5}, {0, 0, 90}}, Ray({0, 2, 0}, kForward), kInf, true, 5, {0, 2, 5}},
      {"offset, ray at the object", {{0, 0, 5}}, Ray({0, 0, 0}, kForward), kInf, false},
  };
  // An offset of (2, 0) turned by 90° about z lands at (0, 2), where the second row aims.
  Run(offset, [](const Pose& p) {
    auto* c = Place<CircleCollider2D>(p);
    c->offset = {2, 0};
    return c;
  });
}

TEST_F(PhysicsTest, PolygonCollider2D) {
  // An L shape: the notch at the top right is outside though inside the bounding box.
  const std::vector<Vector2> ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  // Points are in the object's space. Turned a quarter, the world point (-0.5, 1.5) is (1.5, 0.5)
  // in the L, which is its foot. Scaled by 2, (3, 3) is (1.5, 1.5), the notch, while (3, 1) is the
  // foot again. Edges and corners count as inside.
  const std::vector<RayCase> cases = {
      {"inside the foot", {{0, 0, 5}}, Ray({1.5f, 0.5f, 0}, kForward), kInf, true, 5, {1.5f, 0.5f, 5}},
      {"inside the stem", {{0, 0, 5}}, Ray({0.5f, 1.5f, 0}, kForward), kInf, true, 5, {0.5f, 1.5f, 5}},
      {"in the notch", {{0, 0, 5}}, Ray({1.5f, 1.5f, 0}, kForward), kInf, false},
      {"on an edge", {{0, 0, 5}}, Ray({1, 1.5f, 0}, kForward), kInf, true, 5, {1, 1.5f, 5}},
      {"on a corner", {{0, 0, 5}}, Ray({2, 0, 0}, kForward), kInf, true, 5, {2, 0, 5}},
      {"left of it", {{0, 0, 5}}, Ray({-0.1f, 1, 0}, kForward), kInf, false},
      {"moved", {{10, 0, 5}}, Ray({11.5f, 0.5f, 0}, kForward), kInf, true, 5, {11.5f, 0.5f, 5}},
      {"turned a quarter", {{0, 0, 5}, {0, 0, 90}}, Ray({-0.5f, 1.5f, 0}, kForward), kInf, true, 5, {-0.5f, 1.5f, 5}},
      {"scaled", {{0, 0, 5}, {}, {2, 2, 1}}, Ray({3, 3, 0}, kForward), kInf, false},
      {"scaled, foot", {{0, 0, 5}, {}, {2, 2, 1}}, Ray({3, 1, 0}, kForward), kInf, true, 5, {3, 1, 5}},
  };
  Run(cases, [&](const Pose& p) {
    auto* poly = Place<PolygonCollider2D>(p);
    // SetPoints reports whether it took the list. A refused outline would otherwise show up only
    // as puzzling misses in the rows.
    EXPECT_TRUE(poly->SetPoints(ell));
    return poly;
  });

  const std::vector<RayCase> offset = {
      {"offset", {{0, 0, 5}}, Ray({-1.5f, 0.5f, 0}, kForward), kInf, true, 5, {-1.5f, 0.5f, 5}},
      {"offset, old place", {{0, 0, 5}}, Ray({1.5f, 0.5f, 0}, kForward), kInf, false},
  };
  // With an offset of -3 the foot's point at x = 1.5 is found at x = -1.5, and nothing is left at
  // the old place.
  Run(offset, [&](const Pose& p) {
    auto* poly = Place<PolygonCollider2D>(p);
    poly->SetPoints(ell);
    poly->offset = {-3, 0};
    return poly;
  });
}

TEST_F(PhysicsTest, RaycastAllIsNearestFirstWithinLayersAndDistance) {
  // Made far to near, so that the order comes from the distances, not from the making.
  auto* far = Place<SphereCollider>({{0, 0, 9}}, "Far");
  // Along the ray the hits lie at 2.5 for Near, 3.5 for Hidden, 6 for Flat, 7.5 for Layer9 and 8.5
  // for Far. The solid shapes are met at their front, half a unit before their position.
  auto* flat = Place<BoxCollider2D>({{0, 0, 6}}, "Flat");
  auto* nearBox = Place<BoxCollider>({{0, 0, 3}}, "Near");
  auto* hidden = Place<BoxCollider>({{0, 0, 4}}, "Hidden");
  // The default mask leaves this layer out, while kAllLayers brings it back; the first two cases
  // differ in just this object.
  hidden->sceneObject()->set_layer(Physics::kIgnoreRaycastLayer);
  auto* off = Place<BoxCollider>({{0, 0, 5}}, "Off");
  // A disabled component and an inactive object are two ways of taking a collider out of the
  // scene. Neither appears under either mask.
  off->set_enabled(false);
  auto* inactive = Place<BoxCollider>({{0, 0, 7}}, "Inactive");
  inactive->sceneObject()->SetActive(false);
  auto* other = Place<BoxCollider>({{0, 0, 8}}, "Layer9");
  // Layer 9 is bit 9 of the mask, so 1 << 9 selects this object alone.
  other->sceneObject()->set_layer(9);

  const Ray ray({0, 0, 0}, kForward);
  // Joins the names with spaces, so one string comparison checks both which colliders were hit and
  // their order.
  auto names = [](const std::vector<RaycastHit>& hits) {
    std::string s;
    for (const auto& h : hits) s += (s.empty() ? "" : " ") + h.collider->objectName();
    return s;
  };
  struct Case {
    float maxDistance;
    int mask;
    const char* want;
  };
  // A limit of 6 still includes Flat at exactly 6. A negative or NaN limit gives an empty result,
  // even with every layer enabled.
  const Case cases[] = {
      {kInf, Physics::kDefaultRaycastLayers, "Near Flat Layer9 Far"},
      {kInf, Physics::kAllLayers, "Near Hidden Flat Layer9 Far"},
      {kInf, 1 << 9, "Layer9"},
      {kInf, 0, ""},
      {6, Physics::kDefaultRaycastLayers, "Near Flat"},
      {-1, Physics::kAllLayers, ""},
      {NAN, Physics::kAllLayers, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(names(Physics::RaycastAll(ray, c.maxDistance, c.mask)), c.want) << c.maxDistance << " " << c.mask;
  // The single cast must agree with the first entry of the full list.
  EXPECT_EQ(Physics::Raycast(ray)->collider.get(), nearBox);

  // Enabling, disabling and destroying change what is hit at once.
  off->set_enabled(true);
  // With Near disabled, Off at 4.5 becomes the nearest.
  nearBox->set_enabled(false);
  // The pointer far must not be used after this.
  Object::DestroyImmediate(far->sceneObject());
  EXPECT_EQ(names(Physics::RaycastAll(ray)), "Off Flat Layer9");
  EXPECT_EQ(flat->objectName(), "Flat");
}

TEST_F(PhysicsTest, RaysThatHitNothing) {
  // Two large targets lie in the rays' way, so an empty result below is due to the ray and not to
  // a bad aim.
  Place<BoxCollider>({{0, 0, 5}, {}, {100, 100, 100}});
  Place<BoxCollider2D>({{0, 0, 80}, {}, {1000, 1000, 1}});
  struct Case {
    const char* what;
    Ray ray;
  };
  Ray zero;
  // Only the origin is set; the direction stays as a default-made Ray has it.
  zero.origin = {0, 0, -100};
  Ray nanRay;
  // The members are assigned directly, so the cast itself receives the NaN, and further down the
  // infinite component.
  nanRay.origin = {NAN, 0, -100};
  nanRay.direction = kForward;
  Ray infRay;
  infRay.origin = {0, 0, -100};
  infRay.direction = {0, 0, INFINITY};
  const Case cases[] = {{"no direction", zero}, {"NaN origin", nanRay}, {"infinite direction", infRay}};
  for (const Case& c : cases) EXPECT_TRUE(Physics::RaycastAll(c.ray).empty()) << c.what;
  // The counter-check: a valid ray from the same start passes through both colliders.
  EXPECT_EQ(Physics::RaycastAll(Ray({0, 0, -100}, kForward)).size(), 2u);
}

TEST_F(PhysicsTest, CollidersFromSceneFiles) {
  // Comes before the JSON is read, because that names its components by type.
  physics::RegisterComponentTypes();
  // Capturing starts before the instantiation, so the later count of zero covers everything the
  // loading logs.
  ScopedLogCapture log;
  const char* tree = R"({"name":"Root","components":[
     {"type":"vd.BoxCollider","fields":{"center":[0,0,1],"size":[2,2,2]}},
     {"type":"vd.SphereCollider","fields":{"center":[0,5,0],"radius":2}},
     {"type":"vd.BoxCollider2D","fields":{"offset":[10,0],"size":[4,4]}},
     {"type":"vd.CircleCollider2D","fields":{"offset":[-10,0],"radius":3}},
     {"type":"vd.PolygonCollider2D","fields":{"offset":[0,-10],"points":[[0,0],[1,0],[0,1]]}}]})";
  SceneObject* root = SceneManager::Instantiate(nlohmann::json::parse(tree));
  ASSERT_NE(root, nullptr);
  auto* box = root->GetComponent<BoxCollider>();
  auto* sphere = root->GetComponent<SphereCollider>();
  auto* box2 = root->GetComponent<BoxCollider2D>();
  auto* circle = root->GetComponent<CircleCollider2D>();
  auto* poly = root->GetComponent<PolygonCollider2D>();
  // A type that was not created would give null here, and the field checks below need all five.
  ASSERT_TRUE(box && sphere && box2 && circle && poly);
  // Exact comparison is fine: these small whole numbers are represented exactly as floats.
  EXPECT_EQ(box->center, Vector3(0, 0, 1));
  EXPECT_EQ(box->size, Vector3(2, 2, 2));
  EXPECT_EQ(sphere->radius, 2);
  EXPECT_EQ(box2->offset, Vector2(10, 0));
  EXPECT_EQ(circle->radius, 3);
  EXPECT_EQ(poly->points().size(), 3u);
  EXPECT_EQ(poly->offset, Vector2(0, -10));
  EXPECT_EQ(log->Count("[Physics]"), 0u);

  // Malformed or oversized point lists leave the polygon empty, with one line each.
  nlohmann::json big = nlohmann::json::array();
  // The <= is deliberate: counting from 0 up to and including the limit makes one point too many.
  for (size_t i = 0; i <= PolygonCollider2D::kMaxPolygonPoints; ++i) big.push_back({float(i), 0.0f});
  // In turn: a point with one coordinate, an object where a list belongs, a text as a coordinate,
  // and the list that is too long.
  const nlohmann::json bad[] = {nlohmann::json::parse(R"({"points":[[0,0],[1],[0,1]]})"),
                                nlohmann::json::parse(R"({"points":{"x":1}})"),
                                nlohmann::json::parse(R"({"points":[[0,0],[1,"a"],[0,1]]})"),
                                nlohmann::json{{"points", big}}};
  for (const auto& fields : bad) {
    // Cleared for each row, so the single line counted below belongs to this one.
    log->Clear();
    SceneObject* go = SceneObject::Create("Bad");
    Component* made = ComponentTypes::Create("vd.PolygonCollider2D", *go, fields);
    // Bad points do not stop the component from being made; it just has no outline.
    ASSERT_NE(made, nullptr);
    // Only the first 60 characters are printed, which keeps the huge list out of a failure
    // message.
    EXPECT_TRUE(static_cast<PolygonCollider2D*>(made)->points().empty()) << fields.dump().substr(0, 60);
    EXPECT_EQ(log->Count("[Physics]"), 1u) << fields.dump().substr(0, 60);
  }
  EXPECT_FALSE(poly->SetPoints(std::vector<Vector2>(PolygonCollider2D::kMaxPolygonPoints + 1)));
  // A refused list does not clear the old one: the three points from the scene data are still
  // there.
  EXPECT_EQ(poly->points().size(), 3u);
}

}  // namespace
