// Tile maps: cell layout and world conversions, sparse storage and bounds, the cell values and their
// locks, scene fields, and what a camera captures of a turned map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_texture.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/tilemap/tilemap.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::render;
using namespace vd::tilemap;

namespace {

// Engine, shaders, render settings, global properties, sorting layers, pooled textures and the
// screen are reached through static calls, so their state would carry from one test into the next.
// SetUp resets them before each test, and a test with a case table calls Engine::Reset again per
// case and then builds a fresh map. The helpers supply small maps and tiles whose results can be
// worked out by hand.
class TileMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    RegisterPlatformShaders();
    RenderSettings::Reset();
    GlobalProperties::Clear();
    SortingLayers::Reset();
    RenderTexture::ClearPool();
    Screen::SetResolution(10, 10);
  }
  // The resolution outlives the fixture, so the 10 × 10 used here is replaced before tests of
  // other fixtures in the same process run.
  void TearDown() override { Screen::SetResolution(720, 1280); }

  // A grid object with a map below it.
  TileMap* MakeMap(Vector3 size = {1, 1, 0}, Vector3 gap = {}) {
    // The grid sits on the parent and the map on its child, so cell sizes come from the parent
    // object. Tests move, turn or scale the map through map->transform()->parent().
    auto* gridObject = SceneObject::Create("grid");
    auto* grid = gridObject->AddComponent<Grid>();
    grid->SetCellSize(size);
    grid->SetCellGap(gap);
    auto* mapObject = SceneObject::Create("map");
    mapObject->transform()->SetParent(gridObject->transform(), false);
    return mapObject->AddComponent<TileMap>();
  }

  // A tile of a 2 × 2 pixel texture (one world unit per pixel) with the pivot in its middle.
  static std::shared_ptr<Tile> MakeTile(std::shared_ptr<Texture2D> tex) {
    auto t = std::make_shared<Tile>("tile");
    t->sprite = Sprite::Create(std::move(tex), {0, 0, 2, 2}, {0.5f, 0.5f}, 1);
    return t;
  }
  static std::shared_ptr<Texture2D> Solid(Color32 c) {
    auto t = std::make_shared<Texture2D>(2, 2, "solid");
    for (auto& p : t->mutablePixels()) p = c;
    // Point filtering keeps neighbouring texels from blending, which the exact colour comparisons
    // in the capture test depend on.
    t->SetFilter(TextureFilter::Point);
    return t;
  }
};

const Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

TEST_F(TileMapTest, WorldAndCellRoundTripThroughLayoutAndTransform) {
  struct Case {
    const char* what;
    Vector3 size, gap, position, euler, scale;
    Cell cell;
    Vector3 start;  // world start of the cell
  };
  // A cell starts at its index times size plus gap, and the parent's transform is applied after
  // that. In "sizes and gaps" the pitch is 2.5 by 0.75, so cell (-2, 5) starts at (-5, 3.75). In
  // "turned map" a quarter turn takes (x, y) to (-y, x), so (2, -1) lands on (1, 2).
  const Case cases[] = {
      {"unit cells", {1, 1, 0}, {}, {}, {}, {1, 1, 1}, {3, 4, 0}, {3, 4, 0}},
      {"negative cells", {1, 1, 0}, {}, {}, {}, {1, 1, 1}, {-1, -3, 0}, {-1, -3, 0}},
      {"sizes and gaps", {2, 0.5f, 0}, {0.5f, 0.25f, 0}, {}, {}, {1, 1, 1}, {-2, 5, 0}, {-5, 3.75f, 0}},
      {"moved map", {1, 1, 0}, {}, {10, -20, 3}, {}, {1, 1, 1}, {-7, 2, 0}, {3, -18, 3}},
      {"scaled map", {1, 1, 0}, {}, {}, {}, {2, 3, 1}, {-2, 2, 0}, {-4, 6, 0}},
      {"turned map", {1, 1, 0}, {}, {}, {0, 0, 90}, {1, 1, 1}, {2, -1, 0}, {1, 2, 0}},
      {"deep cells", {1, 1, 2}, {}, {}, {}, {1, 1, 1}, {0, 0, -3}, {0, 0, -6}},
  };
  for (const auto& c : cases) {
    Engine::Reset();
    TileMap* map = MakeMap(c.size, c.gap);
    map->transform()->parent()->SetPosition(c.position);
    map->transform()->parent()->SetEulerAngles(c.euler);
    map->transform()->parent()->SetLocalScale(c.scale);
    const Vector3 start = map->CellToWorld(c.cell);
    EXPECT_NEAR(start.x, c.start.x, 1e-4f) << c.what;
    EXPECT_NEAR(start.y, c.start.y, 1e-4f) << c.what;
    EXPECT_NEAR(start.z, c.start.z, 1e-4f) << c.what;
    // The cell's centre, and points just inside its far corner, come back to the cell.
    const Vector3 size = c.size;
    const Vector3 local = map->CellToLocal(c.cell);
    // The offsets use the cell size, not the pitch, so both points lie in the cell itself and not
    // in its gap. They stop at 0.99 because, without a gap, the far edge is already the start of
    // the next cell. They are added in local space and then transformed, so they follow the map's
    // turn and scale.
    for (Vector3 inside : {size * 0.5f, Vector3{size.x * 0.99f, size.y * 0.99f, size.z * 0.99f}}) {
      const auto back = map->WorldToCell(map->transform()->TransformPoint(local + inside));
      ASSERT_TRUE(back) << c.what;
      EXPECT_EQ(*back, c.cell) << c.what;
    }
  }
}

