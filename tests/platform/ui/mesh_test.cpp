// Meshes of graphics: the vertex list, each image type by its vertices and UVs, the pixel grid,
// dirty flags and mesh effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Every test gets a fresh canvas on a 400 x 300 screen. Tests create graphics under it with Make
// and read the resulting geometry with Build.
class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(400, 300);
    RegisterComponentTypes();
    Image::SetSpriteResolver(nullptr);
    Text::SetLayout(nullptr);
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  void TearDown() override {
    // Tests install resolver and layout lambdas that capture their own locals by reference. These
    // hooks are static and would outlive those locals, so they are dropped here even when a test
    // stopped early on a failed ASSERT.
    Image::SetSpriteResolver(nullptr);
    Text::SetLayout(nullptr);
  }

  // A graphic on a child of the canvas at the given rectangle (canvas units), pivot at its
  // bottom-left unless given.
  template <class G>
  G* Make(Rect r, Vector2 pivot = {0, 0}) {
    SceneObject* go = SceneObject::Create("G");
    go->transform()->SetParent(canvasObject->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    // With both anchors on the canvas's bottom-left corner, the size delta is the plain size and
    // the anchored position is where the pivot sits. That is why the pivot's share of the size is
    // added below: a 100 x 100 rectangle at (0, 0) with a centred pivot is placed at (50, 50) and
    // still starts at (0, 0).
    rt->SetPivot(pivot);
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x + r.width * pivot.x, r.y + r.height * pivot.y});
    return go->AddComponent<G>();
  }
  // Runs the graphic's update as a frame would, with its current screen rectangle. The result is a
  // reference and not a copy, so read it before building the same graphic again.
  static const UIMesh& Build(Graphic* g) { return g->UpdateMesh(g->rectTransform()->ScreenRect()); }

  SceneObject* canvasObject = nullptr;
  Canvas* canvas = nullptr;
};

// A 100 x 50 texture with a 40 x 40 sprite at (10, 0), border (10, 5, 10, 5) pixels.
std::shared_ptr<Sprite> BorderedSprite(float ppu = 100) {
  auto tex = std::make_shared<Texture2D>(100, 50, "atlas");
  // The numbers give round UVs: the sprite spans u 10/100 to 50/100 and v 0 to 40/50, that is
  // (0.1, 0) to (0.5, 0.8). The inner corner of the bottom-left border lies at pixel (20, 5),
  // which is UV (0.2, 0.1).
  return Sprite::Create(tex, {10, 0, 40, 40}, {0.5f, 0.5f}, ppu, {10, 5, 10, 5});
}

// The distinct x positions, so quads that share an edge collapse to the grid lines between them.
// The floats are compared exactly: a vertex that is off by rounding shows up as an extra line.
std::set<float> Xs(const UIMesh& m) {
  std::set<float> s;
  for (const auto& v : m.vertices) s.insert(v.position.x);
  return s;
}
std::set<float> Ys(const UIMesh& m) {
  std::set<float> s;
  for (const auto& v : m.vertices) s.insert(v.position.y);
  return s;
}

// The UV of the vertex at a position (fails the test when there is none).
Vector2 UvAt(const UIMesh& m, float x, float y) {
  // The first match wins. Neighbouring quads keep their own vertices at a shared point, possibly
  // with different UVs, so the answer there depends on the order in which the quads were added.
  for (const auto& v : m.vertices)
    if (std::fabs(v.position.x - x) < 1e-4f && std::fabs(v.position.y - y) < 1e-4f) return v.uv0;
  ADD_FAILURE() << "no vertex at " << x << ", " << y;
  // ADD_FAILURE does not end the function, so something must be returned. (-1, -1) lies outside
  // the UVs these tests expect, so the caller's comparison fails too.
  return {-1, -1};
}

// Sums half the absolute cross product of each triangle, so winding does not matter and
// overlapping triangles count twice. A mesh that doubles a region therefore comes out larger than
// the rectangle it fills.
float Area(const UIMesh& m) {
  float a = 0;
  // Adding 2 to the index, instead of subtracting from the unsigned size, keeps an empty mesh from
  // wrapping round; it gives an area of 0.
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Vector3 p = m.vertices[m.indices[i]].position, q = m.vertices[m.indices[i + 1]].position, r = m.vertices[m.indices[i + 2]].position;
    a += std::fabs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)) / 2;
  }
  return a;
}

// A point is inside when it lies on the same side of all three edges, whichever way the triangle
// winds. Points on an edge count as inside, so test points should stay clear of the expected
// boundaries.
bool Covers(const UIMesh& m, Vector2 p) {
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Vector3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position, c = m.vertices[m.indices[i + 2]].position;
    // Cross product of the edge u to v with u to p: positive when p is left of the edge, negative
    // when right, zero when on its line.
    auto side = [&](Vector3 u, Vector3 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
    float s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
    if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
  }
  return false;
}

}  // namespace

