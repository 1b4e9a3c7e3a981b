// The post-processing stack: sizes, redirects of the cameras of a frame, the chain's calls and the
// screen copy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/time.h"
#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/screen_buffer.h"
#include "presentation/post_process_stack.h"

using namespace vd;
using namespace vd::render;
using ZV::Render::PostProcessStack;

namespace {

// Gives each test an empty engine, default render settings, no global shader properties and an
// empty texture pool, so that pool counts and keywords can be compared exactly. The 16 x 8 screen
// keeps rendering cheap; a test that needs larger sizes sets its own.
class PostProcessStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    RegisterPlatformShaders();
    RenderSettings::Reset();
    GlobalProperties::Clear();
    RenderTexture::ClearPool();
    Screen::SetResolution(16, 8);
  }
  // The screen size is global, so it is put back for the tests that run afterwards.
  void TearDown() override {
    for (int t : tokens) Camera::RemoveNotice(t);
    Engine::Reset();
    Screen::SetResolution(720, 1280);
  }
  // Depth decides the order in which cameras render, lowest first. With ClearFlags::Nothing the
  // background colour has no effect, and what earlier cameras drew stays visible.
  Camera* MakeCamera(const std::string& name, float depth, Color background, ClearFlags clear = ClearFlags::SolidColor) {
    auto* go = SceneObject::Create(name);
    auto* cam = go->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetClearFlags(clear);
    cam->SetBackgroundColor(background);
    cam->SetDepth(depth);
    return cam;
  }
  std::vector<int> tokens;
};

TEST(PostProcessStackSizes, ScaledSizeRoundsHalvesToEvenAndStaysPositive) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Halves go to the even neighbour: 0.5 x 5 = 2.5 gives 2, while 0.5 x 7 = 3.5 gives 4. 0.125 x 4
  // = 0.5 would round to 0 and is raised to 1, as are zero and negative scales. A NaN scale leaves
  // the size as it is, and a huge one stops at the texture limit.
  struct Case {
    float scale;
    int size, want;
  } const cases[] = {{0.5f, 1920, 960}, {0.5f, 1080, 540}, {1, 720, 720},  {nan, 100, 100}, {0, 100, 1},
                     {-2, 100, 1},      {0.5f, 5, 2},      {0.5f, 7, 4},   {0.125f, 4, 1},  {0.3f, 10, 3},
                     {1e9f, 100, kMaxTextureSize}};
  for (const Case& c : cases) EXPECT_EQ(ZV::Render::ScaledSize(c.scale, c.size), c.want) << c.scale << " x " << c.size;
}

