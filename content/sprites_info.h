#pragma once
// ZV::ZVSpritesInfo: the sprite-sheet information asset that the content carries beside each
// packed sprite sheet (data asset class "ZV.ZVSpritesInfo"): the sprite-name hashes of the sheet's
// sprites sorted ascending, parallel polygon flags and trimming data, and the sheet's alpha mask.
//
// Rules:
// - The sheet index (spritesInfos) maps |hash of the asset's name| (ZV::SpriteSheetKey) to the
//   asset, sorted by key. It is built from every ".asset" under the resource root once the
//   resource manager is ready, and built again whenever the bundle manager's asset map has changed
//   since (so a lookup while the bundles are still loading never fixes a half index for good). A
//   build that finds no sheet is remembered like any other until the map changes.
// - sheetName is the resource path of the sheet's texture: the asset's path without its leading
//   "assets/zvresources/" (once, from the front, ASCII case-insensitive), extension ".png".
// - Lookups before the resource manager is ready find nothing and leave the index unbuilt.
// - Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/simple_dict.h"
#include "platform/assets/asset_types.h"

namespace ZV {

struct MaskInfo {
  std::string maskTexture;
  bool maskInUV2 = false;
};

class ZVSpritesInfo : public vd::DataAsset {
 public:
  static constexpr const char* kClassName = "ZV.ZVSpritesInfo";
  static constexpr const char* DEFAULT_SHADER_NAME = "UI/Default(AlphaSplit)";

  std::vector<int32_t> atlasHash;
  std::vector<bool> needPolygon;
  std::vector<vd::Vector4> trimming;
  MaskInfo maskInfo;
  std::string sheetName;

  void ReadFields(const vd::FieldReader& fields) override;

  // Trimming and polygon flag of a sprite of this sheet; (0, 0, 0, 0) and false when it has none.
  void GetSpriteInfo(std::string_view spriteName, vd::Vector4& trim, bool& polygon) const;
  bool Contains(int32_t spriteNameHash) const;
  const MaskInfo& Mask() const { return maskInfo; }

  static void LoadAllSpritesInfos();
  // The information asset of a sheet by its texture's name (file name without extension).
  static std::shared_ptr<ZVSpritesInfo> GetSpritesInfo(std::string_view textureName);
  // The sheet's resource path of the first sheet (ascending key order) that holds the sprite.
  static std::optional<std::string> GuessSheetname(std::string_view spriteName);

  static const std::shared_ptr<vd::Material>& defaultMaterial();
  static const std::shared_ptr<vd::Material>& defaultMaterialUV2();

  // Registers the class with the data-asset types (idempotent).
  static void RegisterType();

 private:
  static bool EnsureLoaded();
  static std::unique_ptr<DataStructure::SimpleDict<std::shared_ptr<ZVSpritesInfo>>>& spritesInfos();
  int Find(int32_t hash) const;
};

}  // namespace ZV
