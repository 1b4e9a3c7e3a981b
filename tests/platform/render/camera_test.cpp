// Cameras and scene renderers: notices, targets, clears, culling, command buffers, sort order.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::render;

namespace {

// A 10 × 10 pixel target seen by an orthographic camera at z = −10: one pixel per world unit, the
// world origin at the target's centre.
class CameraTest : public ::testing::Test {
 protected:
  // State such as the resolution, sorting layers, global properties and texture pool is reached
  // through static calls and would carry over from one test to the next, so each test starts by
  // putting it back. Emptying the pool matters for the test that counts free textures, and the 10
  // × 10 screen gives cameras without a target the same scale as the 10 × 10 textures.
  void SetUp() override {
    Engine::Reset();
    RegisterPlatformShaders();
    RenderSettings::Reset();
    GlobalProperties::Clear();
    SortingLayers::Reset();
    RenderTexture::ClearPool();
    Screen::SetResolution(10, 10);
  }
  // Notices are registered statically and their lambdas capture test locals by reference. They are
  // removed here so that a later render cannot call into a finished test's stack.
  void TearDown() override {
    for (int t : tokens) Camera::RemoveNotice(t);
    Screen::SetResolution(720, 1280);
  }

  // A null target leaves the camera on the screen. Orthographic size is half the view height, so 5
  // gives 10 world units over 10 pixels: world x from 0 to 1 lands in pixel column 5. The solid
  // black clear gives undrawn pixels a known value.
  Camera* MakeCamera(const std::string& name, std::shared_ptr<RenderTexture> target = nullptr, float depth = 0) {
    auto* go = SceneObject::Create(name);
    go->transform()->SetPosition({0, 0, -10});
    auto* cam = go->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(5);
    cam->SetClearFlags(ClearFlags::SolidColor);
    cam->SetBackgroundColor(Color::black());
    cam->SetDepth(depth);
    if (target) cam->SetTargetTexture(target);
    return cam;
  }

