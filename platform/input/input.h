#pragma once
// Touches, the pointer, keys and the accelerometer, sampled once per frame.
//
// Backends (the gesture injector, the window) post raw events from the main thread between
// frames through the source calls below; the frame's input phase (Phase::Input) turns what was
// posted since the last sample into the frame's state, and the queries answer that state for the
// whole frame. Rules of the sample:
// - A touch is Began in the frame that first sees its finger go down, then Moved (its position
//   changed since the last sample) or Stationary, then Ended or Cancelled in the frame that sees
//   it leave; the frame after, it is gone. A finger that goes down and up before one sample is
//   Began in that frame (at the last position posted) and Ended in the next, so no press is lost.
//   What a finger posts after it ended within a frame waits for a later sample, in order. A down
//   for a finger that is down counts as a move.
// - deltaPosition is the move since the last sample (zero when Began), deltaTime the unscaled
//   seconds since the last sample of the touch (zero when Began).
// - At most kMaxTouches fingers (1 when multi-touch is off): a finger that goes down while that
//   many touch the screen (those ending in this frame included) is ignored until it lifts.
//   Finger ids are 0 or more.
// - Tap count: a touch that begins within kTapInterval seconds after the previous touch ended,
//   and within kTapDistance pixels of where that one began, counts one more than it, when that one
//   was itself a tap (lasted at most kTapInterval and ended within kTapDistance of its start);
//   else 1. A cancelled touch starts the count afresh.
// - Keys and mouse buttons change at most once per sample: a press and release before one sample
//   give the down edge in that frame and the up edge in the next.
// - mousePosition is the last position posted (screen pixels, y up); mousePresent says whether
//   any pointer event was ever posted (headless runs have none).
// - acceleration is the last reading posted (in g, device axes) as of the sample; it reads zero
//   until a reading is posted (this platform has no sensor: tests and tools post readings).
// The input phase is joined on first use. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/math.h"

namespace vd::input {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
  int fingerId = -1;
  Vector2 position;
  Vector2 deltaPosition;
  float deltaTime = 0;
  int tapCount = 0;
  TouchPhase phase = TouchPhase::Began;
};

// Keys by code: printable keys by their ASCII code (upper-case letters), the others above 255.
enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,  // the device's back key
  Space = 32,
  Digit0 = '0', Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 256,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
};
inline constexpr int kKeyCodeLimit = static_cast<int>(KeyCode::Alt) + 1;

// The enumerator's name ("Escape", "A", "Digit0", "ArrowUp"); empty for a code without one.
std::string_view KeyCodeName(KeyCode code);
std::optional<KeyCode> KeyCodeFromName(std::string_view name);

enum class TouchAction { Down, Move, Up, Cancel };

class Input {
 public:
  static constexpr int kMaxTouches = 10;
  static constexpr float kTapInterval = 0.5f;  // seconds
  static constexpr float kTapDistance = 40.0f;  // pixels
  static constexpr int kMouseButtons = 3;       // 0 left, 1 right, 2 middle
  // Events posted or carried to a later sample, at most; more are dropped with one error line.
  static constexpr size_t kMaxWaitingEvents = 4096;

  // This frame's touches, in the order their fingers went down.
  static int touchCount();
  // Throws std::out_of_range for an index outside [0, touchCount()).
  static Touch GetTouch(int index);
  static bool multiTouchEnabled();
  static void SetMultiTouchEnabled(bool enabled);

  static Vector2 mousePosition();
  static bool mousePresent();
  // The wheel's steps taken in by this frame's sample (x right, y up); zero without a wheel.
  static Vector2 mouseScrollDelta();
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);

  static bool GetKey(KeyCode code);
  static bool GetKeyDown(KeyCode code);
  static bool GetKeyUp(KeyCode code);

  // The last reading taken in by a sample; zero before the first.
  static Vector3 acceleration();

  // Source calls for backends, main thread, taken in by the next sample. Events that name no
  // valid finger, key or button, or a position that is not finite, are dropped, and so is what
  // comes while kMaxWaitingEvents wait (a finger tapping faster than one press in two frames
  // fills the queue).
  static void PostTouch(int fingerId, TouchAction action, Vector2 position);
  static void PostKey(KeyCode code, bool down);
  static void PostPointer(Vector2 position);
  static void PostPointerButton(int button, bool down);
  // Wheel steps; the steps posted before one sample add up.
  static void PostScroll(Vector2 steps);
  // An accelerometer reading; the last one posted before a sample is taken in by it and holds
  // until another is. A reading that is not finite is dropped.
  static void PostAcceleration(Vector3 reading);

  // Backends polled at the start of every sample, in the order added (they post what they have).
  static int AddSource(std::function<void()> poll);
  static void RemoveSource(int token);

  // Forgets every touch, key, button and posted event, the acceleration, and the tap history (tests, between engine
  // resets). Sources and multi-touch stay.
  static void Reset();
};

}  // namespace vd::input
