#pragma once
// The window (SDL2): shows the frame and turns the mouse and keys into the game's input.
//
// Rules:
// - The window shows the frame source's image (display.h) scaled by one factor to fit the window,
//   centred, with black bars; it opens at the frame's size scaled down, if need be, to fit the
//   desktop's usable area. It is presented, and its events read, in the end-of-frame phase, so
//   input that arrives between frames reaches the input sink before the next frame samples it.
// - Mouse: the left button is finger 0, at the frame pixel under the pointer (x right, y up, the
//   centre of the window pixel). Holding Ctrl adds finger 1 at the point mirrored about the frame's
//   centre, for pinches: it goes down and up with finger 0, or when Ctrl is pressed or released
//   while the button is held. A press on the black bars starts no touch; a drag past the frame's
//   edge is held at the edge. Losing the focus cancels the fingers that are down.
// - The wheel gives a scroll delta (x right, y up, in wheel steps).
// - Escape is the back key.
// - Focus gained or lost gives the application's focus notice; minimising gives the pause notice
//   (paused), restoring from it the pause notice again (not paused).
// - Closing the window asks the client to quit.
// - Main thread only; at most one window.
#include <memory>
#include <string>

#include "platform/core/math.h"

namespace vd::display {

enum class TouchAction { Down, Move, Up, Cancel };

// What the window feeds the input system with; the input area joins it to its sources.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void OnTouch(int fingerId, TouchAction action, Vector2 position) = 0;
  virtual void OnScroll(Vector2 delta) = 0;
  virtual void OnBackKey(bool down) = 0;
};
// The sink that window input goes to (none: input is dropped). Not owned.
void SetInputSink(InputSink* sink);
// The sink that posts into the input system (vd::input::Input): fingers as touches, the wheel as
// scroll steps, the back key as KeyCode::Escape.
InputSink& InputSystemSink();

class Window {
 public:
  // Opens the window and joins it to the end-of-frame phase; false with one error line (no display,
  // or SDL fails). Opening an open window does nothing.
  static bool Open(const std::string& title = "vandorill");
  static void Close();
  static bool IsOpen();

  // The frame shown last and its place in the window (window pixels from the top-left), for tests.
  struct Placement {
    int windowWidth = 0, windowHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;  // where the frame is drawn
    int frameWidth = 0, frameHeight = 0;
  };
  static Placement placement();
  // The frame point under a window pixel (top-left origin), or none on the bars.
  static bool WindowToFrame(int wx, int wy, Vector2* frame);

  // The end-of-frame work: reads the events, then shows the frame (callable directly in tests).
  static void PumpEvents();
  static void Present();
  // SDL's window id, for tests that push events to it.
  static uint32_t windowId();
};

}  // namespace vd::display
