// Runtime skeleton atlases: where pictures land on a page, what is copied into the page picture,
// the lines of the three refusals, and what clearing a page does to the regions handed out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "content/resource_manager.h"
#include "platform/core/log.h"
#include "presentation/zv_skeleton_atlas.h"
#include "tests/support/host_reset.h"

using vd::Color32;
using vd::skel::ZvAtlasPage;
using vd::skel::ZvAtlasRegion;
using vd::skel::ZVSkeletonAtlasAsset;

namespace {

struct Size {
  int w, h;
};
// Equality and the stream operator let the tests compare whole lists of places and print them when
// they differ.
struct Place {
  int x, y;
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Place& p) { return o << "(" << p.x << ", " << p.y << ")"; }
// Stands for a refusal; it cannot be mistaken for a place, since placed coordinates are never
// negative.
constexpr Place kNone{-1, -1};

Place PlaceOf(const std::shared_ptr<ZvAtlasRegion>& r) { return r ? Place{r->x, r->y} : kNone; }

// Texel (x, y) of picture `id`: every picture and texel tell apart.
Color32 Texel(int id, int x, int y) {
  // The casts wrap at 256, so columns repeat only in pictures wider than those compared texel by
  // texel here. Texel (9, 19) of picture 1 is (64, 96, 30, 255). The full alpha also sets every
  // texel apart from the page's transparent background.
  return {static_cast<uint8_t>(x * 7 + 1), static_cast<uint8_t>(y * 5 + 1), static_cast<uint8_t>(id * 30), 255};
}

class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    // The capture already exists while the host is reset, so it is emptied last and a test sees
    // only its own lines.
    log->Clear();
  }
  void TearDown() override {
    // The shader name is static and one test changes it; without this a failed assertion there
    // could leave the wrong name to later tests.
    ZvAtlasPage::CopyShaderName() = "Hidden/Copy";
    vd::testing::ResetHost();
  }
  // A picture of w × h texels the resource manager answers at path.
  void Offer(const std::string& path, int id, int w, int h) {
    auto t = std::make_shared<vd::Texture2D>(w, h, path);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t->SetPixel(x, y, Texel(id, x, y));
    ZV::ResourceManager::Instance()->GetResourceCache().AddResource(path, t, true);
  }
  static std::shared_ptr<ZvAtlasPage> Page() {
    // A 2048 x 2048 page with a gap of 2. PackRegion can be tested on it by sizes alone, with no
    // pictures or atlas asset.
    return std::make_shared<ZvAtlasPage>("RuntimeAtlas", 2048, 2048, 2, vd::render::RenderFormat::RGBA8,
                                         std::make_shared<vd::Material>(nullptr, "page"));
  }
  vd::ScopedLogCapture log;
};

}  // namespace

TEST_F(AtlasTest, SizesLandWhereTheWalkAndSplitOrdersPutThem) {
  struct Case {
    const char* name;
    std::vector<Size> sizes;
    std::vector<Place> want;
  };
  // Case two: below the first square 2048 - 102 = 1946 rows remain, too few for 2000, so it goes
  // to x = 102. Case three: 46 rows remain, one short of 47. Case five: the strip from y = 12 is
  // 2048 x 2036; a picture of that size is refused for want of the gap, while 2046 x 2034 plus 2
  // each way fills it exactly. Case six: 546 columns remain, too few for 1000 but just enough for
  // 544 + 2, and x = 0 wins over x = 1502.
  const Case cases[] = {
      {"equal squares fill the first column, 2 apart", {{100, 100}, {100, 100}, {100, 100}, {100, 100}},
       {{0, 0}, {0, 102}, {0, 204}, {0, 306}}},
      {"too tall for the column: beside the first", {{100, 100}, {100, 2000}, {100, 100}}, {{0, 0}, {102, 0}, {0, 102}}},
      {"the piece below is too low: right of it", {{100, 2000}, {100, 100}, {100, 47}}, {{0, 0}, {102, 0}, {102, 102}}},
      {"a whole page needs no gap on an empty page", {{2048, 2048}, {1, 1}}, {{0, 0}, kNone}},
      {"inside the packed extent the gap is needed", {{2046, 10}, {2048, 2036}, {2046, 2034}}, {{0, 0}, kNone, {0, 12}}},
      {"larger than every free area: none; the leftmost that holds it wins", {{1500, 1500}, {1000, 1000}, {544, 544}},
       {{0, 0}, kNone, {0, 1502}}},
  };
  for (const Case& c : cases) {
    auto page = Page();
    std::vector<Place> got;
    // Each place depends on those before it, so the order of the sizes is part of the case.
    for (Size s : c.sizes) got.push_back(PlaceOf(page->PackRegion(s.w, s.h)));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(AtlasTest, SeededSweepsNeverOverlapNorBreakTheGap) {
  for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
    // The standard fixes the generator's sequence for a seed but not how the distribution maps it,
    // so sizes may differ between standard libraries. The checks therefore test rules instead of
    // exact places.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> side(16, 256);
    auto page = Page();
    int misses = 0;
    // The misses are counted in total, not in a row; a refused size may be followed by a smaller
    // one that still fits, which fills the page tightly.
    while (misses < 20) {
      if (!page->PackRegion(side(random), side(random))) ++misses;
    }
    const auto& placed = page->InsertedRegions();
    // Guards the loops below, which would pass without checking anything if few or no places had
    // been made.
    ASSERT_GT(placed.size(), 40u) << "seed " << seed;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const ZvAtlasRegion& a = *placed[i];
      // Right and Bottom are treated as exclusive ends, so 2048 itself is allowed.
      ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.Right <= 2048 && a.Bottom <= 2048) << "seed " << seed << " place " << i;
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        const ZvAtlasRegion& b = *placed[j];
        // Two places are apart when the gap of 2 separates them on at least one side: a place
        // ending at 100 allows the next to begin at 102.
        const bool apart = a.Right + 2 <= b.x || b.Right + 2 <= a.x || a.Bottom + 2 <= b.y || b.Bottom + 2 <= a.y;
        ASSERT_TRUE(apart) << "seed " << seed << ": places " << i << " and " << j << " overlap or touch";
      }
    }
    // Every free area lies on the page and overlaps no place.
    for (const auto& f : page->FreeAreas()) {
      ASSERT_TRUE(f->x >= 0 && f->y >= 0 && f->Right <= 2048 && f->Bottom <= 2048);
      // Strict comparisons, so a free area may share an edge with a place but not a texel.
      for (const auto& p : placed)
        ASSERT_FALSE(f->x < p->Right && f->Right > p->x && f->y < p->Bottom && f->Bottom > p->y)
            << "seed " << seed << ": a free area covers a place";
    }
  }
}

