// The system's shaders: every pass on small targets against values worked out here.
#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/resources.h"
#include "platform/render/properties.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/render/sampling.h"
#include "platform/render/shader.h"
#include "presentation/system_shaders.h"

using namespace vd;
using namespace vd::render;
namespace sys = ZV::Render::shaders;

namespace {

using PixelFn = std::function<Color32(int x, int y)>;

// Calls f once per texel, row by row from y = 0, so a generator that draws random numbers always
// consumes them in the same order. Point filtering is the default; tests about blending between
// texels must ask for Bilinear.
std::shared_ptr<Texture2D> Tex(int w, int h, const PixelFn& f, TextureFilter filter = TextureFilter::Point) {
  auto t = std::make_shared<Texture2D>(w, h, "src");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel(x, y, f(x, y));
  t->SetFilter(filter);
  return t;
}
// The colour is captured by value, so the returned function stays valid after the caller's
// argument is gone.
PixelFn Solid(Color32 c) {
  return [c](int, int) { return c; };
}
// Distinct opaque values per texel.
Color32 Ramp(int x, int y) { return {static_cast<uint8_t>(10 + 40 * x), static_cast<uint8_t>(20 + 30 * y), static_cast<uint8_t>(5 * (x + y)), 255}; }

// Clamping comes before the cast, because a float outside 0 to 255 would not convert to a
// meaningful byte: 300 gives 255, -4 gives 0, 143.6 gives 144.
uint8_t Round8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }
// Works on unrounded floats, so a caller that lerps towards luma rounds only once, at the end. The
// wide-row tests use an integer version instead, because they demand exact equality.
float Luma(Color32 c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// The tolerance applies to each channel separately, alpha included, and a failing channel does not
// stop the others from being checked.
void ExpectNear(Color32 got, Color32 want, int tol, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, tol) << where;
  EXPECT_NEAR(got.g, want.g, tol) << where;
  EXPECT_NEAR(got.b, want.b, tol) << where;
  EXPECT_NEAR(got.a, want.a, tol) << where;
}

// Gives each test a freshly registered set of shaders and two helpers: Mat makes a material for a
// named shader, and Run draws one pass of it into a new target whose pixels the test then reads
// back.
class SystemShadersTest : public ::testing::Test {
 protected:
  // Registration has to happen before any test body, since Mat finds shaders by name. Clearing the
  // global properties and the render texture pool keeps one test's values and targets from
  // reaching the next.
  void SetUp() override {
    Engine::Reset();
    RegisterPlatformShaders();
    ZV::Render::RegisterSystemShaders();
    GlobalProperties::Clear();
    RenderTexture::ClearPool();
  }
  // Each call builds a new material, so keywords and properties set for one table row cannot carry
  // over to the next.
  std::shared_ptr<Material> Mat(const char* shader) { return std::make_shared<Material>(Shader::Find(shader), "m"); }
  // Blits src through the pass into a w × h target first filled with `fill`; answers the target.
  std::shared_ptr<RenderTexture> Run(const Material& m, int pass, const Texture2D* src, int w, int h,
                                     Color32 fill = {0, 0, 0, 0}) {
    auto rt = RenderTexture::Create(w, h);
    rt->target().ClearColor(fill);
    // EXPECT is used because Run returns a value and a fatal ASSERT only compiles in a void
    // function. After a failed blit the target is still returned, and the pixel checks that follow
    // run on it.
    EXPECT_TRUE(Blit(src, rt.get(), &m, pass));
    return rt;
  }
};

TEST_F(SystemShadersTest, EveryShaderIsRegisteredWithItsPasses) {
  const std::pair<const char*, int> table[] = {{sys::kPostProcess, 5},     {sys::kBlur, 2},
                                               {sys::kCopy, 1},            {sys::kRotateClockwise90, 1},
                                               {sys::kUIAlphaSplit, 1},    {sys::kUIAlphaSplitGrey, 1},
                                               {sys::kUIGrey, 1},          {sys::kHiddenMaterial, 1}};
  for (auto [name, passes] : table) {
    // The cast yields null both for a name that finds nothing and for a shader that is not a
    // PassShader, so the assertion below covers both before passCount is called.
    auto* s = dynamic_cast<PassShader*>(Shader::Find(name).get());
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->passCount(), passes) << name;
  }
}

TEST_F(SystemShadersTest, PostProcessLoadsFromTheBuiltInResources) {
  Resources::SetRoot(VD_SOURCE_DIR "/demo/content/Resources");
  auto s = Resources::Load<Shader>("PostProcess");
  // The root is restored before the assertions, because a failing ASSERT_NE returns at once and
  // would leave the demo root set for later tests.
  Resources::UnloadAll();
  Resources::SetRoot("");
  ASSERT_NE(s, nullptr);
  // Compares pointers, not contents: loading by resource name must give the very object registered
  // under the shader's name.
  EXPECT_EQ(s, Shader::Find(sys::kPostProcess));
}