TEST_F(MeshTest, VertexListQuadsTrianglesAndRefusedIndices) {
  VertexList vl;
  UIVertex q[4];
  for (int i = 0; i < 4; ++i) q[i].position = {static_cast<float>(i), 0, 0};
  vl.AddUIVertexQuad(q);
  vl.AddUIVertexQuad(q);
  EXPECT_EQ(vl.currentVertCount(), 8);
  EXPECT_EQ(vl.currentIndexCount(), 12);
  // Eight vertices make 0 to 7 the valid indices. A refused triangle must add none of its three
  // indices, which the unchanged count of 12 below confirms.
  EXPECT_FALSE(vl.AddTriangle(0, 1, 8));  // past the vertices
  EXPECT_FALSE(vl.AddTriangle(-1, 1, 2));
  EXPECT_EQ(vl.currentIndexCount(), 12);
  UIMesh mesh;
  vl.FillMesh(mesh);
  // Each quad is two triangles sharing the diagonal from its first to its third vertex. The second
  // quad's indices are offset by the 4 vertices before it.
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
  vl.Clear();
  EXPECT_EQ(vl.currentVertCount(), 0);
  EXPECT_EQ(mesh.vertices.size(), 8u);  // the mesh is a copy
}

TEST_F(MeshTest, SimpleImageUsesTheSpritesTextureRectAndPreservesAspect) {
  // Sprite 40 x 40 of a 100 x 50 texture; a wide one 40 x 20 for the aspect cases.
  auto tex = std::make_shared<Texture2D>(100, 50);
  // On the 100 x 50 texture this sprite spans u 0 to 0.4 and v 10/50 to 30/50, the 0.2 and 0.6
  // expected below.
  auto wide = Sprite::Create(tex, {0, 10, 40, 20}, {0.5f, 0.5f});
  struct Case {
    const char* name;
    Vector2 size, pivot;
    bool preserve;
    Rect expected;  // in the graphic's own space
  };
  // The graphic's own space has its origin at the pivot, and the pivot also decides where the
  // spare room goes. The 2:1 sprite in a 100 x 100 square becomes 100 x 50: with a centred pivot
  // the square runs from -50 to 50 and the image keeps -25 to 25, while with a top pivot it runs
  // from -100 to 0 and the image keeps -50 to 0.
  const Case cases[] = {
      {"stretched", {100, 100}, {0, 0}, false, {0, 0, 100, 100}},
      {"wide sprite in a square, centred", {100, 100}, {0.5f, 0.5f}, true, {-50, -25, 100, 50}},
      {"wide sprite in a square, bottom pivot", {100, 100}, {0, 0}, true, {0, 0, 100, 50}},
      {"wide sprite in a square, top pivot", {100, 100}, {0, 1}, true, {0, -50, 100, 50}},
      {"wide sprite in a wider rect", {200, 50}, {0, 0}, true, {0, 0, 100, 50}},
      {"wide sprite in a wider rect, right pivot", {200, 50}, {1, 0}, true, {-100, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* img = Make<Image>({0, 0, c.size.x, c.size.y}, c.pivot);
    img->SetSprite(wide);
    img->SetPreserveAspect(c.preserve);
    const UIMesh& m = Build(img);
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(Xs(m), (std::set<float>{c.expected.xMin(), c.expected.xMax()}));
    EXPECT_EQ(Ys(m), (std::set<float>{c.expected.yMin(), c.expected.yMax()}));
    // The corners carry the sprite's full UV range in every case: preserving the aspect shrinks
    // the quad and does not crop the picture.
    EXPECT_EQ(UvAt(m, c.expected.xMin(), c.expected.yMin()), (Vector2{0, 0.2f}));
    EXPECT_EQ(UvAt(m, c.expected.xMax(), c.expected.yMax()), (Vector2{0.4f, 0.6f}));
  }
}

TEST_F(MeshTest, SlicedImageKeepsBordersAndShrinksThemInSmallRects) {
  struct Case {
    const char* name;
    Vector2 size;
    bool fillCenter;
    float ppu;  // the sprite's; the canvas's reference is 100
    int quads;
    std::set<float> xs, ys;
  };
  // Each axis shrinks its borders on its own. At 10 wide, two borders of 10 need 20, so both are
  // halved to 5 while the vertical borders stay at 5. The middle column then has no width and is
  // left out, which leaves 2 x 3 = 6 quads. At exactly 20 wide nothing shrinks, but the middle
  // column is still empty. At ppu 200 a 10 pixel border is 10 * 100 / 200 = 5 units.
  const Case cases[] = {
      {"roomy", {100, 60}, true, 100, 9, {0, 10, 90, 100}, {0, 5, 55, 60}},
      {"no centre", {100, 60}, false, 100, 8, {0, 10, 90, 100}, {0, 5, 55, 60}},
      {"borders at half size (ppu 200)", {100, 60}, true, 200, 9, {0, 5, 95, 100}, {0, 2.5f, 57.5f, 60}},
      {"narrower than the borders", {10, 60}, true, 100, 6, {0, 5, 10}, {0, 5, 55, 60}},
      {"exactly the borders wide", {20, 60}, true, 100, 6, {0, 10, 20}, {0, 5, 55, 60}},
      {"lower than the borders", {100, 4}, true, 100, 6, {0, 10, 90, 100}, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* img = Make<Image>({0, 0, c.size.x, c.size.y});
    img->SetSprite(BorderedSprite(c.ppu));
    img->SetType(Image::Type::Sliced);
    img->SetFillCenter(c.fillCenter);
    const UIMesh& m = Build(img);
    // Quads do not share vertices, even where their corners meet, because each is added with its
    // own four vertices and six indices.
    EXPECT_EQ(m.vertices.size(), static_cast<size_t>(c.quads) * 4);
    EXPECT_EQ(m.indices.size(), static_cast<size_t>(c.quads) * 6);
    EXPECT_EQ(Xs(m), c.xs);
    EXPECT_EQ(Ys(m), c.ys);
    // Outer corners take the sprite rectangle's UVs; the first inner corner the border's.
    EXPECT_EQ(UvAt(m, 0, 0), (Vector2{0.1f, 0}));
    EXPECT_EQ(UvAt(m, c.size.x, c.size.y), (Vector2{0.5f, 0.8f}));
    // The second grid line on each axis is the inner edge of the left and bottom borders. Its UV
    // stays that of the full border even when the border was shrunk, so the border is squeezed and
    // not cut. In the 10 wide case the right column also starts at x = 5 with another u, so this
    // relies on the left column being added first.
    EXPECT_EQ(UvAt(m, *std::next(c.xs.begin()), *std::next(c.ys.begin())), (Vector2{0.2f, 0.1f}));
  }
  // Without the centre, nothing covers the middle.
  auto* img = Make<Image>({0, 0, 100, 60});
  img->SetSprite(BorderedSprite());
  img->SetType(Image::Type::Sliced);
  img->SetFillCenter(false);
  EXPECT_FALSE(Covers(Build(img), {50, 30}));
  // (5, 30) lies in the left border, between x 0 and 10 and y 5 and 55, so the frame is still
  // drawn.
  EXPECT_TRUE(Covers(Build(img), {5, 30}));
}

TEST_F(MeshTest, TiledImageRepeatsTheMiddleAndCutsTheLastTiles) {
  auto tex = std::make_shared<Texture2D>(40, 40);
  auto plain = Sprite::Create(tex, {0, 0, 20, 20}, {0.5f, 0.5f});
  struct Case {
    const char* name;
    std::shared_ptr<Sprite> sprite;
    Vector2 size;
    int quads;
  };
  // A cut tile still costs a whole quad: 50 x 30 with 20 unit tiles has columns of 20, 20 and 10
  // and rows of 20 and 10, hence 6. The bordered inside has 4 columns of 20 and rows of 30 and 20,
  // so 8 middle tiles, 2 * 4 along the top and bottom, 2 * 2 along the sides and 4 corners make
  // 24.
  const Case cases[] = {
      {"exact 2 x 2", plain, {40, 40}, 4},
      {"3 x 2 with a cut column", plain, {50, 30}, 6},
      {"smaller than one tile", plain, {5, 5}, 1},
      // Bordered: middle 20 x 30 tiles, edges 10 / 5 thick; 100 x 60 has 80 x 50 inside.
      {"bordered", BorderedSprite(), {100, 60}, 4 * 2 + 2 * 4 + 2 * 2 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* img = Make<Image>({0, 0, c.size.x, c.size.y});
    img->SetSprite(c.sprite);
    img->SetType(Image::Type::Tiled);
    const UIMesh& m = Build(img);
    EXPECT_EQ(m.vertices.size(), static_cast<size_t>(c.quads) * 4);
    EXPECT_NEAR(Area(m), c.size.x * c.size.y, 0.01f);  // the tiles cover the rectangle once
  }
  // The cut column's UVs are cut with it: 10 of 20 units is half the sprite's width.
  auto* img = Make<Image>({0, 0, 50, 30});
  img->SetSprite(plain);
  img->SetType(Image::Type::Tiled);
  const UIMesh& m = Build(img);
  // The points checked are outer corners of the rectangle, where just one tile has a vertex. On an
  // inner seam two tiles meet with different UVs and the lookup would be ambiguous.
  EXPECT_EQ(UvAt(m, 50, 0), (Vector2{0.25f, 0}));
  EXPECT_EQ(UvAt(m, 50, 30), (Vector2{0.25f, 0.25f}));
  EXPECT_EQ(UvAt(m, 0, 30), (Vector2{0, 0.25f}));
  // A huge rectangle is bounded by larger tiles.
  auto* huge = Make<Image>({0, 0, 1e6f, 1e6f});
  huge->SetSprite(plain);
  huge->SetType(Image::Type::Tiled);
  EXPECT_LE(Build(huge).vertices.size(), static_cast<size_t>(Image::kMaxTiles) * 4);
  EXPECT_GT(Build(huge).vertices.size(), 1000u);
}

TEST_F(MeshTest, FilledImageByMethodOriginAmountAndDirection) {
  using M = Image::FillMethod;
  struct Case {
    const char* name;
    M method;
    // The meaning of the number depends on the method: 1 is the right side for Horizontal and
    // Radial360, the left side for Radial180, the top for Vertical and the top-left corner for
    // Radial90.
    int origin;
    bool clockwise;
    float amount;
    float area;  // share of the 100 x 100 rectangle, or < 0 to skip
    std::vector<Vector2> in, out;
  };
  // Radial 180 sweeps one half of the rectangle after the other, each relative to its own shape. A
  // quarter from the left fills half of the upper 100 x 50 part, cut along the diagonal from (0,
  // 50) to (100, 100), so the area is 0.25; a true 45 degree cut would give 0.125. A quarter of
  // radial 90 does not end on a diagonal, so its area is skipped and only points are checked.
  const Case cases[] = {
      {"horizontal from left", M::Horizontal, 0, true, 0.3f, 0.3f, {{10, 50}}, {{40, 50}}},
      {"horizontal from right", M::Horizontal, 1, true, 0.3f, 0.3f, {{90, 50}}, {{60, 50}}},
      {"vertical from bottom", M::Vertical, 0, true, 0.25f, 0.25f, {{50, 10}}, {{50, 30}}},
      {"vertical from top", M::Vertical, 1, true, 0.25f, 0.25f, {{50, 90}}, {{50, 70}}},
      {"horizontal none", M::Horizontal, 0, true, 0, 0, {}, {{1, 1}}},
      {"vertical all", M::Vertical, 1, true, 1, 1, {{1, 1}, {99, 99}}, {}},
      // Radial 90 about the bottom-left corner: clockwise starts up the left edge.
      {"radial90 bottom-left cw half", M::Radial90, 0, true, 0.5f, 0.5f, {{20, 80}}, {{80, 20}}},
      {"radial90 bottom-left ccw half", M::Radial90, 0, false, 0.5f, 0.5f, {{80, 20}}, {{20, 80}}},
      {"radial90 top-right cw half", M::Radial90, 2, true, 0.5f, 0.5f, {{80, 20}}, {{20, 80}}},
      {"radial90 top-left cw quarter", M::Radial90, 1, true, 0.25f, -1, {{50, 95}}, {{50, 50}, {5, 50}}},
      {"radial90 all", M::Radial90, 3, false, 1, 1, {{1, 1}, {99, 99}}, {}},
      {"radial90 none", M::Radial90, 3, false, 0, 0, {}, {{50, 50}}},
      // Radial 180 about the middle of a side: clockwise from the bottom fills the left half first.
      {"radial180 bottom cw half", M::Radial180, 0, true, 0.5f, 0.5f, {{25, 50}}, {{75, 50}}},
      {"radial180 bottom ccw half", M::Radial180, 0, false, 0.5f, 0.5f, {{75, 50}}, {{25, 50}}},
      {"radial180 left cw quarter", M::Radial180, 1, true, 0.25f, 0.25f, {{25, 90}}, {{25, 10}, {75, 80}}},
      {"radial180 top cw half", M::Radial180, 2, true, 0.5f, 0.5f, {{75, 50}}, {{25, 50}}},
      // Radial 360 about the centre: clockwise from the bottom goes to the left first.
      {"radial360 bottom cw quarter", M::Radial360, 0, true, 0.25f, 0.25f, {{25, 25}}, {{75, 25}, {25, 75}}},
      {"radial360 bottom ccw quarter", M::Radial360, 0, false, 0.25f, 0.25f, {{75, 25}}, {{25, 25}}},
      {"radial360 right cw half", M::Radial360, 1, true, 0.5f, 0.5f, {{50, 25}}, {{50, 75}}},
      {"radial360 top cw three quarters", M::Radial360, 2, true, 0.75f, 0.75f, {{75, 75}, {75, 25}, {25, 25}}, {{25, 75}}},
      {"radial360 left ccw eighth", M::Radial360, 3, false, 0.125f, 0.125f, {{10, 40}}, {{10, 60}, {40, 10}}},
      {"radial360 all", M::Radial360, 0, true, 1, 1, {{1, 1}, {99, 99}, {1, 99}, {99, 1}}, {}},
      {"radial360 none", M::Radial360, 0, true, 0, 0, {}, {{50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* img = Make<Image>({0, 0, 100, 100});
    img->SetType(Image::Type::Filled);
    img->SetFillMethod(c.method);
    img->SetFillOrigin(c.origin);
    img->SetFillClockwise(c.clockwise);
    img->SetFillAmount(c.amount);
    const UIMesh& m = Build(img);
    if (c.area >= 0) {
      EXPECT_NEAR(Area(m), c.area * 10000, 1);
    }
    for (Vector2 p : c.in) EXPECT_TRUE(Covers(m, p)) << p.x << ", " << p.y;
    for (Vector2 p : c.out) EXPECT_FALSE(Covers(m, p)) << p.x << ", " << p.y;
    // UVs follow positions over the whole rectangle (no sprite: 0..1).
    for (const auto& v : m.vertices) {
      // A filled image reveals part of the picture and never squeezes it: at x = 30 the u is 0.3
      // whatever the amount is.
      EXPECT_NEAR(v.uv0.x, v.position.x / 100, 1e-5f);
      EXPECT_NEAR(v.uv0.y, v.position.y / 100, 1e-5f);
    }
  }
  // The amount is held to 0..1; NaN counts as nothing.
  auto* img = Make<Image>({0, 0, 100, 100});
  // NaN has its own entry because it compares false with every bound, so a clamp made of plain
  // comparisons can let it through.
  const std::pair<float, float> amounts[] = {{-1.0f, 0.0f}, {2.0f, 1.0f}, {NAN, 0.0f}, {0.4f, 0.4f}};
  for (auto [in, out] : amounts) {
    img->SetFillAmount(in);
    EXPECT_EQ(img->fillAmount(), out);
  }
}

TEST_F(MeshTest, FilledUsesTheSpriteUvsAndSpriteMeshTheSpritePolygon) {
  auto* img = Make<Image>({0, 0, 100, 100});
  img->SetSprite(BorderedSprite());  // UVs (0.1, 0) .. (0.5, 0.8)
  img->SetType(Image::Type::Filled);
  img->SetFillMethod(Image::FillMethod::Horizontal);
  img->SetFillAmount(0.5f);
  const UIMesh& m = Build(img);
  // Half of the width ends halfway through the sprite's u range: 0.1 + 0.5 * (0.5 - 0.1) = 0.3.
  // The height is full, so v reaches 0.8.
  EXPECT_EQ(UvAt(m, 50, 100), (Vector2{0.3f, 0.8f}));

  // A triangle outline: pixels about the pivot (the centre of a 40 x 40 sprite).
  auto tex = std::make_shared<Texture2D>(100, 50);
  auto poly = Sprite::Create(tex, {10, 0, 40, 40}, {0.5f, 0.5f});
  ASSERT_TRUE(poly->OverrideGeometry({{-20, -20}, {20, -20}, {0, 20}}, {0, 1, 2}));
  auto* shaped = Make<Image>({0, 0, 80, 80});
  shaped->SetSprite(poly);
  EXPECT_EQ(Build(shaped).vertices.size(), 4u);  // the rectangle until asked
  shaped->SetUseSpriteMesh(true);
  const UIMesh& s = Build(shaped);
  ASSERT_EQ(s.vertices.size(), 3u);
  EXPECT_EQ(s.indices, (std::vector<uint32_t>{0, 1, 2}));
  // The outline is moved from the pivot to the sprite's corner and then scaled to the rectangle.
  // (20, -20) becomes pixel (40, 0) of 40 x 40 and so (80, 0) of 80 x 80; (0, 20) becomes pixel
  // (20, 40) and so (40, 80).
  EXPECT_EQ(s.vertices[1].position, (Vector3{80, 0, 0}));
  EXPECT_EQ(s.vertices[2].position, (Vector3{40, 80, 0}));
  // Texture pixel (10 + 20, 40) of 100 x 50.
  EXPECT_EQ(s.vertices[2].uv0, (Vector2{0.3f, 0.8f}));
}

TEST_F(MeshTest, SetNativeSizeAndTheSpriteResolver) {
  int asked = 0;
  auto sprite = BorderedSprite(200);  // 40 x 40 pixels at 2 pixels per canvas unit
  Image::SetSpriteResolver([&](std::string_view path) -> std::shared_ptr<Sprite> {
    ++asked;
    return path == "UI/Frame" ? sprite : nullptr;
  });
  // The scene data stores enums as plain numbers, and the checks below tie 3 to Filled and 1 to
  // Vertical. Reordering those enumerators would change what saved scenes mean. The sprite is
  // stored as a path, to be resolved later.
  SceneObject* go = SceneManager::Instantiate(nlohmann::json::parse(R"({"name":"I","components":[
    {"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]}},
    {"type":"vd.UI.Image","fields":{"sprite":"UI/Frame","type":3,"fillMethod":1,"fillOrigin":1,"fillAmount":0.5,
      "fillClockwise":false,"preserveAspect":true,"fillCenter":false,"useSpriteMesh":true}}]})"));
  go->transform()->SetParent(canvasObject->transform(), false);
  auto* img = go->GetComponent<Image>();
  EXPECT_EQ(img->type(), Image::Type::Filled);
  EXPECT_EQ(img->fillMethod(), Image::FillMethod::Vertical);
  EXPECT_EQ(img->fillOrigin(), 1);
  EXPECT_FALSE(img->fillClockwise());
  EXPECT_TRUE(img->preserveAspect());
  EXPECT_FALSE(img->fillCenter());
  EXPECT_TRUE(img->useSpriteMesh());
  EXPECT_EQ(asked, 0);  // asked when first needed
  EXPECT_EQ(img->sprite(), sprite);
  // The second read must come from the image's own cache, so the count stays at 1.
  EXPECT_EQ(img->sprite(), sprite);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(img->mainTexture(), sprite->texture());

  // Stretched over the 400 x 300 canvas; native size is 20 x 20 units whatever the anchors.
  EXPECT_EQ(img->rectTransform()->ScreenRect().width, 400);
  EXPECT_FLOAT_EQ(img->pixelsPerUnit(), 2);
  img->SetNativeSize();
  // 40 pixels at 2 per unit are 20 units. The rectangle stays centred in the canvas: (400 - 20) /
  // 2 = 190 and (300 - 20) / 2 = 140.
  EXPECT_EQ(img->rectTransform()->ScreenRect(), (Rect{190, 140, 20, 20}));
  canvas->SetReferencePixelsPerUnit(50);  // 4 sprite pixels per unit
  img->SetNativeSize();
  EXPECT_EQ(img->rectTransform()->ScreenRect(), (Rect{195, 145, 10, 10}));
  // Sliced and tiled images keep their size; so does an image without a sprite.
  img->SetType(Image::Type::Sliced);
  // Back at 100 the native size would be 20 again, so a width that stays 10 shows that the call
  // really did nothing.
  canvas->SetReferencePixelsPerUnit(100);
  img->SetNativeSize();
  EXPECT_EQ(img->rectTransform()->ScreenRect().width, 10);
  // A new path drops the cached sprite, so the next read asks the resolver once more and gets
  // null.
  img->SetSpritePath("UI/Missing");
  EXPECT_EQ(img->sprite(), nullptr);
  EXPECT_EQ(asked, 2);
  // Leaves the sliced type, which keeps its size anyway, so that the missing sprite is what is
  // tested.
  img->SetType(Image::Type::Simple);
  img->SetNativeSize();
  EXPECT_EQ(img->rectTransform()->ScreenRect().width, 10);
}

TEST_F(MeshTest, PixelAdjustedRectSnapsToTheCanvasPixels) {
  struct Case {
    const char* name;
    float scale;
    bool pixelPerfect;
    RenderMode mode;
    Rect rect;      // canvas units, pivot bottom-left
    Rect expected;  // own space
  };
  // Both edges are rounded to device pixels separately, and the size follows from them. At scale
  // 1, x 10.3 goes to 10 and the right edge 30.7 to 31, so the offset is -0.3 and the width grows
  // from 20.4 to 21. At scale 2, 10.3 is pixel 20.6, which rounds to 21 or 10.5 units, an offset
  // of 0.2; the right edge 30.5 is already on pixel 61, so the width is 20.
  const Case cases[] = {
      {"off", 2, false, RenderMode::ScreenSpaceOverlay, {10.3f, 5.1f, 20.2f, 10}, {0, 0, 20.2f, 10}},
      {"scale 1", 1, true, RenderMode::ScreenSpaceOverlay, {10.3f, 5.6f, 20.4f, 10}, {-0.3f, 0.4f, 21, 10}},
      {"scale 2 halves", 2, true, RenderMode::ScreenSpaceOverlay, {10.3f, 5.1f, 20.2f, 10}, {0.2f, -0.1f, 20, 10}},
      {"world space never snaps", 1, true, RenderMode::WorldSpace, {10.3f, 5.1f, 20.2f, 10}, {0, 0, 20.2f, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->SetScaleFactor(c.scale);
    canvas->SetPixelPerfect(c.pixelPerfect);
    canvas->SetRenderMode(c.mode);
    auto* g = Make<RawImage>(c.rect);
    Rect r = g->GetPixelAdjustedRect();
    EXPECT_NEAR(r.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(r.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(r.width, c.expected.width, 1e-4f);
    EXPECT_NEAR(r.height, c.expected.height, 1e-4f);
    // The mesh is built on the adjusted rectangle.
    const UIMesh& m = Build(g);
    // Vertices 0 and 2 are opposite corners of the quad, bottom-left and top-right, so together
    // they check the left and the top edge.
    EXPECT_NEAR(m.vertices[0].position.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(m.vertices[2].position.y, c.expected.yMax(), 1e-4f);
  }
  // Turning the grid on rebuilds a mesh that is otherwise clean.
  canvas->SetRenderMode(RenderMode::ScreenSpaceOverlay);
  canvas->SetScaleFactor(1);
  canvas->SetPixelPerfect(false);
  auto* g = Make<RawImage>({0.4f, 0, 10, 10});
  EXPECT_NEAR(Build(g).vertices[0].position.x, 0, 1e-5f);
  // Nothing on the graphic itself changes here. The canvas setting alone must make the next update
  // rebuild, moving the left edge from 0.4 to pixel 0, which is -0.4 in its own space.
  canvas->SetPixelPerfect(true);
  EXPECT_NEAR(Build(g).vertices[0].position.x, -0.4f, 1e-5f);
}

TEST_F(MeshTest, DirtyListenersHearEachChange) {
  auto* img = Make<Image>({0, 0, 10, 10});
  // A new graphic starts with work to do; building once clears the flags so that the counts below
  // come from the setters alone.
  Build(img);
  int counts[3] = {0, 0, 0};
  int v = img->AddVerticesDirtyListener([&] { ++counts[0]; });
  img->AddMaterialDirtyListener([&] { ++counts[1]; });
  img->AddLayoutDirtyListener([&] { ++counts[2]; });
  auto seen = [&] { return std::vector<int>{counts[0], counts[1], counts[2]}; };
  EXPECT_FALSE(img->verticesDirty() || img->materialDirty() || img->layoutDirty());

  img->SetColor(Color::white());  // unchanged
  img->SetFillAmount(1);
  EXPECT_EQ(seen(), (std::vector<int>{0, 0, 0}));
  img->SetColor({1, 0, 0, 1});
  EXPECT_EQ(seen(), (std::vector<int>{1, 0, 0}));
  EXPECT_TRUE(img->verticesDirty());
  img->SetMaterial(std::make_shared<Material>(nullptr, "m"));
  EXPECT_EQ(seen(), (std::vector<int>{1, 1, 0}));
  // Vertices were already dirty from the colour change and no build came between, yet the count
  // rises again: listeners hear each change, not just the step from clean to dirty.
  img->SetSprite(BorderedSprite());
  EXPECT_EQ(seen(), (std::vector<int>{2, 2, 1}));
  // A new type changes the geometry and the preferred layout but keeps the texture, so the
  // material count stays at 2.
  img->SetType(Image::Type::Sliced);
  EXPECT_EQ(seen(), (std::vector<int>{3, 2, 2}));
  Build(img);
  EXPECT_FALSE(img->verticesDirty() || img->materialDirty() || img->layoutDirty());

  img->RemoveDirtyListener(v);
  img->SetColor({0, 1, 0, 1});
  EXPECT_EQ(seen(), (std::vector<int>{3, 2, 2}));

  // A listener that removes itself and another still lets the ones left run, once each.
  int later = 0;
  int second = 0;
  // The lambda captures the variable it initialises, which works because it is read only when the
  // listener runs, after both ids are assigned. It still uses its captures after removing itself,
  // so the callable has to stay alive until it returns.
  int first = img->AddVerticesDirtyListener([&] {
    img->RemoveDirtyListener(first);
    img->RemoveDirtyListener(second);
  });
  second = img->AddVerticesDirtyListener([&] { ++later; });
  img->AddVerticesDirtyListener([&] { ++later; });
  img->SetVerticesDirty();
  img->SetVerticesDirty();
  // The second listener is removed before its turn and must be skipped even in that same round.
  // The third runs once per call, giving 2; a late run of the second would make it 3.
  EXPECT_EQ(later, 2);
}

namespace {
// Test effects: one moves every vertex right, one doubles x; the order shows in the result.
struct Shift : Component, IMeshEffect {
  // Counts the runs, so a test can tell a kept mesh from a rebuilt one with equal vertices.
  int calls = 0;
  void ModifyMesh(VertexList& vl) override {
    ++calls;
    for (UIVertex& v : vl.vertices()) v.position.x += 5;
  }
};
struct Stretch : Component, IMeshEffect {
  void ModifyMesh(VertexList& vl) override {
    for (UIVertex& v : vl.vertices()) v.position.x *= 2;
    vl.AddTriangle(0, 1, 99);  // refused: the mesh stays whole
  }
};
}  // namespace

TEST_F(MeshTest, MeshEffectsRunInComponentOrderOnlyWhenRebuilt) {
  auto* img = Make<Image>({0, 0, 10, 10});
  auto* shift = img->sceneObject()->AddComponent<Shift>();
  img->sceneObject()->AddComponent<Stretch>();
  std::set<float> xs = Xs(Build(img));
  // The other order would give 0 * 2 + 5 = 5 and 10 * 2 + 5 = 25, so the values prove that the
  // component added first runs first.
  EXPECT_EQ(xs, (std::set<float>{10, 30}));  // (0 + 5) * 2, (10 + 5) * 2
  EXPECT_EQ(img->mesh().indices.size(), 6u);

  Build(img);  // clean, same rectangle: kept
  EXPECT_EQ(shift->calls, 1);
  img->rectTransform()->SetSizeDelta({20, 10});  // moved: built again
  EXPECT_EQ(Xs(Build(img)), (std::set<float>{10, 50}));
  EXPECT_EQ(shift->calls, 2);

  shift->set_enabled(false);
  img->SetVerticesDirty();
  // The disabled effect is passed over and Stretch alone doubles 0 and 20. The mesh is built from
  // fresh vertices each time, so no shift from the last build is left in it.
  EXPECT_EQ(Xs(Build(img)), (std::set<float>{0, 40}));
  EXPECT_EQ(shift->calls, 2);
}

TEST_F(MeshTest, TextMeshComesFromTheInstalledLayout) {
  auto* text = Make<Text>({0, 0, 100, 20});
  text->SetText("ab");
  EXPECT_TRUE(Build(text).vertices.empty());  // nothing installed: draws nothing

  auto atlas = std::make_shared<Texture2D>(8, 8, "atlas");
  uint64_t version = 1;
  int layouts = 0;
  TextSettings seen;
  // Stands in for a real text layout: each character becomes a quad 8 wide and 10 high, placed 10
  // units after the last, with vertices going from bottom-left up and round to bottom-right. It
  // records its input and counts its runs.
  Text::SetLayout([&](const TextSettings& s) {
    ++layouts;
    seen = s;
    TextQuads q;
    for (size_t i = 0; i < s.text.size(); ++i) {
      float x = static_cast<float>(i) * 10;
      q.vertices.push_back({{x, 0, 0}, {}, {0, 0}, {}});
      q.vertices.push_back({{x, 10, 0}, {}, {0, 1}, {}});
      q.vertices.push_back({{x + 8, 10, 0}, {}, {1, 1}, {}});
      q.vertices.push_back({{x + 8, 0, 0}, {}, {1, 0}, {}});
    }
    // Two characters and this one make 9 vertices, of which only the 8 that form whole quads may
    // reach the mesh.
    q.vertices.push_back({});  // a stray vertex is not drawn
    q.atlas = atlas;
    q.atlasVersion = version;
    // The stamp above is fixed when the layout runs, while this reads the live version. Once they
    // differ, the stored UVs are out of date and the text has to be laid out again.
    q.currentAtlasVersion = [&] { return version; };
    return q;
  });
  text->SetFontSize(20);
  text->SetColor({1, 0, 0, 1});
  const UIMesh& m = Build(text);
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.indices.size(), 12u);
  EXPECT_EQ(text->mainTexture(), atlas);
  EXPECT_EQ(seen.fontSize, 20);
  EXPECT_EQ(seen.color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(seen.rect, (Rect{0, 0, 100, 20}));
  Build(text);
  // Text, settings and atlas version are unchanged, so the earlier quads are reused.
  EXPECT_EQ(layouts, 1);
  version = 2;  // the atlas grew: the UVs must be asked again
  Build(text);
  EXPECT_EQ(layouts, 2);
}