TEST_F(AtlasTest, APackedPictureIsCopiedToItsPlaceAndLeavesTheRestOfThePage) {
  Offer("Skins/a.png", 1, 10, 20);
  Offer("Skins/b.png", 2, 6, 4);
  auto asset = ZVSkeletonAtlasAsset::CreateRuntimeInstance(std::make_shared<vd::Material>(nullptr, "skin"));
  EXPECT_FALSE(asset->IsLoaded());
  auto a = asset->PackSprite("Skins/a.png");
  auto b = asset->PackSprite("Skins/b.png");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(asset->IsLoaded());
  EXPECT_EQ(PlaceOf(a), (Place{0, 0}));
  // Picture a is 20 high, so b follows at 20 + 2 = 22.
  EXPECT_EQ(PlaceOf(b), (Place{0, 22}));
  const auto& page = asset->Page();
  ASSERT_TRUE(page->PageTexture());
  EXPECT_EQ(page->PageTexture()->name(), "PackedSheet[RuntimeAtlas]");
  EXPECT_EQ(page->width, 2048);
  EXPECT_EQ(a->page.get(), page.get());
  EXPECT_EQ(a->name, "Skins/a.png");
  EXPECT_EQ(a->originalWidth, 10);
  EXPECT_EQ(a->originalHeight, 20);
  EXPECT_EQ(a->ReferenceCount, 1);
  // The outer ring of the place is left out; v is the top row, v2 the bottom one.
  EXPECT_FLOAT_EQ(a->u, 1 / 2048.0f);
  // The uvs are inset by one texel: a spans 0 to 10 across, giving 1 and 9, and 0 to 20 down,
  // giving 19 and 1. For b the top row is 22 + 4 - 1 = 25.
  EXPECT_FLOAT_EQ(a->u2, 9 / 2048.0f);
  EXPECT_FLOAT_EQ(a->v, 19 / 2048.0f);
  EXPECT_FLOAT_EQ(a->v2, 1 / 2048.0f);
  EXPECT_FLOAT_EQ(b->v, 25 / 2048.0f);
  const vd::Texture2D& sheet = *page->PageTexture();
  // The corners belong to the outer ring, which the uvs omit but the copy must still include.
  for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 19}, {9, 19}, {4, 11}})
    EXPECT_EQ(sheet.GetPixel(x, y), Texel(1, x, y)) << "a " << x << "," << y;
  for (auto [x, y] : {std::pair{0, 0}, {5, 3}})
    EXPECT_EQ(sheet.GetPixel(x, 22 + y), Texel(2, x, y)) << "b " << x << "," << y;
  // The gap and the rest of the page stay transparent.
  for (auto [x, y] : {std::pair{10, 0}, {0, 20}, {0, 21}, {6, 22}, {100, 100}})
    EXPECT_EQ(sheet.GetPixel(x, y), (Color32{0, 0, 0, 0})) << x << "," << y;
  // The asset's material shows the page.
  EXPECT_EQ(asset->PrimaryMaterial()->GetTexture("_MainTex"), page->PageTexture());
  EXPECT_EQ(page->rendererObject, asset->PrimaryMaterial());
  EXPECT_EQ(asset->MaterialCount(), 1);
  EXPECT_EQ(asset->GetAtlas(), nullptr);
  EXPECT_EQ(asset->GetRegion("Skins/a.png"), a);
  EXPECT_EQ(asset->GetRegion("Skins/none.png"), nullptr);
}

