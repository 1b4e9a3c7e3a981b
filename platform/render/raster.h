#pragma once
// The rasterizer: triangles into a render target, and blits.
//
// Rules (docs/rendering.md has the whole picture):
// - Positions are target pixels: x right, y up, the centre of pixel (i, j) at (i + 0.5, j + 0.5);
//   z is depth 0 (near) .. 1 (far) and is interpolated linearly in the target. w is the clip-space
//   w of the vertex (1 for 2D): when the three w differ, UVs and colours are interpolated
//   perspective-correctly (through 1/w), else linearly.
// - Coverage: a pixel belongs to a triangle when its centre is inside; a centre exactly on an edge
//   belongs only if the edge is a top edge (horizontal, with the inside below it) or a left edge
//   (the inside to its right). Positions are snapped to 1/256 pixel first, so triangles sharing an
//   edge cover each pixel along it exactly once. Both windings are drawn.
// - A triangle with a NaN or infinite value, |x| or |y| over kMaxVertexCoordinate, or w ≤ 0 is
//   dropped whole; indices out of range drop the draw (one error line), and a count that is not a
//   multiple of three drops the last partial triangle.
// - Two consecutive triangles that together make an axis-aligned rectangle (w = 1, data planar
//   over it) are drawn as one rectangle of spans; the pixels are the same as drawing the two.
// - Per pixel, in this order: scissor (and the target's bounds), stencil test (when enabled and the
//   target has a stencil), depth test (when enabled and the target has depth), then stencil pass
//   op, depth write, colour blend (when colour writes are on).
// - The stencil test compares (ref & readMask) against (stored & readMask): Equal passes when they
//   are equal, Less when ref < stored, and so on. Increment and Decrement saturate at 255 and 0;
//   writes keep the bits outside writeMask.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/render/render_texture.h"
#include "platform/render/shader.h"

namespace vd::render {

inline constexpr float kMaxVertexCoordinate = 1 << 20;

struct RasterVertex {
  Vector3 position;  // target pixels; z depth 0..1
  float w = 1;
  Color color = Color::white();
  Vector2 uv0, uv1;
};

enum class CompareOp : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint8_t { Keep, Zero, Replace, Increment, Decrement, Invert };

struct StencilState {
  bool enabled = false;
  uint8_t ref = 0;
  uint8_t readMask = 255;
  uint8_t writeMask = 255;
  CompareOp compare = CompareOp::Always;
  StencilOp passOp = StencilOp::Keep;
};

struct DrawState {
  std::optional<RectInt> scissor;
  StencilState stencil;
  bool colorWrite = true;
  bool depthTest = false;
  bool depthWrite = false;
  CompareOp depthCompare = CompareOp::LessEqual;
  // When set, stands in for the material's main texture (slot 0) for this draw.
  const Texture2D* mainTexture = nullptr;
};

// Draws indexed triangles with the material's pass; answers how many triangles were drawn (not
// dropped; a triangle that covers no pixel counts as drawn).
int DrawTriangles(RenderTarget& target, std::span<const RasterVertex> vertices, std::span<const uint32_t> indices,
                  const Material& material, int pass, const DrawState& state = {});

// Runs a pass over every pixel of dst (none = the screen) with src as the main texture (slot 0)
// and UV0 = the pixel centre over the target size. No material: a plain copy (with the source's
// filter); no source: the material's own main texture. A blit onto its own source reads from a copy
// of it. False when nothing was drawn.
bool Blit(const Texture2D* src, RenderTexture* dst, const Material* material = nullptr, int pass = 0);
bool Blit(const Texture2D* src, RenderTarget& dst, const Material* material = nullptr, int pass = 0);

}  // namespace vd::render
