// The indirect-light asset: made from its file form, applied and reverted.
#include <gtest/gtest.h>

#include <string>

#include "foundation/spherical_harmonics.h"
#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "presentation/indirect_light_asset.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::render;
using ZV::Render::IndirectLightAsset;

namespace {

class IndirectLightAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderSettings::Reset();
    GlobalProperties::Clear();
    // FromJson finds the asset type by its className, so the type has to be registered first.
    ZV::Render::RegisterPresentationDataAssetTypes();
  }
  void TearDown() override { RenderSettings::Reset(); }
  // Wraps the given fields in the asset's file form. The result is null when parsing fails or
  // yields another type, so callers check it before use.
  static std::shared_ptr<IndirectLightAsset> FromJson(const std::string& fields) {
    std::string reason;
    auto a = DataAsset::FromJson("light", R"({"className": "ZV.Render.IndirectLightAsset", "fields": )" + fields + "}", &reason);
    return std::dynamic_pointer_cast<IndirectLightAsset>(a);
  }
};

TEST_F(IndirectLightAssetTest, ApplyInstallsTheProbeAndRevertClearsIt) {
  IndirectLightAsset fresh;
  ASSERT_EQ(fresh.coff.size(), 9u);
  auto a = FromJson(R"({"coff": [[1, 0.5, 0.25], {"r": 2, "g": 0, "b": 1}, [0,0,0], [0,0,0], [0,0,0], [0,0,0], [0,0,0], [0,0,0], [0, 0, 3]]})");
  ASSERT_NE(a, nullptr);
  a->envTex = std::make_shared<Texture2D>(2, 2, "env");
  // Starts from another mode, so that the switch to Probe made by Apply can be seen.
  RenderSettings::SetAmbientMode(AmbientMode::Flat);
  a->Apply(0.5f);
  EXPECT_EQ(RenderSettings::ambientMode(), AmbientMode::Probe);
  EXPECT_EQ(RenderSettings::ambientIntensity(), 0.5f);
  // The probe is stored flat, nine values per colour channel: coefficient i of channel ch is at ch
  // * 9 + i, which puts green's first value at index 9.
  const auto want = ZV::Math::SphericalHarmonics::ConvertCoffToSH(a->coff);
  const auto& probe = RenderSettings::ambientProbe();
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(probe[ch * 9 + i], want.at(ch, i)) << ch << "," << i;
  EXPECT_NEAR(probe[0], 1 * 0.2820948f, 1e-6f);       // red of coefficient 0
  EXPECT_NEAR(probe[9 + 0], 0.5f * 0.2820948f, 1e-6f);  // green of coefficient 0
  EXPECT_NEAR(probe[1], 2 * 0.3257350f, 1e-6f);       // red of coefficient 1, read from {"r", "g", "b"}
  EXPECT_EQ(GlobalProperties::Texture(IndirectLightAsset::ProbeTextureID()), a->envTex);
  EXPECT_EQ(GlobalProperties::Float(IndirectLightAsset::ProbeIntensityID()), 0.5f);
  a->Apply();
  EXPECT_EQ(GlobalProperties::Float(IndirectLightAsset::ProbeIntensityID()), 1.0f);

  // Revert is static and needs no asset: it clears the global probe, texture and intensity,
  // whichever asset set them.
  IndirectLightAsset::Revert();
  for (float v : RenderSettings::ambientProbe()) EXPECT_EQ(v, 0);
  EXPECT_EQ(GlobalProperties::Texture(IndirectLightAsset::ProbeTextureID()), nullptr);
  EXPECT_EQ(GlobalProperties::Float(IndirectLightAsset::ProbeIntensityID()), 0.0f);
}

// Missing coefficients count as zero and those after the ninth are ignored, with one error per
// Apply. In the list of twelve, 4 and 5 are still read at places 0 and 2. A value that is not a
// list never replaces the nine zeros, so the length is right and no error comes.
TEST_F(IndirectLightAssetTest, CoefficientListsOfTheWrongLength) {
  struct Case {
    const char* coff;
    float red0, red2;  // coefficient 0's and 2's red before the basis factor
    size_t errors;
  } const cases[] = {
      {"[[1, 0, 0], [0, 0, 0]]", 1, 0, 1},
      {"[[4, 0, 0], [0,0,0], [5,0,0], [0,0,0], [0,0,0], [0,0,0], [0,0,0], [0,0,0], [0,0,0], [9,9,9], [9,9,9], [9,9,9]]", 4, 5, 1},
      {"[]", 0, 0, 1},
      {"\"not a list\"", 0, 0, 0},  // keeps the nine zeros
  };
  for (const Case& c : cases) {
    auto a = FromJson(std::string(R"({"coff": )") + c.coff + "}");
    ASSERT_NE(a, nullptr) << c.coff;
    // Capturing starts after the asset is made, so only lines logged by Apply are counted.
    ScopedLogCapture log;
    a->Apply();
    const auto& probe = RenderSettings::ambientProbe();
    EXPECT_NEAR(probe[0], c.red0 * 0.2820948f, 1e-6f) << c.coff;
    EXPECT_NEAR(probe[2], c.red2 * 0.3257350f, 1e-6f) << c.coff;
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "ConvertCoffToSH"), c.errors) << c.coff;
  }
}

}  // namespace
