// Sheet-aware images and the raw-image variants: polygon cuts, trimmed drawing rectangles and
// native sizes, sliced and filled polygon meshes, refused polygons, the pixels of a trimmed
// polygon image through the canvas, and the blur capture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "content/sprites_info.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/render/shader.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_image.h"
#include "presentation/zv_raw_image.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Half the absolute cross product, so winding does not matter: clockwise and anticlockwise
// triangles both add area, and a degenerate one adds 0.
float TriangleArea(Vector2 a, Vector2 b, Vector2 c) { return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2; }

// The indices refer to the static ZVImageBase::inPoints as it is at the time of the call, so a
// test has to leave the matching points there until it has measured.
float AreaOf(const std::vector<uint16_t>& tris) {
  float sum = 0;
  const auto& p = ZVImageBase::inPoints;
  // Written as t + 2 < size() because size() is unsigned: size() - 2 would wrap round for an empty
  // list. Leftover indices that make no whole triangle are ignored.
  for (size_t t = 0; t + 2 < tris.size(); t += 3) sum += TriangleArea(p[tris[t]], p[tris[t + 1]], p[tris[t + 2]]);
  return sum;
}

// Adds up the triangles one by one, so an overlap counts twice. A total equal to the expected area
// therefore speaks against both holes and doubled pieces.
float MeshArea(const UIMesh& m) {
  float sum = 0;
  auto at = [&](uint32_t i) { return Vector2{m.vertices[i].position.x, m.vertices[i].position.y}; };
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) sum += TriangleArea(at(m.indices[t]), at(m.indices[t + 1]), at(m.indices[t + 2]));
  return sum;
}

// The signed distance of p from the line a -> b (positive on its left).
float Side(Vector2 a, Vector2 b, Vector2 p) {
  // Cross product over the length of the line; a and b must differ or it divides by zero. For a =
  // (0.5, 1), b = (0.5, 0) and p = (1, 0), d is (0, -1) and the result is 0.5: on a line that runs
  // downwards, larger x is the positive side.
  const Vector2 d = b - a;
  return (d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::sqrt(d.x * d.x + d.y * d.y);
}

// Gives each test an empty engine, a small screen and the registered component types and shaders,
// and offers helpers that place graphics and build their meshes directly. Only the pixel test goes
// through the whole canvas rendering; the others look at the mesh, the material or the capture.
class ZVImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(200, 100);
    // Comes after SetResolution here, in TearDown and in the tests that change the resolution;
    // keep that order so that the buffer is reset with the new size already set.
    render::ScreenBuffer::Reset();
    RegisterComponentTypes();
    render::RegisterComponentTypes();
    render::RegisterPlatformShaders();
    ZV::Render::RegisterSystemShaders();
  }
  void TearDown() override {
    // Only the pixel test installs canvas rendering, but removing it here covers that test even
    // when one of its assertions ends it early.
    RemoveCanvasRendering();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
    render::ScreenBuffer::Reset();
  }

  static SceneObject* Canvas() {
    SceneObject* go = SceneObject::Create("canvas");
    go->AddComponent<vd::ui::Canvas>();
    return go;
  }
  // An object under `parent` at r (from the parent's bottom-left corner, pivot bottom-left).
  static SceneObject* Place(SceneObject* parent, Rect r, Vector2 pivot = {0, 0}) {
    SceneObject* go = SceneObject::Create("item");
    go->transform()->SetParent(parent->transform(), false);
    auto* rt = RectTransform::Of(go);
    // Both anchors lie on the parent's corner, so the size delta below is the size itself and does
    // not depend on the parent's size.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot(pivot);
    rt->SetSizeDelta({r.width, r.height});
    // The anchored position is that of the pivot, so the pivot's share of the size is added to
    // keep r's corner in place. With r = {2, 3, 20, 20} and pivot (0.5, 0.5) it is (12, 13); with
    // the default pivot it is (2, 3).
    rt->SetAnchoredPosition({r.x + r.width * pivot.x, r.y + r.height * pivot.y});
    return go;
  }
  // A sprite over a whole w × h texture (100 pixels per unit: 1 pixel per canvas unit), with an
  // optional polygon given as UVs of the sprite's rectangle.
  static std::shared_ptr<Sprite> MakeSprite(int w, int h, std::vector<Vector2> polygonUV = {}, std::vector<uint16_t> tris = {},
                                            Vector4 border = {}, Color32 colour = {255, 0, 0, 255}) {
    auto tex = std::make_shared<Texture2D>(w, h, "sheet");
    for (auto& p : tex->mutablePixels()) p = colour;
    auto s = Sprite::Create(tex, {0, 0, static_cast<float>(w), static_cast<float>(h)}, {0.5f, 0.5f}, 100, border);
    s->set_name("picture");
    if (!polygonUV.empty()) {
      std::vector<Vector2> verts;
      // Turns a UV into pixels from the sprite's centre, which is also its pivot: on a 10 × 10
      // sprite (1, 0) becomes (5, -5).
      for (Vector2 uv : polygonUV) verts.push_back({uv.x * w - w * 0.5f, uv.y * h - h * 0.5f});
      // The geometry has to be accepted here even for the polygons that a test expects to be
      // refused, so their refusal happens when the mesh is built. A failure is reported, but the
      // sprite is still returned.
      EXPECT_TRUE(s->OverrideGeometry(std::move(verts), std::move(tris)));
    }
    return s;
  }
  // A polygon that covers the whole sprite, as two triangles on the diagonal (0, 2). Its area
  // equals that of the plain quad, so polygon meshes can be checked against simple rectangle sums.
  static std::shared_ptr<Sprite> Square(int w, int h, Vector4 border = {}) {
    return MakeSprite(w, h, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 0, 2, 3}, border);
  }
  // A hand-set sheet image at r with a polygon sprite.
  ZVImageCustom* Custom(SceneObject* canvas, Rect r, std::shared_ptr<Sprite> s, Vector4 trim = {}, bool polygon = true) {
    auto* img = Place(canvas, r)->AddComponent<ZVImageCustom>();
    // Trim and polygon flag are written before SetSprite, so whatever the change of sprite sets
    // off already sees them.
    img->m_TrimSize = trim;
    img->m_PolygonMode = polygon;
    img->SetSprite(std::move(s));
    return img;
  }
  static const UIMesh& Build(Graphic* g) {
    // Marks the graphic dirty first so that the mesh is made from its present settings. The mesh
    // is returned by reference: read it before building the same graphic again.
    g->SetVerticesDirty();
    return g->UpdateMesh(RectTransform::Of(g->sceneObject())->ScreenRect());
  }
};