  static std::shared_ptr<Texture2D> Solid(Color32 c, int size = 2) {
    auto t = std::make_shared<Texture2D>(size, size, "solid");
    for (auto& p : t->mutablePixels()) p = c;
    // Point filtering takes one texel without blending, so a test can compare a pixel with an
    // exact colour.
    t->SetFilter(TextureFilter::Point);
    return t;
  }
  // A sprite of size × size world units centred on (x, y, z).
  SpriteRenderer* MakeSprite(Color32 c, Vector3 at, int size = 2, const std::string& name = "sprite") {
    auto tex = Solid(c, size);
    auto* go = SceneObject::Create(name);
    go->transform()->SetPosition(at);
    auto* r = go->AddComponent<SpriteRenderer>();
    // The last argument is pixels per world unit. At 1, a texture of size 2 becomes a sprite 2
    // units wide, and the centre pivot spreads it from −1 to 1 around its position.
    r->SetSprite(Sprite::Create(tex, {0, 0, static_cast<float>(size), static_cast<float>(size)}, {0.5f, 0.5f}, 1));
    return r;
  }
  // Holds what the Add…Notice calls return. A test that registers a static notice must push its
  // token here, or TearDown cannot remove it.
  std::vector<int> tokens;
};

// B has depth −1 and goes first although it was made second. A and C tie at 1, so the order in
// which they were enabled decides. A's own notice comes after the shared "after" notice.
TEST_F(CameraTest, CamerasRenderByDepthWithNoticesAroundEach) {
  std::vector<std::string> trace;
  auto rt = RenderTexture::Create(10, 10);
  Camera* a = MakeCamera("A", nullptr, 1);
  Camera* b = MakeCamera("B", rt, -1);
  Camera* c = MakeCamera("C", nullptr, 1);  // same depth as A, enabled later
  tokens.push_back(Camera::AddBeforeRenderNotice([&](Camera& cam) { trace.push_back("before " + cam.objectName()); }));
  tokens.push_back(Camera::AddAfterRenderNotice([&](Camera& cam) { trace.push_back("after " + cam.objectName()); }));
  a->AddOwnAfterRender([&](Camera&) { trace.push_back("own after A"); });
  Camera::RenderAllCameras();
  const std::vector<std::string> expect = {"before B", "after B", "before A", "after A", "own after A", "before C", "after C"};
  EXPECT_EQ(trace, expect);
  trace.clear();
  // Disabling C must not stop B from being rendered by hand, which still fires both shared
  // notices.
  c->set_enabled(false);
  b->Render();  // on demand
  EXPECT_EQ(trace, (std::vector<std::string>{"before B", "after B"}));
  trace.clear();
  Camera::RenderAllCameras();
  // B gives two entries and A gives three, its own notice included, which makes 5. C would have
  // added two more.
  EXPECT_EQ(trace.size(), 5u) << "a disabled camera is not rendered";
}

TEST_F(CameraTest, ACameraDrawsIntoItsTargetAndLeavesTheScreen) {
  auto rt = RenderTexture::Create(10, 10);
  Camera* cam = MakeCamera("cam", rt);
  cam->SetBackgroundColor({0, 0, 1, 1});
  MakeSprite({255, 0, 0, 255}, {0, 0, 0});
  // The screen is painted green beforehand so that a stray clear or draw from the camera would
  // show up in the check of its centre pixel.
  ScreenBuffer::target().ClearColor({0, 255, 0, 255});
  cam->Render();
  // Pixel (5, 5) spans world 0 to 1 on both axes, inside the sprite's −1 to 1. Pixel (0, 0) spans
  // −5 to −4 and keeps the blue background.
  EXPECT_EQ(rt->GetPixel(5, 5), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(rt->GetPixel(0, 0), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(ScreenBuffer::texture().GetPixel(5, 5), (Color32{0, 255, 0, 255}));
  // Colour here, depth from another texture.
  auto depth = RenderTexture::Create(10, 10, 24);
  auto color = RenderTexture::Create(10, 10);
  // Colour and depth now come from two textures. The 0.5 planted in the depth texture can turn
  // into 1.0 only if the clear reaches that separate buffer.
  cam->SetTargetBuffers(color, depth);
  (*depth->target().depth)[0] = 0.5f;
  cam->Render();
  EXPECT_EQ(color->GetPixel(5, 5), (Color32{255, 0, 0, 255}));
  EXPECT_FLOAT_EQ((*depth->target().depth)[0], 1.0f) << "the depth target was cleared";
}

TEST_F(CameraTest, ClearFlagsDecideWhatIsCleared) {
  auto skyTex = Solid({10, 20, 30, 255});
  auto sky = std::make_shared<Material>(Shader::Find(shaders::kSkybox), "sky");
  sky->SetTexture("_MainTex", skyTex);
  struct Case {
    ClearFlags flags;
    bool skyboxSet;
    Color32 expect;
    float depthAfter;
  };
  // Each row starts from colour 7,7,7,7 and depth 0.25, so a survivor is easy to tell from a
  // clear. Skybox without a sky material falls back to the blue background, Depth resets depth to
  // 1 but keeps the old colour, and Nothing keeps both.
  const Case cases[] = {
      {ClearFlags::Skybox, true, {10, 20, 30, 255}, 1.0f},
      {ClearFlags::Skybox, false, {0, 0, 255, 255}, 1.0f},
      {ClearFlags::SolidColor, true, {0, 0, 255, 255}, 1.0f},
      {ClearFlags::Depth, true, {7, 7, 7, 7}, 1.0f},
      {ClearFlags::Nothing, true, {7, 7, 7, 7}, 0.25f},
  };
  for (const auto& c : cases) {
    auto rt = RenderTexture::Create(10, 10, 24);
    // The target refers to the texture's own storage: what is written through it here is seen by
    // the camera, and the depth read through it after the render is the camera's result.
    RenderTarget t = rt->target();
    t.ClearColor({7, 7, 7, 7});
    t.ClearDepth(0.25f);
    Camera* cam = MakeCamera("cam", rt);
    cam->SetClearFlags(c.flags);
    cam->SetBackgroundColor({0, 0, 1, 1});
    RenderSettings::SetSkybox(c.skyboxSet ? sky : nullptr);
    cam->Render();
    EXPECT_EQ(rt->GetPixel(3, 3), c.expect) << static_cast<int>(c.flags) << " skybox " << c.skyboxSet;
    EXPECT_FLOAT_EQ((*t.depth)[0], c.depthAfter);
    // The next row makes its own camera, so this one is removed rather than left in the scene.
    Object::DestroyImmediate(cam->sceneObject());
  }
}

TEST_F(CameraTest, CullingMaskAndViewDecideWhatIsDrawnAndSeen) {
  auto rt = RenderTexture::Create(10, 10);
  Camera* cam = MakeCamera("cam", rt);
  // At x = −3 this sprite covers world −4 to −2, which is pixel columns 1 and 2. The plain one at
  // x = 3 covers columns 7 and 8, and the one at x = 40 lies far beyond the view's edge at 5.
  SpriteRenderer* onLayer5 = MakeSprite({255, 0, 0, 255}, {-3, 0, 0});
  onLayer5->sceneObject()->set_layer(5);
  SpriteRenderer* outside = MakeSprite({0, 255, 0, 255}, {40, 0, 0});
  SpriteRenderer* plain = MakeSprite({0, 0, 255, 255}, {3, 0, 0});
  std::vector<std::string> seen;
  for (auto* r : {onLayer5, outside, plain})
    r->visibilityListener = [&](SceneRenderer& s, bool v) { seen.push_back(s.objectName() + (v ? " on" : " off")); };
  // The mask holds one bit per layer. Clearing bit 5 hides layer 5 and leaves the other layers
  // drawn.
  cam->SetCullingMask(~(1u << 5));
  Camera::RenderAllCameras();
  EXPECT_EQ(rt->GetPixel(2, 5), (Color32{0, 0, 0, 255})) << "layer 5 is masked out";
  EXPECT_EQ(rt->GetPixel(8, 5), (Color32{0, 0, 255, 255}));
  EXPECT_FALSE(onLayer5->isVisible());
  EXPECT_FALSE(outside->isVisible());
  EXPECT_TRUE(plain->isVisible());
  cam->SetCullingMask(~0u);
  plain->transform()->SetPosition({-40, 0, 0});
  Camera::RenderAllCameras();
  EXPECT_EQ(rt->GetPixel(2, 5), (Color32{255, 0, 0, 255}));
  EXPECT_TRUE(onLayer5->isVisible());
  EXPECT_FALSE(plain->isVisible());
  // The first frame turns the plain sprite on. The second turns the layer 5 sprite on and the
  // plain one off, in that order. The outside sprite was never visible, so it has no change to
  // report.
  EXPECT_EQ(seen, (std::vector<std::string>{"sprite on", "sprite on", "sprite off"}));
  // The renderers stay in the scene after this function returns, while the listeners refer to the
  // local vector, so the listeners must go first.
  for (auto* r : {onLayer5, outside, plain}) r->visibilityListener = nullptr;
}

// A visibility notice that destroys another renderer: the rest still get exactly one notice each.
TEST_F(CameraTest, VisibilityNoticesSurviveRenderersDestroyedByThem) {
  auto rt = RenderTexture::Create(10, 10);
  MakeCamera("cam", rt);
  SpriteRenderer* r[3] = {MakeSprite({255, 0, 0, 255}, {-3, 0, 0}, 2, "first"), MakeSprite({0, 255, 0, 255}, {0, 0, 0}, 2, "second"),
                          MakeSprite({0, 0, 255, 255}, {3, 0, 0}, 2, "third")};
  std::vector<std::string> seen;
  r[0]->visibilityListener = [&](SceneRenderer& s, bool) {
    seen.push_back(s.objectName());
    // The listener is cleared before the object is destroyed, so a notice sent during destruction
    // could not add "second" to the list.
    r[1]->visibilityListener = nullptr;
    Object::DestroyImmediate(r[1]->sceneObject());
  };
  r[1]->visibilityListener = [&](SceneRenderer& s, bool) { seen.push_back(s.objectName()); };
  r[2]->visibilityListener = [&](SceneRenderer& s, bool) { seen.push_back(s.objectName()); };
  // All three become visible in this one frame. The first listener destroys the second renderer
  // while notices are still being handed out, so the hand-out must skip the dead one and still
  // reach the third.
  Camera::RenderAllCameras();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "third"}));
  // The second renderer no longer exists, so its pointer must not be touched here.
  r[0]->visibilityListener = nullptr;
  r[2]->visibilityListener = nullptr;
}

