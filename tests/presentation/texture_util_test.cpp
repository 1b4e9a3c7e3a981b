// RGBM colours and the texture operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render_texture.h"
#include "platform/render/shader.h"
#include "presentation/shader_util.h"
#include "presentation/texture_util.h"
#include "tests/support/log_count.h"

using namespace vd;
using ZV::Util::TextureUtil;

namespace {

// Checks RGBM encoding and decoding as plain colour arithmetic, then cropping, scaling and turning
// of textures, then that the shader ids equal those of the property table. The texture tests share
// a fixture whose 100 x 100 source stores each pixel's own coordinates in its colour, so a wrong
// offset shows up as a wrong colour. Crop and Scale of that source must also leave its settings,
// the active render texture and the render texture pool as they were.
void ExpectColor(Color got, Color want, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, 1e-5f) << where;
  EXPECT_NEAR(got.g, want.g, 1e-5f) << where;
  EXPECT_NEAR(got.b, want.b, 1e-5f) << where;
  EXPECT_NEAR(got.a, want.a, 1e-5f) << where;
}

TEST(TextureUtilRGBM, EncodeAndDecode) {
  EXPECT_EQ(TextureUtil::DefaultRGBMMultiplier, 5.0f);
  struct Case {
    const char* name;
    bool encode;
    Color in;
    float multiplier, gamma;
    Color want;
  };
  const float g = 1 / 2.2f;
  // Encoding divides by the multiplier, keeps the largest channel, capped at 1, as alpha and
  // divides the colour by it: (2, 1, 0.5) / 5 is (0.4, 0.2, 0.1), so alpha is 0.4 and the colour
  // (1, 0.5, 0.25). For (10, 5, 0) the quotient 2 is capped, which leaves red and green both at 1.
  // Gamma changes the colour but not alpha.
  const Case cases[] = {
      {"encode (10, 5, 0)", true, {10, 5, 0, 1}, 5, 2.2f, {1, 1, 0, 1}},
      {"encode black is all zero, not NaN", true, {0, 0, 0, 1}, 5, 2.2f, {0, 0, 0, 0}},
      {"encode below the multiplier", true, {2, 1, 0.5f, 1}, 5, 0, {1, 0.5f, 0.25f, 0.4f}},
      {"encode with gamma", true, {2, 1, 0.5f, 1}, 5, 2.2f, {1, std::pow(0.5f, g), std::pow(0.25f, g), 0.4f}},
      {"decode (1, 0.5, 0, 0.4)", false, {1, 0.5f, 0, 0.4f}, 5, 0, {2, 1, 0, 1}},
      {"decode with gamma", false, {1, 0.5f, 0, 0.4f}, 5, 2, {4, 1, 0, 1}},
  };
  // Decoding multiplies colour, alpha and multiplier, then applies gamma as a power: 1 x 0.4 x 5 =
  // 2, and 2 squared is 4.
  for (const Case& c : cases) {
    const Color got = c.encode ? TextureUtil::EncodeRGBM(c.in, c.multiplier, c.gamma) : TextureUtil::DecodeRGBM(c.in, c.multiplier, c.gamma);
    ExpectColor(got, c.want, c.name);
  }
  // Without gamma, decoding undoes encoding for colours up to the multiplier.
  const Color hdr{3, 1.5f, 0.2f, 1};
  // Gamma 0 switches the power off; with gamma on, encoding leaves alpha linear, so the two would
  // not cancel out. The largest channel here is 3, under the multiplier of 5, so nothing is
  // capped.
  ExpectColor(TextureUtil::DecodeRGBM(TextureUtil::EncodeRGBM(hdr, 5, 0), 5, 0), hdr, "round trip");
  // Four bytes: byte × alpha byte / 65025 × multiplier.
  ExpectColor(TextureUtil::DecodeRGBM(Color32{255, 51, 0, 102}, 5, 0), {255.0f * 102 / 65025 * 5, 51.0f * 102 / 65025 * 5, 0, 1},
              "bytes");
}

class TextureOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    render::RegisterPlatformShaders();
    render::RenderTexture::ClearPool();
    src = std::make_shared<Texture2D>(100, 100, "atlas");
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) src->SetPixel(x, y, Px(x, y));
    // Both settings are compared after the operations, so one that changes them for its own
    // sampling has to put them back.
    src->SetWrap(TextureWrap::Repeat);
    src->SetFilter(TextureFilter::Point);
  }
  static Color32 Px(int x, int y) { return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y), 255}; }
  void ExpectSourceStateKept() {
    EXPECT_EQ(src->wrap(), TextureWrap::Repeat);
    EXPECT_EQ(src->filter(), TextureFilter::Point);
    EXPECT_EQ(render::RenderTexture::active(), previous);
    // Equal counts mean that each pooled render texture taken during the operation was given back.
    EXPECT_EQ(render::RenderTexture::PoolSize(), render::RenderTexture::PoolFree());
  }
  std::shared_ptr<Texture2D> src;
  // Stays null in tests that activate nothing, so null is then the expected active texture.
  std::shared_ptr<render::RenderTexture> previous;
};

