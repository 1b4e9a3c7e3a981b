// Pixels of the rasterizer on small targets, against values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/raster.h"
#include "platform/render/render_settings.h"
#include "platform/render/sampling.h"
#include "platform/render/screen_buffer.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::render;

namespace {

// A pass that outputs the interpolated vertex colour, for each blend.
void NoPrepare(const Material&, PassInputs&) {}
// Pixel i ends up with s.color + i × s.dcolor, because the running colour takes one gradient step
// after each write. The caller's buffer is filled and handed back as the result, so the returned
// pointer lives as long as out does.
const Color32* SpanVertexColor(const PassInputs&, const Span& s, Color32* out) {
  Color c = s.color;
  for (int i = 0; i < s.count; ++i) {
    out[i] = ToColor32(c);
    c = {c.r + s.dcolor.r, c.g + s.dcolor.g, c.b + s.dcolor.b, c.a + s.dcolor.a};
  }
  return out;
}
// A pass that outputs the interpolated UV0 as red/green (u, v × 255), for perspective checks.
const Color32* SpanUV(const PassInputs&, const Span& s, Color32* out) {
  // Each pixel is computed from the span's start instead of by a running sum, so no rounding error
  // builds up along the row.
  for (int i = 0; i < s.count; ++i)
    out[i] = ToColor32({s.u0 + s.du0 * i, s.v0 + s.dv0 * i, 0, 1});
  return out;
}

// The static counter puts every material on a shader of its own ("Test/Raster1", "Test/Raster2"
// and so on), so a later registration never replaces the blend or span function of an earlier one.
// The shader has a single pass, hence the pass index 0 in the draws that use it.
std::shared_ptr<Material> TestMaterial(Blend blend, PassSpan span = SpanVertexColor) {
  static int n = 0;
  auto shader = PassShader::Register("Test/Raster" + std::to_string(++n), {{"p", blend, NoPrepare, span}});
  return std::make_shared<Material>(shader);
}

// Owns a render texture together with the view that DrawTriangles writes through. rt must stay
// declared before t, because members are initialised in declaration order and t is taken from rt.
// Tests that read or fill the stencil or depth buffers keep the default depth = true; the others
// pass false for a colour-only target.
struct Target {
  std::shared_ptr<RenderTexture> rt;
  RenderTarget t;
  Target(int w, int h, bool depth = true) : rt(RenderTexture::Create(w, h, depth ? 24 : 0)), t(rt->target()) {}
  Color32 at(int x, int y) const { return rt->GetPixel(x, y); }
  // The stencil buffer holds one byte per pixel in row order. The cast makes the row offset a
  // size_t before it is multiplied.
  uint8_t stencil(int x, int y) const { return (*t.stencil)[static_cast<size_t>(y) * rt->width() + x]; }
};

// Both UV sets get the same value. With the default w of 1 on all corners, interpolation is plain
// linear, so only tests that set w see any perspective.
RasterVertex V(float x, float y, Color c = Color::white(), Vector2 uv = {}, float z = 0, float w = 1) {
  RasterVertex v;
  v.position = {x, y, z};
  v.w = w;
  v.color = c;
  v.uv0 = v.uv1 = uv;
  return v;
}

// A rectangle as two triangles (0 1 2, 2 3 0).
std::vector<RasterVertex> Rect4(float x0, float y0, float x1, float y1, Color c = Color::white(), float z = 0) {
  // Corners run around the rectangle from (x0, y0), with x changing first, and the UVs span 0 to 1
  // in the same order. That order is what lets kQuad split it along the diagonal from corner 0 to
  // corner 2.
  return {V(x0, y0, c, {0, 0}, z), V(x1, y0, c, {1, 0}, z), V(x1, y1, c, {1, 1}, z), V(x0, y1, c, {0, 1}, z)};
}
const std::vector<uint32_t> kQuad = {0, 1, 2, 2, 3, 0};

// The channels are 8-bit but are promoted to int before the subtraction, so a difference such as 3
// - 5 is -2 and does not wrap. The tolerance is inclusive and applies to each channel separately.
bool Near(Color32 a, Color32 b, int tol = 1) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol && std::abs(a.a - b.a) <= tol;
}
// EXPECT_PRED2 calls its predicate with exactly two arguments, and a default argument is lost once
// a function is passed as a value, so the tolerance of 1 needs this wrapper.
bool Near1(Color32 a, Color32 b) { return Near(a, b); }
// std::to_string takes the 8-bit channels as int, so they print as numbers; streaming them
// directly would print characters.
std::string Str(Color32 c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

class RasterTest : public ::testing::Test {
 protected:
  // Global properties outlive a test, so they are cleared here; a value left behind could
  // otherwise change what a later material reads. The platform shaders have to be registered
  // before the tests look them up by name.
  void SetUp() override {
    RegisterPlatformShaders();
    GlobalProperties::Clear();
  }
};

// ---------------------------------------------------------------- blends

TEST_F(RasterTest, EachBlendCombinesByItsFormula) {
  struct Case {
    Blend blend;
    std::function<Color(Color s, Color d)> formula;
  };
  // Blends from a to b as t goes from 0 to 1. The Alpha formula calls it with the target as a and
  // the source as b, so a source alpha of 1 gives the source.
  auto lerp = [](float a, float b, float t) { return a * (1 - t) + b * t; };
  // Formulas work on channels from 0 to 1. Alpha mixes colour by source alpha but accumulates the
  // alpha channel: 0.6 + 0.5 × (1 - 0.6) = 0.8. Premultiplied adds the source unscaled, so red
  // becomes 0.8 + 0.2 × 0.4 = 0.88. Additive and Screen both keep the target's alpha.
  const Case cases[] = {
      {Blend::Opaque, [](Color s, Color) { return s; }},
      {Blend::Alpha, [&](Color s, Color d) { return Color{lerp(d.r, s.r, s.a), lerp(d.g, s.g, s.a), lerp(d.b, s.b, s.a), s.a + d.a * (1 - s.a)}; }},
      {Blend::Premultiplied, [](Color s, Color d) { return Color{s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a), s.b + d.b * (1 - s.a), s.a + d.a * (1 - s.a)}; }},
      {Blend::Additive, [](Color s, Color d) { return Color{std::min(1.f, d.r + s.r * s.a), std::min(1.f, d.g + s.g * s.a), std::min(1.f, d.b + s.b * s.a), d.a}; }},
      {Blend::Multiply, [](Color s, Color d) { return Color{s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a}; }},
      {Blend::Screen, [](Color s, Color d) {
         auto ch = [&](float sc, float dc) { return dc + sc * s.a * (1 - dc); };
         return Color{ch(s.r, d.r), ch(s.g, d.g), ch(s.b, d.b), d.a};
       }},
  };
  // The target's blue of 1.0 makes additive reach its clamp (1.0 + 0.2 × 0.6), while red and green
  // stay below it at 0.68 and 0.84. The source alpha lies strictly between 0 and 1, so formulas
  // that weight by it differ from those that don't.
  const Color src{0.8f, 0.4f, 0.2f, 0.6f}, dst{0.2f, 0.6f, 1.0f, 0.5f};
  for (const auto& c : cases) {
    Target t(2, 2, false);
    t.t.ClearColor(ToColor32(dst));
    auto m = TestMaterial(c.blend);
    auto v = Rect4(0, 0, 2, 2, src);
    // The return value counts the triangles drawn, so a rectangle gives 2.
    EXPECT_EQ(DrawTriangles(t.t, v, kQuad, *m, 0), 2);
    // The formula on the 8-bit values the target and the pass hold.
    const Color32 expect = ToColor32(c.formula(ToColor(ToColor32(src)), ToColor(ToColor32(dst))));
    EXPECT_PRED2(Near1, t.at(1, 1), expect) << "blend " << static_cast<int>(c.blend) << " got " << Str(t.at(1, 1))
                                           << " want " << Str(expect);
  }
}

