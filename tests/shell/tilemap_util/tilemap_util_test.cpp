// TilemapUtil: float cell positions truncated toward zero, new tiles for colours, and the map-wide
// orientation of the rotation helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/tilemap/tilemap.h"
#include "shell/tilemap_util.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::tilemap;

namespace {

// Each test gets a reset engine and one new map, calls TilemapUtil on it and reads the result back
// from the map itself, so that an error in a helper's getter can't hide one in its setter.
class TilemapUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first: the map is created in the engine's state, and a later reset calls for
    // a new map, as the loop over cell positions below does.
    Engine::Reset();
    map = SceneObject::Create("map")->AddComponent<TileMap>();
  }
  static std::shared_ptr<Tile> MakeTile(Color color = Color::white()) {
    auto tex = std::make_shared<Texture2D>(2, 2, "solid");
    auto t = std::make_shared<Tile>("tile");
    // Two pixels at one pixel per unit make a tile 2 units wide with its pivot in the middle; the
    // bounds checks count on that size.
    t->sprite = Sprite::Create(tex, {0, 0, 2, 2}, {0.5f, 0.5f}, 1);
    t->color = color;
    return t;
  }
  TileMap* map = nullptr;
};

TEST_F(TilemapUtilTest, CellPositionsAreTruncatedTowardZeroWithZeroDepth) {
  struct Case {
    Vector3 position;
    Cell cell;
  };
  // -2.999 gives -2, where rounding down would give -3. The last row holds the ends of the int
  // range: 2147483520 is the largest float below 2^31, and the lowest int is written as a
  // subtraction because 2147483648 doesn't fit an int.
  const Case cases[] = {{{1.9f, -1.9f, 5}, {1, -1, 0}},
                        {{-0.5f, 0.5f, -3}, {0, 0, 0}},
                        {{-2.999f, 7, 0}, {-2, 7, 0}},
                        {{2147483520.0f, -2147483648.0f, 0}, {2147483520, -2147483647 - 1, 0}}};
  for (const auto& c : cases) {
    // A new map for each case keeps the expected count at 1 and stops a tile of an earlier case
    // from answering for this one.
    Engine::Reset();
    map = SceneObject::Create("map")->AddComponent<TileMap>();
    auto tile = MakeTile();
    TilemapUtil::SetTile(map, c.position, tile);
    EXPECT_EQ(map->GetTile(c.cell), tile) << c.position.x << ", " << c.position.y;
    EXPECT_EQ(map->tileCount(), 1);
    EXPECT_EQ(TilemapUtil::GetTile(map, c.position), tile);
    // CellToWorld truncates too, so {1.9, -1.9, 5} comes back as the cell's own position (1, -1,
    // 0).
    const Vector3 world = TilemapUtil::CellToWorld(map, c.position);
    EXPECT_FLOAT_EQ(world.x, static_cast<float>(c.cell.x));
    EXPECT_FLOAT_EQ(world.y, static_cast<float>(c.cell.y));
    EXPECT_FLOAT_EQ(world.z, 0);
  }
}

TEST_F(TilemapUtilTest, WorldPositionsTakeTheCellTheyLieIn) {
  // Unlike a cell position, a world position just left of the origin lies in cell −1.
  const Vector3 cell = TilemapUtil::WorldToCell(map, {-0.5f, 1.5f, 0});
  EXPECT_FLOAT_EQ(cell.x, -1);
  EXPECT_FLOAT_EQ(cell.y, 1);
  EXPECT_FLOAT_EQ(cell.z, 0);
}

TEST_F(TilemapUtilTest, UnusablePositionsChangeNothingAndLogOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // 3e9 and -2.2e9 are finite but outside the int range. Converting them, NaN or an infinity to
  // int is undefined in C++, so they have to be refused before the conversion.
  for (Vector3 p : {Vector3{nan, 0, 0}, Vector3{0, -inf, 0}, Vector3{3e9f, 0, 0}, Vector3{0, -2.2e9f, 0}}) {
    // The capture is made anew for each position, so the count of 1 belongs to this call alone.
    ScopedLogCapture log;
    TilemapUtil::SetTile(map, p, MakeTile());
    EXPECT_EQ(map->tileCount(), 0) << p.x << ", " << p.y;
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TilemapUtil]"), 1u) << p.x << ", " << p.y;
  }
  ScopedLogCapture log;
  const Vector3 cell = TilemapUtil::WorldToCell(map, {nan, 0, 0});
  EXPECT_FLOAT_EQ(cell.x, 0);
  // Here the message carries the map's tag, not the helper's, and the returned cell has x = 0.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TileMap]"), 1u);
}

