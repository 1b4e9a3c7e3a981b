// The render phase and screen captures.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/raster.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "tests/support/log_count.h"
#include "tests/support/temp_files.h"

using namespace vd;
using namespace vd::render;

namespace {

// Each test starts with a reset engine, an empty texture pool and a small 8 × 6 screen, with the
// render phase installed after the reset so that stepping a frame draws. Screen size and overlay
// drawer are global, so TearDown restores them.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    RenderTexture::ClearPool();
    Screen::SetResolution(8, 6);
    InstallRenderPhase();
  }
  void TearDown() override {
    // The overlay drawer may hold references to a test's local variables, so it must be gone
    // before anything steps another frame.
    SetOverlayDrawer(nullptr);
    Screen::SetResolution(720, 1280);
  }
};

TEST_F(ScreenTest, ThePhaseDrawsCamerasThenTheOverlayIntoTheScreen) {
  // SetUp has already installed the phase, so a second call adds nothing and reports false.
  EXPECT_FALSE(InstallRenderPhase()) << "added once";
  auto* go = SceneObject::Create("cam");
  go->transform()->SetPosition({0, 0, -10});
  auto* cam = go->AddComponent<Camera>();
  cam->SetOrthographic(true);
  cam->SetClearFlags(ClearFlags::SolidColor);
  cam->SetBackgroundColor({0, 0, 1, 1});
  std::vector<std::string> trace;
  int token = Camera::AddAfterRenderNotice([&](Camera&) { trace.push_back("camera"); });
  SetOverlayDrawer([&](RenderTarget& screen) {
    trace.push_back("overlay");
    EXPECT_EQ(screen.width(), 8);
    EXPECT_EQ(screen.height(), 6);
    Material m(Shader::Find(shaders::kUI));
    std::vector<RasterVertex> v(4);
    // The red quad covers only the left half, columns 0 to 3, which leaves the camera's blue
    // visible on the right.
    v[0].position = {0, 0, 0};
    v[1].position = {4, 0, 0};
    v[2].position = {4, 6, 0};
    v[3].position = {0, 6, 0};
    for (auto& x : v) x.color = {1, 0, 0, 1};
    DrawTriangles(screen, v, std::vector<uint32_t>{0, 1, 2, 2, 3, 0}, m, 0);
  });
  // Leaves one free texture in the pool, whose later removal shows that stepping frames ages the
  // pool.
  auto temp = RenderTexture::GetTemporary(4, 4);
  RenderTexture::ReleaseTemporary(temp);
  Engine::Get().StepFrame(1.0f / 60);
  Camera::RemoveNotice(token);
  // Compared before the loop below, because further frames would append more "overlay" entries.
  EXPECT_EQ(trace, (std::vector<std::string>{"camera", "overlay"}));
  const Texture2D& screen = ScreenBuffer::texture();
  EXPECT_EQ(screen.width(), 8);
  EXPECT_EQ(screen.GetPixel(1, 1), (Color32{255, 0, 0, 255}));
  // Blue here and red at (1, 1) show that the overlay was drawn on top of the camera's picture
  // without clearing it.
  EXPECT_EQ(screen.GetPixel(6, 1), (Color32{0, 0, 255, 255}));
  auto shot = CaptureScreen();
  EXPECT_EQ(shot->pixels(), screen.pixels());
  for (int i = 0; i < RenderTexture::kTemporaryFramesKept; ++i) Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(RenderTexture::PoolSize(), 0) << "the phase advances the pool";
}

TEST_F(ScreenTest, TheScreenFollowsTheScreenSize) {
  EXPECT_EQ(ScreenBuffer::texture().width(), 8);
  Screen::SetResolution(3, 5);
  EXPECT_EQ(ScreenBuffer::texture().width(), 3);
  // The depth buffer is resized with the colours: 3 × 5 = 15 entries.
  EXPECT_EQ(ScreenBuffer::target().depth->size(), 15u);
  EXPECT_TRUE(ScreenBuffer::target().valid());
}

TEST_F(ScreenTest, CapturesGoToAPngThroughATemporaryFile) {
  auto dir = vd::testing::FreshTempDir("render_capture");
  ScreenBuffer::target().ClearColor({1, 2, 3, 255});
  // One pixel that differs, in a corner, reveals a flipped image, which a uniform colour would
  // hide.
  ScreenBuffer::texture().SetPixel(0, 0, {200, 100, 50, 255});
  const auto path = (dir / "shot.png").string();
  ASSERT_TRUE(CaptureScreenPNG(path));
  Texture2D back(0, 0);
  const std::string bytes = vd::testing::Slurp(path);
  ASSERT_TRUE(back.LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  EXPECT_EQ(back.pixels(), ScreenBuffer::texture().pixels());
  ScopedLogCapture log;
  // The parent directory doesn't exist, so the file can't be written. The call has to return false
  // and log once.
  EXPECT_FALSE(CaptureScreenPNG((dir / "missing" / "shot.png").string()));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Render] screen capture"), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