// Screen on exact 8-bit values: white stays white and keeps the target's alpha, black and
// transparent sources leave the target alone, and mid greys lighten without the clamp additive hits.
TEST_F(RasterTest, ScreenBlendGivesExactValues) {
  struct Case {
    const char* name;
    Color32 src, dst, want;
  };
  // Screen adds src × alpha × (1 - dst). Mid grey gives 128 + 128 × 127 / 255 = 191.75, so 192. In
  // the half-alpha case the blue of 130 is what comes out when each product is rounded by itself:
  // 100 × 128 / 255 is 50, then 50 × 155 / 255 is 30. Rounding only the final 130.51 would give
  // 131, so this table also pins down the rounding.
  const Case cases[] = {
      {"white source", {255, 255, 255, 255}, {10, 20, 30, 40}, {255, 255, 255, 40}},
      {"black source", {0, 0, 0, 255}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"transparent source", {200, 100, 50, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"mid grey on mid grey", {128, 128, 128, 255}, {128, 128, 128, 200}, {192, 192, 192, 200}},
      {"half alpha, mixed channels", {255, 0, 100, 128}, {0, 255, 100, 255}, {128, 255, 130, 255}},
      {"white target", {90, 180, 30, 77}, {255, 255, 255, 0}, {255, 255, 255, 0}},
  };
  for (const auto& c : cases) {
    Target t(2, 2, false);
    t.t.ClearColor(c.dst);
    auto m = TestMaterial(Blend::Screen);
    // The source bytes travel as float vertex colours and are turned back to bytes by the span
    // function, so the exact comparison also needs ToColor and ToColor32 to undo each other.
    auto v = Rect4(0, 0, 2, 2, ToColor(c.src));
    DrawTriangles(t.t, v, kQuad, *m, 0);
    // Comparing the text of the colours makes the check exact, without the tolerance of Near1, and
    // a failure shows all four channels.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(Str(t.at(x, y)), Str(c.want)) << c.name << " at " << x << "," << y;
  }
}

// Rows long enough for the eight- and four-pixel paths: whole groups opaque, transparent and
// mixed, and a tail.
TEST_F(RasterTest, AlphaBlendOfLongRowsMatchesTheFormula) {
  // The 33 alphas form these groups of eight: all opaque, all transparent, four opaque then four
  // transparent, and a mixed one from 0 to 90. The last value, 3, is left over as the tail.
  // Inserting or removing an entry shifts the groups and changes which path each one exercises.
  const uint8_t alphas[] = {255, 255, 255, 255, 255, 255, 255, 255, 0,   0,   0,  0,   0, 0,  0, 0,
                            255, 255, 255, 255, 0,   0,   0,   0,   0,   128, 255, 37, 200, 1, 254, 90, 3};
  // The element count equals the byte count only because the elements are uint8_t.
  const int n = sizeof(alphas);
  auto tex = std::make_shared<Texture2D>(n, 1, "row");
  // Point filtering gives each target pixel exactly one texel: the centre of pixel x has u = (x +
  // 0.5) / 33, which lies in the middle of texel x. Bilinear filtering is the default and would
  // leave the result dependent on its rounding.
  tex->SetFilter(TextureFilter::Point);
  // The casts wrap modulo 256, so red runs 0, 17, up to 255 at x = 15 and starts again at 16. The
  // colours only need to differ between neighbours, so that a pixel written to the wrong place
  // shows up.
  for (int x = 0; x < n; ++x)
    tex->SetPixel(x, 0, {static_cast<uint8_t>(17 * x), static_cast<uint8_t>(250 - 9 * x), 99, alphas[x]});
  Target t(n, 1, false);
  const Color32 D{200, 30, 160, 90};
  t.t.ClearColor(D);
  Material m(Shader::Find(shaders::kUI));
  m.SetTexture("_MainTex", tex);
  auto v = Rect4(0, 0, static_cast<float>(n), 1);
  DrawTriangles(t.t, v, kQuad, m, 0);
  for (int x = 0; x < n; ++x) {
    const Color32 s = tex->GetPixel(x, 0);
    const float a = s.a / 255.0f;
    // Colour is mixed by source alpha, while alpha accumulates in the line below. For a source
    // alpha of 128 over the target's 90 that gives 128 + 90 × 127 / 255 = 172.8, so 173.
    auto ch = [&](int sc, int dc) { return static_cast<uint8_t>(std::lround(sc * a + dc * (1 - a))); };
    const Color32 expect{ch(s.r, D.r), ch(s.g, D.g), ch(s.b, D.b), static_cast<uint8_t>(std::lround(s.a + D.a * (1 - a)))};
    EXPECT_PRED2(Near1, t.at(x, 0), expect) << "pixel " << x << " got " << Str(t.at(x, 0)) << " want " << Str(expect);
  }
}

// ---------------------------------------------------------------- coverage

// Every pixel covered by a set of triangles that tile an area is touched exactly once: counted by
// stencil increments with colour writes off, one draw per triangle so no fast path joins them.
TEST_F(RasterTest, TrianglesSharingEdgesTouchEachPixelOnce) {
  struct Case {
    const char* name;
    std::vector<RasterVertex> v;
    std::vector<uint32_t> tris;
  };
  // The shapes put shared edges and corners where coverage can go wrong. In the fan, five
  // triangles meet at (8.5, 8.5), the centre of pixel (8, 8), and only one of them may claim it.
  // In the next case the outer edges and both diagonals run through pixel centres.
  const Case cases[] = {
      {"diagonal", {V(0.3f, 0.7f), V(13.1f, 1.2f), V(12.6f, 14.9f), V(0.9f, 13.4f)}, {0, 1, 2, 2, 3, 0}},
      {"fan around a centre on a pixel centre", {V(8.5f, 8.5f), V(1, 1), V(16, 1), V(16, 16), V(1, 16), V(8.5f, 1)},
       {0, 1, 5, 0, 5, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}},
      {"edges through pixel centres", {V(2.5f, 2.5f), V(10.5f, 2.5f), V(10.5f, 10.5f), V(2.5f, 10.5f), V(6.5f, 6.5f)},
       {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}},
      {"axis-aligned halves", {V(2, 2), V(12, 2), V(12, 12), V(2, 12)}, {0, 1, 2, 0, 2, 3}},
      {"clockwise and counter-clockwise mixed", {V(1, 1), V(15, 3), V(7.5f, 15)}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    Target t(17, 17);
    t.t.ClearStencil(0);
    auto m = TestMaterial(Blend::Opaque);
    DrawState st;
    // With colour writes off the stencil is the only record of a draw. It starts at 0 and goes up
    // by one for each triangle that covers the pixel, so a 2 means that two triangles claimed the
    // same one.
    st.colorWrite = false;
    st.stencil.enabled = true;
    st.stencil.passOp = StencilOp::Increment;
    // The three indices are copied out so that every triangle becomes a draw call of its own,
    // while the vertices stay shared and the common edges have identical coordinates.
    for (size_t i = 0; i < c.tris.size(); i += 3) {
      std::vector<uint32_t> one(c.tris.begin() + i, c.tris.begin() + i + 3);
      DrawTriangles(t.t, c.v, one, *m, 0, st);
    }
    int covered = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x) {
        // The bound is "at most one" because pixels outside the shape rightly stay at 0.
        EXPECT_LE(t.stencil(x, y), 1) << c.name << " pixel " << x << "," << y;
        covered += t.stencil(x, y);
      }
    // Without this, a rasterizer that draws nothing would satisfy the check above for every pixel.
    EXPECT_GT(covered, 0) << c.name;
  }
}

// A pixel centre on a left or top edge is inside; on a right or bottom edge it is not.
TEST_F(RasterTest, CentresOnEdgesFollowTheTopLeftRule) {
  Target t(8, 8, false);
  auto m = TestMaterial(Blend::Opaque);
  // Edges exactly through the centres of columns 2 and 5 and rows 1 and 6.
  auto v = Rect4(2.5f, 1.5f, 5.5f, 6.5f, Color::white());
  DrawTriangles(t.t, v, kQuad, *m, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Rows count upward here, so the top edge is the one at y = 6.5. Row 6, whose centre lies on
      // it, is inside, and row 1 on the bottom edge is not. Likewise column 2 on the left edge is
      // in and column 5 on the right edge is out, which leaves columns 2 to 4 and rows 2 to 6.
      const bool inside = x >= 2 && x < 5 && y > 1 && y <= 6;
      EXPECT_EQ(t.at(x, y).r, inside ? 255 : 0) << x << "," << y;
    }
}

// The rectangle path gives the same pixels as the same triangles drawn one by one.
TEST_F(RasterTest, RectanglePathMatchesTrianglePath) {
  // The second rectangle reaches past the target on the left, at the bottom and at the top, so its
  // interpolation must start at the clipped edge. The third has all its edges on pixel centres and
  // covers a single row. The last lies between centres (3 to 3.4, with the nearest centre at 3.5)
  // and covers no pixel.
  const struct {
    float x0, y0, x1, y1;
  } rects[] = {{0.2f, 0.7f, 9.6f, 6.1f}, {-3, -2, 4.5f, 12}, {1.5f, 1.5f, 7.5f, 2.5f}, {3, 3, 3.4f, 3.4f}};
  for (const auto& r : rects) {
    Target a(10, 10, false), b(10, 10, false);
    auto m = TestMaterial(Blend::Alpha);
    auto v = Rect4(r.x0, r.y0, r.x1, r.y1, Color{0.2f, 0.9f, 0.4f, 0.5f});
    v[2].color = {1, 1, 1, 1};  // not flat, but planar: corners 0+2 = 1+3
    v[0].color = {0.2f, 0.9f, 0.4f, 0.0f};
    // Red shows the balance: corners 0 and 2 give 0.2 + 1 and corners 1 and 3 give 0.6 + 0.6, both
    // 1.2. Alpha gives 0 + 1 and 0.5 + 0.5. Both triangles therefore have the same colour
    // gradient; changing one corner alone would break that and with it the condition for comparing
    // the two paths.
    v[1].color = {0.6f, 0.95f, 0.7f, 0.5f};
    v[3].color = {0.6f, 0.95f, 0.7f, 0.5f};
    // Target a gets both triangles in one call, which lets them be joined. Target b gets them in
    // separate calls, so each is rasterized as a triangle.
    DrawTriangles(a.t, v, kQuad, *m, 0);
    DrawTriangles(b.t, v, std::vector<uint32_t>{0, 1, 2}, *m, 0);
    DrawTriangles(b.t, v, std::vector<uint32_t>{2, 3, 0}, *m, 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_PRED2(Near1, a.at(x, y), b.at(x, y)) << x << "," << y;
  }
}

// ---------------------------------------------------------------- scissor, stencil, depth

TEST_F(RasterTest, ScissorStencilAndDepthDecidePerPixel) {
  // setup runs after the buffers are cleared and may write into them as well as change the draw
  // state. drawn then says for each pixel whether the rectangle should have reached it.
  struct Case {
    const char* name;
    std::function<void(Target&, DrawState&)> setup;
    std::function<bool(int x, int y)> drawn;
  };
  // Where a width is the largest int, adding it to the scissor's x of 2 passes the int range, so
  // the right edge can't be found by a plain int sum. The expected result is that the scissor
  // simply extends to the end of the target.
  const Case cases[] = {
      {"scissor", [](Target&, DrawState& s) { s.scissor = RectInt{1, 2, 3, 4}; },
       [](int x, int y) { return x >= 1 && x < 4 && y >= 2 && y < 6; }},
      {"scissor outside", [](Target&, DrawState& s) { s.scissor = RectInt{20, 20, 3, 3}; }, [](int, int) { return false; }},
      {"scissor reaching past the int range",
       [](Target&, DrawState& s) { s.scissor = RectInt{2, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}; },
       [](int x, int) { return x >= 2; }},
      {"stencil equal",
       [](Target& t, DrawState& s) {
         for (int x = 0; x < 8; ++x) (*t.t.stencil)[3 * 8 + x] = 7;  // row 3
         s.stencil = {true, 7, 255, 255, CompareOp::Equal, StencilOp::Keep};
       },
       [](int, int y) { return y == 3; }},
      {"stencil read mask",
       [](Target& t, DrawState& s) {
         (*t.t.stencil)[0] = 0x17;  // low bits 7, high bits differ
         // The mask applies to both sides: 0x17 & 0x0F is 7, equal to the reference. Without it
         // 0x17 would not match. The other pixels hold 0 and fail either way.
         s.stencil = {true, 0x07, 0x0F, 255, CompareOp::Equal, StencilOp::Keep};
       },
       [](int x, int y) { return x == 0 && y == 0; }},
      {"stencil less-equal", [](Target& t, DrawState& s) {
         for (int i = 0; i < 64; ++i) (*t.t.stencil)[i] = static_cast<uint8_t>(i % 8);  // column index
         // The reference stands on the left of the comparison: 3 <= stored value. As each pixel
         // stores its column, columns 3 to 7 pass; with the sides swapped it would be columns 0 to
         // 3.
         s.stencil = {true, 3, 255, 255, CompareOp::LessEqual, StencilOp::Keep};
       },
       [](int x, int) { return x >= 3; }},
      {"depth less-equal",
       [](Target& t, DrawState& s) {
         // The rectangle lies at depth 0.5 and smaller is nearer. Rows 0 to 3 already hold 0.25
         // and hide it; rows 4 to 7 hold 0.75 and let it through.
         for (int i = 0; i < 64; ++i) (*t.t.depth)[i] = (i / 8) < 4 ? 0.25f : 0.75f;  // near rows below 4
         s.depthTest = true;
       },
       [](int, int y) { return y >= 4; }},
  };
  for (const auto& c : cases) {
    Target t(8, 8);
    // Clearing comes before setup, since setup writes stencil and depth values that a later clear
    // would wipe out.
    t.t.ClearStencil(0);
    t.t.ClearDepth(1);
    DrawState st;
    c.setup(t, st);
    auto m = TestMaterial(Blend::Opaque);
    auto v = Rect4(0, 0, 8, 8, Color::white(), 0.5f);
    DrawTriangles(t.t, v, kQuad, *m, 0, st);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(t.at(x, y).r == 255, c.drawn(x, y)) << c.name << " " << x << "," << y;
  }
}

TEST_F(RasterTest, StencilOpsAndDepthWritesLandOnlyWherePassed) {
  struct Case {
    StencilOp op;
    uint8_t before, after;
  };
  // Increment and Decrement saturate: 255 stays 255 and 0 stays 0 instead of wrapping around.
  // Replace stores the reference value 9 that the state below sets.
  const Case cases[] = {{StencilOp::Keep, 5, 5},       {StencilOp::Zero, 5, 0},       {StencilOp::Replace, 5, 9},
                        {StencilOp::Increment, 255, 255}, {StencilOp::Increment, 5, 6}, {StencilOp::Decrement, 0, 0},
                        {StencilOp::Decrement, 5, 4},  {StencilOp::Invert, 0x0F, 0xF0}};
  for (const auto& c : cases) {
    Target t(2, 1);
    t.t.ClearStencil(c.before);
    t.t.ClearDepth(1);
    DrawState st;
    st.stencil = {true, 9, 255, 255, CompareOp::Always, c.op};
    st.depthWrite = true;
    // The rectangle covers both pixels but the scissor admits only the first, so the second serves
    // as the control that must keep its old stencil and depth.
    st.scissor = RectInt{0, 0, 1, 1};
    auto m = TestMaterial(Blend::Opaque);
    auto v = Rect4(0, 0, 2, 1, Color::white(), 0.3f);
    DrawTriangles(t.t, v, kQuad, *m, 0, st);
    EXPECT_EQ(t.stencil(0, 0), c.after) << static_cast<int>(c.op);
    EXPECT_EQ(t.stencil(1, 0), c.before) << "outside the scissor";
    EXPECT_FLOAT_EQ((*t.t.depth)[0], 0.3f);
    EXPECT_FLOAT_EQ((*t.t.depth)[1], 1.0f);
  }
}

// ---------------------------------------------------------------- perspective and bad input

TEST_F(RasterTest, UVsArePerspectiveCorrectWhenWDiffers) {
  Target t(16, 16, false);
  auto m = TestMaterial(Blend::Opaque, SpanUV);
  // A triangle whose right vertex is 4 times as far: u interpolates through 1/w.
  const float w0 = 1, w1 = 4, w2 = 1;
  // The legs of this right triangle lie on the axes and are 16 long, so the screen weights of
  // vertices 1 and 2 are simply x / 16 and y / 16.
  std::vector<RasterVertex> v = {V(0, 0, Color::white(), {0, 0}, 0, w0), V(16, 0, Color::white(), {1, 0}, 0, w1),
                                 V(0, 16, Color::white(), {0, 1}, 0, w2)};
  DrawTriangles(t.t, v, std::vector<uint32_t>{0, 1, 2}, *m, 0);
  for (int x : {1, 4, 8, 12}) {
    const int y = 1;
    // Screen barycentrics of the pixel centre, then perspective weights.
    const float px = x + 0.5f, py = y + 0.5f;
    // At x = 8 the weights are b1 = 0.53125, b2 = 0.09375 and b0 = 0.375. Then q = 0.375 + 0.1328
    // + 0.09375 = 0.6016 and u = 0.1328 / 0.6016 = 0.221, a red of 56. Linear interpolation would
    // give 0.531, a red of 135.
    const float b1 = px / 16, b2 = py / 16, b0 = 1 - b1 - b2;
    const float q = b0 / w0 + b1 / w1 + b2 / w2;
    const float u = (b1 / w1) / q, vv = (b2 / w2) / q;
    const Color32 expect = ToColor32({u, vv, 0, 1});
    EXPECT_PRED2(Near1, t.at(x, y), expect) << "x " << x << " got " << Str(t.at(x, y)) << " want " << Str(expect);
    const Color32 affine = ToColor32({b1, b2, 0, 1});
    // This guards the check above: if perspective and affine values were close, a rasterizer that
    // ignores w could pass. The tolerance of 3 is wider than the one used for the match.
    if (x >= 4) EXPECT_FALSE(Near(t.at(x, y), affine, 3)) << "affine would give " << Str(affine);
  }
}

TEST_F(RasterTest, BadVerticesDropTheirTriangleOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(RasterVertex&)> spoil;
  };
  // 3e7 is a finite number, so this case shows that coordinates are also limited in size and not
  // only tested for NaN and infinity. A w of zero or below is refused because interpolation
  // divides by it.
  const Case cases[] = {
      {"NaN x", [&](RasterVertex& v) { v.position.x = nan; }},
      {"infinite y", [&](RasterVertex& v) { v.position.y = inf; }},
      {"huge x", [](RasterVertex& v) { v.position.x = 3e7f; }},
      {"NaN uv", [&](RasterVertex& v) { v.uv0.x = nan; }},
      {"NaN colour", [&](RasterVertex& v) { v.color.g = nan; }},
      {"w zero", [](RasterVertex& v) { v.w = 0; }},
      {"w negative", [](RasterVertex& v) { v.w = -2; }},
  };
  for (const auto& c : cases) {
    Target t(8, 4, false);
    auto m = TestMaterial(Blend::Opaque);
    // Left square 0..4 and right square 4..8, one triangle of the left one spoiled.
    auto v = Rect4(0, 0, 4, 4);
    auto right = Rect4(4, 0, 8, 4);
    v.insert(v.end(), right.begin(), right.end());
    // The spoiled vertex is a copy of corner 0 at index 8. The triangle 8 1 2 uses the bad copy
    // while 2 3 0 still uses the good original, so only one of the four triangles is affected and
    // the draw reports 3.
    v.push_back(v[0]);
    c.spoil(v.back());
    const std::vector<uint32_t> idx = {8, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    EXPECT_EQ(DrawTriangles(t.t, v, idx, *m, 0), 3) << c.name;
    // Pixel (3, 0) lies on the side of the diagonal that belongs to triangle 8 1 2, and (0, 3) on
    // the side of 2 3 0.
    EXPECT_EQ(t.at(3, 0).r, 0) << c.name << ": the spoiled triangle's pixel";
    EXPECT_EQ(t.at(0, 3).r, 255) << c.name << ": its neighbour";
    EXPECT_EQ(t.at(6, 2).r, 255) << c.name;
  }
}

TEST_F(RasterTest, IndexOutsideTheVerticesRefusesTheDraw) {
  ScopedLogCapture log;
  Target t(4, 4, false);
  auto m = TestMaterial(Blend::Opaque);
  auto v = Rect4(0, 0, 4, 4);
  // Four vertices allow indices 0 to 3. The first triangle is valid on its own, yet its pixel (3,
  // 0) must stay empty: the indices are checked before anything is drawn, so a refused draw leaves
  // no partial result.
  EXPECT_EQ(DrawTriangles(t.t, v, std::vector<uint32_t>{0, 1, 2, 2, 3, 4}, *m, 0), 0);
  EXPECT_EQ(t.at(3, 0).r, 0);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Render] draw refused: index 4"), 1u);
}

TEST_F(RasterTest, UnknownShaderDrawsNothingWithOneWarning) {
  ScopedLogCapture log;
  Target t(4, 4, false);
  auto unknown = std::make_shared<Shader>("Content/NotHere");
  Material m(unknown);
  auto v = Rect4(0, 0, 4, 4);
  // Three draws but a single warning below: a missing shader is reported once, not on each draw,
  // which would flood the log every frame.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DrawTriangles(t.t, v, kQuad, m, 0), 0);
  EXPECT_EQ(t.at(1, 1).a, 0);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "'Content/NotHere'"), 1u);
  // A material that knows its shader by name only (as content gives it) finds the built-in.
  Material byName(nullptr);
  byName.SetShaderName(shaders::kUI);
  EXPECT_EQ(DrawTriangles(t.t, v, kQuad, byName, 0), 2);
  EXPECT_EQ(t.at(1, 1), (Color32{255, 255, 255, 255}));
  // A pass index the shader doesn't have draws nothing and returns 0.
  EXPECT_EQ(DrawTriangles(t.t, v, kQuad, byName, 1), 0) << "no such pass";
}

