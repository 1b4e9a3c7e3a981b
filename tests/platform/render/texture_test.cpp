// Render textures, the temporary pool, read-back, and property look-ups.
#include <gtest/gtest.h>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/render/screen_buffer.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::render;

namespace {

// The pool, the active target and the global properties are shared between tests, so each test
// starts with all three empty. The active target is also dropped afterwards, so that no later code
// reads from it.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderTexture::ClearPool();
    RenderTexture::SetActive(nullptr);
    GlobalProperties::Clear();
  }
  void TearDown() override { RenderTexture::SetActive(nullptr); }
};

TEST_F(TextureTest, SizesOutsideTheCapsAreRefusedBeforeAllocating) {
  struct Case {
    int w, h;
    bool ok;
  };
  // A side may be 8192 but not 8193, and 8192 × 8192 is refused although both sides are allowed,
  // so the area has a limit too. The smallest int is written as -2147483647 - 1 because 2147483648
  // doesn't fit an int literal.
  const Case cases[] = {{64, 32, true},  {1, 1, true},       {0, 5, false},          {5, -1, false},
                        {8193, 1, false}, {1, 8193, false},  {8192, 8192, false},    {-2147483647 - 1, 4, false}};
  for (const auto& c : cases) {
    ScopedLogCapture log;
    auto rt = RenderTexture::Create(c.w, c.h, 24);
    EXPECT_EQ(rt != nullptr, c.ok) << c.w << " x " << c.h;
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[RenderTexture] refused size"), c.ok ? 0u : 1u);
    if (rt) {
      EXPECT_EQ(rt->pixels().size(), static_cast<size_t>(c.w) * c.h);
      EXPECT_EQ(rt->depthBuffer().size(), static_cast<size_t>(c.w) * c.h);
    }
    // Temporaries obey the same limits. They are requested after the log has been counted, so a
    // message from this call can't disturb that count.
    EXPECT_EQ(RenderTexture::GetTemporary(c.w, c.h) != nullptr, c.ok);
  }
}

TEST_F(TextureTest, TexelSizeAndSamplingStateOfTextures) {
  Texture2D t(4, 8, "t");
  EXPECT_FLOAT_EQ(t.texelSize().x, 0.25f);
  EXPECT_FLOAT_EQ(t.texelSize().y, 0.125f);
  EXPECT_EQ(t.wrap(), TextureWrap::Clamp);
  EXPECT_EQ(t.filter(), TextureFilter::Bilinear);
  EXPECT_TRUE(t.isReadable());
  Texture2D empty(0, 0);
  // An empty texture reports 0 instead of dividing by its zero width.
  EXPECT_EQ(empty.texelSize().x, 0.0f);
}

TEST_F(TextureTest, ALostRenderTextureIsMadeAgainWhenDrawnInto) {
  auto rt = RenderTexture::Create(3, 2, 16);
  ASSERT_TRUE(rt->IsCreated());
  // A colour and a depth value are changed first, so that the checks at the end can tell a freshly
  // cleared buffer from a surviving one.
  rt->SetPixel(1, 1, {9, 9, 9, 9});
  (*rt->target().depth)[0] = 0.25f;
  rt->LoseForTest();
  EXPECT_FALSE(rt->IsCreated());
  EXPECT_TRUE(rt->pixels().empty());
  EXPECT_EQ(rt->width(), 3);  // the size is kept
  // Asking for the target is what makes the storage again, with colours at 0 and depth at 1, the
  // farthest value.
  RenderTarget t = rt->target();
  EXPECT_TRUE(rt->IsCreated());
  EXPECT_TRUE(t.valid());
  EXPECT_EQ(rt->GetPixel(1, 1), (Color32{0, 0, 0, 0}));
  EXPECT_FLOAT_EQ((*t.depth)[0], 1.0f);
}

TEST_F(TextureTest, TemporaryPoolReusesByKeyAndFreesWhatStaysUnused) {
  auto a = RenderTexture::GetTemporary(8, 4, 0);
  auto b = RenderTexture::GetTemporary(8, 4, 0);
  EXPECT_NE(a, b) << "both in use";
  RenderTexture::ReleaseTemporary(a);
  // Another key does not take the released one.
  const struct {
    int w, h, depth;
    bool same;
  } asks[] = {{4, 8, 0, false}, {8, 4, 24, false}, {8, 4, 0, true}};
  for (const auto& k : asks) {
    auto c = RenderTexture::GetTemporary(k.w, k.h, k.depth);
    EXPECT_EQ(c == a, k.same) << k.w << "x" << k.h << " depth " << k.depth;
    // The two textures made for other keys go back to the pool, and the third request gets a. With
    // b that makes four in the pool.
    if (!k.same) RenderTexture::ReleaseTemporary(c);
  }
  EXPECT_EQ(RenderTexture::PoolSize(), 4);
  RenderTexture::ReleaseTemporary(a);
  RenderTexture::ReleaseTemporary(a);  // twice: ignored
  // Free are a and the two with other keys. Counting a twice would give 4 and could hand the same
  // texture to two users.
  EXPECT_EQ(RenderTexture::PoolFree(), 3);
  // Runs one frame short of the limit; the single EndFrame after it is the one that removes the
  // three free textures.
  for (int f = 1; f < RenderTexture::kTemporaryFramesKept; ++f) RenderTexture::EndFrame();
  EXPECT_EQ(RenderTexture::PoolSize(), 4) << "kept while young";
  RenderTexture::EndFrame();
  EXPECT_EQ(RenderTexture::PoolSize(), 1) << "only b, in use, stays";
  // A texture in use doesn't age, however many frames pass.
  for (int f = 0; f < 10; ++f) RenderTexture::EndFrame();
  EXPECT_EQ(RenderTexture::PoolSize(), 1);
  // A released one used again in time starts its count over.
  RenderTexture::ReleaseTemporary(b);
  RenderTexture::EndFrame();
  EXPECT_EQ(RenderTexture::GetTemporary(8, 4, 0), b);
  RenderTexture::ReleaseTemporary(b);
  // Three frames end in all, but only two of them after the last release, and only those count
  // towards b's age.
  RenderTexture::EndFrame();
  RenderTexture::EndFrame();
  EXPECT_EQ(RenderTexture::PoolSize(), 1);
}