TEST_F(AtlasTest, RefusalsLogTheirLineAndTakeNoPlace) {
  Offer("Skins/huge.png", 1, 2049, 4);
  Offer("Skins/ok.png", 2, 8, 8);
  struct Case {
    const char* path;
    bool shaderMissing;
    const char* line;
  };
  const Case cases[] = {
      {"Skins/missing.png", false, "[Packer] Skins/missing.png not found"},
      {"Skins/huge.png", false, "[Packer] A texture size is bigger than the sprite sheet size!"},
      {"Skins/ok.png", true, "[Packer] shader not found"},
  };
  for (const Case& c : cases) {
    log->Clear();
    // The copy material is static as well. It is dropped before the name changes, since one kept
    // from an earlier pack would hide the missing shader.
    ZvAtlasPage::CopyMaterial().reset();
    ZvAtlasPage::CopyShaderName() = c.shaderMissing ? "Hidden/NoSuchCopy" : "Hidden/Copy";
    auto asset = ZVSkeletonAtlasAsset::CreateRuntimeInstance(std::make_shared<vd::Material>(nullptr, "skin"));
    EXPECT_EQ(asset->PackSprite(c.path), nullptr) << c.path;
    EXPECT_EQ(log->Count(c.line), 1u) << c.path;
    // The refusal must leave no region behind, or the later good pack could not land at (0, 0).
    EXPECT_TRUE(asset->Page()->InsertedRegions().empty()) << c.path;
    EXPECT_EQ(asset->GetRegion(c.path), nullptr) << c.path;
    // Once the cause is gone the same page takes the picture at its first place.
    ZvAtlasPage::CopyShaderName() = "Hidden/Copy";
    EXPECT_EQ(PlaceOf(asset->PackSprite("Skins/ok.png")), (Place{0, 0})) << c.path;
  }
  // A full page refuses silently.
  log->Clear();
  Offer("Skins/page.png", 3, 2048, 2048);
  // Made without a material: packing has to work with nothing to show the page on.
  auto full = ZVSkeletonAtlasAsset::CreateRuntimeInstance(nullptr);
  ASSERT_TRUE(full->PackSprite("Skins/page.png"));
  EXPECT_EQ(full->PackSprite("Skins/ok.png"), nullptr);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Warning).empty());
}

TEST_F(AtlasTest, ClearDetachesTheRegionsAndTheNextPackStartsAnEmptyPage) {
  Offer("Skins/a.png", 1, 10, 20);
  auto asset = ZVSkeletonAtlasAsset::CreateRuntimeInstance(std::make_shared<vd::Material>(nullptr, "skin"));
  auto a = asset->PackSprite("Skins/a.png");
  ASSERT_TRUE(a && a->page);
  // Held here so its texture can still be inspected once Clear has let go of the page.
  auto material = asset->PrimaryMaterial();
  // A weak pointer, so the test itself does not keep the picture alive; afterwards it may be
  // either freed or marked destroyed.
  std::weak_ptr<vd::render::RenderTexture> picture = asset->Page()->PageTexture();
  asset->Clear();
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(a->page, nullptr) << "a cleared page's region must not show what comes there next";
  EXPECT_EQ(material->GetTexture("_MainTex"), nullptr);
  EXPECT_TRUE(picture.expired() || picture.lock()->IsDestroyed());
  auto again = asset->PackSprite("Skins/a.png");
  ASSERT_TRUE(again);
  // The old region is still held by a, so its address cannot be reused and the inequality proves a
  // new object.
  EXPECT_NE(again, a);
  EXPECT_EQ(PlaceOf(again), (Place{0, 0}));
  EXPECT_EQ(again->ReferenceCount, 1);
  // A page dropped without a clear detaches its regions too.
  auto dropped = ZVSkeletonAtlasAsset::CreateRuntimeInstance(nullptr);
  auto r = dropped->PackSprite("Skins/a.png");
  ASSERT_TRUE(r && r->page);
  // Releases the only reference the test holds to the asset; the region outlives it through r.
  dropped.reset();
  EXPECT_EQ(r->page, nullptr);
}
