// The window under a display (scripts/test.sh starts Xvfb and sets VD_REQUIRE_DISPLAY, so that the
// tests fail there instead of being skipped when no display is found).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/engine.h"
#include "platform/display/display.h"
#include "platform/display/window.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "tests/platform/display/client_run.h"

// SDL's and X11's headers last: X11 defines macros (None, Bool, Status) that clash with the others.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vd;
using namespace vd::display;
using DWindow = vd::display::Window;  // X11 has a Window of its own

namespace {

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

struct TouchRecord {
  int finger;
  TouchAction action;
  Vector2 position;
};

struct Recorder : InputSink {
  void OnTouch(int fingerId, TouchAction action, Vector2 position) override {
    touches.push_back({fingerId, action, position});
  }
  void OnScroll(Vector2 delta) override { scrolls.push_back(delta); }
  void OnBackKey(bool down) override { back.push_back(down); }
  void Clear() {
    touches.clear();
    scrolls.clear();
    back.clear();
  }
  std::vector<TouchRecord> touches;
  std::vector<Vector2> scrolls;
  std::vector<bool> back;
};

std::vector<std::string>& Notices() {
  static std::vector<std::string> n;
  return n;
}

struct NoticeRecorder : Component {
  void OnApplicationFocus(bool focused) override { Notices().push_back(focused ? "focus" : "blur"); }
  void OnApplicationPause(bool paused) override { Notices().push_back(paused ? "pause" : "resume"); }
};

constexpr int kW = 720, kH = 1280;
// Quadrants: bottom-left red, bottom-right green, top-left blue, top-right white.
Color32 Quadrant(int x, int y) {
  const bool right = x >= kW / 2, top = y >= kH / 2;
  if (top) return right ? Color32{255, 255, 255, 255} : Color32{0, 0, 255, 255};
  return right ? Color32{0, 255, 0, 255} : Color32{255, 0, 0, 255};
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) {
      if (std::getenv("VD_REQUIRE_DISPLAY")) FAIL() << "no DISPLAY, though the test command starts one";
      GTEST_SKIP() << "no DISPLAY: the window tests run under scripts/test.sh's Xvfb";
    }
    // Test programs run in parallel on one display; windows that overlap would read back each
    // other's pixels, so one window test at a time holds the display.
    const std::string lock = (std::filesystem::temp_directory_path() / ("vd_window_tests" + std::string(std::getenv("DISPLAY")) + ".lock")).string();
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd_, 0) << lock;
    ASSERT_EQ(::flock(lockFd_, LOCK_EX), 0);
    Engine::Reset();
    Notices().clear();
    frame_ = std::make_shared<Texture2D>(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) frame_->SetPixel(x, y, Quadrant(x, y));
    SetFrameSource([this] { return frame_.get(); });
    SetInputSink(&sink_);
    ASSERT_TRUE(DWindow::Open("window test"));
    // Let the window map and settle, then forget what the window system said on the way.
    for (int i = 0; i < 5; ++i) {
      DWindow::PumpEvents();
      DWindow::Present();
      SDL_Delay(10);
    }
    DWindow::PumpEvents();
    sink_.Clear();
    Notices().clear();
    SDL_SetModState(KMOD_NONE);
  }
  void TearDown() override {
    DWindow::Close();
    SetInputSink(nullptr);
    SetFrameSource({});
    Engine::Reset();
    if (lockFd_ >= 0) ::close(lockFd_);
  }

  static SDL_Window* Sdl() { return SDL_GetWindowFromID(DWindow::windowId()); }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.windowID = DWindow::windowId();
      e.motion.x = x;
      e.motion.y = y;
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.windowID = DWindow::windowId();
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
    }
    Push(e);
  }
  static void Key(Uint32 type, SDL_Keycode key, int repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = DWindow::windowId();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    Push(e);
  }
  static void WindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = DWindow::windowId();
    e.window.event = what;
    Push(e);
  }

  // The window's pixel as the X server holds it.
  static Color32 ScreenPixel(int x, int y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(Sdl(), &info) || info.subsystem != SDL_SYSWM_X11) return {1, 2, 3, 4};
    ::Display* d = info.info.x11.display;
    XSync(d, False);
    XImage* img = XGetImage(d, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {1, 2, 3, 4};
    const unsigned long p = XGetPixel(img, 0, 0);
    auto channel = [p](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++shift;
      return uint8_t((p >> shift) & 0xff);
    };
    Color32 c{channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask), 255};
    XDestroyImage(img);
    return c;
  }

  std::shared_ptr<Texture2D> frame_;
  Recorder sink_;
  int lockFd_ = -1;
};