// ---------------------------------------------------------------- blits

TEST_F(RasterTest, BlitOntoItsOwnSourceReadsACopy) {
  auto rt = RenderTexture::Create(1, 4);
  rt->SetFilter(TextureFilter::Point);
  for (int y = 0; y < 4; ++y) rt->SetPixel(0, y, {static_cast<uint8_t>(10 * (y + 1)), 0, 0, 255});
  // Each row reads the row below it (offset of one texel down); rows written first must not feed
  // the later ones.
  Material m(Shader::Find(shaders::kUnlit));
  // A quarter of the height is one texel of four, so row y samples row y - 1. Row 0 samples v =
  // 0.125 - 0.25, below the texture, and clamps to itself.
  m.SetVector("_MainTex_ST", {1, 1, 0, -0.25f});
  ASSERT_TRUE(Blit(rt.get(), rt.get(), &m, 0));
  // The source rows are 10, 20, 30, 40. Without a copy, writing from row 0 upward would carry the
  // first value along and give 10 in all four rows.
  const uint8_t expect[4] = {10, 10, 20, 30};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(rt->GetPixel(0, y).r, expect[y]) << y;
}

// ---------------------------------------------------------------- the platform's passes

TEST_F(RasterTest, EachPlatformPassShadesByItsRule) {
  // A 2 × 1 texture: left opaque red-ish, right half-transparent blue-ish.
  auto tex = std::make_shared<Texture2D>(2, 1, "t");
  tex->SetFilter(TextureFilter::Point);
  const Color32 L{200, 100, 50, 255}, R{40, 80, 240, 128};
  tex->SetPixel(0, 0, L);
  tex->SetPixel(1, 0, R);
  auto grab = std::make_shared<Texture2D>(4, 4, "grab");
  for (auto& p : grab->mutablePixels()) p = {60, 120, 180, 255};
  // There are nine coefficients per channel, and only the first of each is set. Dividing by
  // 0.2820948 cancels the factor that the constant term is multiplied by, so the ambient light is
  // (2, 1, 0.5) in every direction. The case below halves it to (1, 0.5, 0.25).
  std::array<float, 27> probe{};
  probe[0] = 2 / 0.2820948f;
  probe[9] = 1 / 0.2820948f;
  probe[18] = 0.5f / 0.2820948f;
  const Color32 D{10, 20, 30, 255};  // target before
  auto mul = [](int a, int b) { return static_cast<int>(std::lround(a * b / 255.0)); };
  // The expected result of alpha blending over D. Alpha is fixed at 255 because the target is
  // already opaque: s.a + (255 - s.a) is 255 for any source.
  auto over = [&](Color32 s) {
    auto ch = [&](int sc, int dc) { return static_cast<uint8_t>(std::lround((sc * s.a + dc * (255 - s.a)) / 255.0)); };
    return Color32{ch(s.r, D.r), ch(s.g, D.g), ch(s.b, D.b), 255};
  };
  const Color tint{1, 0.5f, 1, 1};
  struct Case {
    const char* shader;
    int pass;
    std::function<void(Material&)> setup;
    Color32 expectLeft;  // pixel 0 (texel L) after the draw
    std::optional<Color32> expectRight = std::nullopt;  // pixel 1 (texel R), where it shows the rule
  };
  // The premultiplied right pixel adds the texel unscaled to D × 127 / 255: red 40 + 5 = 45, green
  // 80 + 10 = 90, blue 240 + 15 = 255. For kText the texture supplies only the alpha, so the
  // texel's own colour must not appear. In the kUnlit case an offset of 0.5 moves the left pixel's
  // u from 0.25 to 0.75, which is texel R.
  const Case cases[] = {
      {shaders::kUI, 0, [&](Material& m) { m.SetColor("_Color", tint); },
       over({L.r, static_cast<uint8_t>(mul(L.g, 128)), L.b, 255})},
      {shaders::kSprite, 0, [&](Material& m) {}, L},
      {shaders::kSprite, 1, [&](Material& m) {}, L,  // premultiplied: the texel is added as it is
       Color32{static_cast<uint8_t>(R.r + mul(D.r, 127)), static_cast<uint8_t>(R.g + mul(D.g, 127)),
               static_cast<uint8_t>(std::min(255, R.b + mul(D.b, 127))), static_cast<uint8_t>(R.a + mul(D.a, 127))}},
      {shaders::kLine, 0, [&](Material& m) {}, L},
      {shaders::kText, 0, [&](Material& m) { m.SetColor("_Color", {0.2f, 0.4f, 0.6f, 1}); },
       over({51, 102, 153, 255}), over({51, 102, 153, 128})},  // colour, alpha from the atlas
      {shaders::kUnlit, 0, [&](Material& m) { m.SetVector("_MainTex_ST", {1, 1, 0.5f, 0}); }, R},  // shifted a texel
      {shaders::kAmbientLit, 0, [&](Material& m) { m.SetFloat("_ProbeIntensity", 0.5f); },
       Color32{200, 50, 13, 255}},  // × (1, 0.5, 0.25)
      {shaders::kSkybox, 0, [&](Material& m) { m.SetColor("_Tint", {0.5f, 0.5f, 0.5f, 1}); },
       Color32{100, 50, 25, 255}},
      {shaders::kBlit, 0, [&](Material& m) {}, L},
      {shaders::kGrabUI, 0, [&](Material& m) {}, L},
      {shaders::kGrabUI, 0,
       [&](Material& m) {
         // The keyword selects the grabbed texture in place of _MainTex. The case before this one
         // draws the same pass without it and expects the main texel.
         m.EnableKeyword("_ZVGRABTEXTURE");
         m.SetTexture("_ZVGrabTexture", grab);
       },
       Color32{60, 120, 180, 255}},
  };
  for (const auto& c : cases) {
    RenderSettings::SetAmbientProbe(probe);
    Target t(2, 1, false);
    t.t.ClearColor(D);
    Material m(Shader::Find(c.shader));
    m.SetTexture("_MainTex", tex);
    // setup comes after the common texture is set, so that a case can override whatever the loop
    // has put into the material.
    c.setup(m);
    auto v = Rect4(0, 0, 2, 1);
    ASSERT_EQ(DrawTriangles(t.t, v, kQuad, m, c.pass), 2) << c.shader;
    EXPECT_PRED2(Near1, t.at(0, 0), c.expectLeft) << c.shader << " pass " << c.pass << " got " << Str(t.at(0, 0))
                                                 << " want " << Str(c.expectLeft);
    if (c.expectRight)
      EXPECT_PRED2(Near1, t.at(1, 0), *c.expectRight) << c.shader << " right got " << Str(t.at(1, 0));
  }
  // The ambient probe is global state, so it is put back for the tests that follow.
  RenderSettings::Reset();
}