TEST_F(PostProcessStackTest, DefaultsAndNeedPostProcess) {
  Camera* cam = MakeCamera("Main", 0, Color::black());
  auto* s = cam->sceneObject()->AddComponent<PostProcessStack>();
  // The stack finds the camera on its own object, which is why the tests add the camera first.
  EXPECT_EQ(s->cam.get(), cam);
  ASSERT_NE(s->shader, nullptr);
  EXPECT_EQ(s->shader->name(), "PostProcess");
  EXPECT_EQ(s->material->shader(), s->shader);
  EXPECT_EQ(s->scale, 1);
  EXPECT_EQ(s->bloomThreshold, 0.95f);
  EXPECT_EQ(s->bloomIntensity1, 1);
  EXPECT_EQ(s->bloomIntensity2, 2);
  EXPECT_EQ(s->bloomBlurSize, 1);
  EXPECT_EQ(s->dofNear, 0.1f);
  EXPECT_EQ(s->dofFar, 0.3f);
  EXPECT_EQ(s->GreyValue, 0.75f);
  // The value -1 stands for no frame processed yet, so the first frame is not mistaken for one
  // already done.
  EXPECT_EQ(s->lastRenderFrame, -1);
  EXPECT_EQ(s->camEvt, CameraEvent::AfterSkybox);
  EXPECT_EQ(s->screenCopyID, PropertyId("_ScreenCopyTexture"));
  EXPECT_EQ(s->DepthTexID, PropertyId("_DepthTex"));

  // A scale below 1 or any one of the four effects calls for processing. NaN fails the comparison
  // with 1 and so counts as unscaled. Grabbing the screen works through a command buffer and does
  // not need the off-screen target. A disabled camera overrides whatever effect is on.
  struct Case {
    const char* name;
    std::function<void(PostProcessStack&)> set;
    bool want;
  } const cases[] = {
      {"defaults", [](PostProcessStack&) {}, false},
      {"scale below 1", [](PostProcessStack& p) { p.scale = 0.5f; }, true},
      {"NaN scale", [](PostProcessStack& p) { p.scale = std::nanf(""); }, false},
      {"fastBloom", [](PostProcessStack& p) { p.fastBloom = true; }, true},
      {"fxaa", [](PostProcessStack& p) { p.fxaa = true; }, true},
      {"dof", [](PostProcessStack& p) { p.dof = true; }, true},
      {"greyScreen", [](PostProcessStack& p) { p.greyScreen = true; }, true},
      {"grabTexture alone", [](PostProcessStack& p) { p.grabTexture = true; }, false},
      {"camera disabled", [](PostProcessStack& p) { p.fxaa = true; p.cam->set_enabled(false); }, false},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps one case's settings out of the next.
    auto* go = SceneObject::Create(c.name);
    go->AddComponent<Camera>();
    auto* p = go->AddComponent<PostProcessStack>();
    c.set(*p);
    EXPECT_EQ(p->needPostProcess(), c.want) << c.name;
  }
}

TEST_F(PostProcessStackTest, EnableCountsAndSubscribesDisableUndoesAndReleases) {
  Camera* cam = MakeCamera("Main", 0, Color::black());
  // The count is static and shared by all stacks, so the test compares against its value before
  // this one was added.
  const int before = PostProcessStack::globalCount;
  auto* s = cam->sceneObject()->AddComponent<PostProcessStack>();
  // Without an effect the stack would not process the frame, and there would be no targets to
  // check.
  s->greyScreen = true;
  EXPECT_EQ(PostProcessStack::globalCount, before + 1);
  Camera::RenderAllCameras();
  EXPECT_EQ(s->lastRenderFrame, Time::frameCount());
  ASSERT_NE(s->tempTargetTexture, nullptr);
  ASSERT_NE(s->tempTargetDepth, nullptr);
  // The colour and depth targets stay with the stack after the frame; they go back when it is
  // disabled.
  EXPECT_EQ(RenderTexture::PoolSize() - RenderTexture::PoolFree(), 2);  // only the stack's two are in use
  s->set_enabled(false);
  EXPECT_EQ(PostProcessStack::globalCount, before);
  EXPECT_EQ(s->tempTargetTexture, nullptr);
  EXPECT_EQ(s->tempTargetDepth, nullptr);
  // The textures were returned for reuse: the pool still owns them, but none is in use.
  EXPECT_EQ(RenderTexture::PoolSize(), RenderTexture::PoolFree());
  // No longer listening: the next frame is not processed.
  Engine::Get().StepFrame(0.016f);
  // The frame number has moved on, so a stack that was still subscribed would raise
  // lastRenderFrame to it.
  Camera::RenderAllCameras();
  EXPECT_LT(s->lastRenderFrame, Time::frameCount());
}

