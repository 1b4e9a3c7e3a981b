/*
 * Checks how billboards turn toward a camera transform, or orbit an anchor on the camera's side,
 * from the rotation helper up to rendered frames. The fixture resets the engine and makes a bare
 * camera transform for each test. Some tests call the update methods directly, so the result
 * depends on positions alone; the later ones step engine frames, where Start and the component's
 * own routine do the updating. Expected directions follow from the positions each test sets and
 * are compared within a small tolerance.
 */
#include <gtest/gtest.h>

#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "presentation/billboards.h"

using namespace vd;
using namespace ZV::Animation;

namespace {

// One tolerance of 0.001 on the distance covers the three components together. The message prints
// the actual vector, since the distance alone does not tell which component is off.
void ExpectNear(Vector3 a, Vector3 b, const char* what) {
  EXPECT_LT(Vector3::Distance(a, b), 1e-3f) << what << " (" << a.x << ", " << a.y << ", " << a.z << ")";
}

class BillboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // Lives for this inner block, so it covers the reset but not what the test body logs.
      ScopedLogCapture quiet;
      Engine::Reset();
    }
    // Made after the reset; an object created earlier would belong to the state being reset.
    camera = SceneObject::Create("Cam")->transform();
  }
  Transform* camera = nullptr;
};

TEST_F(BillboardTest, LookRotationPointsForwardKeepsUpAndRefusesDegenerateDirections) {
  struct Case {
    Vector3 forward, up;
  } cases[] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, -1, 1}, {0, 1, 0}}, {{-3, 2, -1}, {0, 0, 1}}};
  for (const auto& c : cases) {
    auto q = LookRotation(c.forward, c.up);
    ASSERT_TRUE(q);
    ExpectNear(*q * Vector3::forward(), c.forward.normalized(), "forward");
    // A zero dot product means the rotated right axis is perpendicular to the given up. For
    // forward {0, -1, 1} the object's own up tilts away from y, so comparing the two up vectors
    // would fail where this check holds.
    EXPECT_NEAR(Vector3::Dot(*q * Vector3::right(), c.up), 0, 1e-4f);  // up stays in the look plane
  }
  // No rotation can be built from a zero forward, a forward parallel to up, or a zero up. The
  // result is then empty, so a caller must test it before dereferencing.
  EXPECT_FALSE(LookRotation({0, 0, 0}, {0, 1, 0}));
  EXPECT_FALSE(LookRotation({0, 2, 0}, {0, 1, 0}));
  EXPECT_FALSE(LookRotation({1, 0, 0}, {0, 0, 0}));
}

TEST_F(BillboardTest, SimpleBillboardTurnsTowardTheCameraAndAnAxisHoldsItsUp) {
  auto* go = SceneObject::Create("B");
  auto* b = go->AddComponent<SimpleBillboard>();
  b->cameraToFace = camera;
  b->type = SimpleBillboard::BillboardType::CameraPosition;
  b->axis = SimpleBillboard::BillboardAxis::LocalY;
  // The camera is well above the object at the origin, but LocalY drops the height from the look
  // direction: {5, 10, 5} becomes {5, 0, 5}, about {0.707, 0, 0.707} when normalized.
  camera->SetPosition({5, 10, 5});
  b->UpdateRotation(true);
  ExpectNear(go->transform()->up(), {0, 1, 0}, "up kept");
  ExpectNear(go->transform()->forward(), Vector3(1, 0, 1).normalized(), "turned about y only");

  // Arbitrary keeps the height, and inverseDirection negates the whole direction, giving {-5, -10,
  // -5}.
  b->axis = SimpleBillboard::BillboardAxis::Arbitrary;
  b->inverseDirection = true;
  b->UpdateRotation(true);
  ExpectNear(go->transform()->forward(), Vector3(-5, -10, -5).normalized(), "away from the camera");

  // The camera straight above: the look direction is parallel to up, so the rotation is kept.
  Quaternion before = go->transform()->rotation();
  camera->SetPosition({0, 10, 0});
  b->UpdateRotation(true);
  EXPECT_EQ(go->transform()->rotation(), before);
}