TEST_F(TilemapUtilTest, SetTileColorPutsANewTileAndLeavesTheSharedOneAlone) {
  auto shared = MakeTile({0, 1, 0, 1});
  map->SetTile({2, 3, 0}, shared);
  // The same tile lies in two cells, so painting one by changing its colour in place would also
  // recolour the other.
  map->SetTile({4, 3, 0}, shared);
  auto sprite = Sprite::Create(std::make_shared<Texture2D>(4, 4, "other"), {0, 0, 4, 4}, {0.5f, 0.5f}, 1);
  TilemapUtil::SetTileColor(map, 2, 3, {1, 0, 0, 1}, sprite);
  auto made = map->GetTile({2, 3, 0});
  ASSERT_TRUE(made);
  EXPECT_NE(made, shared);
  EXPECT_EQ(made->sprite, sprite);
  EXPECT_EQ(made->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(map->GetColor({2, 3, 0}), (Color{1, 0, 0, 1}));
  EXPECT_EQ(shared->color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(map->GetTile({4, 3, 0}), shared);
  EXPECT_EQ(map->GetColor({4, 3, 0}), (Color{0, 1, 0, 1}));
  TilemapUtil::SetTileColor(map, -7, 0, {0, 0, 1, 1}, sprite);  // an empty cell gets one too
  // Painting (2, 3) replaced a tile and added none; with (4, 3) and the new (-7, 0) that makes
  // three.
  EXPECT_EQ(map->tileCount(), 3);
}

TEST_F(TilemapUtilTest, SetTileScaleUnlocksTheCellFirst) {
  auto tile = MakeTile();
  // Both locks are set on the tile, and the cell takes them over with it. The scale call clears
  // the colour lock as well as the transform lock.
  tile->flags = kLockTransform | kLockColor;
  map->SetTile({1, 1, 0}, tile);
  TilemapUtil::SetTileScale(map, {1.5f, 1.5f, 0}, 3);
  EXPECT_EQ(map->GetTileFlags({1, 1, 0}), kTileFlagsNone);
  const Matrix4x4 m = map->GetTransformMatrix({1, 1, 0});
  // Elements 0, 5 and 10 are the diagonal of the matrix, so the scale acts on all three axes,
  // depth included.
  EXPECT_FLOAT_EQ(m.m[0], 3);
  EXPECT_FLOAT_EQ(m.m[5], 3);
  EXPECT_FLOAT_EQ(m.m[10], 3);
  EXPECT_NEAR(map->bounds().extents.x, 3, 1e-4f) << "the 2-unit tile drawn 6 units wide";
}

// Where the rotation helpers send the x axis: Euler(0, angle, 125) turns by 125° about z, then by
// angle about y (left-handed: +y turns +x towards −z).
TEST_F(TilemapUtilTest, RotationTurnsTheWholeMapByTheFixedTilt) {
  map->SetTile({0, 0, 0}, MakeTile());
  map->SetTile({5, -2, 0}, MakeTile());
  const float c125 = std::cos(125 * kDeg2Rad), s125 = std::sin(125 * kDeg2Rad);
  for (float angle : {0.0f, 90.0f, -45.0f, 200.0f}) {
    TilemapUtil::SetTileRotation(map, angle);
    EXPECT_EQ(map->orientation(), Orientation::Custom);
    // Turning (1, 0, 0) by 125° about z gives (c125, s125, 0). Turning that about y leaves y alone
    // and gives (c125·ca, s125, -c125·sa); at 90° this is about (0, 0.82, 0.57).
    const float ca = std::cos(angle * kDeg2Rad), sa = std::sin(angle * kDeg2Rad);
    const Vector3 x = map->GetOrientationMatrix().MultiplyVector({1, 0, 0});
    EXPECT_NEAR(x.x, c125 * ca, 1e-5f) << angle;
    EXPECT_NEAR(x.y, s125, 1e-5f) << angle;
    EXPECT_NEAR(x.z, -c125 * sa, 1e-5f) << angle;
  }
  // Both tiles turned, each about its own cell: the box is no longer two flat squares.
  TilemapUtil::SetTileRotation(map, 90);
  // At 90° a corner of the tile reaches about 0.57 + 0.82 = 1.39 in depth, well over the limit.
  EXPECT_GT(map->bounds().extents.z, 0.5f);
  TilemapUtil::ReSetTileRotation(map);
  // Resetting puts in an identity matrix but keeps the Custom mode, so code that looks at the mode
  // alone can't tell a reset map from a turned one.
  EXPECT_EQ(map->orientation(), Orientation::Custom);
  const Matrix4x4 m = map->GetOrientationMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], Matrix4x4::identity().m[i], 1e-6f) << i;
  EXPECT_NEAR(map->bounds().extents.z, 0, 1e-6f);
  {
    ScopedLogCapture log;
    TilemapUtil::SetTileRotation(map, std::numeric_limits<float>::infinity());
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[TilemapUtil]"), 1u);
  }
}

TEST_F(TilemapUtilTest, ClearTilesEmptiesTheMapAndNoMapIsHarmless) {
  map->SetTile({0, 0, 0}, MakeTile());
  map->SetTile({-100000, 100000, 0}, MakeTile());
  TilemapUtil::ClearTiles(map);
  EXPECT_EQ(map->tileCount(), 0);
  EXPECT_EQ(map->GetTile({0, 0, 0}), nullptr);
  // With no map, the setters return without effect and GetTile gives a null tile.
  TilemapUtil::ClearTiles(nullptr);
  TilemapUtil::SetTileColor(nullptr, 0, 0, {}, nullptr);
  TilemapUtil::SetTileRotation(nullptr, 10);
  EXPECT_EQ(TilemapUtil::GetTile(nullptr, {}), nullptr);
}

}  // namespace
