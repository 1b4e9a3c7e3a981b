// The atlas and skeleton data assets: pages dressed with their materials, regions searched in the
// atlases that have one, Clear dropping only the asset's own data.
#include <gtest/gtest.h>

#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_assets.h"
#include "tests/platform/skeleton/fixture.h"

namespace vd::skel {
namespace {

// An atlas asset with no atlas of its own, like pages packed at run time.
class NoAtlas : public AtlasAssetBase {
 public:
  bool IsLoaded() const override { return false; }
  std::vector<std::shared_ptr<Material>> Materials() const override { return {}; }
  int MaterialCount() const override { return 0; }
  std::shared_ptr<Material> PrimaryMaterial() const override { return nullptr; }
  // Null is a legal answer: the data asset test puts this asset ahead of a real one and expects it
  // to be passed over.
  std::shared_ptr<Atlas> GetAtlas() override { return nullptr; }
  void Clear() override {}
};

// Pairs the fixture's atlas text with one material for its one page. The texture is 64 x 32, the
// same size as the page in the text, and sits under "_MainTex", where the tests read it back.
std::shared_ptr<FileAtlasAsset> HeroAtlas() {
  auto atlas = std::make_shared<FileAtlasAsset>();
  atlas->atlasText = testing::kHeroAtlas;
  auto material = std::make_shared<Material>(nullptr, "hero page");
  material->SetTexture("_MainTex", std::make_shared<Texture2D>(64, 32, "hero page"));
  atlas->materials = {material};
  return atlas;
}

TEST(SkeletonAssets, FileAtlasDressesItsPagesWithItsMaterials) {
  auto asset = HeroAtlas();
  // Setting the text and materials loads nothing; the first GetAtlas call does the reading.
  EXPECT_FALSE(asset->IsLoaded());
  auto atlas = asset->GetAtlas();
  ASSERT_TRUE(atlas);
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(asset->GetAtlas(), atlas) << "read once";
  // The page carries the material itself and the texture found in it, so drawing code can go from
  // a region to its page and on to both.
  EXPECT_EQ(atlas->Pages()[0]->rendererObject, asset->PrimaryMaterial());
  EXPECT_EQ(atlas->Pages()[0]->texture, asset->PrimaryMaterial()->GetTexture("_MainTex"));
  EXPECT_EQ(asset->MaterialCount(), 1);
  asset->Clear();
  EXPECT_FALSE(asset->IsLoaded());
  // The old atlas is still held by the local pointer, so its address cannot be reused and the
  // comparison really shows a new object.
  EXPECT_NE(asset->GetAtlas(), atlas) << "read again after Clear";
}

TEST(SkeletonAssets, DataAssetReadsAgainstTheAtlasesThatHaveOne) {
  nlohmann::json j = nlohmann::json::parse(testing::kHeroDescription);
  // The spark has no region of its own in the atlas, and one missing region refuses the whole
  // description, so it borrows the body's.
  j["skins"][0]["attachments"]["glow"]["spark"]["region"] = "body";
  auto asset = SkeletonDataAsset::CreateRuntimeInstance(j.dump(), {std::make_shared<NoAtlas>(), HeroAtlas()}, 0.01f,
                                                        true);
  ASSERT_TRUE(asset->IsLoaded());
  auto data = asset->GetSkeletonData();
  // Bone 2 is lower, at x 10 in the description; the scale of 0.01 makes that 0.1.
  EXPECT_FLOAT_EQ(data->bones[2].x, 0.1f);
  auto body = std::static_pointer_cast<RegionAttachment>(data->defaultSkin->GetAttachment(0, "body"));
  ASSERT_TRUE(body->region);
  // The texture built in HeroAtlas is 64 wide, so this shows the region came through the second
  // atlas with its page already dressed.
  EXPECT_EQ(body->region->page->texture->width(), 64);

  Skeleton skeleton(data);
  // Clear drops the asset's own reference. The skeleton shares ownership of its data and goes on
  // working with the old copy, while the next read builds another.
  asset->Clear();
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(&skeleton.Data(), data.get()) << "the skeleton keeps its data";
  EXPECT_NE(asset->GetSkeletonData(), data) << "read afresh";

  // An object without a format is refused when parsed. The asset is still created, and reports the
  // failure by staying unloaded and returning null, without throwing.
  auto broken = SkeletonDataAsset::CreateRuntimeInstance("{}", {}, 1, true);
  EXPECT_FALSE(broken->IsLoaded());
  EXPECT_EQ(broken->GetSkeletonData(), nullptr);
}

}  // namespace
}  // namespace vd::skel