// Cameras by depth: A before the stack's camera B, C after it, D into a texture of its own. The
// pixel sizes seen while each renders show which were redirected; the screen shows what was composed.
TEST_F(PostProcessStackTest, CamerasBeforeTheStackAreRedirectedLaterOnesAndOtherTargetsAreNot) {
  Screen::SetResolution(1920, 1080);
  // A alone clears to a colour; B and C clear nothing, so A's red survives both of them and can be
  // read from the screen at the end.
  Camera* a = MakeCamera("A", -1, {1, 0, 0, 1});
  Camera* b = MakeCamera("B", 0, Color::black(), ClearFlags::Nothing);
  Camera* c = MakeCamera("C", 1, Color::black(), ClearFlags::Nothing);
  auto other = RenderTexture::Create(30, 20);
  Camera* d = MakeCamera("D", 2, {0, 0, 1, 1});
  d->SetTargetTexture(other);
  auto* s = b->sceneObject()->AddComponent<PostProcessStack>();
  s->scale = 0.5f;
  std::vector<std::string> seen;
  // The callback runs just before a camera draws, when a redirect is already in place, so the size
  // it records is that of the target really used.
  for (Camera* cam : {a, b, c, d})
    cam->AddOwnBeforeRender([&](Camera& k) {
      seen.push_back(k.objectName() + " " + std::to_string(k.pixelWidth()) + "x" + std::to_string(k.pixelHeight()));
    });
  Camera::RenderAllCameras();
  // Half of 1920 x 1080 is 960 x 540. A and B draw into the reduced target; C comes after the
  // compose and draws at full size, and D keeps its own texture.
  EXPECT_EQ(seen, (std::vector<std::string>{"A 960x540", "B 960x540", "C 1920x1080", "D 30x20"}));
  EXPECT_EQ(s->tempTargetTexture->width(), 960);
  EXPECT_EQ(s->tempTargetTexture->height(), 540);
  // The redirect lasts only for the render: afterwards each camera has its own target again, and
  // with it the full width.
  for (Camera* cam : {a, b, c}) EXPECT_EQ(cam->pixelWidth(), 1920) << cam->objectName();
  EXPECT_EQ(d->targetTexture(), other);
  // A's red reached the screen only through the off-screen target and the compose.
  EXPECT_EQ(ScreenBuffer::texture().GetPixel(100, 100), (Color32{255, 0, 0, 255}));

  // Once per frame: a second round in the same frame draws straight; the next frame is processed.
  seen.clear();
  Camera::RenderAllCameras();
  // The cameras report in depth order, so index 1 is B. lastRenderFrame already equals the current
  // frame, so B is not redirected again.
  EXPECT_EQ(seen[1], "B 1920x1080");
  Engine::Get().StepFrame(0.016f);
  seen.clear();
  Camera::RenderAllCameras();
  EXPECT_EQ(seen[1], "B 960x540");
}

TEST_F(PostProcessStackTest, StackOnATextureCameraRedirectsOnlyCamerasOfThatTexture) {
  auto rt = RenderTexture::Create(20, 10);
  Camera* screen = MakeCamera("Screen", -1, Color::black());
  Camera* own = MakeCamera("Own", 0, Color::black());
  own->SetTargetTexture(rt);
  auto* s = own->sceneObject()->AddComponent<PostProcessStack>();
  s->scale = 0.5f;  // of the screen's 16 × 8
  std::vector<std::string> seen;
  for (Camera* cam : {screen, own})
    cam->AddOwnBeforeRender([&](Camera& k) { seen.push_back(k.objectName() + " " + std::to_string(k.pixelWidth())); });
  Camera::RenderAllCameras();
  // The screen camera also renders before the stack's camera, but its target differs, so it keeps
  // 16. Own gets half of the screen's 16, not half of its texture's 20.
  EXPECT_EQ(seen, (std::vector<std::string>{"Screen 16", "Own 8"}));
  // The camera's own texture has to be restored, not just cleared to the screen.
  EXPECT_EQ(own->targetTexture(), rt);
  EXPECT_EQ(own->pixelWidth(), 20);
}