// Bilinear and point sampling, clamp and repeat, against the formulas of sampling.h.
TEST_F(RasterTest, SamplersFollowFilterAndWrap) {
  Texture2D tex(2, 2, "s");
  tex.SetPixel(0, 0, {0, 0, 0, 255});
  tex.SetPixel(1, 0, {200, 0, 0, 255});
  tex.SetPixel(0, 1, {0, 100, 0, 255});
  tex.SetPixel(1, 1, {200, 100, 0, 255});
  struct Case {
    TextureFilter f;
    TextureWrap w;
    float u, v;
    Color32 expect;
  };
  // Bilinear weights are measured between texel centres, at u × 2 - 0.5: u = 0.375 gives 0.25, so
  // red is a quarter of 200, which is 50. At u = 0 this is -0.5; clamping reads texel 0 on both
  // sides, while repeating mixes it evenly with texel 1 for 100. Point with repeat brings (1.25,
  // -0.25) back to (0.25, 0.75), column 0 of row 1.
  const Case cases[] = {
      {TextureFilter::Point, TextureWrap::Clamp, 0.75f, 0.25f, {200, 0, 0, 255}},
      {TextureFilter::Point, TextureWrap::Clamp, 1.75f, -3.0f, {200, 0, 0, 255}},
      {TextureFilter::Point, TextureWrap::Repeat, 1.25f, -0.25f, {0, 100, 0, 255}},
      {TextureFilter::Bilinear, TextureWrap::Clamp, 0.5f, 0.5f, {100, 50, 0, 255}},
      {TextureFilter::Bilinear, TextureWrap::Clamp, 0.375f, 0.25f, {50, 0, 0, 255}},
      {TextureFilter::Bilinear, TextureWrap::Clamp, 0.0f, 0.0f, {0, 0, 0, 255}},
      {TextureFilter::Bilinear, TextureWrap::Repeat, 0.0f, 0.25f, {100, 0, 0, 255}},  // mixes texel 1 and 0
  };
  for (const auto& c : cases) {
    tex.SetFilter(c.f);
    tex.SetWrap(c.w);
    EXPECT_PRED2(Near1, Sample32(tex, c.u, c.v), c.expect) << c.u << "," << c.v;
    Color32 span[3];
    // With zero steps all three pixels sample the same place, so the last one must agree with the
    // single sample. It also shows that the span fills its whole length.
    SampleSpan(tex, c.u, c.v, 0, 0, 3, span);
    EXPECT_PRED2(Near1, span[2], c.expect) << "span " << c.u << "," << c.v;
  }
}

}  // namespace
