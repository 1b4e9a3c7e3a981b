/*
 * Keeps the ambient light and skybox state in one static struct that every accessor reads or
 * replaces whole. AmbientColor derives a single colour from that state on each call, so a setter
 * takes effect at the next read with nothing to refresh.
 */
#include "platform/render/render_settings.h"

namespace vd::render {
namespace {
struct Settings {
  AmbientMode mode = AmbientMode::Probe;
  float intensity = 1;
  Color light = Color::white();
  std::array<float, 27> probe{};
  std::shared_ptr<Material> skybox;
};
Settings& S() {
  static Settings s;
  return s;
}
}  // namespace

AmbientMode RenderSettings::ambientMode() { return S().mode; }
void RenderSettings::SetAmbientMode(AmbientMode m) { S().mode = m; }
float RenderSettings::ambientIntensity() { return S().intensity; }
void RenderSettings::SetAmbientIntensity(float v) { S().intensity = v; }
Color RenderSettings::ambientLight() { return S().light; }
void RenderSettings::SetAmbientLight(Color c) { S().light = c; }
// The reference is to the live array: a later SetAmbientProbe or Reset changes what its holder
// sees.
const std::array<float, 27>& RenderSettings::ambientProbe() { return S().probe; }
void RenderSettings::SetAmbientProbe(const std::array<float, 27>& c) { S().probe = c; }
std::shared_ptr<Material> RenderSettings::skybox() { return S().skybox; }
void RenderSettings::SetSkybox(std::shared_ptr<Material> m) { S().skybox = std::move(m); }
void RenderSettings::Reset() { S() = Settings{}; }

Color RenderSettings::AmbientColor() {
  const auto& s = S();
  constexpr float kY00 = 0.2820948f;
  // Indices 0, 9 and 18 are where each channel's nine begin. With probe[0] = 2 and intensity 1.5,
  // red is 2 × 0.2820948 × 1.5 ≈ 0.846; nothing is clamped.
  Color c = s.mode == AmbientMode::Probe ? Color{s.probe[0] * kY00, s.probe[9] * kY00, s.probe[18] * kY00, 1}
                                         : Color{s.light.r, s.light.g, s.light.b, 1};
  return {c.r * s.intensity, c.g * s.intensity, c.b * s.intensity, 1};
}

}  // namespace vd::render
