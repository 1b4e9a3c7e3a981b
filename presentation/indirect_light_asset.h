#pragma once
// ZV::Render::IndirectLightAsset: a data asset of order-2 spherical-harmonics ambient coefficients
// (nine colour triples) with an environment texture, installed as the scene's ambient light.
//
// Fields in files: "coff", an array of [r, g, b] (or {"r", "g", "b"}) triples. A list that is not
// nine triples keeps what it has; Apply reads the missing ones as 0 and ignores the extras, with
// one error line.
#include <memory>
#include <vector>

#include "platform/assets/asset_types.h"

namespace ZV::Render {

class IndirectLightAsset : public vd::DataAsset {
 public:
  static constexpr const char* kClassName = "ZV.Render.IndirectLightAsset";
  IndirectLightAsset() : coff(9, vd::Vector3{0, 0, 0}) {}
  void ReadFields(const vd::FieldReader& fields) override;

  std::vector<vd::Vector3> coff;
  std::shared_ptr<vd::Texture2D> envTex;

  static int ProbeTextureID();
  static int ProbeIntensityID();

  // Ambient mode probe, intensity, the probe from coff; global "_ProbeTexture" = envTex and
  // "_ProbeIntensity" = intensity.
  void Apply(float intensity = 1);
  // Probe all zero, global "_ProbeTexture" none and "_ProbeIntensity" 0.
  static void Revert();
};

// Registers the class with the data-asset types (once).
void RegisterPresentationDataAssetTypes();

}  // namespace ZV::Render