// The chain's calls, in order, for a table of settings (source 64 × 32).
TEST_F(PostProcessStackTest, ChainCallsInOrder) {
  struct Case {
    const char* name;
    std::function<void(PostProcessStack&)> set;
    std::vector<std::string> want;
  };
  // The closing steps common to all cases: the depth texture and the source size are set, then
  // pass 0 writes the destination.
  const std::vector<std::string> tail = {"texture _DepthTex", "vector _MainTex_TexelSize 64x32", "pass 0 -> 64x32"};
  // The first list is taken by value, so appending to the copy leaves the shared tail unchanged.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Bloom halves 64 x 32 to 32 x 16, shrinks it to 8 x 4 and 4 x 2, then grows it back through 8 x
  // 4 to 16 x 8. The threshold keyword is on for the first shrinking pass alone; left on, it would
  // cut the second as well. Depth of field needs just the half-size image. Textures that pass 0
  // samples must outlive it, so their releases come after the tail. Each effect keyword is set or
  // cleared explicitly, because the material keeps its keywords between runs.
  const Case cases[] = {
      {"nothing", [](PostProcessStack&) {},
       join({"disable _BLOOM", "disable _FXAA", "disable _DOF", "disable _Grey"}, tail)},
      {"bloom",
       [](PostProcessStack& p) { p.fastBloom = true; },
       join({"vector _bloomParameter", "vector _dofParameter", "vector _MainTex_TexelSize 64x32", "pass 1 -> 32x16",
             "enable _BLOOM_THRESHOLD", "pass 2 -> 8x4", "disable _BLOOM_THRESHOLD", "vector _MainTex_TexelSize 8x4",
             "pass 2 -> 4x2", "texture _Bloom1", "pass 3 -> 8x4", "vector _MainTex_TexelSize 8x4", "pass 4 -> 16x8",
             "release 8x4", "release 8x4", "release 4x2", "texture _BloomTex", "enable _BLOOM", "disable _FXAA",
             "disable _DOF", "disable _Grey"},
            join(tail, {"release 32x16", "release 16x8"}))},
      {"dof, fxaa and grey",
       [](PostProcessStack& p) { p.dof = p.fxaa = p.greyScreen = true; },
       join({"vector _bloomParameter", "vector _dofParameter", "vector _MainTex_TexelSize 64x32", "pass 1 -> 32x16",
             "disable _BLOOM", "enable _FXAA", "texture _DOFTex", "enable _DOF", "enable _Grey", "float _GreyValue"},
            join(tail, {"release 32x16"}))},
  };
  // These three do not count as pool textures in use, which lets the check below demand that the
  // whole pool is free after a run.
  auto src = RenderTexture::Create(64, 32);
  auto depth = RenderTexture::Create(64, 32, 24);
  auto dest = RenderTexture::Create(64, 32);
  for (const Case& c : cases) {
    auto* go = SceneObject::Create(c.name);
    go->AddComponent<Camera>();
    auto* p = go->AddComponent<PostProcessStack>();
    c.set(*p);
    std::vector<std::string> calls;
    // The trace is attached after the settings and directly before Process, so it records the
    // chain and nothing from the setup.
    p->chainTrace = [&](const std::string& line) { calls.push_back(line); };
    p->Process(src, depth, dest);
    EXPECT_EQ(calls, c.want) << c.name;
    EXPECT_EQ(RenderTexture::PoolSize(), RenderTexture::PoolFree()) << c.name << ": every temporary released";
    EXPECT_EQ(p->material->IsKeywordEnabled("_BLOOM"), p->fastBloom) << c.name;
    EXPECT_FALSE(p->material->IsKeywordEnabled("_BLOOM_THRESHOLD")) << c.name;
  }
}

