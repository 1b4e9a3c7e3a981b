#pragma once
// The skeleton runtime's assets: atlas assets (a base and the file-based one) and the skeleton data
// asset that reads a description against them.
//
// Rules:
// - An atlas asset answers its materials (one per page), whether it is loaded, and its atlas
//   (or none, for atlas assets that keep their pages otherwise); Clear drops what it loaded.
// - The file atlas asset reads its atlas text on the first GetAtlas; page i draws with material i
//   (the page's rendererObject) and the material's "_MainTex" is the page picture.
// - The skeleton data asset reads its description on the first GetSkeletonData, with the scale, its
//   atlas assets' atlases (those that have one, in order) and the mix times; a failure is the parser's
//   one line and no data, read again on the next call. Clear drops the data; skeletons made from it
//   keep theirs.
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/atlas.h"
#include "platform/skeleton/skeleton_data.h"

namespace vd::skel {

class AtlasAssetBase : public DataAsset {
 public:
  virtual bool IsLoaded() const = 0;
  virtual std::vector<std::shared_ptr<Material>> Materials() const = 0;
  virtual int MaterialCount() const = 0;
  virtual std::shared_ptr<Material> PrimaryMaterial() const = 0;
  virtual std::shared_ptr<Atlas> GetAtlas() = 0;
  virtual void Clear() = 0;
};

class FileAtlasAsset : public AtlasAssetBase {
 public:
  std::string TypeName() const override { return "vd.FileAtlasAsset"; }
  std::string atlasText;
  std::vector<std::shared_ptr<Material>> materials;

  bool IsLoaded() const override { return atlas_ != nullptr; }
  std::vector<std::shared_ptr<Material>> Materials() const override { return materials; }
  int MaterialCount() const override { return static_cast<int>(materials.size()); }
  std::shared_ptr<Material> PrimaryMaterial() const override { return materials.empty() ? nullptr : materials[0]; }
  std::shared_ptr<Atlas> GetAtlas() override;
  void Clear() override { atlas_.reset(); }

 private:
  std::shared_ptr<Atlas> atlas_;
};

struct MixTime {
  std::string from, to;
  float duration = 0;
};

class SkeletonDataAsset : public DataAsset {
 public:
  std::string TypeName() const override { return "vd.SkeletonDataAsset"; }
  // An asset made at run time from a description, atlas assets and a scale; `initialize` reads the
  // data at once.
  static std::shared_ptr<SkeletonDataAsset> CreateRuntimeInstance(std::string description,
                                                                  std::vector<std::shared_ptr<AtlasAssetBase>> atlases,
                                                                  float scale, bool initialize);
  std::string description;
  std::vector<std::shared_ptr<AtlasAssetBase>> atlasAssets;
  float scale = 1;
  float defaultMix = 0;
  std::vector<MixTime> mixTimes;

  std::shared_ptr<SkeletonData> GetSkeletonData();
  bool IsLoaded() const { return data_ != nullptr; }
  void Clear() { data_.reset(); }
  // Sets the mix times on a state of this asset's data.
  void ApplyMixTimes(AnimationState& state) const;

 private:
  std::shared_ptr<SkeletonData> data_;
};

}  // namespace vd::skel
