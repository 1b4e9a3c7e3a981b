#pragma once
// ZV::Util::TextureUtil: RGBM colour encoding and texture operations for the scripts.
//
// Rules:
// - EncodeRGBM: m = clamp01(max(r, g, b) / multiplier); rgb = clamp01(c / (m × multiplier)), then
//   raised to 1 / gamma when gamma > 0; alpha = m. Black (m = 0) encodes as (0, 0, 0, 0).
// - DecodeRGBM: rgb = c × alpha × multiplier, then raised to gamma when gamma > 0; alpha = 1. The
//   four-byte form reads each channel as byte × alpha byte / 65025.
// - Crop, Scale and RotateClockwise90 draw the source into a temporary target and read it back into
//   a new texture (named after the source plus "(Crop)", "(Scale)" or "(Rotate)", not readable).
//   The source's wrap and filter are what they were before; the active target is restored and the
//   temporary released. Bad arguments answer none; sizes beyond the texture caps are refused with
//   one error line before anything is allocated.
// - RotateClockwise90 turns a W × H texture into H × W: source texel (x, y) lands on (y, W − 1 − x).
#include <memory>

#include "platform/assets/asset_types.h"

namespace ZV::Util {

class TextureUtil {
 public:
  static constexpr float DefaultRGBMMultiplier = 5.0f;

  static vd::Color EncodeRGBM(vd::Color color, float multiplier = DefaultRGBMMultiplier, float gamma = 2.2f);
  static vd::Color DecodeRGBM(vd::Color color, float multiplier = DefaultRGBMMultiplier, float gamma = 2.2f);
  static vd::Color DecodeRGBM(vd::Color32 color, float multiplier = DefaultRGBMMultiplier, float gamma = 2.2f);

  static std::shared_ptr<vd::Texture2D> Crop(const std::shared_ptr<vd::Texture2D>& tex, int x, int y, int width, int height);
  static std::shared_ptr<vd::Texture2D> Scale(const std::shared_ptr<vd::Texture2D>& tex, int newWidth, int newHeight);
  static std::shared_ptr<vd::Texture2D> RotateClockwise90(const std::shared_ptr<vd::Texture2D>& tex);
};

}  // namespace ZV::Util