TEST_F(TileMapTest, PointsBetweenCellsBelongToTheCellBeforeThem) {
  TileMap* map = MakeMap({1, 1, 0}, {0.5f, 0, 0});  // x pitch 1.5
  struct Case {
    float x;
    int cell;
  };
  // Cell n owns the half-open range from 1.5n to 1.5(n + 1), gap included. So 1.2 lies in the gap
  // after cell 0 and still gives 0, while 1.5 starts cell 1. Below zero the index rounds down, not
  // towards zero: -0.4 / 1.5 is about -0.27 and gives -1, and -1.51 just passes into cell -2.
  const Case cases[] = {{0, 0}, {0.99f, 0}, {1.2f, 0}, {1.5f, 1}, {-0.01f, -1}, {-0.4f, -1}, {-1.5f, -1}, {-1.51f, -2}};
  for (const auto& c : cases) {
    const auto cell = map->WorldToCell({c.x, 0.5f, 0});
    ASSERT_TRUE(cell) << c.x;
    EXPECT_EQ(cell->x, c.cell) << c.x;
  }
}

TEST_F(TileMapTest, UnusablePositionsAreRefusedWithOneLine) {
  TileMap* map = MakeMap();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The last two positions are finite, but with cells of size 1 their indices do not fit an int,
  // so they must be refused before any conversion.
  for (Vector3 p : {Vector3{nan, 0, 0}, Vector3{0, inf, 0}, Vector3{0, 0, -inf}, Vector3{1e30f, 0, 0},
                    Vector3{0, -3e9f, 0}}) {
    // A new capture per position makes the count of one line apply to that single call.
    ScopedLogCapture log;
    EXPECT_FALSE(map->WorldToCell(p)) << p.x << " " << p.y << " " << p.z;
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TileMap]"), 1u);
  }
}

TEST_F(TileMapTest, FarApartCellsAreStoredSparselyAndBoundTheMap) {
  TileMap* map = MakeMap();
  auto tile = MakeTile(Solid(kRed));
  EXPECT_FALSE(map->cellBounds()) << "an empty map";
  map->SetTile({-1000000, 7, 0}, tile);
  map->SetTile({1000000, -5, 0}, tile);
  map->SetTile({3, 0, 2}, tile);
  EXPECT_EQ(map->tileCount(), 3);
  // The occupied cells are two million apart in x, so storage that grew with the bounds would far
  // exceed this limit for three tiles.
  EXPECT_LT(map->bucketCount(), 64u) << "no dense grid between far-apart cells";
  // Both corners are inclusive: the maximum is the last occupied cell on each axis, not one past
  // it. The corners combine axes from different tiles, so no tile need sit on them.
  EXPECT_EQ(map->cellBounds(), (CellBounds{{-1000000, -5, 0}, {1000000, 7, 2}}));
  // A null tile removes the cell. The two that remain span x from -1000000 to 3 and y from 0 to 7,
  // so both the x maximum and the y minimum have to move inwards.
  map->SetTile({1000000, -5, 0}, nullptr);
  EXPECT_EQ(map->cellBounds(), (CellBounds{{-1000000, 0, 0}, {3, 7, 2}})) << "bounds shrink on removal";
  EXPECT_EQ(map->GetTile({3, 0, 2}), tile);
  EXPECT_EQ(map->GetTile({3, 0, 0}), nullptr);
  // The widest box there is: its size does not fit an int.
  map->SetTile({std::numeric_limits<int>::min(), 0, 0}, tile);
  map->SetTile({std::numeric_limits<int>::max(), 0, 0}, tile);
  ASSERT_TRUE(map->cellBounds());
  // With inclusive corners the size is max - min + 1, here 2147483647 + 2147483648 + 1 =
  // 4294967296, which needs 64-bit arithmetic throughout.
  EXPECT_EQ(map->cellBounds()->sizeX(), int64_t{1} << 32);
  map->ClearAllTiles();
  EXPECT_EQ(map->tileCount(), 0);
  EXPECT_FALSE(map->cellBounds());
}

