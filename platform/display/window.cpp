/*
 * Opens an SDL window that shows the current frame and turns mouse, wheel and key events into
 * touches, scrolls and back-key presses. The state sits in one static WindowState. Open registers
 * an end-of-frame handler that pumps events and then presents; Present recomputes the placement
 * that pointer mapping depends on, so events are read against the picture last shown. Handle sends
 * input to the sink, while focus, pause and quit go to the engine and the application. Close
 * releases the window but keeps the sink.
 */
#include "platform/display/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"

namespace vd::display {

namespace {

struct WindowState {
  // A non-null window is what counts as open. The renderer lives as long as the window, while
  // Present creates the texture when it first has a frame to show.
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  int token = 0;
  Window::Placement placement;
  InputSink* sink = nullptr;
  // The mouse's fingers.
  bool down = false;
  // Finger 1 is down. This is true only while `down` is.
  bool mirrored = false;
  // Finger 0's latest point, in frame coordinates. Finger 1 has no stored point: it is worked out
  // from this one by Mirror.
  Vector2 last;
  bool minimised = false;
};

WindowState& W() {
  static WindowState state;
  return state;
}

void ComputePlacement(WindowState& s, int frameWidth, int frameHeight) {
  Window::Placement& p = s.placement;
  SDL_GetRendererOutputSize(s.renderer, &p.windowWidth, &p.windowHeight);
  p.frameWidth = frameWidth;
  p.frameHeight = frameHeight;
  if (frameWidth <= 0 || frameHeight <= 0 || p.windowWidth <= 0 || p.windowHeight <= 0) {
    // An empty placement makes WindowToFrame refuse every point, so no touch can start while there
    // is no frame.
    p.x = p.y = p.width = p.height = 0;
    return;
  }
  // The smaller ratio makes both sides fit. A 1280 x 720 frame in a 1000 x 1000 window gets
  // 0.78125, so it is drawn 1000 x 563 at y 218.
  const double scale = std::min(double(p.windowWidth) / frameWidth, double(p.windowHeight) / frameHeight);
  p.width = std::max(1, int(std::lround(frameWidth * scale)));
  p.height = std::max(1, int(std::lround(frameHeight * scale)));
  p.x = (p.windowWidth - p.width) / 2;
  p.y = (p.windowHeight - p.height) / 2;
}

// Reflects through the frame's centre on both axes: (100, 200) in a 1280 x 720 frame gives (1180,
// 520).
Vector2 Mirror(Vector2 p) {
  const auto& pl = W().placement;
  return {float(pl.frameWidth) - p.x, float(pl.frameHeight) - p.y};
}

void Touch(int finger, TouchAction action, Vector2 p) {
  if (InputSink* sink = W().sink) sink->OnTouch(finger, action, p);
}

// The frame point under a window pixel held inside the frame's area.
Vector2 ClampedFrame(int wx, int wy) {
  const auto& p = W().placement;
  // std::clamp needs an upper bound not below the lower one; taking at least 1 for the size keeps
  // that true for an empty placement.
  wx = std::clamp(wx, p.x, p.x + std::max(p.width, 1) - 1);
  wy = std::clamp(wy, p.y, p.y + std::max(p.height, 1) - 1);
  Vector2 f;
  Window::WindowToFrame(wx, wy, &f);
  return f;
}

bool CtrlHeld() { return (SDL_GetModState() & KMOD_CTRL) != 0; }

void SetMirror(bool on) {
  WindowState& s = W();
  // Without finger 0 there is nothing to mirror. A call that changes nothing is dropped, so the
  // key repeat of a held Ctrl sends no second Down.
  if (!s.down || s.mirrored == on) return;
  s.mirrored = on;
  Touch(1, on ? TouchAction::Down : TouchAction::Up, Mirror(s.last));
}

// Ends the touches with Cancel rather than Up, at the last known point, so that no finger stays
// down when the release will not be seen.
void CancelFingers() {
  WindowState& s = W();
  if (!s.down) return;
  Touch(0, TouchAction::Cancel, s.last);
  if (s.mirrored) Touch(1, TouchAction::Cancel, Mirror(s.last));
  s.down = s.mirrored = false;
}

void Handle(const SDL_Event& e) {
  WindowState& s = W();
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT || s.down) break;
      Vector2 p;
      // Only the press is tested against the bars. Later moves and the release are clamped
      // instead, so a drag that has begun always gets its end point inside the frame.
      if (!Window::WindowToFrame(e.button.x, e.button.y, &p)) break;
      s.down = true;
      s.last = p;
      Touch(0, TouchAction::Down, p);
      // Must follow the setting of `down` and `last`: SetMirror ignores calls while no button is
      // held, and places finger 1 from `last`.
      SetMirror(CtrlHeld());
      break;
    }
    case SDL_MOUSEMOTION: {
      if (!s.down) break;
      s.last = ClampedFrame(e.motion.x, e.motion.y);
      Touch(0, TouchAction::Move, s.last);
      if (s.mirrored) Touch(1, TouchAction::Move, Mirror(s.last));
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT || !s.down) break;
      s.last = ClampedFrame(e.button.x, e.button.y);
      Touch(0, TouchAction::Up, s.last);
      if (s.mirrored) Touch(1, TouchAction::Up, Mirror(s.last));
      s.down = s.mirrored = false;
      break;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports flipped scrolling with the signs reversed; the factor turns them back.
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      if (s.sink) s.sink->OnScroll({flip * float(e.wheel.x), flip * float(e.wheel.y)});
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Keycode key = e.key.keysym.sym;
      // Key repeats are skipped, so a held Escape gives one down and one up.
      if (key == SDLK_ESCAPE && !e.key.repeat && s.sink) s.sink->OnBackKey(down);
      // When one Ctrl key is released the other may still be held, and CtrlHeld then keeps finger
      // 1 down.
      if (key == SDLK_LCTRL || key == SDLK_RCTRL) SetMirror(down || CtrlHeld());
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Engine::Get().SendFocus(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The cancels reach the sink before the focus notice goes out.
          CancelFingers();
          Engine::Get().SendFocus(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          // The flag pairs each pause with one resume. SDL also sends "restored" when a maximised
          // window returns to its normal size, and that must not give a resume notice.
          if (!s.minimised) Engine::Get().SendPause(true);
          s.minimised = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          if (s.minimised) Engine::Get().SendPause(false);
          s.minimised = false;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          // Only asks for the end of the run; the window itself stays until Close is called.
          Application::Quit();
          break;
        default:
          break;
      }
      break;
    case SDL_QUIT:
      Application::Quit();
      break;
    default:
      break;
  }
}