// ---------------------------------------------------------------- cuts

TEST_F(ZVImageTest, PolygonCutsKeepTheAreaAndShareThePointsOfCrossedEdges) {
  struct Case {
    const char* name;
    std::vector<Vector2> points;
    std::vector<uint16_t> tris;
    Vector2 a, b;
    // Expected areas on each side of the line a -> b, where negative means right of its direction.
    // A value of -1 means that only the total is checked.
    float negativeArea, positiveArea;
    size_t newPoints;
  };
  // A unit square of two triangles sharing the diagonal (0, 2).
  const std::vector<Vector2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<uint16_t> squareTris{0, 1, 2, 0, 2, 3};
  // 2001 points: the edges (0, 2000) and (1949, 1999) give the same min + max × 1949, and both
  // cross x = 0.5 at different places.
  std::vector<Vector2> many(2001, Vector2{0.9f, 0.9f});
  // Both edges give 3898000: 0 + 2000 × 1949 and 1949 + 1999 × 1949. They cross x = 0.5 at (0.5,
  // 0) and (0.5, 0.8), so a shared cut point would move a corner and change the area. Each
  // triangle has two crossed edges and the two share none, hence 4 new points.
  many[0] = {0, 0}, many[2000] = {1, 0}, many[1] = {0, 0.5f};
  many[1949] = {0, 1}, many[1999] = {1, 0.6f}, many[1950] = {0, 0.6f};
  const std::vector<uint16_t> manyTris{0, 2000, 1, 1949, 1999, 1950};
  // A vertical line through the square crosses the bottom edge, the diagonal and the top edge: 3
  // new points, with the diagonal's counted once. A line along the diagonal only touches existing
  // corners, and one at x = 2 leaves the whole square on the negative side; neither adds a point.
  const Case cases[] = {
      {"a line across the square", square, squareTris, {0.5f, 1}, {0.5f, 0}, 0.5f, 0.5f, 3},
      {"a line off centre", square, squareTris, {0.25f, 1}, {0.25f, 0}, 0.25f, 0.75f, 3},
      {"a line along the diagonal", square, squareTris, {0, 0}, {1, 1}, 0.5f, 0.5f, 0},
      {"a line past the polygon", square, squareTris, {2, 1}, {2, 0}, 1, 0, 0},
      {"edges whose old keys collide", many, manyTris, {0.5f, 1}, {0.5f, 0}, -1, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZVImageBase::inPoints = c.points;
    const float before = AreaOf(c.tris);
    std::vector<uint16_t> neg, pos;
    // inPoints has just been replaced, so cut points remembered from the case before would refer
    // to indices that now mean something else. Clear the mapping whenever the points are replaced.
    ZVImageBase::ClearPointsMapping();
    ASSERT_TRUE(ZVImageBase::SplitCore(c.tris, c.a, c.b, neg, pos));
    EXPECT_EQ(ZVImageBase::inPoints.size() - c.points.size(), c.newPoints);
    EXPECT_NEAR(AreaOf(neg) + AreaOf(pos), before, 1e-5f);
    // The colliding-edges case gives no areas per side (-1); the unchanged total above and the
    // side checks below cover it.
    if (c.negativeArea >= 0) {
      EXPECT_NEAR(AreaOf(neg), c.negativeArea, 1e-5f);
      EXPECT_NEAR(AreaOf(pos), c.positiveArea, 1e-5f);
    }
    // Every corner sits on its side of the line (or on it), and every new point on the line.
    for (uint16_t i : neg) EXPECT_LE(Side(c.a, c.b, ZVImageBase::inPoints[i]), 1e-5f);
    for (uint16_t i : pos) EXPECT_GE(Side(c.a, c.b, ZVImageBase::inPoints[i]), -1e-5f);
    for (size_t i = c.points.size(); i < ZVImageBase::inPoints.size(); ++i)
      EXPECT_NEAR(Side(c.a, c.b, ZVImageBase::inPoints[i]), 0, 1e-5f);
  }
  // The new point on the shared diagonal is used by pieces of both triangles.
  ZVImageBase::inPoints = square;
  std::vector<uint16_t> neg, pos;
  ZVImageBase::ClearPointsMapping();
  ASSERT_TRUE(ZVImageBase::SplitCore(squareTris, {0.5f, 1}, {0.5f, 0}, neg, pos));
  int onDiagonal = -1;
  // The search starts after the four corners. The line x = 0.5 meets the diagonal at y = 0.5,
  // while the other two new points are at y = 0 and y = 1, so y alone identifies it.
  for (size_t i = 4; i < ZVImageBase::inPoints.size(); ++i)
    if (std::fabs(ZVImageBase::inPoints[i].y - 0.5f) < 1e-6f) onDiagonal = static_cast<int>(i);
  ASSERT_GE(onDiagonal, 0);
  // Each triangle of the square is cut into a triangle and a quad. The small triangle uses the
  // diagonal's point once; the quad uses it once or twice, depending on which way it is split.
  // Expecting 4 therefore also fixes how the quads are split.
  int users = 0;
  for (const auto* list : {&neg, &pos})
    for (size_t t = 0; t + 2 < list->size(); t += 3) {
      const std::set<uint16_t> tri{(*list)[t], (*list)[t + 1], (*list)[t + 2]};
      if (tri.count(static_cast<uint16_t>(onDiagonal))) ++users;
    }
  EXPECT_EQ(users, 4) << "two pieces on each side of the line meet at the diagonal's point";
}

// ---------------------------------------------------------------- size and rectangle

TEST_F(ZVImageTest, NativeSizeAndDrawingRectangleCountTheTrimWithSpriteScale) {
  struct Case {
    float spriteScale;
    Vector2 nativeSize;
  };
  // The trim is left, bottom, right, top. A 100 × 80 sprite with {10, 0, 30, 20} was 100 + 10 + 30
  // = 140 wide and 80 + 0 + 20 = 100 high; the scale then multiplies both, so 2 gives 280 × 200.
  for (const Case& c : {Case{1, {140, 100}}, Case{2, {280, 200}}, Case{0.5f, {70, 50}}}) {
    SCOPED_TRACE(c.spriteScale);
    // Each case starts with an empty scene, so the canvas has to be created after this call and
    // not shared between cases.
    Engine::Reset();
    SceneObject* canvas = Canvas();
    auto* img = Custom(canvas, {0, 0, 10, 10}, MakeSprite(100, 80), {10, 0, 30, 20}, false);
    auto* rt = RectTransform::Of(img->sceneObject());
    // Starts from stretched anchors on purpose: SetNativeSize has to bring them together, as the
    // size delta would otherwise be added to a part of the parent's size.
    rt->SetAnchorMin({0.25f, 0.25f});
    rt->SetAnchorMax({0.75f, 1});
    img->spriteScale = c.spriteScale;
    img->SetNativeSize();
    EXPECT_EQ(rt->anchorMax(), rt->anchorMin());
    EXPECT_EQ(rt->sizeDelta(), c.nativeSize);
    // The sprite's own pixels fill the part of the rectangle that they covered before trimming.
    const Rect drawn = img->MyGetDrawingDimensions({0, 0, 140, 100}, false);
    // The rectangle passed in has the size of the untrimmed picture at scale 1, so the left trim
    // of 10 out of 140 comes to 10 units. The expected values are the same in all three cases:
    // spriteScale affects the native size, not this rectangle.
    EXPECT_NEAR(drawn.x, 10, 1e-4f);
    EXPECT_NEAR(drawn.y, 0, 1e-4f);
    EXPECT_NEAR(drawn.width, 100, 1e-4f);
    EXPECT_NEAR(drawn.height, 80, 1e-4f);
  }
}

TEST_F(ZVImageTest, WithoutSheetInformationAnImageDrawsLikeTheToolkitImage) {
  SceneObject* canvas = Canvas();
  auto sprite = MakeSprite(40, 20, {}, {}, {5, 5, 5, 5});
  struct Case {
    const char* name;
    // Takes the base class, so that exactly the same settings go to the toolkit image and to the
    // sheet image.
    std::function<void(Image&)> set;
  };
  const Case cases[] = {
      {"simple", [](Image&) {}},
      {"simple with aspect", [](Image& i) { i.SetPreserveAspect(true); }},
      {"sliced", [](Image& i) { i.SetType(Image::Type::Sliced); }},
      {"tiled", [](Image& i) { i.SetType(Image::Type::Tiled); }},
      {"filled radial", [](Image& i) {
         i.SetType(Image::Type::Filled);
         i.SetFillAmount(0.3f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both images get the same rectangle under the same canvas, so their vertices can be compared
    // exactly and index by index.
    auto* plain = Place(canvas, {0, 0, 90, 50})->AddComponent<Image>();
    auto* sheet = Place(canvas, {0, 0, 90, 50})->AddComponent<ZVImage>();
    for (Image* i : {plain, static_cast<Image*>(sheet)}) {
      i->SetSprite(sprite);
      c.set(*i);
    }
    const UIMesh& a = Build(plain);
    const UIMesh& b = Build(sheet);
    // Stops the test on a mismatch, because the loop below indexes b's vertices by a's count.
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(a.indices, b.indices);
    for (size_t v = 0; v < a.vertices.size(); ++v) {
      EXPECT_EQ(a.vertices[v].position, b.vertices[v].position);
      EXPECT_EQ(a.vertices[v].uv0, b.vertices[v].uv0);
      EXPECT_EQ(b.vertices[v].uv1, b.vertices[v].uv0) << "the second UV set repeats the first";
    }
    EXPECT_EQ(sheet->material(), nullptr);
    EXPECT_EQ(sheet->alphaTexture(), nullptr);
  }
}

// ---------------------------------------------------------------- sliced and filled polygons

TEST_F(ZVImageTest, SlicedPolygonsCoverTheNineRegionsWithSharedPoints) {
  SceneObject* canvas = Canvas();
  struct Case {
    const char* name;
    bool fillCenter;
    float area;
  };
  // The slice borders take 10 units from each side, so the middle is (100 - 20) × (60 - 20) = 80 ×
  // 40.
  for (const Case& c : {Case{"whole", true, 100 * 60}, Case{"without its middle", false, 100 * 60 - 80 * 40}}) {
    SCOPED_TRACE(c.name);
    // A border of 10 on a 40-pixel sprite puts the slice lines at UV 0.25 and 0.75, the limits
    // that the lambdas below use.
    auto* img = Custom(canvas, {0, 0, 100, 60}, Square(40, 40, {10, 10, 10, 10}));
    img->SetType(Image::Type::Sliced);
    img->SetFillCenter(c.fillCenter);
    const UIMesh& m = Build(img);
    EXPECT_NEAR(MeshArea(m), c.area, 1e-2f);
    // Points on the edges the slice lines cut are shared, never repeated.
    std::set<std::pair<float, float>> positions;
    for (const auto& v : m.vertices) positions.insert({v.position.x, v.position.y});
    // Compares exact floats: two vertices at the same place would collapse into one entry of the
    // set and make it smaller than the vertex list.
    EXPECT_EQ(positions.size(), m.vertices.size());
    // Each vertex sits where the toolkit's slices put its UV: borders 10 units in from each edge.
    auto map = [](float uv, float size) { return uv <= 0.25f ? uv * 40 : (uv >= 0.75f ? size - (1 - uv) * 40 : 10 + (uv - 0.25f) / 0.5f * (size - 20)); };
    for (const auto& v : m.vertices) {
      // The borders keep their size and the middle stretches. Across the width of 100, UV 0.25
      // lands on 10, UV 0.5 on 10 + 0.5 × 80 = 50, and UV 0.75 on 100 - 0.25 × 40 = 90.
      EXPECT_NEAR(v.position.x, map(v.uv0.x, 100), 1e-3f);
      EXPECT_NEAR(v.position.y, map(v.uv0.y, 60), 1e-3f);
      EXPECT_EQ(v.uv1, v.uv0);
    }
    // No triangle spans a slice line: its UVs stay within one cell.
    auto cell = [](float uv) { return uv < 0.25f - 1e-6f ? 0 : (uv > 0.75f + 1e-6f ? 2 : 1); };
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      std::set<int> xs, ys;
      for (int k = 0; k < 3; ++k) {
        const Vector2 uv = m.vertices[m.indices[t + k]].uv0;
        // A corner on a slice line belongs to the cells on both sides, so it says nothing about
        // which cell the triangle is in and is left out.
        if (std::fabs(uv.x - 0.25f) > 1e-6f && std::fabs(uv.x - 0.75f) > 1e-6f) xs.insert(cell(uv.x));
        if (std::fabs(uv.y - 0.25f) > 1e-6f && std::fabs(uv.y - 0.75f) > 1e-6f) ys.insert(cell(uv.y));
      }
      // Zero is allowed too: a triangle of the middle cell may have all its corners on slice
      // lines.
      EXPECT_LE(xs.size(), 1u);
      EXPECT_LE(ys.size(), 1u);
    }
  }
}

TEST_F(ZVImageTest, FilledPolygonsCoverWhatTheToolkitsFillCovers) {
  SceneObject* canvas = Canvas();
  using M = Image::FillMethod;
  struct Case {
    M method;
    int origin;
    bool clockwise;
    float amount;
  };
  // The cases mix methods, origins and directions, and the last amounts in the Radial360 rows,
  // 0.0005 and 0.9995, lie just beyond the limits at which a fill counts as empty or whole.
  const Case cases[] = {
      {M::Horizontal, 0, true, 0.3f},  {M::Horizontal, 1, true, 0.3f}, {M::Vertical, 0, true, 0.7f},
      {M::Vertical, 1, true, 0.45f},   {M::Radial90, 0, true, 0.3f},   {M::Radial90, 2, false, 0.8f},
      {M::Radial180, 1, true, 0.6f},   {M::Radial180, 3, false, 0.2f}, {M::Radial360, 0, true, 0.125f},
      {M::Radial360, 2, false, 0.62f}, {M::Radial360, 1, true, 0.9f},  {M::Radial360, 3, true, 0.0005f},
      {M::Radial360, 0, false, 0.9995f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin << " clockwise " << c.clockwise
                                    << " amount " << c.amount);
    auto* quad = Place(canvas, {0, 0, 80, 50})->AddComponent<Image>();
    auto* poly = Custom(canvas, {0, 0, 80, 50}, Square(40, 20));
    for (Image* i : {quad, static_cast<Image*>(poly)}) {
      // The quad borrows the polygon image's sprite, so both fill the same picture; for the
      // polygon image itself this sets the sprite it already has.
      i->SetSprite(poly->sprite());
      i->SetType(Image::Type::Filled);
      i->SetFillMethod(c.method);
      i->SetFillOrigin(c.origin);
      i->SetFillClockwise(c.clockwise);
      i->SetFillAmount(c.amount);
    }
    const UIMesh& q = Build(quad);
    // Below 0.001 nothing is drawn and above 0.999 everything is, 80 × 50 = 4000. Between the
    // limits the toolkit's own quad is the reference: Horizontal at 0.3, for example, covers 0.3 ×
    // 4000 = 1200.
    const float expected = c.amount < 0.001f ? 0 : (c.amount > 0.999f ? 80 * 50 : MeshArea(q));
    const UIMesh& p = Build(poly);
    EXPECT_NEAR(MeshArea(p), expected, 0.05f);
    if (c.amount < 0.001f) {
      EXPECT_TRUE(p.vertices.empty());
    }
    // Every vertex keeps the simple polygon's mapping from UV to position.
    for (const auto& v : p.vertices) {
      // A fill cuts the polygon and does not stretch it: new points on a cut must have position
      // and UV interpolated together, so UV x = 0.5 stays at 40.
      EXPECT_NEAR(v.position.x, v.uv0.x * 80, 1e-3f);
      EXPECT_NEAR(v.position.y, v.uv0.y * 50, 1e-3f);
    }
  }
}

TEST_F(ZVImageTest, UnusablePolygonsAreDrawnAsTheQuadWithOneErrorLine) {
  SceneObject* canvas = Canvas();
  struct Case {
    const char* name;
    // A function rather than a sprite, so that the large point lists are built only when their
    // case runs.
    std::function<std::shared_ptr<Sprite>()> sprite;
    Image::Type type;
    const char* line;
    size_t vertices;  // of the quad drawn instead
  };
  // One point more than the limit of 65535. Only three points carry the triangle; the others
  // merely fill the list.
  auto tooMany = [] {
    std::vector<Vector2> uv(65536, Vector2{0.5f, 0.5f});
    uv[0] = {0, 0}, uv[1] = {1, 0}, uv[2] = {0, 1};
    return MakeSprite(20, 20, uv, {0, 1, 2});
  };
  // Exactly 65535 points, which is within the limit until the slice lines at UV 0.25 and 0.75 cut
  // the triangle and need new points. So this polygon is refused only in the course of slicing.
  auto fullAfterCuts = [] {
    std::vector<Vector2> uv(65535, Vector2{0.5f, 0.5f});
    uv[0] = {0, 0}, uv[1] = {1, 0}, uv[2] = {0, 1};
    return MakeSprite(20, 20, uv, {0, 1, 2}, {5, 5, 5, 5});
  };
  auto notFinite = [] { return MakeSprite(20, 20, {{0, 0}, {1, 0}, {NAN, 1}}, {0, 1, 2}); };
  // The fallback is one quad of 4 vertices, or for the sliced image nine quads without shared
  // points, 9 × 4 = 36.
  const Case cases[] = {
      {"more than 65535 points", tooMany, Image::Type::Simple, "more than 65535", 4},
      {"more than 65535 points once sliced", fullAfterCuts, Image::Type::Sliced, "when sliced", 36},
      {"a point that is not finite", notFinite, Image::Type::Filled, "not finite", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins before the image exists, and anew for each case, so the counts below include every
    // line that setting up and building this one image writes.
    ScopedLogCapture log;
    auto* img = Custom(canvas, {0, 0, 40, 40}, c.sprite());
    img->SetType(c.type);
    img->SetFillMethod(Image::FillMethod::Horizontal);
    const UIMesh& m = Build(img);
    EXPECT_EQ(m.vertices.size(), c.vertices);
    // The whole 40 × 40 rectangle shows that the quad was drawn: the triangle alone would cover
    // half of it, 800.
    EXPECT_NEAR(MeshArea(m), 40 * 40, 1e-2f);
    // The two counts together say that there is a single line from the image and that it gives the
    // expected reason.
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[ZVImage]"), 1u);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
  }
}

// ---------------------------------------------------------------- pixels

TEST_F(ZVImageTest, TrimmedPolygonImageDrawsItsPixelsWhereTheyWereBeforeTrimming) {
  InstallCanvasRendering();
  Screen::SetResolution(40, 30);
  render::ScreenBuffer::Reset();
  SceneObject* canvas = Canvas();
  // A 10 × 10 red sprite whose polygon is its lower-left half, trimmed by 5 on the left and right
  // and 10 on top: the untrimmed picture is 20 × 20 and the drawn part x 5..15, y 0..10.
  auto sprite = MakeSprite(10, 10, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2});
  // The mask is opaque everywhere and differs only in colour, black for x < 5 and white beyond.
  // The left half of the image can therefore vanish only if the mask's colour, not its alpha,
  // decides what shows.
  auto mask = std::make_shared<Texture2D>(10, 10, "mask");
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) mask->SetPixel(x, y, x < 5 ? Color32{0, 0, 0, 255} : Color32{255, 255, 255, 255});
  struct Case {
    const char* name;
    bool masked;
  };
  for (const Case& c : {Case{"plain", false}, Case{"with a mask in the second UV set", true}}) {
    SCOPED_TRACE(c.name);
    // The drawn part starts at (2 + 5, 3 + 0) = (7, 3) on the screen and is 10 × 10, one screen
    // pixel for each pixel of the sprite.
    auto* img = Custom(canvas, {2, 3, 20, 20}, sprite, {5, 0, 5, 10});
    if (c.masked) {
      img->m_MaskTexture = mask;
      img->m_MaskInUV2 = true;
      EXPECT_EQ(img->material(), ZV::ZVSpritesInfo::defaultMaterialUV2());
    }
    render::RenderFrame();
    const Texture2D& screen = render::ScreenBuffer::texture();
    int checked = 0;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        // In the sprite's own pixels: (u, v) 0..10 from the drawn part's corner at (7, 3).
        const float u = x + 0.5f - 7, v = y + 0.5f - 3;
        // The smallest of the distances from the left edge, the bottom edge and the slanted edge u
        // + v = 10; it is negative outside the triangle. Screen pixel (8, 4) has u = v = 1.5 and
        // about 4.95 to the slanted edge, so the result is 1.5: inside.
        const float inside = std::min({u, v, (10 - u - v) / std::sqrt(2.0f)});
        if (std::fabs(inside) < 0.75f || std::fabs(u - 5) < 0.75f) continue;  // edges: left to the fill rule
        const bool red = inside > 0 && !(c.masked && u < 5);
        EXPECT_EQ(screen.GetPixel(x, y), red ? Color32(255, 0, 0, 255) : Color32(0, 0, 0, 255)) << x << "," << y;
        ++checked;
      }
    // Guards against a test that passes because nearly everything was skipped: the screen has 40 ×
    // 30 = 1200 pixels, and only narrow bands along the edges may be left out.
    EXPECT_GT(checked, 900);
    // Removes the image at once, or the unmasked one would still be drawn in the masked case.
    Object::DestroyImmediate(img->sceneObject());
  }
}

// ---------------------------------------------------------------- raw images and effects

TEST_F(ZVImageTest, RawImageVariantsBuildTheirQuads) {
  SceneObject* canvas = Canvas();
  auto* raw = Place(canvas, {0, 0, 40, 20})->AddComponent<ZVRawImage>();
  const UIMesh& m = Build(raw);
  ASSERT_EQ(m.vertices.size(), 4u);
  // The vertex order that the raw images' quads keep: bottom-left, top-left, top-right,
  // bottom-right.
  const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.vertices[static_cast<size_t>(i)].uv1, corners[i]);
  EXPECT_EQ(raw->material(), nullptr) << "a texture without a mask keeps its own alpha";
  raw->SetMaskTexture(std::make_shared<Texture2D>(4, 4));
  EXPECT_EQ(raw->material(), ZV::ZVSpritesInfo::defaultMaterialUV2());
  EXPECT_EQ(raw->alphaTexture(), raw->maskTexture);

  struct SpriteCase {
    const char* name;
    std::function<void(ZVRawImage&)> set;
    bool texture;
    Rect uv;
  };
  auto sheet = std::make_shared<Texture2D>(200, 100, "sheet");
  SpriteAtlas atlas;
  // The same rectangle is used for the unpacked sprite below; belonging to an atlas is the only
  // difference between the two, and it decides whether the part or the whole texture is shown.
  auto packed = Sprite::Create(sheet, {50, 20, 40, 40}, {0.5f, 0.5f});
  atlas.Add(packed);
  // The cases run in order on one image, and the last relies on the one before: clearing the
  // sprite leaves the UV rectangle as it was. On the 200 × 100 sheet, {50, 20, 40, 40} becomes
  // {50/200, 20/100, 40/200, 40/100} = {0.25, 0.2, 0.2, 0.4}.
  const SpriteCase sprites[] = {
      {"a sprite of an atlas shows its rectangle", [&](ZVRawImage& r) { r.SetSprite(packed); }, true, {0.25f, 0.2f, 0.2f, 0.4f}},
      {"an unpacked sprite shows its texture whole",
       [&](ZVRawImage& r) { r.SetSprite(Sprite::Create(sheet, {50, 20, 40, 40}, {0.5f, 0.5f})); }, true, {0, 0, 1, 1}},
      {"a picture of a runtime sheet shows its part", [&](ZVRawImage& r) { r.SetSprite(ZVPackedPicture{sheet, {50, 20, 40, 10}}); }, true,
       {0.25f, 0.2f, 0.2f, 0.1f}},
      {"none clears the texture", [](ZVRawImage& r) { r.SetSprite(std::shared_ptr<Sprite>()); }, false, {0.25f, 0.2f, 0.2f, 0.1f}},
  };
  for (const SpriteCase& c : sprites) {
    SCOPED_TRACE(c.name);
    c.set(*raw);
    EXPECT_EQ(raw->texture() != nullptr, c.texture);
    EXPECT_EQ(raw->uvRect(), c.uv);
  }

  auto* diamond = Place(canvas, {0, 0, 100, 50})->AddComponent<DiamondRawImage>();
  diamond->SetUVRect({0, 0, 0.5f, 1});
  // Each value places one corner along one side, going clockwise: 0.2 of the top from the left
  // gives x = 20, 0.4 of the right side from the top gives y = 30, 0.1 of the bottom from the
  // right gives x = 90, and 0.3 of the left side from the bottom gives y = 15. The UVs follow the
  // same shares within the UV rectangle, so the first is 0.2 × 0.5 = 0.1.
  diamond->SetDiamondArea({0.2f, 0.4f, 0.1f, 0.3f});
  const UIMesh& d = Build(diamond);
  ASSERT_EQ(d.vertices.size(), 4u);
  const Vector3 at[4] = {{20, 50, 0}, {100, 30, 0}, {90, 0, 0}, {0, 15, 0}};
  const Vector2 uv[4] = {{0.1f, 1}, {0.5f, 0.6f}, {0.45f, 0}, {0, 0.3f}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(d.vertices[i].position.x, at[i].x, 1e-4f);
    EXPECT_NEAR(d.vertices[i].position.y, at[i].y, 1e-4f);
    EXPECT_NEAR(d.vertices[i].uv0.x, uv[i].x, 1e-6f);
    EXPECT_NEAR(d.vertices[i].uv0.y, uv[i].y, 1e-6f);
  }
  // The rectangle less the four corner triangles: 5000 - 3950 / 2 = 3025.
  EXPECT_NEAR(MeshArea(d), 100 * 50 - (20 * 35 + 80 * 20 + 10 * 30 + 90 * 15) / 2.0f, 1e-2f);
}