TEST_F(WindowTest, ShowsTheFrameScaledToFitTheDesktop) {
  const DWindow::Placement p = DWindow::placement();
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  EXPECT_LE(p.windowWidth, usable.w);
  EXPECT_LE(p.windowHeight, usable.h);
  EXPECT_EQ(p.frameWidth, kW);
  EXPECT_EQ(p.frameHeight, kH);
  // One scale for both sides: the frame's shape is kept within a pixel.
  EXPECT_NEAR(double(p.width) / p.height, double(kW) / kH, 1.0 / p.height);
  struct Case {
    double fx, fy;  // where in the window's frame area, from its top-left
    Color32 want;
  };
  const Case cases[] = {{0.25, 0.25, {0, 0, 255, 255}},
                        {0.75, 0.25, {255, 255, 255, 255}},
                        {0.25, 0.75, {255, 0, 0, 255}},
                        {0.75, 0.75, {0, 255, 0, 255}}};
  for (const Case& c : cases) {
    const int x = p.x + int(c.fx * p.width), y = p.y + int(c.fy * p.height);
    EXPECT_EQ(ScreenPixel(x, y), c.want) << c.fx << "," << c.fy;
  }
  // A new frame shows at the next present.
  for (Color32& px : frame_->mutablePixels()) px = Color32{10, 20, 30, 255};
  DWindow::Present();
  EXPECT_EQ(ScreenPixel(p.x + p.width / 2, p.y + p.height / 2), (Color32{10, 20, 30, 255}));
}

TEST_F(WindowTest, TheMouseGivesTouchesAndCtrlAMirroredFinger) {
  const DWindow::Placement p = DWindow::placement();
  const float step = float(kH) / p.height;  // frame pixels per window pixel
  const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;

  // A click at the window's top-left corner is near the frame's top-left: y grows upwards.
  Mouse(SDL_MOUSEBUTTONDOWN, p.x, p.y);
  Mouse(SDL_MOUSEMOTION, cx, cy);
  Mouse(SDL_MOUSEBUTTONUP, cx, cy);
  Engine::Get().StepFrame(1.0f / 60);  // the window reads its events at the end of the frame
  ASSERT_EQ(sink_.touches.size(), 3u);
  EXPECT_EQ(sink_.touches[0].action, TouchAction::Down);
  EXPECT_NEAR(sink_.touches[0].position.x, 0, step);
  EXPECT_NEAR(sink_.touches[0].position.y, kH, step);
  EXPECT_EQ(sink_.touches[1].action, TouchAction::Move);
  EXPECT_NEAR(sink_.touches[1].position.x, kW / 2, step);
  EXPECT_NEAR(sink_.touches[1].position.y, kH / 2, step);
  EXPECT_EQ(sink_.touches[2].action, TouchAction::Up);
  for (const auto& t : sink_.touches) EXPECT_EQ(t.finger, 0);

  // Ctrl held: finger 1 mirrored about the frame's centre; letting Ctrl go mid-drag lifts it.
  sink_.Clear();
  SDL_SetModState(KMOD_LCTRL);
  Mouse(SDL_MOUSEBUTTONDOWN, cx - 40, cy + 30);
  Mouse(SDL_MOUSEMOTION, cx - 60, cy + 50);
  DWindow::PumpEvents();
  SDL_SetModState(KMOD_NONE);
  Key(SDL_KEYUP, SDLK_LCTRL);
  Mouse(SDL_MOUSEMOTION, cx - 70, cy + 60);
  Mouse(SDL_MOUSEBUTTONUP, cx - 70, cy + 60);
  DWindow::PumpEvents();
  struct Want {
    int finger;
    TouchAction action;
  };
  const Want want[] = {{0, TouchAction::Down}, {1, TouchAction::Down}, {0, TouchAction::Move}, {1, TouchAction::Move},
                       {1, TouchAction::Up},   {0, TouchAction::Move}, {0, TouchAction::Up}};
  ASSERT_EQ(sink_.touches.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(sink_.touches[i].finger, want[i].finger) << i;
    EXPECT_EQ(sink_.touches[i].action, want[i].action) << i;
  }
  for (size_t i : {size_t{0}, size_t{2}}) {
    const Vector2 a = sink_.touches[i].position, b = sink_.touches[i + 1].position;
    EXPECT_FLOAT_EQ(a.x + b.x, float(kW)) << i;
    EXPECT_FLOAT_EQ(a.y + b.y, float(kH)) << i;
  }
  EXPECT_LT(sink_.touches[0].position.x, kW / 2);  // left of and below the centre
  EXPECT_LT(sink_.touches[0].position.y, kH / 2);
}