TEST_F(CameraTest, RenderersSortByLayerThenOrderThenDistance) {
  struct Spec {
    const char* layer;
    int order;
    float z;
  };
  struct Case {
    const char* name;
    Spec first, second;  // first is made first
    int expectTop;       // 0 or 1: whose colour ends on top
  };
  // Each row sets the weaker keys against the stronger one. "Front" wins with order 0 although the
  // other sprite has order 5 and is nearer; order 2 wins from z = 5 over order 1 at z = −5. With
  // the camera at z = −10, z = −2 is 8 units away and z = 2 is 12. In a full tie the sprite made
  // later is drawn last, so index 1 ends on top.
  const Case cases[] = {
      {"later layer on top", {"Front", 0, 0}, {"Default", 5, -5}, 0},
      {"higher order on top", {"Default", 2, 5}, {"Default", 1, -5}, 0},
      {"nearer on top", {"Default", 0, -2}, {"Default", 0, 2}, 0},
      {"ties keep creation order", {"Default", 0, 0}, {"Default", 0, 0}, 1},
  };
  for (const auto& c : cases) {
    // Sprites left from an earlier row would sit at the same spot and could cover this row's
    // result. The layer has to be defined again because the line after this resets the layers too.
    Engine::Reset();
    SortingLayers::Reset();
    SortingLayers::Define("Front");
    auto rt = RenderTexture::Create(10, 10);
    Camera* cam = MakeCamera("cam", rt);
    const Color32 colors[2] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    const Spec* specs[2] = {&c.first, &c.second};
    for (int i = 0; i < 2; ++i) {
      auto* r = MakeSprite(colors[i], {0, 0, specs[i]->z});
      r->SetSortingLayerName(specs[i]->layer);
      r->SetSortingOrder(specs[i]->order);
    }
    cam->Render();
    EXPECT_EQ(rt->GetPixel(5, 5), colors[c.expectTop]) << c.name;
  }
}