// Pass 0 of "PostProcess", one row per keyword: the pixel expected from the source pixel s at (x, y).
TEST_F(SystemShadersTest, ComposeAppliesEachKeyword) {
  // setup turns on keywords and binds inputs on a fresh material; expect works out the result from
  // the source pixel and its position.
  struct Case {
    const char* name;
    std::function<void(Material&)> setup;
    std::function<Color32(Color32 s, int x, int y)> expect;
  };
  const Color32 bloom{100, 200, 30, 255}, far{0, 0, 255, 255};
  // Red varies only with x and green only with y, so an upsample that swaps or shifts an axis
  // gives different values.
  auto smallBloom = Tex(2, 2, [](int x, int y) { return Color32{static_cast<uint8_t>(90 * x), static_cast<uint8_t>(120 * y), 60, 255}; },
                        TextureFilter::Bilinear);
  // The depth values are written straight into the target's buffer, row by row, giving 0, 0.25,
  // 0.5 and 0.75 across the columns.
  auto depth = RenderTexture::Create(4, 4, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) depth->depthBuffer()[y * 4 + x] = 0.25f * x;  // depth by column
  const Case cases[] = {
      {"plain", [](Material&) {}, [](Color32 s, int, int) { return s; }},
      {"_BLOOM adds the bloom texture, saturating",
       [&](Material& m) {
         m.EnableKeyword("_BLOOM");
         m.SetTexture("_BloomTex", Tex(2, 2, Solid(bloom)));
       },
       [&](Color32 s, int, int) {
         // The sums are made as ints and capped before the cast, so they cannot wrap. With green
         // 200 in the bloom, row 1 gives 50 + 200 = 250, while row 2 gives 80 + 200 = 280, capped
         // to 255.
         return Color32{static_cast<uint8_t>(std::min(255, s.r + bloom.r)), static_cast<uint8_t>(std::min(255, s.g + bloom.g)),
                        static_cast<uint8_t>(std::min(255, s.b + bloom.b)), s.a};
       }},
      {"_BLOOM upsamples the bloom texture bilinearly",
       [&](Material& m) {
         m.EnableKeyword("_BLOOM");
         m.SetTexture("_BloomTex", smallBloom);
       },
       [&](Color32 s, int x, int y) {
         // Samples at the target pixel's centre. For x = 1 that is u = 0.375, a quarter of the way
         // from texel 0 to texel 1, so red comes out near 90 / 4.
         const Color32 b = Sample32(*smallBloom, (x + 0.5f) / 4, (y + 0.5f) / 4);
         return Color32{static_cast<uint8_t>(std::min(255, s.r + b.r)), static_cast<uint8_t>(std::min(255, s.g + b.g)),
                        static_cast<uint8_t>(std::min(255, s.b + b.b)), s.a};
       }},
      {"_Grey lerps to luma by _GreyValue",
       [](Material& m) {
         m.EnableKeyword("_Grey");
         m.SetFloat("_GreyValue", 0.5f);
       },
       [](Color32 s, int, int) {
         // Worked for pixel (0, 0): the source is (10, 20, 0), luma is 14.73, and red moves
         // halfway to 12.37, which rounds to 12.
         const float l = Luma(s);
         return Color32{Round8(s.r + (l - s.r) * 0.5f), Round8(s.g + (l - s.g) * 0.5f), Round8(s.b + (l - s.b) * 0.5f), s.a};
       }},
      {"_DOF lerps to _DOFTex by saturate(depth x + y)",
       [&](Material& m) {
         m.EnableKeyword("_DOF");
         m.SetTexture("_DOFTex", Tex(2, 2, Solid(far)));
         m.SetTexture("_DepthTex", depth);
         m.SetVector("_dofParameter", {2, -0.5f, 0, 0});
       },
       [&](Color32 s, int x, int) {
         // The four columns give t = 0 (clamped from -0.5), 0, 0.5 and 1, so the row covers the
         // lower clamp, a true blend and the full far colour.
         const float t = std::clamp(2 * (0.25f * x) - 0.5f, 0.0f, 1.0f);
         return Color32{Round8(s.r + (far.r - s.r) * t), Round8(s.g + (far.g - s.g) * t), Round8(s.b + (far.b - s.b) * t), s.a};
       }},
      {"keywords off leave the textures unread",
       [&](Material& m) {
         // Every input is bound with a value that would visibly change the picture, so an
         // unchanged result shows that the keywords, not the bindings, switch the effects on.
         m.SetTexture("_BloomTex", Tex(2, 2, Solid(bloom)));
         m.SetTexture("_DOFTex", Tex(2, 2, Solid(far)));
         m.SetFloat("_GreyValue", 1);
       },
       [](Color32 s, int, int) { return s; }},
  };
  auto src = Tex(4, 4, Ramp);
  for (const Case& c : cases) {
    // The material and the target are new for every case, while the source is shared because the
    // pass only reads it.
    auto m = Mat(sys::kPostProcess);
    c.setup(*m);
    auto rt = Run(*m, 0, src.get(), 4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ExpectNear(rt->GetPixel(x, y), c.expect(Ramp(x, y), x, y), 1, std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
  }
}

// Wide rows take the whole-row paths (eight pixels at a time where the processor can): they give
// exactly what sampling each pixel on its own gives, tails and clamped edges included.
TEST_F(SystemShadersTest, WideRowsGiveExactlyThePerPixelResults) {
  // A fixed seed makes the noise repeat from run to run, so a failure can be reproduced.
  std::mt19937 rng(11);
  // The braces evaluate the four draws from left to right, so the channel order is fixed. Alpha is
  // random too, which lets the comparison catch a pass that forces it to 255.
  auto noise = [&](int w, int h, TextureFilter f) {
    std::uniform_int_distribution<int> b(0, 255);
    return Tex(w, h, [&](int, int) { return Color32{uint8_t(b(rng)), uint8_t(b(rng)), uint8_t(b(rng)), uint8_t(b(rng))}; }, f);
  };
  // 61 is seven groups of eight plus five left over, so each row goes through both the wide path
  // and the tail.
  constexpr int W = 61, H = 9;
  auto src = noise(W, H, TextureFilter::Point);
  auto bloomTex = noise(17, 3, TextureFilter::Bilinear);
  auto m = Mat(sys::kPostProcess);
  m->EnableKeyword("_BLOOM");
  m->SetTexture("_BloomTex", bloomTex);
  m->EnableKeyword("_Grey");
  m->SetFloat("_GreyValue", 0.7f);
  auto rt = Run(*m, 0, src.get(), W, H);
  const uint32_t w = 179;  // 0.7 of 256, rounded
  std::vector<Color32> bloomRow(W);
  for (int y = 0; y < H; ++y) {
    // The bloom as the renderer's span sampler steps along the row.
    SampleSpan(*bloomTex, 0.5f / W, (y + 0.5f) / H, 1.0f / W, 0, W, bloomRow.data());
    for (int x = 0; x < W; ++x) {
      Color32 c = src->GetPixel(x, y);
      const Color32 b = bloomRow[static_cast<size_t>(x)];
      // The order matters: bloom is added and capped first, and the grey step then takes its luma
      // from the capped colour. Swapping the two gives other values. Alpha passes through both.
      c = {uint8_t(std::min(255, c.r + b.r)), uint8_t(std::min(255, c.g + b.g)), uint8_t(std::min(255, c.b + b.b)), c.a};
      // Integer luma rounded to nearest by the added 500. The weights sum to 1000, so white gives
      // exactly 255 and the result never exceeds a byte.
      const uint32_t l = (299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u;
      // The two weights always sum to 256 and the 128 rounds to nearest. With v = 100 and l = 200:
      // (100 x 77 + 200 x 179 + 128) >> 8 = 170.
      auto lerp = [&](uint32_t v) { return uint8_t((v * (256 - w) + l * w + 128) >> 8); };
      const Color32 want{lerp(c.r), lerp(c.g), lerp(c.b), c.a};
      ASSERT_EQ(rt->GetPixel(x, y), want) << "compose at " << x << "," << y;
    }
  }
  // Halving: each pixel the rounded mean of its 2 x 2 block, directly and through a blit of a
  // bilinear texture (whose float coordinates fall a hair short of halfway).
  auto big = noise(2 * W, 2 * H, TextureFilter::Bilinear);
  std::vector<Color32> row(W);
  for (int y = 0; y < H; ++y) {
    // The source is 2W wide, so row 2y starts at 2y x 2W. Both rows must have 2W readable pixels,
    // because W outputs consume two from each.
    BoxDownRow(&big->pixels()[static_cast<size_t>(2 * y) * 2 * W], &big->pixels()[static_cast<size_t>(2 * y + 1) * 2 * W], row.data(), W);
    for (int x = 0; x < W; ++x) {
      const Color32 a = big->GetPixel(2 * x, 2 * y), b = big->GetPixel(2 * x + 1, 2 * y), c = big->GetPixel(2 * x, 2 * y + 1),
                    d = big->GetPixel(2 * x + 1, 2 * y + 1);
      // Adding 2 before the shift rounds halves up: 1, 1, 2, 2 sums to 6 and gives 2, not 1.
      auto mean = [](int p, int q, int r, int t) { return uint8_t((p + q + r + t + 2) >> 2); };
      const Color32 want{mean(a.r, b.r, c.r, d.r), mean(a.g, b.g, c.g, d.g), mean(a.b, b.b, c.b, d.b), mean(a.a, b.a, c.a, d.a)};
      ASSERT_EQ(row[static_cast<size_t>(x)], want) << "block at " << x << "," << y;
    }
  }
  auto half = RenderTexture::Create(W, H);
  // With no material given, the plain blit is tested. Its expected rows come from BoxDownRow,
  // which the loop above has just checked against hand-made means.
  ASSERT_TRUE(Blit(big.get(), half.get()));
  for (int y = 0; y < H; ++y) {
    BoxDownRow(&big->pixels()[static_cast<size_t>(2 * y) * 2 * W], &big->pixels()[static_cast<size_t>(2 * y + 1) * 2 * W], row.data(), W);
    for (int x = 0; x < W; ++x) ASSERT_EQ(half->GetPixel(x, y), row[static_cast<size_t>(x)]) << "halved at " << x << "," << y;
  }
}

TEST_F(SystemShadersTest, WholeRowBlursAndBloomMatchTheSpanSamplerAcrossRedraws) {
  // Bilinear sources on wide odd rows, each drawn twice with the texture's pixels changed between
  // draws: rows kept from one draw must not leak into the next.
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> byte(0, 255);
  // Overwrites the texels of the same texture object, so the second draw sees the same texture and
  // size with new contents, which is what exposes a stale row.
  auto fill = [&](Texture2D& t) {
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x) t.SetPixel(x, y, {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))});
  };
  // step is the distance between taps in texels, and w and h serve for both source and target. The
  // default saturation and tint leave the blurred colour unchanged.
  struct BlurCase {
    int pass;
    float step;
    int w, h;
    float saturation = 1;
    Color tint = Color::white();
  };
  // The rows mix whole and fractional steps with odd widths. The 3 x 40 case is narrower than a
  // group of eight and has taps up to six texels away, so rows near the ends clamp. Saturation 1.4
  // becomes weight 256, the same as 1.
  const BlurCase blurs[] = {{0, 1.5f, 61, 23},
                            {1, 1.5f, 61, 23},
                            {1, 1.0f, 37, 19},
                            {0, 2.25f, 45, 7},
                            {1, 0.7f, 29, 31},
                            {1, 3.0f, 3, 40},
                            {1, 1.5f, 61, 11, 0.7f, {0.8f, 0.8f, 0.9f, 0.5f}},
                            {1, 1.5f, 43, 5, 0.0f, {0.2f, 1.0f, 0.6f, 1.0f}},
                            {1, 1.0f, 27, 5, 1.4f, {1.0f, 0.0f, 0.5f, 0.3f}}};
  // The vertical pass's saturation and tint, per pixel: from the luma towards the colour, then
  // towards the colour times the tint by the tint's alpha (weights in 1/256).
  auto weight = [](float t) { return t <= 0 ? 0u : t >= 1 ? 256u : uint32_t(t * 256.0f + 0.5f); };
  // Blends from a to b. w must lie in 0 to 256, or the subtraction wraps; weight guarantees that
  // range.
  auto lerp = [](uint32_t a, uint32_t b, uint32_t w) { return uint8_t((a * (256 - w) + b * w + 128) >> 8); };
  // Multiplies two bytes as fractions of 255, rounded, without a division. For 255 x 200: x =
  // 51128, x >> 8 = 199, and 51327 >> 8 = 200.
  auto mul = [](uint32_t a, uint32_t b) {
    const uint32_t x = a * b + 128;
    return uint8_t((x + (x >> 8)) >> 8);
  };
  for (const BlurCase& c : blurs) {
    auto src = Tex(c.w, c.h, Solid({0, 0, 0, 0}), TextureFilter::Bilinear);
    auto m = Mat(sys::kBlur);
    m->SetFloat("_blurParameter", c.step);
    m->SetFloat("_Saturation", c.saturation);
    m->SetColor("_Color", c.tint);
    const uint32_t ws = weight(c.saturation), wt = weight(c.tint.a);
    const Color32 t = ToColor32(c.tint);
    const Vector2 px = src->texelSize();
    // Only the pass's own axis gets an offset; the other stays 0, so all five taps lie on one
    // line.
    const float ox = c.pass == 0 ? px.x * c.step : 0, oy = c.pass == 1 ? px.y * c.step : 0;
    std::vector<Color32> tap(static_cast<size_t>(c.w));
    for (int draw = 0; draw < 2; ++draw) {
      fill(*src);
      auto rt = Run(*m, c.pass, src.get(), c.w, c.h);
      for (int y = 0; y < c.h; ++y) {
        // Sums are kept in 32 bits, four per pixel, because a channel can reach 255 x 16 = 4080.
        // They start at zero again for each row.
        std::vector<uint32_t> acc(static_cast<size_t>(c.w) * 4, 0);
        static constexpr uint32_t kWeights[5] = {1, 4, 6, 4, 1};
        for (int k = -2; k <= 2; ++k) {
          // One span call fetches tap k for the whole row, starting at the first pixel's centre
          // moved by k offsets. Going through SampleSpan matters because the comparison is exact,
          // down to how coordinates step along the row.
          SampleSpan(*src, 0.5f / c.w + k * ox, (y + 0.5f) / c.h + k * oy, 1.0f / c.w, 0, c.w, tap.data());
          for (int x = 0; x < c.w; ++x) {
            // This t is the sampled texel and hides the outer t, the tint, which is needed again
            // further down.
            const Color32 t = tap[static_cast<size_t>(x)];
            uint32_t* a = &acc[static_cast<size_t>(x) * 4];
            a[0] += t.r * kWeights[k + 2], a[1] += t.g * kWeights[k + 2], a[2] += t.b * kWeights[k + 2], a[3] += t.a * kWeights[k + 2];
          }
        }
        for (int x = 0; x < c.w; ++x) {
          const uint32_t* a = &acc[static_cast<size_t>(x) * 4];
          // The weights sum to 16, so adding 8 and shifting by 4 divides with rounding. It happens
          // once, after all taps, so no tap loses precision.
          Color32 want{uint8_t((a[0] + 8) >> 4), uint8_t((a[1] + 8) >> 4), uint8_t((a[2] + 8) >> 4), uint8_t((a[3] + 8) >> 4)};
          // Saturation comes first and the tint is applied to its result, each step rounding to a
          // byte. Red 200 with luma 100 at weight 179 gives 170; a tint byte of 204 makes that
          // 136, and weight 128 settles at 153. Alpha is only blurred.
          if (c.pass == 1) {
            const uint32_t l = (299u * want.r + 587u * want.g + 114u * want.b + 500u) / 1000u;
            const Color32 d{lerp(l, want.r, ws), lerp(l, want.g, ws), lerp(l, want.b, ws), want.a};
            want = {lerp(d.r, mul(d.r, t.r), wt), lerp(d.g, mul(d.g, t.g), wt), lerp(d.b, mul(d.b, t.b), wt), d.a};
          }
          ASSERT_EQ(rt->GetPixel(x, y), want) << "pass " << c.pass << " step " << c.step << " draw " << draw << " at " << x << "," << y;
        }
      }
    }
  }
  // The compose pass's bloom, upsampled from smaller textures (with a clamped right and top edge).
  struct BloomCase {
    int w, h, bw, bh;
  };
  const BloomCase blooms[] = {{61, 13, 17, 3}, {45, 40, 11, 10}, {33, 9, 33, 9}, {23, 17, 5, 16}};
  for (const BloomCase& c : blooms) {
    auto src = Tex(c.w, c.h, Solid({0, 0, 0, 0}));
    auto bloomTex = Tex(c.bw, c.bh, Solid({0, 0, 0, 0}), TextureFilter::Bilinear);
    auto m = Mat(sys::kPostProcess);
    m->EnableKeyword("_BLOOM");
    m->SetTexture("_BloomTex", bloomTex);
    std::vector<Color32> bloomRow(static_cast<size_t>(c.w));
    for (int draw = 0; draw < 2; ++draw) {
      // Both textures change between draws, so a row kept from either one would show in the second
      // comparison.
      fill(*src);
      fill(*bloomTex);
      auto rt = Run(*m, 0, src.get(), c.w, c.h);
      for (int y = 0; y < c.h; ++y) {
        // The bloom's v comes from the target row's centre, so several target rows can fall
        // between the same two bloom rows with different blends.
        SampleSpan(*bloomTex, 0.5f / c.w, (y + 0.5f) / c.h, 1.0f / c.w, 0, c.w, bloomRow.data());
        for (int x = 0; x < c.w; ++x) {
          const Color32 p = src->GetPixel(x, y), b = bloomRow[static_cast<size_t>(x)];
          const Color32 want{uint8_t(std::min(255, p.r + b.r)), uint8_t(std::min(255, p.g + b.g)), uint8_t(std::min(255, p.b + b.b)), p.a};
          ASSERT_EQ(rt->GetPixel(x, y), want) << c.bw << "x" << c.bh << " draw " << draw << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(SystemShadersTest, ComposeFxaaOnWideRowsMatchesThePerPixelBlend) {
  // Flat blocks with scattered single texels, so that both flat areas and edges either way occur;
  // each size drawn twice with new pixels between draws.
  std::mt19937 rng(31);
  // pick gives 0 one time in five, which sets the share of scattered single texels.
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 4);
  // Luma is rounded to a whole byte before it is scaled to 0 to 1. The edge decisions below depend
  // on that rounding, so an unrounded luma could choose differently near the threshold.
  auto lumaOf = [](Color32 c) { return float((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u) / 255.0f; };
  // The one-wide size makes every left and right neighbour clamp to the pixel itself, so only
  // vertical edges can occur there; 9 x 3 leaves a single pixel after a group of eight.
  const std::pair<int, int> sizes[] = {{61, 9}, {37, 14}, {9, 3}, {1, 5}};
  for (auto [w, h] : sizes) {
    auto src = Tex(w, h, Solid({0, 0, 0, 0}));
    auto m = Mat(sys::kPostProcess);
    m->EnableKeyword("_FXAA");
    m->SetVector("_MainTex_TexelSize", {1.0f / w, 1.0f / h, float(w), float(h)});
    for (int draw = 0; draw < 2; ++draw) {
      // Blocks are 5 x 3 texels and take their colour by index: texel (12, 4) uses 12 / 5 + 7 x (4
      // / 3) = 9.
      std::vector<Color32> blocks(64);
      for (auto& b : blocks) b = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          src->SetPixel(x, y, pick(rng) == 0 ? Color32{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), 255}
                                             : blocks[static_cast<size_t>((x / 5 + 7 * (y / 3)) % 64)]);
      auto rt = Run(*m, 0, src.get(), w, h);
      // Reading outside the source repeats the nearest edge texel, so border pixels get the same
      // treatment as inner ones.
      auto at = [&](int x, int y) { return src->GetPixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Color32 c = at(x, y), n = at(x, y + 1), so = at(x, y - 1), e = at(x + 1, y), we = at(x - 1, y);
          const float lm = lumaOf(c), ln = lumaOf(n), ls = lumaOf(so), le = lumaOf(e), lw = lumaOf(we);
          const float hi = std::max({lm, ln, ls, le, lw}), lo = std::min({lm, ln, ls, le, lw});
          Color32 want = c;
          // A pixel changes only if its neighbourhood's luma range reaches the larger of 0.0312
          // and an eighth of the brightest luma. At a peak of 1 that is 0.125; at a peak of 0.1
          // the fixed floor decides. A range equal to the limit counts as an edge.
          if (!(hi - lo < std::max(0.0312f, 0.125f * hi))) {
            // Compares how sharply luma bends vertically and horizontally, and blends along the
            // stronger axis. A bright horizontal line on black gives 2 against 0, so it mixes with
            // n and so. Ties also go vertical.
            const bool across = std::fabs(ln + ls - 2 * lm) >= std::fabs(le + lw - 2 * lm);
            const Color32 a = across ? n : e, b = across ? so : we;
            // The centre counts twice and each neighbour once, rounded to nearest. Alpha is taken
            // from the centre alone.
            auto mix = [](int p, int q, int r) { return uint8_t((2 * p + q + r + 2) / 4); };
            want = {mix(c.r, a.r, b.r), mix(c.g, a.g, b.g), mix(c.b, a.b, b.b), c.a};
          }
          ASSERT_EQ(rt->GetPixel(x, y), want) << w << "x" << h << " draw " << draw << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(SystemShadersTest, ComposeFxaaSoftensAOnePixelLineAndKeepsFlatAreas) {
  // A white column at x = 2 on black: the column's pixels mix half and half with their left and
  // right neighbours; its neighbours mix a quarter of it in; the far column stays black.
  auto src = Tex(5, 3, [](int x, int) { return x == 2 ? Color32{255, 255, 255, 255} : Color32{0, 0, 0, 255}; });
  auto m = Mat(sys::kPostProcess);
  m->EnableKeyword("_FXAA");
  m->SetVector("_MainTex_TexelSize", {1 / 5.0f, 1 / 3.0f, 5, 3});
  auto rt = Run(*m, 0, src.get(), 5, 3);
  // Centre: (2 x 255 + 0 + 0 + 2) / 4 = 128. Each neighbour: (0 + 255 + 0 + 2) / 4 = 64 in whole
  // numbers.
  EXPECT_EQ(rt->GetPixel(2, 1).r, 128);
  EXPECT_EQ(rt->GetPixel(1, 1).r, 64);
  EXPECT_EQ(rt->GetPixel(3, 1).r, 64);
  EXPECT_EQ(rt->GetPixel(0, 1).r, 0);
  auto flat = Tex(5, 3, Solid({90, 90, 90, 255}));
  // The luma range is 0, below the limit, so the texels must come back exactly, not merely close.
  auto rt2 = Run(*m, 0, flat.get(), 5, 3);
  for (const Color32& p : rt2->pixels()) EXPECT_EQ(p, (Color32{90, 90, 90, 255}));
}

TEST_F(SystemShadersTest, BoxDownAveragesTheTwoByTwoTexelsAroundEachPixel) {
  // Exactly half (the chain's case), and a source whose columns do not halve evenly: target pixel
  // x reads the columns at its uv ± half a source texel.
  struct Case {
    int srcW;
    // Source columns averaged for each target x. With five columns, target 0 sits at 1.25 texels
    // and reads at 0.75 and 1.75, columns 0 and 1; target 1 sits at 3.75 and reads columns 3 and
    // 4. Column 2 is never read.
    int cols[2][2];
  } const cases[] = {{4, {{0, 1}, {2, 3}}}, {5, {{0, 1}, {3, 4}}}};
  for (const Case& k : cases) {
    auto src = Tex(k.srcW, 4, Ramp);
    auto m = Mat(sys::kPostProcess);
    m->SetVector("_MainTex_TexelSize", {1.0f / k.srcW, 0.25f, static_cast<float>(k.srcW), 4});
    auto rt = Run(*m, 1, src.get(), 2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const int x0 = k.cols[x][0], x1 = k.cols[x][1];
        // Only the width varies; the four rows always halve evenly, so target row y takes rows 2y
        // and 2y + 1.
        const Color32 a = Ramp(x0, 2 * y), b = Ramp(x1, 2 * y), c = Ramp(x0, 2 * y + 1), d = Ramp(x1, 2 * y + 1);
        const Color32 want{Round8((a.r + b.r + c.r + d.r) / 4.0f), Round8((a.g + b.g + c.g + d.g) / 4.0f),
                           Round8((a.b + b.b + c.b + d.b) / 4.0f), 255};
        ExpectNear(rt->GetPixel(x, y), want, 1, "source " + std::to_string(k.srcW) + " block " + std::to_string(x) + "," + std::to_string(y));
      }
  }
}

TEST_F(SystemShadersTest, FourTapDownSamplesOneTexelAwayAndThresholds) {
  // Target pixel (i, j) of 2 × 2 sits at uv ((2i + 1) / 4, ...); taps one source texel either side
  // fall on texels 2i and 2i + 2 (clamped to 3).
  auto src = Tex(4, 4, Ramp);
  struct Case {
    bool threshold;
    float th, k;
  };
  // In the first case the threshold and factor are both 0, which would turn the picture black if
  // applied, so it also shows that they are ignored while the keyword is off.
  for (Case c : {Case{false, 0, 0}, Case{true, 0.2f, 2}}) {
    auto m = Mat(sys::kPostProcess);
    m->SetVector("_MainTex_TexelSize", {0.25f, 0.25f, 4, 4});
    m->SetVector("_bloomParameter", {1, c.th, c.k, 1});
    if (c.threshold) m->EnableKeyword("_BLOOM_THRESHOLD");
    auto rt = Run(*m, 2, src.get(), 2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        // For x = 1 the right tap lands at u = 1, which clamps to texel 3, giving columns 2 and 3
        // instead of 2 and 4.
        const int xs[2] = {2 * x, std::min(2 * x + 2, 3)}, ys[2] = {2 * y, std::min(2 * y + 2, 3)};
        float r = 0, g = 0, b = 0;
        for (int xi : xs)
          for (int yi : ys) r += Ramp(xi, yi).r / 4.0f, g += Ramp(xi, yi).g / 4.0f, b += Ramp(xi, yi).b / 4.0f;
        // The threshold is taken from the mean of the taps, not from each tap. At 0.2 (51 of 255)
        // and factor 2, a mean of 110 gives (110 - 51) x 2 = 118, and a mean of 50 gives 0.
        auto f = [&](float v) { return c.threshold ? Round8(std::max(v / 255 - c.th, 0.0f) * c.k * 255) : Round8(v); };
        ExpectNear(rt->GetPixel(x, y), {f(r), f(g), f(b), 255}, 1, "threshold " + std::to_string(c.threshold));
      }
  }
}

TEST_F(SystemShadersTest, ThreeByThreeBlurSpreadsByBlurSize) {
  auto src = Tex(3, 3, [](int x, int y) { return x == 1 && y == 1 ? Color32{255, 255, 255, 255} : Color32{0, 0, 0, 255}; },
                 TextureFilter::Bilinear);
  struct Case {
    float blurSize;
    int x, y;
    uint8_t want;
  };
  // Whole-texel steps read texels; half a texel blends neighbours bilinearly (255 x 9 / 16 = 143.4).
  const Case cases[] = {{1, 1, 1, 64}, {1, 0, 1, 32}, {1, 1, 0, 32}, {1, 0, 0, 16}, {0, 1, 1, 255}, {0, 0, 0, 0}, {0.5f, 1, 1, 143}};
  for (const Case& c : cases) {
    auto m = Mat(sys::kPostProcess);
    m->SetVector("_MainTex_TexelSize", {1 / 3.0f, 1 / 3.0f, 3, 3});
    m->SetVector("_bloomParameter", {c.blurSize, 0, 0, 0});
    auto rt = Run(*m, 3, src.get(), 3, 3);
    // Whole-texel steps must match exactly; only the half-texel case, whose taps are blended, is
    // allowed one unit of rounding.
    EXPECT_NEAR(rt->GetPixel(c.x, c.y).r, c.want, c.blurSize == 0.5f ? 1 : 0) << "blur " << c.blurSize << " at " << c.x << "," << c.y;
  }
}

TEST_F(SystemShadersTest, UpAddsBloom1TimesIntensity2) {
  struct Case {
    uint8_t base, bloom;
    float k;
    uint8_t want;
  };
  // The three rows cover a plain sum (100 + 50 x 2 = 200), a sum of 300 capped at 255, and
  // intensity 0, which leaves the base alone.
  for (Case c : {Case{100, 50, 2, 200}, Case{100, 100, 2, 255}, Case{100, 50, 0, 100}}) {
    auto m = Mat(sys::kPostProcess);
    m->SetTexture("_Bloom1", Tex(1, 1, Solid({c.bloom, c.bloom, c.bloom, 255})));
    m->SetVector("_bloomParameter", {1, 0, 1, c.k});
    auto src = Tex(2, 2, Solid({c.base, c.base, c.base, 255}));
    // Both textures are a single colour, so any one pixel of the enlarged target stands for all of
    // them.
    auto rt = Run(*m, 4, src.get(), 4, 4);
    // The casts to int matter, since a uint8_t would be streamed as a character.
    EXPECT_NEAR(rt->GetPixel(1, 2).g, c.want, 1) << int(c.base) << " + " << int(c.bloom) << " x " << c.k;
  }
}

TEST_F(SystemShadersTest, BlurPassesAreGaussianAlongTheirAxis) {
  // An impulse: weights 1 4 6 4 1 over 16, taps _blurParameter texels apart.
  struct Case {
    int pass;
    float step;
    std::vector<uint8_t> want;  // along the axis
  };
  // With step 2, pixel 0 finds the impulse at its +1 tap, giving 4/16 of 255 = 64; pixel 6 reaches
  // it at its -2 tap, giving 16; odd pixels step over it and stay 0.
  const Case cases[] = {{0, 1, {16, 64, 96, 64, 16, 0, 0}}, {1, 1, {16, 64, 96, 64, 16, 0, 0}}, {0, 2, {64, 0, 96, 0, 64, 0, 16}}};
  for (const Case& c : cases) {
    const bool vertical = c.pass == 1;
    auto impulse = [](int i) { return i == 2 ? Color32{255, 255, 255, 255} : Color32{0, 0, 0, 255}; };
    auto src = vertical ? Tex(1, 7, [&](int, int y) { return impulse(y); }) : Tex(7, 1, [&](int x, int) { return impulse(x); });
    // Saturation and tint are not set here, so the vertical rows also rely on the shader's
    // defaults leaving the blur result unchanged.
    auto m = Mat(sys::kBlur);
    m->SetFloat("_blurParameter", c.step);
    auto rt = Run(*m, c.pass, src.get(), src->width(), src->height());
    for (int i = 0; i < 7; ++i) {
      const Color32 p = vertical ? rt->GetPixel(0, i) : rt->GetPixel(i, 0);
      EXPECT_EQ(p.r, c.want[i]) << "pass " << c.pass << " step " << c.step << " at " << i;
    }
  }
}

TEST_F(SystemShadersTest, VerticalBlurTintsBySaturationAndColour) {
  const Color32 s{200, 100, 50, 255};
  const float l = Luma(s);
  struct Case {
    const char* name;
    float saturation;
    Color tint;
    Color32 want;
  };
  // The source is one flat colour, so the blur has no effect and only the colour step shows. Half
  // alpha takes green 100 halfway to 0, giving 50, and saturation 0 gives the rounded luma 124.
  const Case cases[] = {
      {"defaults change nothing", 1, Color::white(), s},
      {"red tint at full alpha", 1, {1, 0, 0, 1}, {200, 0, 0, 255}},
      {"red tint at half alpha", 1, {1, 0, 0, 0.5f}, {200, 50, 25, 255}},
      {"saturation 0 is luma", 0, Color::white(), {Round8(l), Round8(l), Round8(l), 255}},
  };
  auto src = Tex(3, 3, Solid(s));
  for (const Case& c : cases) {
    auto m = Mat(sys::kBlur);
    m->SetFloat("_Saturation", c.saturation);
    m->SetColor("_Color", c.tint);
    auto rt = Run(*m, 1, src.get(), 3, 3);
    ExpectNear(rt->GetPixel(1, 1), c.want, 1, c.name);
  }
}

// Sprite sheets copy pictures with it: translucent and clear texels replace the target's pixel as
// they are, alpha included, instead of blending over it.
TEST_F(SystemShadersTest, CopyReplacesWithScaledOffsetTexelsAndLeavesOutsideAlone) {
  // Alpha runs from 0 to 195, so no texel is opaque. Blending over the opaque fill would change
  // the colours, and keeping the target's alpha would leave 255.
  const auto Clear = [](int x, int y) {
    Color32 c = Ramp(x, y);
    c.a = static_cast<uint8_t>(60 * x + 5 * y);
    return c;
  };
  auto src = Tex(4, 4, Clear);
  const Color32 fill{9, 9, 9, 255};
  struct Case {
    // x and y scale the uv, and z and w are then added to it.
    Vector4 st;
    std::function<std::optional<std::pair<int, int>>(int, int)> from;  // source texel, or untouched
  };
  // Scale 2 sends pixel 0 from u = 0.125 to 0.25, texel 1, and pixel 2 to 1.25, outside and so
  // untouched. Scale and offset of 0.5 enlarge the upper quarter of the uv range. Offset -0.5 puts
  // texel 0 at pixel 2.
  const Case cases[] = {
      {{1, 1, 0, 0}, [](int x, int y) { return std::optional(std::pair(x, y)); }},
      {{2, 1, 0, 0}, [](int x, int y) { return x < 2 ? std::optional(std::pair(2 * x + 1, y)) : std::nullopt; }},
      {{0.5f, 0.5f, 0.5f, 0.5f}, [](int x, int y) { return std::optional(std::pair(2 + x / 2, 2 + y / 2)); }},
      {{1, 1, -0.5f, 0}, [](int x, int y) { return x >= 2 ? std::optional(std::pair(x - 2, y)) : std::nullopt; }},
  };
  for (const Case& c : cases) {
    auto m = Mat(sys::kCopy);
    m->SetVector("_MainTex_ST2", c.st);
    auto rt = Run(*m, 0, src.get(), 4, 4, fill);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        auto f = c.from(x, y);
        // Where the uv falls outside 0 to 1, the expected pixel is the fill: edges must not be
        // clamped and smeared.
        EXPECT_EQ(rt->GetPixel(x, y), f ? Clear(f->first, f->second) : fill)
            << "st (" << c.st.x << "," << c.st.y << "," << c.st.z << "," << c.st.w << ") at " << x << "," << y;
      }
  }
}

TEST_F(SystemShadersTest, RotateIsAnExactClockwiseQuarterTurn) {
  const int W = 3, H = 2;
  auto src = Tex(W, H, Ramp, TextureFilter::Bilinear);
  // The target has the source's sides swapped, H wide and W high. The source is bilinear on
  // purpose: exact results need every sample to fall on a texel centre, and any drift would mix
  // neighbours.
  auto rt = Run(*Mat(sys::kRotateClockwise90), 0, src.get(), H, W);
  // Source (0, 0) goes to (0, 2) and (2, 1) goes to (1, 0).
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(rt->GetPixel(y, W - 1 - x), Ramp(x, y)) << x << "," << y;
}

// The UI shaders through a quad whose UV1 runs right to left, over a transparent target: the
// target's alpha is the source alpha, its rgb the source rgb × alpha.
TEST_F(SystemShadersTest, UIVariantsSplitAlphaAndGrey) {
  const Color32 c{200, 100, 50, 255};
  auto main = Tex(4, 1, Solid(c));
  // The mask value, 30 to 210, sits in red, while the mask's own alpha is 255 everywhere, so a
  // shader reading the wrong channel gives full opacity.
  auto mask = Tex(4, 1, [](int x, int) { return Color32{static_cast<uint8_t>(60 * x + 30), 0, 0, 255}; });
  const float l = Luma(c);
  struct Case {
    const char* shader;
    bool uv2;
    std::function<float(int x)> alpha;
    bool grey;
  };
  // Reading the mask through UV1 mirrors it, so pixel x gets the value of texel 3 - x. The last
  // row expects full alpha although a mask is bound, since that shader takes its alpha from the
  // main texture.
  const Case cases[] = {
      {sys::kUIAlphaSplit, false, [](int x) { return 60.0f * x + 30; }, false},
      {sys::kUIAlphaSplit, true, [](int x) { return 60.0f * (3 - x) + 30; }, false},
      {sys::kUIAlphaSplitGrey, false, [](int x) { return 60.0f * x + 30; }, true},
      {sys::kUIGrey, false, [](int) { return 255.0f; }, true},
  };
  for (const Case& k : cases) {
    auto m = Mat(k.shader);
    m->SetTexture("_MainTex", main);
    m->SetTexture("_MaskTex", mask);
    if (k.uv2) m->EnableKeyword("MASKINUV2");
    auto rt = RenderTexture::Create(4, 1);
    rt->target().ClearColor({0, 0, 0, 0});
    RasterVertex v[4];
    // Positions are in target pixels, so the quad covers the 4 x 1 target exactly and each pixel
    // centre falls on one texel centre.
    v[0].position = {0, 0, 0}, v[1].position = {4, 0, 0}, v[2].position = {4, 1, 0}, v[3].position = {0, 1, 0};
    v[0].uv0 = {0, 0}, v[1].uv0 = {1, 0}, v[2].uv0 = {1, 1}, v[3].uv0 = {0, 1};
    v[0].uv1 = {1, 0}, v[1].uv1 = {0, 0}, v[2].uv1 = {0, 1}, v[3].uv1 = {1, 1};
    // Two triangles share the diagonal from vertex 0 to vertex 2, and each pixel must be drawn by
    // only one of them; a second blend would raise its alpha.
    const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    RenderTarget t = rt->target();
    DrawTriangles(t, v, idx, *m, 0);
    for (int x = 0; x < 4; ++x) {
      const float a = k.alpha(x);
      const Color32 p = rt->GetPixel(x, 0);
      const std::string where = std::string(k.shader) + (k.uv2 ? " MASKINUV2" : "") + " at " + std::to_string(x);
      EXPECT_NEAR(p.a, a, 1) << where;
      const float r = k.grey ? l : c.r, g = k.grey ? l : c.g;
      // The half unit beyond the alpha tolerance leaves room for rounding in both the colour and
      // the blend. At x = 2 of the first case, red should be 200 x 150 / 255 = 117.6.
      EXPECT_NEAR(p.r, r * a / 255, 1.5) << where;
      EXPECT_NEAR(p.g, g * a / 255, 1.5) << where;
    }
  }
}

TEST_F(SystemShadersTest, HiddenMaterialIsColourWithTextureAlpha) {
  auto src = Tex(2, 2, Solid({10, 20, 30, 128}));
  auto m = Mat(sys::kHiddenMaterial);
  // Alpha is the colour's 0.5 times the texture's 128, so 64. The texture's rgb is given non-zero
  // values to show that it plays no part.
  m->SetColor("_Color", {1, 0.5f, 0, 0.5f});
  auto rt = Run(*m, 0, src.get(), 2, 2, {0, 0, 0, 0});
  // Source (255, 128, 0, 64) alpha-blended over transparent black.
  const Color32 p = rt->GetPixel(1, 1);
  EXPECT_NEAR(p.a, 64, 1);
  // Blending over black scales the colour by its alpha: 255 x 64 / 255 = 64 for red and 128 x 64 /
  // 255 = 32 for green. Blue must be exactly 0 although the texture holds 30.
  EXPECT_NEAR(p.r, 64, 1);
  EXPECT_NEAR(p.g, 32, 1);
  EXPECT_EQ(p.b, 0);
}

}  // namespace