TEST_F(WindowTest, BarsStartNoTouchAndDragsAreHeldAtTheEdge) {
  SDL_SetWindowSize(Sdl(), 800, 500);
  for (int i = 0; i < 20 && DWindow::placement().windowWidth != 800; ++i) {
    SDL_Delay(10);
    DWindow::PumpEvents();
    DWindow::Present();
  }
  const DWindow::Placement p = DWindow::placement();
  ASSERT_EQ(p.windowWidth, 800);
  ASSERT_GT(p.x, 10);  // bars left and right
  sink_.Clear();
  Mouse(SDL_MOUSEBUTTONDOWN, 2, p.windowHeight / 2);
  Mouse(SDL_MOUSEBUTTONUP, 2, p.windowHeight / 2);
  DWindow::PumpEvents();
  EXPECT_TRUE(sink_.touches.empty());
  // The bar shows black.
  EXPECT_EQ(ScreenPixel(2, p.windowHeight / 2), (Color32{0, 0, 0, 255}));

  Mouse(SDL_MOUSEBUTTONDOWN, p.x + p.width / 2, p.y + p.height / 2);
  Mouse(SDL_MOUSEMOTION, 0, -50);
  Mouse(SDL_MOUSEBUTTONUP, 799, p.windowHeight + 50);
  DWindow::PumpEvents();
  ASSERT_EQ(sink_.touches.size(), 3u);
  const Vector2 held = sink_.touches[1].position, end = sink_.touches[2].position;
  EXPECT_GE(held.x, 0);
  EXPECT_LT(held.x, 720.0f * 2 / p.width + 1);
  EXPECT_LE(held.y, kH);
  EXPECT_GT(held.y, kH - 1280.0f * 2 / p.height - 1);
  EXPECT_LE(end.x, kW);
  EXPECT_GE(end.y, 0);
}