TEST_F(CameraTest, CommandBuffersCopyTheTargetAfterOpaqueDraws) {
  auto rt = RenderTexture::Create(10, 10, 24);
  Camera* cam = MakeCamera("cam", rt);
  // An opaque mesh quad (unlit) and a transparent sprite over it.
  auto mesh = std::make_shared<Mesh>("quad");
  // The quad spans −5 to 5 and so fills the view. At z = 1 it lies behind the sprite at z = 0.
  mesh->SetVertices({{-5, -5, 1}, {5, -5, 1}, {5, 5, 1}, {-5, 5, 1}});
  mesh->SetColors({{1, 1, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}});
  ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
  auto* mr = SceneObject::Create("mesh")->AddComponent<MeshRenderer>();
  mr->SetMesh(mesh);
  mr->SetSharedMaterial(std::make_shared<Material>(Shader::Find(shaders::kUnlit), "unlit"));
  MakeSprite({255, 0, 0, 255}, {0, 0, 0});
  const int grabId = PropertyId("_TestGrab");
  const int tempId = PropertyId("_TestTemp");
  auto buffer = std::make_shared<CommandBuffer>("grab");
  // A negative size is a divisor of the camera's target size: −2 on a 10 pixel target gives 5.
  buffer->GetTemporary(tempId, -2, -2);
  buffer->CopyCurrentTarget(tempId);
  buffer->SetGlobalTexture(grabId, tempId);
  // The minimum int has no positive counterpart, so simply negating it would overflow, and 10 /
  // 1000 rounds down to 0. Both sides therefore need the lower limit of 1.
  buffer->GetTemporary(PropertyId("_TestTiny"), std::numeric_limits<int>::min(), -1000);  // held at 1 × 1
  // The copy runs between the opaque and the transparent draws. Any later and the red sprite would
  // be in it.
  cam->AddCommandBuffer(CameraEvent::AfterForwardOpaque, buffer);
  cam->Render();
  // The global texture can still be read after the render, although the temporary behind it has
  // gone back to the pool.
  auto grabbed = GlobalProperties::Texture(grabId);
  ASSERT_TRUE(grabbed);
  EXPECT_EQ(grabbed->width(), 5) << "half the target";
  EXPECT_EQ(grabbed->GetPixel(2, 2), (Color32{255, 255, 0, 255})) << "the opaque mesh, before the sprite";
  EXPECT_EQ(rt->GetPixel(5, 5), (Color32{255, 0, 0, 255}));
  // The two are the half-size copy and the tiny one. The buffer has no release commands, so the
  // camera has to return them itself. The target made with Create is not counted.
  EXPECT_EQ(RenderTexture::PoolFree(), 2) << "the temporaries went back at the end of the render";
  cam->RemoveCommandBuffers(CameraEvent::AfterForwardOpaque);
  EXPECT_TRUE(cam->GetCommandBuffers(CameraEvent::AfterForwardOpaque).empty());
}

