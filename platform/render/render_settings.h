#pragma once
// Render settings: ambient light and the skybox, for the whole process.
//
// - ambientMode Probe lights the ambient-lit shader by the probe's constant term (coefficient 0 of
//   each channel × 0.2820948, the order-0 basis value); Flat by ambientLight. Either is scaled by
//   ambientIntensity (1 by default) and the material's "_ProbeIntensity" (1 when unset).
// - The probe is order 2: 9 coefficients per channel, red's nine first, then green's, then blue's.
//   A new process has a probe of zeros and ambientLight white.
// - skybox: the material a camera that clears to the skybox draws; none clears to the camera's
//   background colour.
#include <array>
#include <memory>

#include "platform/assets/asset_types.h"

namespace vd::render {

enum class AmbientMode : uint8_t { Probe = 0, Flat = 1 };

class RenderSettings {
 public:
  static AmbientMode ambientMode();
  static void SetAmbientMode(AmbientMode m);
  static float ambientIntensity();
  static void SetAmbientIntensity(float v);
  static Color ambientLight();
  static void SetAmbientLight(Color c);
  static const std::array<float, 27>& ambientProbe();
  static void SetAmbientProbe(const std::array<float, 27>& coefficients);
  static std::shared_ptr<Material> skybox();
  static void SetSkybox(std::shared_ptr<Material> m);
  // The ambient colour the ambient-lit shader multiplies by (before "_ProbeIntensity").
  static Color AmbientColor();
  static void Reset();
};

}  // namespace vd::render
