#pragma once
// The canvases drawn by the renderer, and texts laid out by the text area.
//
// InstallCanvasRendering() joins the toolkit to the renderer and to text layout, once at start:
// - the renderer's overlay drawer draws the overlay canvases into the screen after the cameras;
// - every camera's after-render notice draws the screen-space camera and world-space canvases of
//   that camera into the camera's target;
// - Canvas::SetCameraViews answers a render::Camera's view-projection (clip space x, y, z in -w..w),
//   position, forward axis, target size and depth;
// - Text::SetLayout lays labels out with text::TextLayouter on the default font; the font's atlas is
//   one Texture2D (white, coverage in alpha) copied again whenever the atlas's version changes, and
//   labels are laid out again when the atlas's UVs move. Labels draw with "Platform/Text".
// Calling it again does nothing. RemoveCanvasRendering() undoes it (tests).
//
// CanvasTargetSink draws batches into one render target: a batch with no material uses the
// platform's UI shader ("Platform/Text" for the text atlas), its texture stands in for the
// material's main texture, its alpha texture is the material's "_MaskTex", and its scissor,
// stencil and colour write become the draw state.
#include <vector>

#include "platform/render/raster.h"
#include "platform/ui/canvas_draw.h"

namespace vd::ui {

class CanvasTargetSink : public ICanvasBatchSink {
 public:
  explicit CanvasTargetSink(render::RenderTarget& target) : target_(target) {}
  void DrawBatch(const CanvasBatch& batch) override;
  int trianglesDrawn() const { return triangles_; }

 private:
  render::RenderTarget& target_;
  int triangles_ = 0;
};

void InstallCanvasRendering();
void RemoveCanvasRendering();

// The Texture2D that holds the default font's atlas (null before a label was laid out).
const Texture2D* TextAtlasTexture();

}  // namespace vd::ui