TEST_F(CameraTest, ConversionsRoundTripAndRaysPassThroughThePoint) {
  for (bool ortho : {true, false}) {
    Camera* cam = MakeCamera(ortho ? "ortho" : "persp");
    cam->SetOrthographic(ortho);
    // A tilted camera makes the conversions depend on the full view matrix. Unrotated, a mix-up of
    // axes could go unnoticed.
    cam->transform()->SetRotation(Quaternion::Euler(10, 20, 0));
    const Vector3 world{1.5f, -2, 4};
    const Vector3 screen = cam->WorldToScreenPoint(world);
    // The screen point keeps its depth in z, and that is what makes the way back unique. With x
    // and y alone it would stand for a whole ray.
    const Vector3 back = cam->ScreenToWorldPoint(screen);
    EXPECT_NEAR(back.x, world.x, 1e-3f) << ortho;
    EXPECT_NEAR(back.y, world.y, 1e-3f);
    EXPECT_NEAR(back.z, world.z, 1e-3f);
    const Vector3 vp = cam->WorldToViewportPoint(world);
    // Viewport coordinates run from 0 to 1 across the target, here the 10 pixel wide screen, so 10
    // times the viewport x is the screen x.
    EXPECT_NEAR(vp.x * 10, screen.x, 1e-3f);
    const Ray ray = cam->ScreenPointToRay(screen);
    const Vector3 toPoint = world - ray.origin;
    // Taking away the part of the vector that lies along the ray leaves its perpendicular distance
    // from the ray. This relies on the direction having unit length.
    const Vector3 off = toPoint - ray.direction * Vector3::Dot(toPoint, ray.direction);
    EXPECT_LT(off.magnitude(), 1e-3f) << "the ray passes through the point";
    Object::DestroyImmediate(cam->sceneObject());
  }
  Camera* centre = MakeCamera("centre");
  const Vector3 mid = centre->WorldToScreenPoint({0, 0, 0});
  EXPECT_FLOAT_EQ(mid.x, 5);
  EXPECT_FLOAT_EQ(mid.y, 5);
  // Screen z is the distance in front of the camera in world units: from z = −10 to the origin is
  // 10.
  EXPECT_FLOAT_EQ(mid.z, 10);
}

