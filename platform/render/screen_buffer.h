#pragma once
// The screen buffer and the render phase.
//
// Rules:
// - The screen is a texture of Screen::width() × Screen::height() (720 × 1280 unless set), with a
//   float depth buffer and an 8-bit stencil buffer. It follows the screen's size: when the size
//   changes, the next call makes it again (transparent black).
// - The render phase (Phase::Render, added by InstallRenderPhase) clears the screen to opaque black,
//   renders every enabled camera by depth order (lower first; equal depths keep the order in which
//   they were enabled), then calls the overlay drawer (the UI's canvases), then advances the
//   temporary pool by a frame.
// - Captures: CaptureScreen copies the screen as it is now (valid from the end of the render phase
//   to the next one, i.e. in end-of-frame routines); CaptureScreenPNG writes that copy to a PNG file
//   through a temporary file.
#include <functional>
#include <memory>
#include <string>

#include "platform/assets/asset_types.h"
#include "platform/render/render_texture.h"

namespace vd::render {

class ScreenBuffer {
 public:
  static Texture2D& texture();
  static RenderTarget target();
  // Frees the buffers (tests); the next call makes them again.
  static void Reset();
};

void SetOverlayDrawer(std::function<void(RenderTarget& screen)> drawer);
// Adds the render phase to the engine (once; later calls do nothing). Answers true when it added it.
bool InstallRenderPhase();
// The render phase's work, callable directly (tests).
void RenderFrame();

std::shared_ptr<Texture2D> CaptureScreen();
// False (one error line) when the file cannot be written.
bool CaptureScreenPNG(const std::string& path);

}  // namespace vd::render
