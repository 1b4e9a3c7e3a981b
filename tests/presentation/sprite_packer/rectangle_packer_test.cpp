// The rectangle packer: where rectangles land, the free areas it keeps, recycled places, and seeded
// runs that never overlap or break the gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "presentation/sprite_packer.h"

using ZV::SpritePacker::IntRectangle;
using ZV::SpritePacker::RectanglePacker;

namespace {

struct Place {
  int x, y;
  bool operator==(const Place&) const = default;
};
struct Box {
  int x, y, w, h;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Place& p) { return o << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << ")";
}

// Where a w × h rectangle lands, or (-1, -1) when nothing holds it.
Place Pack(RectanglePacker& p, int w, int h) {
  const IntRectangle* r = p.AddRectangle(w, h);
  return r ? Place{r->x, r->y} : Place{-1, -1};
}

std::vector<Box> FreeAreas(const RectanglePacker& p) {
  std::vector<Box> out;
  for (const IntRectangle* r : p.freeAreas()) out.push_back({r->x, r->y, r->width, r->height});
  return out;
}

std::vector<IntRectangle> Packed(const RectanglePacker& p) {
  std::vector<IntRectangle> out;
  for (int i = 0; i < p.rectangleCount(); ++i) {
    IntRectangle r;
    p.GetRectangle(i, &r);
    out.push_back(r);
  }
  return out;
}

}  // namespace

TEST(RectanglePacker, PicturesFillTheFirstColumnBeforeTheNext) {
  RectanglePacker p(2048, 2048, 4);
  std::vector<Place> got;
  for (int i = 0; i < 4; ++i) got.push_back(Pack(p, 100, 100));
  EXPECT_EQ(got, (std::vector<Place>{{0, 0}, {0, 104}, {0, 208}, {0, 312}}));
  EXPECT_EQ(p.rectangleCount(), 4);
  EXPECT_EQ(p.packedWidth(), 100);
  EXPECT_EQ(p.packedHeight(), 412);
  EXPECT_EQ(p.padding(), 4);
}