TEST_F(TileMapTest, RendererBoundsFollowTheOrientation) {
  struct Case {
    Orientation orientation;
    Vector3 min, max;
  };
  // One 2 × 2 tile in cell (0, 0) of 2 × 2 cells: its anchor is (1, 1, 0).
  const Case cases[] = {{Orientation::XY, {0, 0, 0}, {2, 2, 0}},
                        {Orientation::XZ, {0, 1, -1}, {2, 1, 1}},
                        {Orientation::Custom, {-0.5f, 0.5f, 0}, {2.5f, 1.5f, 0}}};
  for (const auto& c : cases) {
    Engine::Reset();
    TileMap* map = MakeMap({2, 2, 0});
    map->SetOrientation(c.orientation);
    // The matrix is set for every case but shows only under Custom. There it scales the tile about
    // its anchor: 1 ± 1.5 gives x from -0.5 to 2.5, and 1 ± 0.5 gives y from 0.5 to 1.5. Under XZ
    // the tile's height runs along z instead, leaving it flat at y = 1.
    map->SetOrientationMatrix(Matrix4x4::TRS({}, Quaternion::identity(), {1.5f, 0.5f, 1}));
    map->SetTile({0, 0, 0}, MakeTile(Solid(kRed)));
    const Bounds b = map->bounds();
    for (int axis = 0; axis < 3; ++axis) {
      const float lo[3] = {b.min().x, b.min().y, b.min().z}, hi[3] = {b.max().x, b.max().y, b.max().z};
      const float elo[3] = {c.min.x, c.min.y, c.min.z}, ehi[3] = {c.max.x, c.max.y, c.max.z};
      EXPECT_NEAR(lo[axis], elo[axis], 1e-4f) << static_cast<int>(c.orientation) << " axis " << axis;
      EXPECT_NEAR(hi[axis], ehi[axis], 1e-4f) << static_cast<int>(c.orientation) << " axis " << axis;
    }
  }
}

TEST_F(TileMapTest, BoundsSeeASpriteGivenAfterItsTile) {
  // As a scene file's palette does: the tile is set first, its sprite resolved later.
  TileMap* map = MakeMap({2, 2, 0});
  auto tile = std::make_shared<Tile>("tile");
  map->SetTile({10, 10, 0}, tile);
  (void)map->bounds();
  // The bounds were already asked for once while the tile had no sprite, so a result kept from
  // that call must not be reused now.
  tile->sprite = Sprite::Create(Solid(kRed), {0, 0, 2, 2}, {0.5f, 0.5f}, 1);
  const Bounds b = map->bounds();
  // Cell 10 of size 2 starts at 20 and its anchor is the middle, 21. The sprite's two pixels at
  // one per unit reach 1 to either side.
  EXPECT_NEAR(b.center.x, 21, 1e-4f);
  EXPECT_NEAR(b.center.y, 21, 1e-4f);
  EXPECT_NEAR(b.extents.x, 1, 1e-4f);
}