TEST_F(BillboardTest, OrbitMeasuresItsDistanceOnceThenStaysOnTheCameraSide) {
  auto* go = SceneObject::Create("O");
  go->transform()->SetPosition({0, 0, -2});
  auto* o = go->AddComponent<OrbitBillboard>();
  o->cameraToFace = camera;
  o->anchorPosition = {0, 0, 0};
  camera->SetPosition({0, 0, -10});
  // The first update takes the distance from the object's own place, 2 units from the anchor, not
  // from the camera, which is 10 units away.
  o->UpdatePositionAndRotation(true);
  EXPECT_FLOAT_EQ(o->distToAnchor, 2);
  ExpectNear(go->transform()->position(), {0, 0, -2}, "not moved at the first update");
  camera->SetPosition({10, 0, 0});
  // The camera now lies along {1, 0, 0} from the anchor; that direction times the stored distance
  // 2 gives {2, 0, 0}.
  o->UpdatePositionAndRotation(false);
  ExpectNear(go->transform()->position(), {2, 0, 0}, "on the camera's side");
  ExpectNear(go->transform()->forward(), {1, 0, 0}, "facing the camera");
  // The camera on the anchor: the object keeps its place.
  camera->SetPosition({0, 0, 0});
  o->UpdatePositionAndRotation(false);
  ExpectNear(go->transform()->position(), {2, 0, 0}, "kept");
}

TEST_F(BillboardTest, WithoutARendererTheRoutineRunsAndEnablingRestartsIt) {
  auto* go = SceneObject::Create("R");
  auto* b = go->AddComponent<SimpleBillboard>();
  b->cameraToFace = camera;
  b->type = SimpleBillboard::BillboardType::CameraPosition;
  b->updateInterval = 0;
  camera->SetPosition({0, 0, 10});
  Engine::Get().StepFrame(0.02f);  // Start: one forced update
  ExpectNear(go->transform()->forward(), {0, 0, 1}, "started");
  camera->SetPosition({10, 0, 0});
  Engine::Get().StepFrame(0.02f);
  Engine::Get().StepFrame(0.02f);
  ExpectNear(go->transform()->forward(), {1, 0, 0}, "followed every frame");
  // No frame passes between the two calls. If enabling did not start the routine again, the object
  // would still face {1, 0, 0} at the last check.
  b->set_enabled(false);
  b->set_enabled(true);
  camera->SetPosition({-10, 0, 0});
  Engine::Get().StepFrame(0.02f);
  Engine::Get().StepFrame(0.02f);
  ExpectNear(go->transform()->forward(), {-1, 0, 0}, "one routine again after enabling");
}

// A billboard made during a frame (a script spawning it) is seen by a camera in that frame, before
// its Start: it must still follow the camera from then on.
TEST_F(BillboardTest, ABillboardSeenBeforeItsStartFollowsTheCamera) {
  auto* viewer = camera->sceneObject()->AddComponent<render::Camera>();
  viewer->SetOrthographic(true);
  viewer->SetOrthographicSize(2);
  viewer->SetTargetTexture(render::RenderTexture::Create(16, 16, 24));
  auto texture = std::make_shared<Texture2D>(4, 4, "board");
  auto sprite = Sprite::Create(texture, {0, 0, 4, 4}, {0.5f, 0.5f});
  for (bool orbit : {false, true}) {
    SCOPED_TRACE(orbit ? "orbit" : "simple");
    camera->SetPosition({0, 0, -10});
    auto* go = SceneObject::Create("Board");
    // On the camera's view axis, 9 units in front of it, so that the render below sees the board.
    go->transform()->SetPosition({0, 0, -1});
    go->AddComponent<render::SpriteRenderer>()->SetSprite(sprite);
    if (orbit) {
      auto* o = go->AddComponent<OrbitBillboard>();
      o->cameraToFace = camera;
      o->updateInterval = 0;
    } else {
      auto* b = go->AddComponent<SimpleBillboard>();
      b->cameraToFace = camera;
      b->type = SimpleBillboard::BillboardType::CameraPosition;
      b->updateInterval = 0;
    }
    // Has to come before the first StepFrame. Swapped, Start would run first and the case would no
    // longer be covered.
    render::Camera::RenderAllCameras();  // seen in the frame it was made
    // Stops the test if the board was not seen, because the later checks would then prove nothing
    // about this order.
    ASSERT_TRUE(go->GetComponent<render::SpriteRenderer>()->isVisible());
    Engine::Get().StepFrame(0.02f);  // Start
    camera->SetPosition({10, 0, -1});
    Engine::Get().StepFrame(0.02f);
    Engine::Get().StepFrame(0.02f);
    // Worked out from the current positions, since an orbiting board moves as well as turns.
    const Vector3 toCamera = (camera->position() - go->transform()->position()).normalized();
    ExpectNear(go->transform()->forward(), toCamera, "turned to the moved camera");
    // Removed at once, so the second pass does not render the first board as well.
    Object::DestroyImmediate(go);
  }
}

}  // namespace