// Call this before any clean-up, since further SDL calls may replace the error text it reads.
void Fail(const char* what) {
  Log::Error(std::string("[Display] cannot open a window: ") + what + ": " + TextForLog(SDL_GetError()));
}

}  // namespace

void SetInputSink(InputSink* sink) { W().sink = sink; }

InputSink& InputSystemSink() {
  // Translates between the two separate TouchAction enums by name, so neither depends on the
  // other's order. The object is static, so the reference stays valid for use with SetInputSink.
  struct ToInput : InputSink {
    void OnTouch(int fingerId, TouchAction action, Vector2 position) override {
      input::TouchAction a = input::TouchAction::Down;
      switch (action) {
        case TouchAction::Down: a = input::TouchAction::Down; break;
        case TouchAction::Move: a = input::TouchAction::Move; break;
        case TouchAction::Up: a = input::TouchAction::Up; break;
        case TouchAction::Cancel: a = input::TouchAction::Cancel; break;
      }
      input::Input::PostTouch(fingerId, a, position);
    }
    void OnScroll(Vector2 delta) override { input::Input::PostScroll(delta); }
    void OnBackKey(bool down) override { input::Input::PostKey(input::KeyCode::Escape, down); }
  };
  static ToInput sink;
  return sink;
}

bool Window::Open(const std::string& title) {
  WindowState& s = W();
  if (s.window) return true;
  // The client keeps its own signal handlers; the frame is drawn on the CPU, so is its scaling.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // With click-through, the click that gives the window its focus also arrives as a button press,
  // so it can start a touch.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as not set.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    Log::Error("[Display] cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  // A driver chosen in the environment is left alone. Otherwise X11 is taken when both displays
  // are there.
  if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && *x11 ? "x11" : "wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Fail("no display");
    return false;
  }
  // A window needs a window system; SDL's stand-ins (offscreen, dummy, a bare console) show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    Log::Error(std::string("[Display] cannot open a window: no display (video driver ") + TextForLog(driver ? driver : "none") + ")");
    // Each failure after the subsystem was started has to quit it again, so that a later Open
    // starts from the same point.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  const Texture2D* frame = CurrentFrame();
  // Each side falls back on the screen's size by itself when there is no usable frame yet.
  const int fw = frame && frame->width() > 0 ? frame->width() : Screen::width();
  const int fh = frame && frame->height() > 0 ? frame->height() : Screen::height();
  double scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    scale = std::min({1.0, double(usable.w) / fw, double(usable.h) / fh});
  // The scale never exceeds 1, so the window is only ever shrunk: a 2000 x 1000 frame in a usable
  // area of 1000 x 900 gets 0.5 and opens at 1000 x 500.
  const int ww = std::max(1, int(fw * scale)), wh = std::max(1, int(fh * scale));
  s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                              SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!s.window) {
    Fail("SDL_CreateWindow");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  if (!s.renderer) {
    Fail("SDL_CreateRenderer");
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.down = s.mirrored = s.minimised = false;
  // Events come before the picture. Registering is the last step that matters for failure: every
  // error return above leaves no handler behind.
  s.token = Engine::Get().AddPhaseHandler(Phase::EndOfFrame, [] {
    PumpEvents();
    Present();
  });
  Log::Info(std::string("[Display] ") + driver + " window " + std::to_string(ww) + " x " + std::to_string(wh) + " for a " + std::to_string(fw) +
            " x " + std::to_string(fh) + " screen");
  return true;
}

void Window::Close() {
  WindowState& s = W();
  if (!s.window) return;
  // The handler goes first so that no end of frame works on a closed window; then texture,
  // renderer and window, each before the thing it belongs to.
  if (s.token) Engine::Get().RemovePhaseHandler(s.token);
  if (s.texture) SDL_DestroyTexture(s.texture);
  SDL_DestroyRenderer(s.renderer);
  SDL_DestroyWindow(s.window);
  // SDL's video stays initialised (a window may open again): quitting it unloads the window
  // system's libraries, whose few blocks kept for the process then show as leaks of no module.
  InputSink* sink = s.sink;
  // Resetting the rest drops the dead pointers and the token. The sink was set separately from the
  // window, so it survives for the next Open.
  s = WindowState{};
  s.sink = sink;
}

bool Window::IsOpen() { return W().window != nullptr; }

Window::Placement Window::placement() { return W().placement; }

uint32_t Window::windowId() { return W().window ? SDL_GetWindowID(W().window) : 0; }

bool Window::WindowToFrame(int wx, int wy, Vector2* frame) {
  const Placement& p = W().placement;
  if (p.width <= 0 || p.height <= 0) return false;
  if (wx < p.x || wx >= p.x + p.width || wy < p.y || wy >= p.y + p.height) return false;
  // Half a pixel is added to hit the pixel's centre, and y is turned over because the frame counts
  // from the bottom. With a 100 x 100 frame drawn 200 x 200 at the corner, pixel (0, 0) gives
  // (0.25, 99.75).
  const float fx = (float(wx - p.x) + 0.5f) * float(p.frameWidth) / float(p.width);
  const float fy = float(p.frameHeight) - (float(wy - p.y) + 0.5f) * float(p.frameHeight) / float(p.height);
  *frame = {fx, fy};
  return true;
}

void Window::PumpEvents() {
  // The window is tested again before each event in the loop, in case handling one closes it.
  if (!W().window) return;
  SDL_Event e;
  while (W().window && SDL_PollEvent(&e)) Handle(e);
}

void Window::Present() {
  WindowState& s = W();
  // Also covers a window closed by the event pump just before, in the same handler.
  if (!s.window) return;
  const Texture2D* frame = CurrentFrame();
  const int fw = frame ? frame->width() : 0, fh = frame ? frame->height() : 0;
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  // Paints the bars, and leaves a black window when there is no frame.
  SDL_RenderClear(s.renderer);
  ComputePlacement(s, fw, fh);
  // The copy below reads width times height pixels, so a buffer of another size is not touched.
  if (fw > 0 && fh > 0 && frame->pixels().size() == size_t(fw) * size_t(fh)) {
    if (!s.texture || s.textureWidth != fw || s.textureHeight != fh) {
      if (s.texture) SDL_DestroyTexture(s.texture);
      // RGBA32 means the bytes R, G, B, A in memory on either byte order. Rows are copied raw, so
      // Color32 must keep that layout. If creation fails, the null texture makes the next Present
      // try again.
      s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, fw, fh);
      s.textureWidth = s.texture ? fw : 0;
      s.textureHeight = s.texture ? fh : 0;
      // Alpha is ignored, so transparent frame pixels do not let the black background through.
      if (s.texture) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (s.texture && SDL_LockTexture(s.texture, nullptr, &pixels, &pitch) == 0) {
      // The frame keeps its bottom row first; the window's rows go from the top.
      const Color32* src = frame->pixels().data();
      // The pitch may be wider than a row of pixels, so rows are copied one by one. With three
      // rows, window row 0 takes frame row 2.
      for (int row = 0; row < fh; ++row)
        std::memcpy(static_cast<uint8_t*>(pixels) + size_t(row) * pitch, src + size_t(fh - 1 - row) * fw,
                    size_t(fw) * sizeof(Color32));
      SDL_UnlockTexture(s.texture);
      const SDL_Rect dst{s.placement.x, s.placement.y, s.placement.width, s.placement.height};
      SDL_RenderCopy(s.renderer, s.texture, nullptr, &dst);
    }
  }
  SDL_RenderPresent(s.renderer);
}

}  // namespace vd::display

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL's video starts for the desktop's services, keeps one buffer for the whole
// process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