TEST_F(WindowTest, WheelEscapeFocusAndMinimise) {
  NoticeRecorder* rec = SceneObject::Create("Notices")->AddComponent<NoticeRecorder>();
  ASSERT_NE(rec, nullptr);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = DWindow::windowId();
  wheel.wheel.y = 2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(wheel);
  wheel.wheel.y = 0;
  wheel.wheel.x = 1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Push(wheel);
  Key(SDL_KEYDOWN, SDLK_ESCAPE);
  Key(SDL_KEYDOWN, SDLK_ESCAPE, 1);  // a held key's repeats are not presses
  Key(SDL_KEYUP, SDLK_ESCAPE);
  Key(SDL_KEYDOWN, SDLK_a);
  // A finger down when the focus goes is cancelled.
  const DWindow::Placement p = DWindow::placement();
  Mouse(SDL_MOUSEBUTTONDOWN, p.x + 5, p.y + 5);
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  WindowEvent(SDL_WINDOWEVENT_RESTORED);  // restoring what is not minimised says nothing
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  DWindow::PumpEvents();
  ASSERT_EQ(sink_.scrolls.size(), 2u);
  EXPECT_EQ(sink_.scrolls[0], Vector2(0, 2));
  EXPECT_EQ(sink_.scrolls[1], Vector2(-1, 0));
  EXPECT_EQ(sink_.back, (std::vector<bool>{true, false}));
  ASSERT_EQ(sink_.touches.size(), 2u);
  EXPECT_EQ(sink_.touches[1].action, TouchAction::Cancel);
  EXPECT_EQ(Notices(), (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
  EXPECT_FALSE(Engine::Get().quitRequested());
}

TEST_F(WindowTest, ClosingTheWindowQuits) {
  struct Case {
    bool quitEvent;  // SDL's quit rather than the window's close
  };
  for (Case c : {Case{false}, Case{true}}) {
    Engine::Reset();
    if (c.quitEvent) {
      SDL_Event e{};
      e.type = SDL_QUIT;
      Push(e);
    } else {
      WindowEvent(SDL_WINDOWEVENT_CLOSE);
    }
    RunOptions run;
    run.frames = 100;
    run.fast = true;
    EXPECT_EQ(Engine::Get().Run(run), 1) << c.quitEvent;
  }
}

TEST_F(WindowTest, AWholeRunWithAWindow) {
  // The client with its window and a capture, beside this test's window (the display is held).
  const std::filesystem::path dir = vd::testing::FreshTempDir("display_window_run");
  ClientRun r = RunClient({"--content", VD_BINARY_DIR "/demo/content", "--data", (dir / "data").string(), "--frames",
                           "3", "--fast", "--window", "--capture", (dir / "shot.png").string(), "--capture-frame", "2"});
  std::string all;
  for (const auto& l : r.lines) all += l + "\n";
  EXPECT_EQ(r.status, 0) << all;
  EXPECT_NE(all.find("[Display] x11 window"), std::string::npos) << all;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "shot.png"));
  std::filesystem::remove_all(dir);
}

// The whole way from the window to the UI: a mouse click on a button's place in the window reaches
// the input system, the event system, and the button's click; a click beside it does not.
TEST_F(WindowTest, AClickInTheWindowReachesAUIButton) {
  input::Input::Reset();
  ui::EventSystem::Reset();
  SetInputSink(&InputSystemSink());
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<ui::Canvas>();
  SceneObject* buttonObject = SceneObject::Create("Button");
  buttonObject->transform()->SetParent(canvas->transform(), false);
  auto* rt = ui::RectTransform::Of(buttonObject);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta({200, 100});
  rt->SetAnchoredPosition({100, 900});  // frame x 100..300, y 900..1000
  buttonObject->AddComponent<ui::Image>();
  int clicks = 0;
  buttonObject->AddComponent<ui::Button>()->onClick().AddListener([&] { ++clicks; });
  const DWindow::Placement p = DWindow::placement();
  // The window pixel over a frame point (y up in the frame, down in the window).
  auto at = [&p](float fx, float fy) {
    return std::pair<int, int>{p.x + int(fx * p.width / kW), p.y + int((kH - fy) * p.height / kH)};
  };
  struct Case {
    Vector2 frame;
    int clicks;
  };
  const Case cases[] = {{{200, 950}, 1}, {{400, 950}, 0}, {{110, 990}, 1}, {{200, 1100}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame.x << "," << c.frame.y);
    clicks = 0;
    const auto [wx, wy] = at(c.frame.x, c.frame.y);
    Mouse(SDL_MOUSEBUTTONDOWN, wx, wy);
    Mouse(SDL_MOUSEBUTTONUP, wx, wy);
    for (int i = 0; i < 4; ++i) Engine::Get().StepFrame(1.0f / 60);
    EXPECT_EQ(clicks, c.clicks);
  }
  // The wheel reaches the input system's scroll delta.
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = DWindow::windowId();
  wheel.wheel.y = 2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(wheel);
  Engine::Get().StepFrame(1.0f / 60);  // read at the end of this frame
  Engine::Get().StepFrame(1.0f / 60);  // sampled at the start of this one
  EXPECT_EQ(input::Input::mouseScrollDelta(), (Vector2{0, 2}));
  input::Input::Reset();
  ui::EventSystem::Reset();
}

}  // namespace