TEST_F(TextureTest, ReadBackCopiesFromTheActiveTargetOrTheScreen) {
  Screen::SetResolution(4, 4);
  auto& screen = ScreenBuffer::texture();
  for (auto& p : screen.mutablePixels()) p = {1, 2, 3, 255};
  auto rt = RenderTexture::Create(4, 4);
  // Each texel stores its own coordinates in red and green, so an expected colour names the source
  // pixel it must come from.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rt->SetPixel(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
  struct Case {
    bool fromRt;
    RectInt from;
    int x, y;
    bool ok;
    int probeX, probeY;
    Color32 expect;
  };
  // In the second case destination (1, 1) reads source (1 + 1, 2 + 1), so (2, 3). In the third
  // only columns and rows 2 to 3 exist in the source, and they land at 1 to 2. In the case past
  // the int range, 2147483000 + 2000 exceeds the largest int, so the bounds can't be computed in
  // int. Where nothing overlaps, the call returns false and the destination keeps its zeros.
  const Case cases[] = {
      {false, {0, 0, 2, 2}, 0, 0, true, 1, 1, {1, 2, 3, 255}},
      {true, {1, 2, 2, 2}, 0, 0, true, 1, 1, {2, 3, 7, 255}},
      {true, {2, 2, 4, 4}, 1, 1, true, 2, 2, {3, 3, 7, 255}},  // clipped by the source
      {true, {0, 0, 2, 2}, 3, 3, true, 3, 3, {0, 0, 7, 255}},  // clipped by the destination
      {true, {5, 5, 2, 2}, 0, 0, false, 0, 0, {0, 0, 0, 0}},
      {true, {2147483000, 0, 2000, 2}, 0, 0, false, 0, 0, {0, 0, 0, 0}},  // past the int range
      {true, {0, 0, 2147483647, 2147483647}, -2147483647 - 1, 0, false, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // With no active target, ReadBack takes its pixels from the screen.
    RenderTexture::SetActive(c.fromRt ? rt : nullptr);
    Texture2D into(4, 4, "into");
    ScopedLogCapture log;
    EXPECT_EQ(ReadBack(into, c.from, c.x, c.y), c.ok);
    EXPECT_EQ(into.GetPixel(c.probeX, c.probeY), c.expect) << c.from.x << "," << c.from.y;
  }
  Texture2D locked(4, 4, "locked");
  locked.SetReadable(false);
  ScopedLogCapture log;
  EXPECT_FALSE(ReadBack(locked, {0, 0, 2, 2}, 0, 0));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "not readable"), 1u);
  // The resolution is global and TearDown doesn't touch it, so it is put back here.
  Screen::SetResolution(720, 1280);
}

TEST_F(TextureTest, PropertiesReadTheMaterialFirstThenTheGlobals) {
  const int id = PropertyId("_TestTint");
  EXPECT_EQ(PropertyId("_TestTint"), id);
  EXPECT_NE(PropertyId("_TestOther"), id);
  EXPECT_EQ(PropertyName(id), "_TestTint");
  EXPECT_EQ(PropertyName(0), "");
  Material m(nullptr);
  // The steps build on each other: nothing set gives the fallback, then a global value wins over
  // the fallback, then the material's own value wins over the global.
  EXPECT_EQ(FindFloat(&m, id, 7), 7) << "fallback";
  GlobalProperties::SetFloat(id, 2);
  EXPECT_EQ(FindFloat(&m, id, 7), 2) << "global";
  SetFloat(m, id, 3);
  EXPECT_EQ(FindFloat(&m, id, 7), 3) << "material";
  EXPECT_EQ(m.GetFloat("_TestTint"), 3) << "by id is by name";
  auto tex = std::make_shared<Texture2D>(1, 1, "g");
  GlobalProperties::SetTexture("_TestTex", tex);
  EXPECT_EQ(FindTexture(&m, PropertyId("_TestTex")), tex.get());
  // The shared pointer still holds the object and the global entry remains, but the look-up must
  // treat a destroyed texture as absent.
  Object::DestroyImmediate(tex.get());
  EXPECT_EQ(FindTexture(&m, PropertyId("_TestTex")), nullptr) << "a destroyed texture is none";
  EXPECT_FALSE(KeywordOn(&m, "_K"));
  GlobalProperties::EnableKeyword("_K");
  EXPECT_TRUE(KeywordOn(&m, "_K"));
  // The global keyword is switched off before the material's is switched on, so each source is
  // shown to be enough by itself. It also means that a null material, which leaves only the
  // globals, finds nothing.
  GlobalProperties::DisableKeyword("_K");
  m.EnableKeyword("_K");
  EXPECT_TRUE(KeywordOn(&m, "_K"));
  EXPECT_FALSE(KeywordOn(nullptr, "_K"));
}

}  // namespace
