/*
 * Loads atlases and skeleton data on first request and keeps the result, so later calls hand back
 * the same object until Clear. A skeleton data asset first asks its atlas assets for their
 * atlases, which ties pages to materials, then parses its description against them. A failed parse
 * leaves nothing cached, so the next call tries again.
 */
#include "platform/skeleton/skeleton_assets.h"

namespace vd::skel {

std::shared_ptr<Atlas> FileAtlasAsset::GetAtlas() {
  if (atlas_) return atlas_;
  atlas_ = ParseAtlasText(atlasText, name());
  if (!atlas_) return nullptr;
  const auto& pages = atlas_->Pages();
  // Pages past the end of the material list, or whose material entry is null, stay as parsed.
  for (std::size_t i = 0; i < pages.size() && i < materials.size(); ++i) {
    if (!materials[i]) continue;
    pages[i]->rendererObject = materials[i];
    pages[i]->texture = materials[i]->GetTexture("_MainTex");
  }
  return atlas_;
}

std::shared_ptr<SkeletonDataAsset> SkeletonDataAsset::CreateRuntimeInstance(
    std::string description, std::vector<std::shared_ptr<AtlasAssetBase>> atlases, float scale, bool initialize) {
  auto asset = std::make_shared<SkeletonDataAsset>();
  asset->description = std::move(description);
  asset->atlasAssets = std::move(atlases);
  asset->scale = scale;
  if (initialize) asset->GetSkeletonData();
  return asset;
}

std::shared_ptr<SkeletonData> SkeletonDataAsset::GetSkeletonData() {
  if (data_) return data_;
  std::vector<std::shared_ptr<Atlas>> atlases;
  for (const auto& a : atlasAssets)
    if (a)
      if (auto atlas = a->GetAtlas()) atlases.push_back(std::move(atlas));
  data_ = ParseSkeletonDescription(description, name(), scale, atlases);
  return data_;
}

void SkeletonDataAsset::ApplyMixTimes(AnimationState& state) const {
  state.SetDefaultMix(defaultMix);
  for (const auto& m : mixTimes) state.SetMix(m.from, m.to, m.duration);
}

}  // namespace vd::skel