// Each row: a sheet, the rectangles packed one after another, and where each lands.
TEST(RectanglePacker, PaddingIsKeptInsideThePackedExtentAndExactFitsStopTheSearch) {
  struct Case {
    const char* name;
    int width, height, padding;
    std::vector<std::pair<int, int>> sizes;
    std::vector<Place> places;
  };
  const Case cases[] = {
      {"a rectangle as large as the empty sheet fits without its gap", 64, 32, 4, {{64, 32}, {1, 1}}, {{0, 0}, {-1, -1}}},
      {"below a packed row the gap is needed: 100 x 46 does not fit 46 free rows, 96 x 42 does",
       100, 100, 4, {{100, 50}, {100, 46}, {96, 42}}, {{0, 0}, {-1, -1}, {0, 54}}},
      {"a strip fills left to right, each place an exact fit of the strip's height",
       100, 10, 0, {{10, 10}, {10, 10}, {10, 10}, {70, 10}, {1, 1}}, {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {-1, -1}}},
      {"inside the packed extent the gap is kept even at the sheet's edge", 30, 12, 2, {{10, 10}, {10, 10}, {4, 10}},
       {{0, 0}, {12, 0}, {24, 0}}},
      {"one pixel more than the room left with its gap is refused", 30, 12, 2, {{10, 10}, {10, 10}, {5, 10}},
       {{0, 0}, {12, 0}, {-1, -1}}},
      {"a strip as high as the rectangles has no room for the gap below them", 30, 10, 2, {{10, 10}, {10, 10}},
       {{0, 0}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RectanglePacker p(c.width, c.height, c.padding);
    std::vector<Place> got;
    for (auto [w, h] : c.sizes) got.push_back(Pack(p, w, h));
    EXPECT_EQ(got, c.places);
  }
}

// An exact fit ends the walk over the free areas (last to first) at once, so a recycled place at
// the end of the list wins over a place further left.
TEST(RectanglePacker, AnExactFitWinsOverAPlaceFurtherLeft) {
  RectanglePacker p(100, 10, 0);
  for (int i = 0; i < 3; ++i) Pack(p, 10, 10);
  p.RecyclingRectangles({IntRectangle(0, 0, 10, 10), IntRectangle(20, 0, 10, 10)});
  EXPECT_EQ(FreeAreas(p), (std::vector<Box>{{30, 0, 70, 10}, {0, 0, 10, 10}, {20, 0, 10, 10}}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{20, 0}));
  // The strip's rest was only touched: split again, it goes to the end and is the next exact fit.
  EXPECT_EQ(FreeAreas(p), (std::vector<Box>{{0, 0, 10, 10}, {30, 0, 70, 10}}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{30, 0}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{40, 0}));
  EXPECT_EQ(Pack(p, 50, 10), (Place{50, 0}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{0, 0}));  // the strip is full: the hole on the left at last
}

// Areas that only touch the padded target are split too (and come back whole at the end of the
// list); pieces inside other pieces are dropped.
TEST(RectanglePacker, TouchingAreasAreSplitAndContainedPiecesDropped) {
  RectanglePacker p(100, 100, 4);
  Pack(p, 10, 10);
  EXPECT_EQ(FreeAreas(p), (std::vector<Box>{{0, 14, 100, 86}, {14, 0, 86, 100}}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{0, 14}));
  EXPECT_EQ(FreeAreas(p), (std::vector<Box>{{0, 28, 100, 72}, {14, 0, 86, 100}}));
  // Without a gap a rectangle right beside another splits the area it touches.
  RectanglePacker strip(100, 10, 0);
  Pack(strip, 10, 10);
  Pack(strip, 10, 10);
  EXPECT_EQ(FreeAreas(strip), (std::vector<Box>{{20, 0, 80, 10}}));
}

TEST(RectanglePacker, RecycledPlacesComeBackWithTheirGap) {
  RectanglePacker p(100, 100, 4);
  EXPECT_EQ(Pack(p, 10, 10), (Place{0, 0}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{0, 14}));
  const auto before = FreeAreas(p);
  // Not packed here (another place, another size): nothing changes.
  p.RecyclingRectangles({IntRectangle(50, 50, 10, 10), IntRectangle(0, 0, 10, 11)});
  EXPECT_EQ(FreeAreas(p), before);
  EXPECT_EQ(p.rectangleCount(), 2);
  p.RecyclingRectangles({IntRectangle(0, 0, 10, 10)});
  EXPECT_EQ(p.rectangleCount(), 1);
  EXPECT_EQ(FreeAreas(p).back(), (Box{0, 0, 14, 14}));
  EXPECT_EQ(Pack(p, 10, 10), (Place{0, 0}));
  // The rectangles in packing order, with their ids.
  ASSERT_EQ(p.rectangleCount(), 2);
  EXPECT_EQ(p.GetRectangleId(0), 1);
  EXPECT_EQ(p.GetRectangleId(1), 2);
  EXPECT_EQ(p.GetRectangleId(2), -1);
  EXPECT_EQ(p.GetRectangle(5), nullptr);
  std::unique_ptr<IntRectangle> copy(p.GetRectangle(0));
  ASSERT_TRUE(copy);
  EXPECT_EQ((Box{copy->x, copy->y, copy->width, copy->height}), (Box{0, 14, 10, 10}));
  EXPECT_EQ(copy->right, 10);
  EXPECT_EQ(copy->bottom, 24);
  // Reset forgets everything and takes the new gap.
  p.Reset(50, 50, 0);
  EXPECT_EQ(p.rectangleCount(), 0);
  EXPECT_EQ(FreeAreas(p), (std::vector<Box>{{0, 0, 50, 50}}));
  EXPECT_EQ(Pack(p, 50, 50), (Place{0, 0}));
}

// Seeded runs, with recycling on the way: every rectangle inside the sheet, any two apart by at
// least the gap on some axis, no free area over a packed rectangle.
TEST(RectanglePacker, SeededRunsNeverOverlapAndKeepTheGap) {
  struct Case {
    int width, height, padding, minSide, maxSide, count;
    unsigned seed;
    int recycleEvery;  // 0: never
  };
  const Case cases[] = {
      {512, 512, 4, 8, 64, 400, 1u, 0},   {512, 512, 4, 8, 64, 400, 2u, 7},  {256, 256, 0, 1, 40, 300, 3u, 5},
      {300, 200, 3, 5, 120, 200, 4u, 3},  {2048, 2048, 4, 8, 256, 300, 5u, 0}, {128, 512, 8, 4, 30, 300, 6u, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", padding " << c.padding);
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> side(c.minSide, c.maxSide);
    RectanglePacker p(c.width, c.height, c.padding);
    int placed = 0;
    for (int i = 0; i < c.count; ++i) {
      if (c.recycleEvery && i % c.recycleEvery == c.recycleEvery - 1 && p.rectangleCount() > 0) {
        IntRectangle r;
        p.GetRectangle(static_cast<int>(rng() % static_cast<unsigned>(p.rectangleCount())), &r);
        p.RecyclingRectangles({r});
      }
      if (p.AddRectangle(side(rng), side(rng))) ++placed;
    }
    EXPECT_GT(placed, 10);
    const auto rects = Packed(p);
    const int gap = c.padding;
    for (size_t i = 0; i < rects.size(); ++i) {
      const IntRectangle& a = rects[i];
      ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.right <= c.width && a.bottom <= c.height) << "outside: " << a.x << "," << a.y;
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const IntRectangle& b = rects[j];
        const bool apart = a.right + gap <= b.x || b.right + gap <= a.x || a.bottom + gap <= b.y || b.bottom + gap <= a.y;
        ASSERT_TRUE(apart) << "(" << a.x << "," << a.y << "," << a.width << "," << a.height << ") and (" << b.x << ","
                           << b.y << "," << b.width << "," << b.height << ")";
      }
      for (const IntRectangle* f : p.freeAreas())
        ASSERT_TRUE(f->right <= a.x || a.right <= f->x || f->bottom <= a.y || a.bottom <= f->y)
            << "free area over a packed rectangle";
    }
  }
}