// A floor running from behind a perspective camera to far in front: the part in front is drawn.
TEST_F(CameraTest, MeshTrianglesAreCutAtTheNearPlane) {
  auto rt = RenderTexture::Create(10, 10, 24);
  Camera* cam = MakeCamera("cam", rt);
  cam->SetOrthographic(false);
  cam->transform()->SetPosition({0, 1, 0});
  auto mesh = std::make_shared<Mesh>("floor");
  // The floor reaches from 20 units behind the camera to 100 in front. Points behind the eye
  // cannot go through the perspective divide, which would mirror them to the wrong side, so the
  // triangles must be cut first.
  mesh->SetVertices({{-50, 0, -20}, {50, 0, -20}, {50, 0, 100}, {-50, 0, 100}});
  mesh->SetColors({{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}});
  // The two triangles cover both ways of cutting: the first has one corner in front of the camera,
  // and the second has two, which leaves a four-sided piece.
  ASSERT_TRUE(mesh->SetTriangles({0, 2, 1, 0, 3, 2}));
  auto* mr = SceneObject::Create("floor")->AddComponent<MeshRenderer>();
  mr->SetMesh(mesh);
  mr->SetSharedMaterial(std::make_shared<Material>(Shader::Find(shaders::kUnlit), "unlit"));
  cam->Render();
  // The camera looks level, so the horizon is at mid-height, between rows 4 and 5. Rows 0 and 3
  // look down at the floor and row 9 looks above it.
  EXPECT_EQ(rt->GetPixel(5, 0), (Color32{0, 255, 0, 255})) << "below the horizon";
  EXPECT_EQ(rt->GetPixel(5, 3), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(rt->GetPixel(5, 9), (Color32{0, 0, 0, 255})) << "above the horizon";
}

TEST_F(CameraTest, MainCameraIsFoundByTag) {
  EXPECT_EQ(Camera::main(), nullptr);
  MakeCamera("other");
  Camera* tagged = MakeCamera("main");
  // The tag makes a camera the main one, not its name, and a disabled camera does not count even
  // when tagged.
  tagged->sceneObject()->set_tag("MainCamera");
  EXPECT_EQ(Camera::main(), tagged);
  tagged->set_enabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(CameraTest, MeshIndicesAreChecked) {
  struct Case {
    std::vector<int> indices;
    bool ok;
  };
  // Three vertices allow indices 0 to 2. The refused lists are one past the end, a negative index,
  // and a count that is not a multiple of three. An empty list is valid and leaves no triangles.
  const Case cases[] = {{{0, 1, 2}, true}, {{0, 1, 3}, false}, {{0, -1, 2}, false}, {{0, 1}, false}, {{}, true}};
  for (const auto& c : cases) {
    Mesh mesh("m");
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // A good list goes in first so that a refusal has something to preserve. The log capture
    // starts after it and sees just the call under test.
    ASSERT_TRUE(mesh.SetTriangles({2, 1, 0}));
    ScopedLogCapture log;
    EXPECT_EQ(mesh.SetTriangles(c.indices), c.ok);
    EXPECT_EQ(mesh.triangles().size(), c.ok ? c.indices.size() : 3u) << "a refusal keeps the triangles";
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Mesh]"), c.ok ? 0u : 1u);
  }
}

TEST_F(CameraTest, MaterialGivesTheRendererItsOwnCopyOnce) {
  auto shared = std::make_shared<Material>(Shader::Find(shaders::kSprite), "shared");
  auto* a = MakeSprite({255, 255, 255, 255}, {0, 0, 0});
  auto* b = MakeSprite({255, 255, 255, 255}, {0, 0, 0});
  a->SetSharedMaterials({shared, nullptr});
  b->SetSharedMaterial(shared);
  // The first call clones the shared material into the renderer's slot. Later calls, and
  // sharedMaterial() as well, return that same clone, while b keeps the original.
  auto own = a->material();
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->name(), "shared (Instance)");
  EXPECT_EQ(a->material(), own);
  EXPECT_EQ(a->sharedMaterial(), own);
  own->SetColor("_Color", {1, 0, 0, 1});
  // Nothing set _Color on the shared material, so it reads as zeros. Red here would mean that the
  // clone still shares its properties.
  EXPECT_EQ(shared->GetColor("_Color"), (Color{0, 0, 0, 0})) << "the shared one is untouched";
  EXPECT_EQ(b->sharedMaterial(), shared);
  EXPECT_EQ(a->materials()[1], nullptr) << "an empty slot stays empty";
}

TEST_F(CameraTest, SpritesFlipAboutTheirPivotAndTakeTheirColour) {
  // A 2 × 2 texture: bottom-left red, bottom-right green, top-left blue, top-right white.
  auto tex = std::make_shared<Texture2D>(2, 2, "quarters");
  tex->SetFilter(TextureFilter::Point);
  const Color32 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  tex->SetPixel(0, 0, red);
  tex->SetPixel(1, 0, green);
  tex->SetPixel(0, 1, blue);
  tex->SetPixel(1, 1, white);
  struct Case {
    bool flipX, flipY;
    Color tint;
    Color32 bottomLeft;
  };
  // The sprite covers pixels 4 and 5 on each axis, so pixel (4, 4) shows its bottom-left quarter.
  // Flipping in x brings green there, in y blue, in both white. The tint multiplies: 0.5 × 255 =
  // 127.5, which rounds to 128.
  const Case cases[] = {{false, false, Color::white(), red},
                        {true, false, Color::white(), green},
                        {false, true, Color::white(), blue},
                        {true, true, Color::white(), white},
                        {false, false, {0.5f, 1, 1, 1}, {128, 0, 0, 255}}};
  for (const auto& c : cases) {
    Engine::Reset();
    auto rt = RenderTexture::Create(10, 10);
    Camera* cam = MakeCamera("cam", rt);
    auto* go = SceneObject::Create("sprite");
    auto* r = go->AddComponent<SpriteRenderer>();
    r->SetSprite(Sprite::Create(tex, {0, 0, 2, 2}, {0.5f, 0.5f}, 1));
    r->SetFlipX(c.flipX);
    r->SetFlipY(c.flipY);
    r->SetColor(c.tint);
    EXPECT_FLOAT_EQ(r->size().x, 2);
    cam->Render();
    EXPECT_EQ(rt->GetPixel(4, 4), c.bottomLeft) << c.flipX << c.flipY;
  }
}

