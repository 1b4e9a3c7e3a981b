// The content build's skeleton step: pictures packed into pages whose regions show the same pixels,
// the description checked against them, nothing written when it does not read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/skeleton/atlas.h"
#include "platform/skeleton/skeleton_data.h"
#include "tests/support/temp_files.h"
#include "tools/content_build/skeleton_pack.h"

namespace vd::skel {
namespace {

namespace fs = std::filesystem;

// A w x h picture whose pixel (x, y from the top) is (x, y, 7 * w, 255).
void PutPicture(const fs::path& path, int w, int h) {
  Texture2D t(w, h, "p");
  // Texture rows count from the bottom, so the row y from the top is written at h - 1 - y: in a
  // picture 6 high, y = 0 lands in row 5. The blue value tells pictures apart by width: 10, 30, 25
  // and 3 give 70, 210, 175 and 21.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.SetPixel(x, h - 1 - y, {uint8_t(x), uint8_t(y), uint8_t(7 * w), 255});
  auto png = t.EncodeToPNG();
  vd::testing::Put(path, std::string(png.begin(), png.end()));
}

// The argument becomes the region of attachment "b", while attachment "a" names no region. A
// caller thus decides whether the description fits the pictures by passing a name that exists
// among them or one that does not.
std::string Description(const char* second) {
  return nlohmann::json{{"format", "vd-skeleton"},
                        {"version", 1},
                        {"bones", {{{"name", "root"}}}},
                        {"slots", {{{"name", "a"}, {"bone", "root"}, {"attachment", "a"}}}},
                        {"skins",
                         {{{"name", "default"},
                           {"attachments",
                            {{"a", {{"a", {{"width", 10}, {"height", 6}}}, {"b", {{"region", second}, {"width", 1}}}}}}}}}}}
      .dump();
}

TEST(SkeletonPack, PacksPicturesIntoPagesThatShowThem) {
  const fs::path dir = vd::testing::FreshTempDir("skeleton_pack");
  const struct {
    const char* name;
    int w, h;
  } pictures[] = {{"a", 10, 6}, {"b", 30, 20}, {"c", 25, 25}, {"d", 3, 40}};
  for (const auto& p : pictures) PutPicture(dir / "pictures" / (std::string(p.name) + ".png"), p.w, p.h);
  vd::testing::Put(dir / "hero.json", Description("b"));
  tool::SkeletonPackOptions options;
  options.pageSize = 48;  // "d" and "c" fill the first page's first shelf; the rest go below or on
  const auto rep = tool::PackSkeleton((dir / "pictures").string(), (dir / "hero.json").string(), (dir / "out").string(),
                                      "hero", options);
  ASSERT_TRUE(rep.ok) << (rep.lines.empty() ? "" : rep.lines[0]);
  auto atlas = ParseAtlasText(vd::testing::Slurp(dir / "out" / "hero.atlas.txt"), "hero.atlas.txt");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->Regions().size(), 4u);
  for (const auto& p : pictures) {
    auto r = atlas->FindRegion(p.name);
    ASSERT_TRUE(r) << p.name;
    EXPECT_EQ(r->width, p.w);
    EXPECT_EQ(r->height, p.h);
    Texture2D page(0, 0);
    const std::string png = vd::testing::Slurp(dir / "out" / r->page->texturePath);
    // The page starts as 0 x 0 and takes its size from the decoded PNG, so its height may be read
    // only after this succeeds.
    ASSERT_TRUE(page.LoadImage({reinterpret_cast<const uint8_t*>(png.data()), png.size()}));
    // The picture's top-left and bottom-right pixels, found through the region's place.
    const int pageH = page.height();
    // Region places count from the page's top and GetPixel from its bottom, hence the flip. The
    // top-left pixel of a picture is (0, 0, 7 * w).
    EXPECT_EQ(page.GetPixel(r->x, pageH - 1 - r->y), (Color32{0, 0, uint8_t(7 * p.w), 255})) << p.name;
    // The last row lies r->y + h - 1 from the top, which flips to pageH - r->y - h. For "a", 10 x
    // 6, the colour there must be (9, 5, 70).
    EXPECT_EQ(page.GetPixel(r->x + p.w - 1, pageH - r->y - p.h),
              (Color32{uint8_t(p.w - 1), uint8_t(p.h - 1), uint8_t(7 * p.w), 255}))
        << p.name;
  }
  for (const auto& a : atlas->Regions())
    for (const auto& b : atlas->Regions()) {
      // A region is not compared with itself, and regions on different pages may share coordinates
      // freely.
      if (a == b || a->page != b->page) continue;
      // Edges may touch: a region at x 0 with width 10 and another at x 10 count as apart.
      const bool apart = a->x + a->width <= b->x || b->x + b->width <= a->x || a->y + a->height <= b->y ||
                         b->y + b->height <= a->y;
      EXPECT_TRUE(apart) << a->name << " overlaps " << b->name;
    }
  auto data = nlohmann::json::parse(vd::testing::Slurp(dir / "out" / "hero_skeleton.asset"));
  EXPECT_EQ(data["className"], "vd.SkeletonDataAsset");
  // The skeleton asset refers to its atlas by the file name without extension, so this string and
  // the file looked for below must change together.
  EXPECT_EQ(data["fields"]["atlases"][0], "hero_atlas");
  EXPECT_TRUE(fs::exists(dir / "out" / "hero_atlas.asset"));
}

TEST(SkeletonPack, RefusesWhatDoesNotReadAndWritesNothing) {
  const fs::path dir = vd::testing::FreshTempDir("skeleton_pack_refused");
  PutPicture(dir / "pictures" / "a.png", 4, 4);
  // At 80 pixels wide this cannot fit the 64 pixel page set below, whatever else is packed.
  PutPicture(dir / "big" / "a.png", 80, 4);
  vd::testing::Put(dir / "missing.json", Description("nowhere"));
  vd::testing::Put(dir / "ok.json", Description("a"));
  // The object is never closed, so parsing fails before any field is looked at.
  vd::testing::Put(dir / "broken.json", "{\"format\": \"vd-skeleton\"");
  tool::SkeletonPackOptions small;
  small.pageSize = 64;
  const struct {
    const char* name;
    const char* pictures;
    const char* description;
    const char* problem;
  } cases[] = {
      {"a region in no picture", "pictures", "missing.json", "does not read against the packed pictures"},
      {"not a description", "pictures", "broken.json", "is not JSON"},
      {"a picture larger than a page", "big", "ok.json", "larger than a page"},
  };
  // The cases share one output directory, and a refusal must come before it is even created. One
  // case that leaves it behind would make the later ones fail as well.
  for (const auto& c : cases) {
    const auto rep = tool::PackSkeleton((dir / c.pictures).string(), (dir / c.description).string(),
                                        (dir / "out").string(), "hero", small);
    EXPECT_FALSE(rep.ok) << c.name;
    // This has to stop the test, since the next line indexes the first report line.
    ASSERT_FALSE(rep.lines.empty()) << c.name;
    EXPECT_NE(rep.lines[0].find(c.problem), std::string::npos) << c.name << ": " << rep.lines[0];
    EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
  }
}

}  // namespace
}  // namespace vd::skel
