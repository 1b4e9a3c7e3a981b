/*
 * Converts colours to and from RGBM and makes cropped, scaled or rotated copies of textures by
 * drawing them. The copy operations check their arguments, then give DrawAndRead a target size, an
 * optional material and the rectangle to keep. DrawAndRead changes the source's sampling and the
 * active target while it works, and answers null when the target or the read-back fails.
 */
#include "presentation/texture_util.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "presentation/system_shaders.h"

namespace ZV::Util {

using vd::Color;
using vd::Texture2D;
using vd::render::RenderTexture;

namespace {

// NaN fails the first comparison and becomes 0.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Draws src into a temporary target of w × h (through the material's pass 0, or a plain copy) and
// reads the rectangle `from` of it into a new texture; the source's sampling state and the active
// target come back as they were.
std::shared_ptr<Texture2D> DrawAndRead(Texture2D& src, int w, int h, const vd::Material* material, vd::RectInt from,
                                       const char* suffix) {
  const auto wrap = src.wrap();
  const auto filter = src.filter();
  src.SetWrap(vd::TextureWrap::Clamp);
  src.SetFilter(vd::TextureFilter::Bilinear);
  auto previous = RenderTexture::active();
  auto rt = RenderTexture::GetTemporary(w, h);
  std::shared_ptr<Texture2D> out;
  if (rt) {
    // Pixels the draw leaves untouched then read back as transparent black.
    rt->target().ClearColor({0, 0, 0, 0});
    vd::render::Blit(&src, rt.get(), material, 0);
    // ReadBack is given no source, so the target must be active before the call.
    RenderTexture::SetActive(rt);
    out = std::make_shared<Texture2D>(from.width, from.height, src.name() + suffix);
    if (!vd::render::ReadBack(*out, from, 0, 0)) out.reset();
    if (out) out->SetReadable(false);
    RenderTexture::SetActive(previous);
    RenderTexture::ReleaseTemporary(rt);
  }
  src.SetWrap(wrap);
  src.SetFilter(filter);
  return out;
}

}  // namespace

Color TextureUtil::EncodeRGBM(Color c, float multiplier, float gamma) {
  // With multiplier 5, (2.5, 1, 0) gives m = 0.5 and channels 1, 0.4 and 0 before gamma.
  const float m = Clamp01(std::max({c.r, c.g, c.b}) / multiplier);
  // Returning here keeps ch from dividing by zero; the negated test would also catch NaN.
  if (!(m > 0)) return {0, 0, 0, 0};
  auto ch = [&](float v) {
    float x = Clamp01(v / (m * multiplier));
    return gamma > 0 ? std::pow(x, 1.0f / gamma) : x;
  };
  return {ch(c.r), ch(c.g), ch(c.b), m};
}

Color TextureUtil::DecodeRGBM(Color c, float multiplier, float gamma) {
  auto ch = [&](float v) {
    const float x = v * c.a * multiplier;
    return gamma > 0 ? std::pow(x, gamma) : x;
  };
  return {ch(c.r), ch(c.g), ch(c.b), 1};
}

Color TextureUtil::DecodeRGBM(vd::Color32 c, float multiplier, float gamma) {
  auto ch = [&](uint8_t v) {
    // 65025 is 255 × 255, so one division scales both bytes: 255 with alpha 51 gives 0.2, times 5
    // is 1.
    const float x = (static_cast<float>(v) * static_cast<float>(c.a) / 65025.0f) * multiplier;
    return gamma > 0 ? std::pow(x, gamma) : x;
  };
  return {ch(c.r), ch(c.g), ch(c.b), 1};
}

std::shared_ptr<Texture2D> TextureUtil::Crop(const std::shared_ptr<Texture2D>& tex, int x, int y, int width, int height) {
  if (vd::IsNone(tex.get()) || x < 0 || y < 0 || width <= 0 || height <= 0) return nullptr;
  // The sums are 64-bit so that a large x + width cannot overflow and pass the check.
  if (int64_t{x} + width > tex->width() || int64_t{y} + height > tex->height()) return nullptr;
  // The target has the source's full size, so the rectangle can be given in source pixels.
  return DrawAndRead(*tex, tex->width(), tex->height(), nullptr, {x, y, width, height}, "(Crop)");
}

std::shared_ptr<Texture2D> TextureUtil::Scale(const std::shared_ptr<Texture2D>& tex, int newWidth, int newHeight) {
  if (vd::IsNone(tex.get()) || newWidth <= 0 || newHeight <= 0) return nullptr;
  if (!vd::render::RenderSizeAllowed(newWidth, newHeight)) {
    vd::Log::Error("[TextureUtil] Scale to " + std::to_string(newWidth) + " x " + std::to_string(newHeight) +
                   " is over the texture size limit");
    return nullptr;
  }
  return DrawAndRead(*tex, newWidth, newHeight, nullptr, {0, 0, newWidth, newHeight}, "(Scale)");
}

std::shared_ptr<Texture2D> TextureUtil::RotateClockwise90(const std::shared_ptr<Texture2D>& tex) {
  if (vd::IsNone(tex.get()) || tex->width() <= 0 || tex->height() <= 0) return nullptr;
  // Built on the first call and shared by later ones; registration comes first so that Find can
  // resolve the name.
  static std::shared_ptr<vd::Material> rotate;
  if (!rotate) {
    ZV::Render::RegisterSystemShaders();
    rotate = std::make_shared<vd::Material>(vd::Shader::Find(ZV::Render::shaders::kRotateClockwise90), "Rotate");
  }
  // The sides swap: a 4 × 2 source needs a 2 × 4 target.
  const int w = tex->height(), h = tex->width();
  return DrawAndRead(*tex, w, h, rotate.get(), {0, 0, w, h}, "(Rotate)");
}

}  // namespace ZV::Util
