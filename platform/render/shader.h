#pragma once
// Shaders as named sets of CPU passes.
//
// Rules:
// - A PassShader is a vd::Shader with passes; it is registered with Shader::RegisterBuiltin and found
//   by Shader::Find like any other (a bundle's shader asset {"name": ...} answers the built-in of
//   that name). A material whose shader is not a PassShader (unknown to this renderer), or a pass
//   index out of range, draws nothing; the first such draw per shader name logs one warning.
// - A pass is a prepare step, run once per draw with the material (values are looked up material
//   first, then global, see properties.h), and a span step that fills the source colours of a run of
//   pixels of one row from the interpolated vertex data. The blend of the pass then combines them
//   with the target (raster.h).
// - Span colours are straight alpha unless the pass's blend is Premultiplied. A span step answers
//   where the colours are: `out` (a row of span.count it filled), or any other row of span.count
//   colours that stays unchanged until the step returns to the renderer (a texture's own row, when
//   the span reads it texel for texel).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"

namespace vd::render {

// How a pass's source colour s combines with the target colour d (channels 0..1, sa = s.a):
//   Opaque:        d = s
//   Alpha:         d.rgb = s.rgb·sa + d.rgb·(1 − sa);  d.a = sa + d.a·(1 − sa)
//   Premultiplied: d = s + d·(1 − sa)
//   Additive:      d.rgb = min(1, d.rgb + s.rgb·sa);   d.a = d.a
//   Multiply:      d = s·d
//   Screen:        d.rgb = d.rgb + w·(1 − d.rgb) with w = s.rgb·sa (the screen of the source weighted
//                  by its alpha and the target: w + d − w·d);  d.a = d.a.  In 8 bits w rounds first,
//                  then w·(255 − d) rounds, so a channel never passes 255 nor falls below d.
enum class Blend : uint8_t { Opaque = 0, Alpha = 1, Premultiplied = 2, Additive = 3, Multiply = 4, Screen = 5 };

// One run of pixels of one row: the vertex data at the centre of the first pixel and its change per
// pixel to the right.
struct Span {
  int x = 0, y = 0, count = 0;
  float u0 = 0, v0 = 0, du0 = 0, dv0 = 0;
  float u1 = 0, v1 = 0, du1 = 0, dv1 = 0;
  Color color, dcolor;
  bool flatColor() const { return dcolor.r == 0 && dcolor.g == 0 && dcolor.b == 0 && dcolor.a == 0; }
};

// What a pass reads, resolved once per draw by its prepare step.
struct PassInputs {
  const Material* material = nullptr;
  int targetWidth = 0, targetHeight = 0;
  const Texture2D* textures[4] = {};
  Color colors[4];
  Vector4 vectors[4];
  float floats[4] = {};
  uint32_t flags = 0;
  // Scratch for span steps (a row of samples), kept by the renderer.
  Color32* scratch = nullptr;
  // The target's pixels (rows of targetWidth) as they are before the span's row is written, for
  // opaque passes that leave some pixels as they are.
  const Color32* target = nullptr;
};

using PassPrepare = void (*)(const Material& material, PassInputs& in);
using PassSpan = const Color32* (*)(const PassInputs& in, const Span& span, Color32* out);

struct ShaderPass {
  std::string name;
  Blend blend = Blend::Alpha;
  PassPrepare prepare = nullptr;
  PassSpan span = nullptr;
};

class PassShader : public Shader {
 public:
  PassShader(std::string name, std::vector<ShaderPass> passes) : Shader(std::move(name)), passes_(std::move(passes)) {}
  int passCount() const { return static_cast<int>(passes_.size()); }
  const ShaderPass* pass(int i) const { return i >= 0 && i < passCount() ? &passes_[i] : nullptr; }
  // Makes and registers a built-in shader; answers it.
  static std::shared_ptr<PassShader> Register(std::string name, std::vector<ShaderPass> passes);

 private:
  std::vector<ShaderPass> passes_;
};

// The pass a material draws with, or none (with the one warning per shader name, see above).
const ShaderPass* ResolvePass(const Material& material, int pass);

// Span helpers for passes: texture × vertex colour × tint, and the same premultiplied.
const Color32* ShadeTextureTimesColor(const Texture2D* tex, const Span& s, Color tint, Color32* out);
void Premultiply(Color32* px, int n);

// The platform's own shaders (registered by RegisterPlatformShaders, once). "Platform/UI" multiplies
// its alpha by the red channel of "_MaskTex" when one is set (a split-alpha picture's mask):
//   "Platform/UI", "Platform/Text", "Platform/Sprite" (pass 1 premultiplied), "Platform/Unlit",
//   "Platform/AmbientLit", "Platform/Line", "Platform/Skybox", "Platform/Blit", "Platform/GrabUI".
void RegisterPlatformShaders();
namespace shaders {
inline constexpr const char* kUI = "Platform/UI";
inline constexpr const char* kText = "Platform/Text";
inline constexpr const char* kSprite = "Platform/Sprite";
inline constexpr const char* kUnlit = "Platform/Unlit";
inline constexpr const char* kAmbientLit = "Platform/AmbientLit";
inline constexpr const char* kLine = "Platform/Line";
inline constexpr const char* kSkybox = "Platform/Skybox";
inline constexpr const char* kBlit = "Platform/Blit";
inline constexpr const char* kGrabUI = "Platform/GrabUI";
}  // namespace shaders

}  // namespace vd::render
