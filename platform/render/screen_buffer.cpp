/*
 * Owns the one screen surface (a colour texture with depth and stencil planes) and draws a frame
 * into it. Every access goes through Fit, which rebuilds the three together when the screen size
 * has changed, so they agree in pixel count. RenderFrame clears them, runs the cameras, then the
 * overlay drawer.
 */
#include "platform/render/screen_buffer.h"

#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"

namespace vd::render {
namespace {

struct Screen {
  std::shared_ptr<Texture2D> color;
  std::vector<float> depth;
  std::vector<uint8_t> stencil;
  std::function<void(RenderTarget&)> overlay;
  bool installed = false;
};
Screen& S() {
  static Screen s;
  return s;
}

void Fit() {
  auto& s = S();
  // Qualified because the struct above hides vd::Screen here.
  const int w = vd::Screen::width(), h = vd::Screen::height();
  if (s.color && s.color->width() == w && s.color->height() == h) return;
  // Resizing reinitialises this same object, so pointers to the texture outlive a size change;
  // only Reset lets go of it.
  if (!s.color) s.color = std::make_shared<Texture2D>(0, 0, "Screen");
  if (!RenderSizeAllowed(w, h) || !s.color->Reinitialize(w, h)) {
    Log::Error("[Render] screen size " + std::to_string(w) + " x " + std::to_string(h) + " refused");
    s.color->Reinitialize(0, 0);
  }
  // Counted from the texture, not from w x h, so after a refused size the planes still match it.
  const size_t n = static_cast<size_t>(s.color->width()) * s.color->height();
  s.depth.assign(n, 1.0f);
  s.stencil.assign(n, 0);
}

}  // namespace

Texture2D& ScreenBuffer::texture() {
  Fit();
  return *S().color;
}

RenderTarget ScreenBuffer::target() {
  Fit();
  auto& s = S();
  return {s.color.get(), &s.depth, &s.stencil};
}

void ScreenBuffer::Reset() {
  auto& s = S();
  s.color.reset();
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<float>().swap(s.depth);
  std::vector<uint8_t>().swap(s.stencil);
}

void SetOverlayDrawer(std::function<void(RenderTarget& screen)> drawer) { S().overlay = std::move(drawer); }

void RenderFrame() {
  RenderTarget screen = ScreenBuffer::target();
  screen.ClearColor({0, 0, 0, 255});
  screen.ClearDepth();
  screen.ClearStencil();
  Camera::RenderAllCameras();
  if (S().overlay) {
    // The target holds raw pointers, so it is fetched again in case the cameras' work led to a
    // resize or Reset.
    screen = ScreenBuffer::target();
    S().overlay(screen);
  }
  RenderTexture::EndFrame();
}

bool InstallRenderPhase() {
  if (S().installed) return false;
  S().installed = true;
  RegisterPlatformShaders();
  Engine::Get().AddPhaseHandler(Phase::Render, [] { RenderFrame(); });
  return true;
}

std::shared_ptr<Texture2D> CaptureScreen() {
  const Texture2D& src = ScreenBuffer::texture();
  auto t = std::make_shared<Texture2D>(src.width(), src.height(), "Screen capture");
  t->SetPixels32(src.pixels());
  return t;
}

bool CaptureScreenPNG(const std::string& path) {
  auto bytes = ScreenBuffer::texture().EncodeToPNG();
  std::string reason;
  // An empty encoding skips the write and leaves reason blank, hence the choice of message below.
  if (bytes.empty() || !WriteFileAtomically(path, bytes, &reason)) {
    Log::Error("[Render] screen capture to '" + path + "' failed: " + (bytes.empty() ? std::string("empty screen") : reason));
    return false;
  }
  return true;
}

}  // namespace vd::render