TEST_F(ZVImageTest, VertexModifierSkewsAndNormalises) {
  SceneObject* canvas = Canvas();
  struct Case {
    const char* name;
    Rect rect;
    float horizontal, vertical;
    bool uv1;
    std::vector<Vector2> positions;  // bottom-left, top-left, top-right, bottom-right
    std::vector<Vector2> uv1s;
  };
  // A slope moves opposite edges in opposite directions by its full value: a horizontal slope of
  // 10 moves the top by +10 and the bottom by -10. With zero width x normalises to 0, so every
  // vertex counts as being on the left and moves down by 3.
  const Case cases[] = {
      {"top right, bottom left", {0, 0, 100, 100}, 10, 0, false, {{-10, 0}, {10, 100}, {110, 100}, {90, 0}}, {}},
      {"right up, left down", {0, 0, 100, 50}, 0, 5, true, {{0, -5}, {0, 45}, {100, 55}, {100, 5}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
      {"slopes below 0.001 change nothing", {0, 0, 100, 100}, 0.0005f, -0.0005f, false, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, {}},
      {"a NaN slope reads as 0", {0, 0, 100, 100}, NAN, 0, false, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, {}},
      {"a zero-width graphic normalises x to 0", {0, 0, 0, 40}, 0, 3, true, {{0, -3}, {0, 37}, {0, 37}, {0, -3}},
       {{0, 0}, {0, 1}, {0, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* go = Place(canvas, c.rect);
    auto* g = go->AddComponent<RawImage>();
    auto* skew = go->AddComponent<ZVVertexModifier>();
    skew->SetHorizontalSlope(c.horizontal);
    skew->SetVerticalSlope(c.vertical);
    skew->SetNormalizedUV1(c.uv1);
    const UIMesh& m = Build(g);
    ASSERT_EQ(m.vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(m.vertices[i].position.x, c.positions[i].x, 1e-4f) << i;
      EXPECT_NEAR(m.vertices[i].position.y, c.positions[i].y, 1e-4f) << i;
      if (c.uv1) {
        EXPECT_EQ(m.vertices[i].uv1, c.uv1s[i]) << i;
      }
    }
  }
}

// A ZVImage that counts its refreshes.
struct CountingImage : ZVImage {
  int refreshes = 0;
  // Counts first and then calls the base class, so the image still reads its sheet information as
  // usual.
  void RefreshZVSpriteInfo() override {
    ++refreshes;
    ZVImage::RefreshZVSpriteInfo();
  }
};

TEST_F(ZVImageTest, SheetInformationIsReadOnEveryVerticesDirtyWhileEnabled) {
  SceneObject* canvas = Canvas();
  auto* img = Place(canvas, {0, 0, 10, 10})->AddComponent<CountingImage>();
  img->SetSprite(MakeSprite(8, 8));
  // How many refreshes adding the component and setting the sprite cause is left open; later
  // checks count from this value.
  const int afterEnable = img->refreshes;
  EXPECT_GE(afterEnable, 1);
  EXPECT_EQ(img->SpriteName(), "picture");
  img->SetColor({0, 1, 0, 1});
  EXPECT_EQ(img->refreshes, afterEnable + 1);
  img->set_enabled(false);
  img->SetColor({0, 0, 1, 1});
  EXPECT_EQ(img->refreshes, afterEnable + 1) << "a disabled image does not listen";
  img->set_enabled(true);
  // Only more than before is required, since enabling may refresh more than once.
  EXPECT_GT(img->refreshes, afterEnable + 1);
  EXPECT_EQ(img->TrimSize(), Vector4()) << "no sheet information: nothing trimmed";
  EXPECT_FALSE(img->PolygonMode());
  EXPECT_EQ(img->MaskTexture(), nullptr);
}

// ---------------------------------------------------------------- blur

std::vector<std::pair<int, float>>& BlurPasses() {
  static std::vector<std::pair<int, float>> passes;
  return passes;
}
// Reads the parameter while the pass runs, because the same material gets a new value for the next
// iteration.
void RecordPass0(const Material& m, render::PassInputs& in) { BlurPasses().push_back({0, m.GetFloat("_blurParameter")}); }
void RecordPass1(const Material& m, render::PassInputs& in) { BlurPasses().push_back({1, m.GetFloat("_blurParameter")}); }
// The recording shader needs some output; opaque black will do, since only the order and the
// parameters of the passes are checked.
const Color32* Keep(const render::PassInputs& in, const render::Span& s, Color32* out) {
  for (int i = 0; i < s.count; ++i) out[i] = Color32{0, 0, 0, 255};
  return out;
}

TEST_F(ZVImageTest, BlurCaptureSizeDepthPassesAndRefusals) {
  Screen::SetResolution(1280, 720);
  render::ScreenBuffer::Reset();
  SceneObject* camObject = SceneObject::Create("camera");
  auto* camera = camObject->AddComponent<render::Camera>();
  camera->SetClearFlags(render::ClearFlags::Nothing);
  // A target of the camera's own, so that the cases can tell whether CaptureScreen puts it back
  // after pointing the camera elsewhere.
  auto own = render::RenderTexture::Create(1280, 720);
  camera->SetTargetTexture(own);
  auto* blur = Place(Canvas(), {0, 0, 10, 10})->AddComponent<BlurRawImage>();

  // Passes 0 and 1 per iteration, "_blurParameter" growing by half a texel each time.
  const auto real = BlurRawImage::blurMaterial()->shader();
  // The blur material is shared by the class, so the real shader is put back after the recording;
  // otherwise the captures below would run the recorder.
  BlurRawImage::blurMaterial()->SetShader(render::PassShader::Register(
      "test/RecordBlur", {{"h", render::Blend::Opaque, RecordPass0, Keep}, {"v", render::Blend::Opaque, RecordPass1, Keep}}));
  blur->blurSize = 2;
  blur->blurIterations = 3;
  BlurPasses().clear();
  blur->CaptureScreen({camera});
  // With a blur size of 2 and three iterations the parameter is 2, 2.5 and 3, and both passes of
  // an iteration use the same value.
  EXPECT_EQ(BlurPasses(), (std::vector<std::pair<int, float>>{{0, 2}, {1, 2}, {0, 2.5f}, {1, 2.5f}, {0, 3}, {1, 3}}));
  BlurRawImage::blurMaterial()->SetShader(real);
  blur->blurIterations = 1;

  struct Case {
    const char* name;
    int divider;
    std::vector<render::Camera*> cameras;
    int width, height;
    bool keeps;  // the last capture stays, with one warning
  };
  // Sizes are whole-number divisions: 1280 / 3 gives 426, and 1280 / 2000 gives 0, which is
  // refused. The refused cases come last so that there is an earlier capture for them to keep.
  const Case cases[] = {
      {"divider 2", 2, {camera}, 640, 360, false},
      {"divider 3 rounds down", 3, {camera}, 426, 240, false},
      {"divider 0 reads as 1", 0, {camera}, 1280, 720, false},
      {"a negative divider reads as 1", -4, {camera}, 1280, 720, false},
      {"no camera", 2, {}, 0, 0, true},
      {"a size below 1", 2000, {camera}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    // Copies, not references, so the capture cannot change the values it is compared with.
    const auto before = blur->renderTexture();
    const auto active = render::RenderTexture::active();
    blur->divider = c.divider;
    blur->CaptureScreen(c.cameras);
    EXPECT_EQ(render::RenderTexture::active(), active) << "the active target comes back";
    EXPECT_EQ(camera->targetTexture(), own) << "the camera gets its own target back";
    if (c.keeps) {
      EXPECT_EQ(blur->renderTexture(), before);
      EXPECT_EQ(vd::testing::LoggedTimes(*log, "[BlurRawImage]"), 1u);
      // A refused capture has no size to compare; the zeros in those cases are only fillers.
      continue;
    }
    const auto& rt = blur->renderTexture();
    ASSERT_TRUE(rt);
    EXPECT_NE(rt, before);
    EXPECT_EQ(rt->width(), c.width);
    EXPECT_EQ(rt->height(), c.height);
    EXPECT_EQ(rt->depthBits(), 16);
    EXPECT_EQ(blur->mainTexture(), rt);
    // A camera that clears nothing leaves the capture's black.
    EXPECT_EQ(rt->GetPixel(c.width / 2, c.height / 2), Color32(0, 0, 0, 255));
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[BlurRawImage]"), 0u);
  }
  blur->DestroyTexture();
  EXPECT_EQ(blur->renderTexture(), nullptr);
}

}  // namespace