TEST_F(TileMapTest, CellsTakeTheTilesValuesAndHonourTheirLocks) {
  TileMap* map = MakeMap();
  auto tile = MakeTile(Solid(kRed));
  tile->color = {0, 1, 0, 1};
  tile->flags = kLockColor | kLockTransform;
  const Cell c{2, -2, 0};
  map->SetTile(c, tile);
  // Placing the tile gives the cell the tile's colour and flags as its starting values.
  EXPECT_EQ(map->GetColor(c), (Color{0, 1, 0, 1}));
  EXPECT_EQ(map->GetTileFlags(c), kLockColor | kLockTransform);
  const Matrix4x4 twice = Matrix4x4::TRS({}, Quaternion::identity(), {2, 2, 2});
  // While the cell's locks are set, both setters leave its values unchanged.
  map->SetColor(c, {0, 0, 1, 1});
  map->SetTransformMatrix(c, twice);
  EXPECT_EQ(map->GetColor(c), (Color{0, 1, 0, 1})) << "locked colour";
  EXPECT_FLOAT_EQ(map->GetTransformMatrix(c).m[0], 1) << "locked matrix";
  // Clearing the flags on this cell lifts its locks, and the same two calls then take effect.
  map->SetTileFlags(c, kTileFlagsNone);
  map->SetColor(c, {0, 0, 1, 1});
  map->SetTransformMatrix(c, twice);
  EXPECT_EQ(map->GetColor(c), (Color{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(map->GetTransformMatrix(c).m[0], 2);
  EXPECT_EQ(tile->color, (Color{0, 1, 0, 1})) << "the cell's values are its own, not the tile's";
  map->SetColor({9, 9, 0}, {1, 0, 0, 1});  // no tile there: nothing happens
  EXPECT_FALSE(map->HasTile({9, 9, 0}));
}

TEST_F(TileMapTest, SceneFilesHoldGridAndMap) {
  vd::tilemap::RegisterComponentTypes();
  auto* gridObject = SceneObject::Create("grid");
  ASSERT_TRUE(ComponentTypes::Create("vd.Grid", *gridObject, nlohmann::json::parse(R"({"cellSize": [2, 3, 0]})")));
  auto* mapObject = SceneObject::Create("map");
  mapObject->transform()->SetParent(gridObject->transform(), false);
  // Capturing begins once the grid exists, so the lines counted below come from creating the map
  // and the lookups after it.
  ScopedLogCapture log;
  auto* map = dynamic_cast<TileMap*>(ComponentTypes::Create("vd.TileMap", *mapObject, nlohmann::json::parse(R"({
      "orientation": "XZ", "sortingOrder": 3, "color": [1, 1, 1, 0.5],
      "palette": [{"sprite": "map/grass.png"}, {"sprite": "map/sea.png", "color": [0, 0, 1, 1], "flags": 2}],
      "tiles": [{"cell": [0, 0], "tile": 0}, {"cell": [-4, 9, 1], "tile": 1}, {"cell": [1, 1], "tile": 2},
                {"cell": [1.5, 1], "tile": 0}]})")));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->orientation(), Orientation::XZ);
  EXPECT_EQ(map->sortingOrder(), 3);
  EXPECT_FLOAT_EQ(map->color().a, 0.5f);
  // Two of the four entries are dropped: tile 2 is past the end of a two-entry palette, and 1.5 is
  // not a whole cell index. A cell given as two numbers gets z = 0.
  EXPECT_EQ(map->tileCount(), 2);
  ASSERT_TRUE(map->GetTile({-4, 9, 1}));
  EXPECT_EQ(map->GetTile({-4, 9, 1})->spritePath, "map/sea.png");
  EXPECT_EQ(map->GetColor({-4, 9, 1}), (Color{0, 0, 1, 1}));
  EXPECT_EQ(map->GetTileFlags({-4, 9, 1}), kLockTransform);
  EXPECT_EQ(map->GetTile({0, 0, 0})->spritePath, "map/grass.png");
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TileMap]"), 2u) << "one line per bad entry";
  EXPECT_FLOAT_EQ(map->CellToWorld({1, 1, 0}).y, 3) << "the grid's layout";
}

// A 10 × 10 target seen by an orthographic camera at z = −10: one pixel per world unit, the world
// origin at the target's centre, so pixel (i, j) covers world [i − 5, i − 4] × [j − 5, j − 4].
TEST_F(TileMapTest, CapturesShowTurnedMapsAndTurnedTiles) {
  // Quarters: bottom-left red, bottom-right green, top-left blue, top-right white.
  auto quarters = std::make_shared<Texture2D>(2, 2, "quarters");
  quarters->SetFilter(TextureFilter::Point);
  quarters->SetPixel(0, 0, kRed);
  quarters->SetPixel(1, 0, kGreen);
  quarters->SetPixel(0, 1, kBlue);
  quarters->SetPixel(1, 1, kWhite);
  struct Probe {
    int x, y;
    Color32 color;
  };
  struct Case {
    const char* what;
    Vector3 mapEuler;      // the grid object's rotation
    Orientation orientation;
    Vector3 tileEuler;     // the custom orientation's rotation
    std::vector<Probe> probes;
    Vector3 tileScale{1, 1, 1};  // the custom orientation's scale
  };
  // Cells (0, 0) red, (1, 0) green, (0, 1) the quarters; cells of 2 × 2.
  const Case cases[] = {
      {"upright", {}, Orientation::XY, {}, {{5, 5, kRed}, {7, 6, kGreen}, {5, 7, kRed}, {6, 8, kWhite}, {3, 7, kBlack}}},
      {"map turned a quarter", {0, 0, 90}, Orientation::XY, {},
       {{4, 5, kRed}, {3, 7, kGreen}, {7, 6, kBlack}, {5, 5, kBlue}, {2, 5, kRed}, {2, 6, kGreen}, {1, 5, kBlue}, {1, 6, kWhite}}},
      {"every tile turned a half", {}, Orientation::Custom, {0, 0, 180},
       {{5, 5, kRed}, {7, 6, kGreen}, {5, 7, kWhite}, {6, 8, kRed}, {6, 7, kBlue}}},
      // Tiles twice as tall as their cells: the lower row is drawn last and covers the upper.
      {"tall tiles", {}, Orientation::Custom, {}, {{6, 6, kRed}, {5, 8, kBlue}, {7, 4, kGreen}}, {1, 2, 1}},
  };
  // Probes follow from the pixel mapping. In "map turned a quarter", cell (0, 0) moves to x from
  // -2 to 0, so pixel (4, 5) is red and (5, 5) uncovers the blue sprite. In "every tile turned a
  // half", tiles spin about their own anchors and cells stay put, so pixel (5, 7) shows the white
  // quarter. In "tall tiles", the lower row spans y from -1 to 3 and the upper from 1 to 5, so
  // they overlap at pixel (6, 6), where red wins.
  for (const auto& c : cases) {
    Engine::Reset();
    auto rt = RenderTexture::Create(10, 10);
    auto* camObject = SceneObject::Create("cam");
    camObject->transform()->SetPosition({0, 0, -10});
    auto* cam = camObject->AddComponent<Camera>();
    cam->SetOrthographic(true);
    // The orthographic size is half the view's height, so 5 gives 10 world units over 10 pixels.
    cam->SetOrthographicSize(5);
    cam->SetClearFlags(ClearFlags::SolidColor);
    cam->SetBackgroundColor(Color::black());
    cam->SetTargetTexture(rt);
    // A sprite behind the map in sort order, under cell (0, 0): the map covers it.
    auto* under = SceneObject::Create("under")->AddComponent<SpriteRenderer>();
    under->SetSprite(Sprite::Create(Solid(kBlue), {0, 0, 2, 2}, {0.5f, 0.5f}, 1));
    // This is a world position, not a child of the grid, so the sprite stays put when the map
    // turns.
    under->transform()->SetPosition({1, 1, 0});
    under->SetSortingOrder(-1);

    TileMap* map = MakeMap({2, 2, 0});
    map->transform()->parent()->SetEulerAngles(c.mapEuler);
    map->SetOrientation(c.orientation);
    map->SetOrientationMatrix(Matrix4x4::TRS({}, Quaternion::Euler(c.tileEuler), c.tileScale));
    map->SetTile({0, 0, 0}, MakeTile(Solid(kRed)));
    map->SetTile({1, 0, 0}, MakeTile(Solid(kGreen)));
    map->SetTile({0, 1, 0}, MakeTile(quarters));
    cam->Render();
    for (const auto& p : c.probes) EXPECT_EQ(rt->GetPixel(p.x, p.y), p.color) << c.what << " at " << p.x << ", " << p.y;
  }
}

}  // namespace