TEST_F(PostProcessStackTest, ChainParameters) {
  // The material gets x = 1 / (far - near) and y = -near / (far - near), so that depth * x + y
  // runs from 0 at near to 1 at far. For 0.1 to 0.3 that is 5 and -0.5. Equal limits would divide
  // by zero, so the range has a floor of 1e-4, which gives 10000 and -5000.
  struct Case {
    float dofNear, dofFar;
    Vector4 want;
  } const cases[] = {{0.1f, 0.3f, {1 / 0.2f, -0.1f / 0.2f, 0, 0}}, {0.5f, 0.5f, {1e4f, -0.5f * 1e4f, 0, 0}}};
  auto src = RenderTexture::Create(16, 16);
  auto depth = RenderTexture::Create(16, 16, 24);
  for (const Case& c : cases) {
    auto* go = SceneObject::Create("dof");
    go->AddComponent<Camera>();
    auto* p = go->AddComponent<PostProcessStack>();
    p->dof = true;
    p->dofNear = c.dofNear;
    p->dofFar = c.dofFar;
    p->bloomBlurSize = 3;
    // The destination may be null; the parameters are set on the material either way and can be
    // read back afterwards.
    p->Process(src, depth, nullptr);
    const Vector4 d = p->material->GetVector("_dofParameter");
    // The tolerance is relative, 0.1 percent, because the expected values range from 0.5 to 10000.
    EXPECT_NEAR(d.x, c.want.x, std::fabs(c.want.x) * 1e-3f) << c.dofNear << ".." << c.dofFar;
    EXPECT_NEAR(d.y, c.want.y, std::fabs(c.want.y) * 1e-3f) << c.dofNear << ".." << c.dofFar;
    EXPECT_TRUE(std::isfinite(d.x));
    const Vector4 b = p->material->GetVector("_bloomParameter");
    // The components are blur size, threshold and the two intensities; the last three are the
    // defaults.
    EXPECT_EQ(b.x, 3);
    EXPECT_EQ(b.y, 0.95f);
    EXPECT_EQ(b.z, 1);
    EXPECT_EQ(b.w, 2);
  }
}

TEST_F(PostProcessStackTest, ScreenCopyFollowsGrabTextureAtTheRightEvent) {
  // The copy must wait until the background is drawn. A camera that clears with the skybox has it
  // after that step, while one that clears to a colour has no skybox step, so its copy follows the
  // opaque objects.
  struct Case {
    ClearFlags clear;
    CameraEvent at;
  } const cases[] = {{ClearFlags::Skybox, CameraEvent::AfterSkybox}, {ClearFlags::SolidColor, CameraEvent::AfterForwardOpaque}};
  const int grab = PropertyId("_ZVGrabTexture");
  for (const Case& c : cases) {
    Camera* cam = MakeCamera("Main", 0, Color::black(), c.clear);
    auto* s = cam->sceneObject()->AddComponent<PostProcessStack>();
    s->grabTexture = true;
    EXPECT_TRUE(cam->GetCommandBuffers(c.at).empty());  // installed only before a render
    Camera::RenderAllCameras();
    EXPECT_TRUE(s->grabing);
    auto bufs = cam->GetCommandBuffers(c.at);
    // A fatal check, because the next lines index into the list.
    ASSERT_EQ(bufs.size(), 1u);
    EXPECT_EQ(bufs[0]->name(), "ZVGrabTexture");
    ASSERT_EQ(bufs[0]->commandCount(), 3);
    EXPECT_EQ(bufs[0]->commands()[0].id, PropertyId("_ScreenCopyTexture"));
    EXPECT_TRUE(GlobalProperties::IsKeywordEnabled("_ZVGRABTEXTURE"));
    EXPECT_NE(GlobalProperties::Texture(grab), nullptr);
    // The copy has the width of the 16-pixel screen, as the camera renders straight to it.
    EXPECT_EQ(GlobalProperties::Texture(grab)->width(), 16);

    s->grabTexture = false;
    // Clearing the flag takes effect at the next render, which removes the buffer, the keyword and
    // the global texture together, so that shaders do not go on sampling an old copy.
    Camera::RenderAllCameras();
    EXPECT_FALSE(s->grabing);
    EXPECT_TRUE(cam->GetCommandBuffers(c.at).empty());
    EXPECT_FALSE(GlobalProperties::IsKeywordEnabled("_ZVGRABTEXTURE"));
    EXPECT_EQ(GlobalProperties::Texture(grab), nullptr);

    // Disabling removes an installed copy too.
    s->grabTexture = true;
    Camera::RenderAllCameras();
    // Here no render follows: disabling has to clean up by itself.
    s->set_enabled(false);
    EXPECT_FALSE(s->grabing);
    EXPECT_TRUE(cam->GetCommandBuffers(c.at).empty());
    EXPECT_FALSE(GlobalProperties::IsKeywordEnabled("_ZVGRABTEXTURE"));
    // Destroyed so that the next case's render does not include this camera.
    Object::DestroyImmediate(cam->sceneObject());
  }
}

}  // namespace
