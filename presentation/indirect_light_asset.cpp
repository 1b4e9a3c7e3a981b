/*
 * Loads ambient light coefficients from a data asset and installs them as the scene's light probe.
 * ReadFields fills coff, Apply converts it through SphericalHarmonics and writes the render
 * settings and two global properties, and Revert zeroes the probe and clears those two.
 */
#include "presentation/indirect_light_asset.h"

#include <array>

#include "foundation/spherical_harmonics.h"
#include "platform/core/fields.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"

namespace ZV::Render {

using vd::render::GlobalProperties;
using vd::render::RenderSettings;

namespace {
// An array needs numbers in its first three places and may be longer. An object may lack keys,
// which then read as 0. Anything else gives zeros and false.
bool Triple(const nlohmann::json& v, vd::Vector3& out) {
  if (v.is_array() && v.size() >= 3 && v[0].is_number() && v[1].is_number() && v[2].is_number()) {
    out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
    return true;
  }
  if (v.is_object()) {
    auto num = [&](const char* k) { auto it = v.find(k); return it != v.end() && it->is_number() ? it->get<float>() : 0.0f; };
    out = {num("r"), num("g"), num("b")};
    return true;
  }
  out = {0, 0, 0};
  return false;
}
}  // namespace

int IndirectLightAsset::ProbeTextureID() {
  static const int id = vd::render::PropertyId("_ProbeTexture");
  return id;
}
int IndirectLightAsset::ProbeIntensityID() {
  static const int id = vd::render::PropertyId("_ProbeIntensity");
  return id;
}

void IndirectLightAsset::ReadFields(const vd::FieldReader& fields) {
  const nlohmann::json& c = fields.Raw("coff");
  if (!c.is_array()) return;
  // Reached once the field is known to be an array; without one the nine zero triples from the
  // constructor stay.
  coff.clear();
  // Only what a probe can use is kept; the count (for the one error line) is kept by one extra entry.
  for (size_t i = 0; i < c.size() && i < 10; ++i) {
    vd::Vector3 v;
    // An unreadable entry is stored as zeros, so the entries after it keep their index.
    Triple(c[i], v);
    coff.push_back(v);
  }
}

void IndirectLightAsset::Apply(float intensity) {
  RenderSettings::SetAmbientMode(vd::render::AmbientMode::Probe);
  RenderSettings::SetAmbientIntensity(intensity);
  const ZV::Math::AmbientProbe probe = ZV::Math::SphericalHarmonics::ConvertCoffToSH(coff);
  std::array<float, 27> flat{};
  // The values lie channel by channel: channel 1, coefficient 2 goes to index 11.
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 9; ++i) flat[static_cast<size_t>(ch) * 9 + i] = probe.at(ch, i);
  RenderSettings::SetAmbientProbe(flat);
  GlobalProperties::SetTexture(ProbeTextureID(), envTex);
  GlobalProperties::SetFloat(ProbeIntensityID(), intensity);
}

void IndirectLightAsset::Revert() {
  RenderSettings::SetAmbientProbe(std::array<float, 27>{});
  GlobalProperties::SetTexture(ProbeTextureID(), nullptr);
  GlobalProperties::SetFloat(ProbeIntensityID(), 0);
}

void RegisterPresentationDataAssetTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  vd::DataAssetTypes::Register<IndirectLightAsset>(IndirectLightAsset::kClassName);
}

}  // namespace ZV::Render
