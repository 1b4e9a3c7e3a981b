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
  std::shared_ptr<Atlas> GetAtlas() override { return nullptr; }
  void Clear() override {}
};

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
  EXPECT_FALSE(asset->IsLoaded());
  auto atlas = asset->GetAtlas();
  ASSERT_TRUE(atlas);
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(asset->GetAtlas(), atlas) << "read once";
  EXPECT_EQ(atlas->Pages()[0]->rendererObject, asset->PrimaryMaterial());
  EXPECT_EQ(atlas->Pages()[0]->texture, asset->PrimaryMaterial()->GetTexture("_MainTex"));
  EXPECT_EQ(asset->MaterialCount(), 1);
  asset->Clear();
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_NE(asset->GetAtlas(), atlas) << "read again after Clear";
}

TEST(SkeletonAssets, DataAssetReadsAgainstTheAtlasesThatHaveOne) {
  nlohmann::json j = nlohmann::json::parse(testing::kHeroDescription);
  j["skins"][0]["attachments"]["glow"]["spark"]["region"] = "body";
  auto asset = SkeletonDataAsset::CreateRuntimeInstance(j.dump(), {std::make_shared<NoAtlas>(), HeroAtlas()}, 0.01f,
                                                        true);
  ASSERT_TRUE(asset->IsLoaded());
  auto data = asset->GetSkeletonData();
  EXPECT_FLOAT_EQ(data->bones[2].x, 0.1f);
  auto body = std::static_pointer_cast<RegionAttachment>(data->defaultSkin->GetAttachment(0, "body"));
  ASSERT_TRUE(body->region);
  EXPECT_EQ(body->region->page->texture->width(), 64);

  Skeleton skeleton(data);
  asset->Clear();
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(&skeleton.Data(), data.get()) << "the skeleton keeps its data";
  EXPECT_NE(asset->GetSkeletonData(), data) << "read afresh";

  auto broken = SkeletonDataAsset::CreateRuntimeInstance("{}", {}, 1, true);
  EXPECT_FALSE(broken->IsLoaded());
  EXPECT_EQ(broken->GetSkeletonData(), nullptr);
}

}  // namespace
}  // namespace vd::skel
