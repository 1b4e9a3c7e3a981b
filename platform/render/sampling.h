#pragma once
// Texture sampling for the CPU renderer.
//
// Rules:
// - Coordinates are normalised: (0, 0) is the bottom-left corner of the bottom-left texel, (1, 1) the
//   top-right corner of the top-right texel; texel (i, j) has its centre at ((i + 0.5) / W, (j + 0.5) / H).
// - Point: the texel under the point, floor(u × W). Bilinear: the four texels around the point
//   (u × W − 0.5, v × H − 0.5), weighted by the fractions quantised to 1/256; each channel rounds to
//   nearest.
// - Clamp holds indices at the edge texel; Repeat wraps them (negative ones too).
// - An empty texture samples as transparent black.
// - The span samplers step in fixed point (1/65536 texel for point, 1/256 for bilinear) from the
//   first pixel: one multiply-free step per pixel, so a span of n pixels costs n lookups.
// - A bilinear span that halves a texture (two texels a pixel along a row, halfway between texel
//   centres on both axes to within that 1/256 step) gives each pixel the rounded mean of its 2 x 2
//   block, as exact halfway weights do; a float coordinate a hair short of halfway would otherwise
//   weigh the block 127 to 129.
#include <cstdint>

#include "platform/assets/asset_types.h"

namespace vd::render {

Color32 SamplePoint(const Texture2D& tex, float u, float v, TextureWrap wrap);
Color32 SampleBilinear(const Texture2D& tex, float u, float v, TextureWrap wrap);
// With the texture's own filter and wrap.
Color32 Sample32(const Texture2D& tex, float u, float v);
Color Sample(const Texture2D& tex, Vector2 uv);

// n samples from (u, v) stepping (du, dv) per pixel, with the texture's filter and wrap, into out.
void SampleSpan(const Texture2D& tex, float u, float v, float du, float dv, int n, Color32* out);
// The same, but when the span reads n texels of one row in order (one texel per pixel, all inside;
// point, or bilinear exactly at texel centres) it answers that row of the texture itself and leaves
// out untouched; else it fills out and answers it.
const Color32* SampleSpanRef(const Texture2D& tex, float u, float v, float du, float dv, int n, Color32* out);

// Each pixel the rounded mean of a 2 x 2 block: out[i] = (r0[2i] + r0[2i + 1] + r1[2i] + r1[2i + 1]
// + 2) / 4 per channel, which is also what bilinear sampling gives halfway between four texels.
void BoxDownRow(const Color32* r0, const Color32* r1, Color32* out, int n);

inline Color ToColor(Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
// Rounds each channel to the nearest of 0..255 after clamping to [0, 1] (NaN counts as 0).
Color32 ToColor32(Color c);

}  // namespace vd::render