namespace vd::skel {
namespace {

TEST(SkeletonRemap, ClonesTakeTheNewRegionsUvsAndOriginalSize) {
  auto atlas = ParseAtlasText(testing::kHeroAtlas, "hero.atlas");
  auto data = ParseSkeletonDescription(testing::kHeroDescription, "hero");
  ASSERT_TRUE(atlas && data);
  auto arm = atlas->FindRegion("arm");    // turned, 10 x 4 at (20, 0) of a 64 x 32 page
  auto body = atlas->FindRegion("body");  // 20 x 10 at (0, 0), original 24 x 12
  auto region = data->defaultSkin->GetAttachment(0, "body");
  auto mesh = data->defaultSkin->GetAttachment(1, "arm");

  // The last two arguments take the size from the region's original 10 x 4 and multiply it by 0.5,
  // giving 5 x 2. The result is a clone, so the skin's attachment keeps its own uvs.
  auto r = std::static_pointer_cast<RegionAttachment>(RemapToRegion(region, arm, true, true, 0.5f));
  EXPECT_EQ(r->region, arm);
  EXPECT_FLOAT_EQ(r->width, 5);
  EXPECT_FLOAT_EQ(r->height, 2);
  // Bottom-left corner of the picture: the turned place's top-left.
  EXPECT_FLOAT_EQ(r->uvs[0], 20 / 64.0f);
  EXPECT_FLOAT_EQ(r->uvs[1], 1);
  EXPECT_FLOAT_EQ(std::static_pointer_cast<RegionAttachment>(region)->uvs[0], 0) << "the original keeps its uvs";

  // The third argument makes a mesh clone a linked mesh that shares its geometry with the parent,
  // so just the uvs and size are its own. The width is the original 24 times 0.01, not the packed
  // 20.
  auto linked = std::static_pointer_cast<MeshAttachment>(RemapToRegion(mesh, body, true, true, 0.01f));
  EXPECT_EQ(linked->Type(), AttachmentType::LinkedMesh);
  EXPECT_EQ(linked->parentMesh, mesh);
  EXPECT_EQ(linked->geometry, std::static_pointer_cast<MeshAttachment>(mesh)->geometry);
  EXPECT_FLOAT_EQ(linked->width, 0.24f);
  // Region uv (1, 1), the region's bottom-right: (u2, v2) of the body place.
  EXPECT_FLOAT_EQ(linked->uvs[4], 20 / 64.0f);
  // The body is 10 high on a page of 32 and v counts from the bottom: 1 - 10 / 32 = 22 / 32.
  EXPECT_FLOAT_EQ(linked->uvs[5], 22 / 32.0f);
  // A clone of the clone links to the first mesh, not to the clone.
  auto again = std::static_pointer_cast<MeshAttachment>(RemapToRegion(linked, arm, true, false, 1));
  // Linking to the first mesh keeps chains from growing when an attachment is remapped again and
  // again.
  EXPECT_EQ(again->parentMesh, mesh);
  EXPECT_FLOAT_EQ(again->width, 0.24f) << "size kept without useOriginalSize";
  auto copied = RemapToRegion(mesh, body, false, false, 1);
  // With the third argument false the clone is a plain mesh with no parent link.
  EXPECT_EQ(copied->Type(), AttachmentType::Mesh);
}

TEST(SkeletonRemap, TextureBecomesAWholePageRegion) {
  auto texture = std::make_shared<Texture2D>(8, 4, "hat");
  auto material = std::make_shared<Material>(nullptr, "hat material");
  // No atlas text is involved: a page is made around the texture and the material, and the region
  // covers it whole.
  auto region = RegionFromTexture(texture, material);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->page->texture, texture);
  EXPECT_EQ(region->page->rendererObject, material);
  EXPECT_EQ(region->originalWidth, 8);
  EXPECT_FLOAT_EQ(region->u, 0);
  // v counts from the bottom row, so the top edge of the picture is 1 and the bottom edge is 0.
  EXPECT_FLOAT_EQ(region->v, 1);
  EXPECT_FLOAT_EQ(region->u2, 1);
  EXPECT_FLOAT_EQ(region->v2, 0);
  // Without a texture there is no size to build a page from, and the answer is null.
  EXPECT_EQ(RegionFromTexture(nullptr, material), nullptr);
}

}  // namespace
}  // namespace vd::skel