TEST_F(CameraTest, LinesStepTheirColourBySegment) {
  auto rt = RenderTexture::Create(10, 10);
  Camera* cam = MakeCamera("cam", rt);
  auto* line = SceneObject::Create("line")->AddComponent<LineRenderer>();
  line->SetPositions({{-5, 0, 0}, {0, 0, 0}, {5, 0, 0}});
  line->SetStartWidth(2);
  line->SetEndWidth(2);
  // Each segment takes one flat colour, the gradient's value at its start: red at 0 and blue at
  // 0.5. With blending, pixel column 2, a quarter of the way along, would show a mix of the two.
  line->SetColorGradient({{{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 1}}}});
  cam->Render();
  EXPECT_EQ(rt->GetPixel(2, 5), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(rt->GetPixel(7, 5), (Color32{0, 0, 255, 255}));
  // A width of 2 covers y from −1 to 1, which is rows 4 and 5. Row 7 starts at y = 2.
  EXPECT_EQ(rt->GetPixel(7, 7), (Color32{0, 0, 0, 255})) << "outside the width";
}

TEST_F(CameraTest, SceneTypesAreRegisteredWithTheirFields) {
  // Types must be registered before they can be looked up or created by name.
  RegisterComponentTypes();
  for (const char* name : {"vd.Camera", "vd.SpriteRenderer", "vd.MeshRenderer", "vd.LineRenderer", "vd.ParticleSystem"})
    EXPECT_TRUE(ComponentTypes::Has(name)) << name;
  auto* go = SceneObject::Create("c");
  // Create gives back a general component pointer. The cast yields null if the name made another
  // type, and the assert below stops the test before it is used.
  auto* cam = dynamic_cast<Camera*>(ComponentTypes::Create(
      "vd.Camera", *go, nlohmann::json::parse(R"({"orthographic": true, "orthographicSize": 3, "depth": 2, "clearFlags": 2})")));
  ASSERT_TRUE(cam);
  EXPECT_TRUE(cam->orthographic());
  EXPECT_FLOAT_EQ(cam->orthographicSize(), 3);
  EXPECT_FLOAT_EQ(cam->depth(), 2);
  EXPECT_EQ(cam->clearFlags(), ClearFlags::SolidColor);
  auto* sprite = dynamic_cast<SpriteRenderer*>(ComponentTypes::Create(
      "vd.SpriteRenderer", *go,
      nlohmann::json::parse(R"({"sprite": "ui/icon.png", "color": [1, 0, 0, 0.5], "flipX": true, "sortingOrder": 4})")));
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->spritePath(), "ui/icon.png");
  EXPECT_TRUE(sprite->flipX());
  EXPECT_EQ(sprite->sortingOrder(), 4);
  auto* line = dynamic_cast<LineRenderer*>(ComponentTypes::Create(
      "vd.LineRenderer", *go, nlohmann::json::parse(R"({"positions": [[0, 0, 0], [1, 2, 3]], "startWidth": 0.5})")));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->positionCount(), 2);
  EXPECT_FLOAT_EQ(line->startWidth(), 0.5f);
}

struct TargetFieldCase {
  const char* name;
  const char* fields;
  int width, height, depthBits;  // 0 x 0: no target texture
  size_t lines;                  // error lines
};