TEST_F(TextureOpsTest, CropTakesTheRectangleOrNothing) {
  // A rectangle may touch the far edge but not pass it: 40 + 60 = 100 is accepted, 50 + 60 = 110
  // and 95 + 6 = 101 are not.
  struct Case {
    int x, y, w, h;
    bool ok;
  } const cases[] = {{40, 0, 60, 10, true}, {50, 50, 60, 10, false}, {0, 0, 100, 100, true}, {-1, 0, 10, 10, false},
                     {0, -1, 10, 10, false}, {0, 95, 10, 6, false},  {10, 10, 0, 5, false},   {10, 10, 5, -3, false}};
  previous = render::RenderTexture::Create(4, 4);
  render::RenderTexture::SetActive(previous);
  for (const Case& c : cases) {
    auto out = TextureUtil::Crop(src, c.x, c.y, c.w, c.h);
    const std::string where = std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
    ASSERT_EQ(out != nullptr, c.ok) << where;
    ExpectSourceStateKept();
    if (!out) continue;
    EXPECT_EQ(out->width(), c.w);
    EXPECT_EQ(out->height(), c.h);
    EXPECT_EQ(out->name(), "atlas(Crop)");
    EXPECT_FALSE(out->isReadable());
    // Corners and the middle column catch a shifted or flipped copy: in the 60 x 10 crop at (40,
    // 0), pixel (59, 9) must be source pixel (99, 9).
    for (int y : {0, c.h - 1})
      for (int x : {0, c.w / 2, c.w - 1}) EXPECT_EQ(out->pixels()[y * c.w + x], Px(c.x + x, c.y + y)) << where << " at " << x << "," << y;
  }
  EXPECT_EQ(TextureUtil::Crop(nullptr, 0, 0, 1, 1), nullptr);
  render::RenderTexture::SetActive(nullptr);
}

TEST_F(TextureOpsTest, ScaleResamplesIntoTheNewSize) {
  auto flat = std::make_shared<Texture2D>(8, 4, "flat");
  for (auto& p : flat->mutablePixels()) p = {10, 200, 30, 255};
  auto out = TextureUtil::Scale(flat, 3, 5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width(), 3);
  EXPECT_EQ(out->height(), 5);
  EXPECT_EQ(out->name(), "flat(Scale)");
  for (const Color32& p : out->pixels()) EXPECT_EQ(p, (Color32{10, 200, 30, 255}));
  // Halving a 100 × 100 ramp bilinearly: each pixel is the mean of a 2 × 2 block.
  auto half = TextureUtil::Scale(src, 50, 50);
  ASSERT_NE(half, nullptr);
  ExpectSourceStateKept();
  // Pixel (20, 10) covers source columns 40 and 41 and rows 20 and 21, whose means are 40.5 and
  // 20.5; the tolerance of 1 allows for whole bytes.
  EXPECT_NEAR(half->pixels()[10 * 50 + 20].r, 40.5, 1);
  EXPECT_NEAR(half->pixels()[10 * 50 + 20].g, 20.5, 1);

  ScopedLogCapture log;
  struct Case {
    int w, h;
  } const bad[] = {{0, 10}, {10, 0}, {-4, 10}, {kMaxTextureSize + 1, 1}, {8192, 8192}};
  for (Case c : bad) EXPECT_EQ(TextureUtil::Scale(src, c.w, c.h), nullptr) << c.w << "x" << c.h;
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TextureUtil]"), 2u);
  EXPECT_EQ(TextureUtil::Scale(nullptr, 4, 4), nullptr);
}

TEST_F(TextureOpsTest, RotateTurnsClockwise) {
  auto t = std::make_shared<Texture2D>(5, 3, "icon");
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) t->SetPixel(x, y, Px(x * 40, y * 70));
  t->SetWrap(TextureWrap::Repeat);
  auto out = TextureUtil::RotateClockwise90(t);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width(), 3);
  EXPECT_EQ(out->height(), 5);
  EXPECT_EQ(out->name(), "icon(Rotate)");
  EXPECT_EQ(t->wrap(), TextureWrap::Repeat);
  // Source (x, y) lands in column y and row 4 - x of the 3 wide result: (0, 0) goes to index 12
  // and (4, 2) to index 2.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out->pixels()[(5 - 1 - x) * 3 + y], Px(x * 40, y * 70)) << x << "," << y;
  EXPECT_EQ(TextureUtil::RotateClockwise90(nullptr), nullptr);
}

TEST(ShaderUtilIds, AreThePropertyTableIds) {
  using ZV::Util::ShaderUtil;
  const std::pair<int, const char*> table[] = {{ShaderUtil::ID_Color, "_Color"},
                                               {ShaderUtil::ID_MainTex, "_MainTex"},
                                               {ShaderUtil::ID_MainTex_ST, "_MainTex_ST"},
                                               {ShaderUtil::ID_MainTex_ST2, "_MainTex_ST2"},
                                               {ShaderUtil::ID_MainTex_TexelSize, "_MainTex_TexelSize"},
                                               {ShaderUtil::ID_MaskTex, "_MaskTex"},
                                               {ShaderUtil::ID_BloomTex, "_BloomTex"}};
  for (auto [id, name] : table) EXPECT_EQ(id, render::PropertyId(name)) << name;
}

}  // namespace