TEST_F(CameraTest, TheTargetTextureFieldGivesTheCameraATargetOfItsOwn) {
  RegisterComponentTypes();
  // Depth bits default to 24 when left out, while an explicit 0 means no depth buffer. A bad size,
  // depth or shape costs one log line and leaves the camera without a target, but the camera
  // itself is still created.
  const TargetFieldCase cases[] = {
      {"sized", R"({"targetTexture": {"width": 8, "height": 4, "depth": 16}})", 8, 4, 16, 0},
      {"default_depth", R"({"targetTexture": {"width": 3, "height": 5}})", 3, 5, 24, 0},
      {"no_depth", R"({"targetTexture": {"width": 2, "height": 2, "depth": 0}})", 2, 2, 0, 0},
      {"no_field", R"({"depth": 3})", 0, 0, 0, 0},
      {"zero_width", R"({"targetTexture": {"width": 0, "height": 4}})", 0, 0, 0, 1},
      {"odd_depth", R"({"targetTexture": {"width": 4, "height": 4, "depth": 12}})", 0, 0, 0, 1},
      {"not_an_object", R"({"targetTexture": [4, 4]})", 0, 0, 0, 1},
      {"over_the_caps", R"({"targetTexture": {"width": 100000, "height": 100000}})", 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    auto* go = SceneObject::Create("c");
    auto* cam = dynamic_cast<Camera*>(ComponentTypes::Create("vd.Camera", *go, nlohmann::json::parse(c.fields)));
    ASSERT_TRUE(cam);
    Log::Flush();
    // Lines of any level are counted here, so the accepted rows must log nothing at all.
    EXPECT_EQ(log->Texts().size(), c.lines);
    if (c.width == 0) {
      EXPECT_EQ(cam->targetTexture(), nullptr);
      continue;
    }
    ASSERT_NE(cam->targetTexture(), nullptr);
    EXPECT_EQ(cam->targetTexture()->width(), c.width);
    EXPECT_EQ(cam->targetTexture()->height(), c.height);
    EXPECT_EQ(cam->targetTexture()->depthBits(), c.depthBits);
    // The pixel size follows the target texture and not the 10 pixel wide screen.
    EXPECT_EQ(cam->pixelWidth(), c.width);
    // It draws there, not on the screen.
    cam->SetClearFlags(ClearFlags::SolidColor);
    cam->SetBackgroundColor({0, 1, 0, 1});
    cam->Render();
    EXPECT_EQ(cam->targetTexture()->GetPixel(0, 0), (Color32{0, 255, 0, 255}));
  }
}

// Takes the visibility messages of its object and notes them.
struct VisibilityNotes : Component {
  // Not owned. It must be set before the first render, because OnMessage writes through it without
  // a null check.
  std::vector<std::string>* notes = nullptr;
  bool OnMessage(std::string_view name, const MessageArg&) override {
    // Returning false marks other messages as not taken by this component.
    if (name != "OnBecameVisible" && name != "OnBecameInvisible") return false;
    notes->push_back(std::string(name));
    return true;
  }
};

TEST_F(CameraTest, VisibilityChangesReachTheObjectsOtherComponents) {
  auto rt = RenderTexture::Create(10, 10);
  MakeCamera("cam", rt);
  SpriteRenderer* sprite = MakeSprite({255, 0, 0, 255}, {0, 0, 0});
  std::vector<std::string> notes;
  sprite->sceneObject()->AddComponent<VisibilityNotes>()->notes = &notes;
  ScopedLogCapture log;
  Camera::RenderAllCameras();
  // The sprite stays in view in this second frame, so no message is due. The move to x = 40 then
  // takes it out of view and brings the second message.
  Camera::RenderAllCameras();
  sprite->transform()->SetPosition({40, 0, 0});
  Camera::RenderAllCameras();
  EXPECT_EQ(notes, (std::vector<std::string>{"OnBecameVisible", "OnBecameInvisible"})) << "once per change";
  // An object without a taker is not an error.
  sprite->GetComponent<VisibilityNotes>()->set_enabled(false);
  Object::DestroyImmediate(sprite->GetComponent<VisibilityNotes>());
  // Coming back into view is a change again, but the component that took the messages is gone. The
  // message finds no taker and must not be logged as an error.
  sprite->transform()->SetPosition({0, 0, 0});
  Camera::RenderAllCameras();
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 0u);
}

}  // namespace
