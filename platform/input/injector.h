#pragma once
// Gestures played frame by frame through Input's source calls, for demos and end-to-end tests.
//
// A gesture starts in a frame (the Time::frameCount() of the sample that first sees it; one
// already past starts in the next sample) and posts, with k the frames since its start:
//   tap        k 0: down and up at the point (so Began, then Ended in the next frame)
//   drag       k 0: down at `from`; k 1..frames: a move 1/frames further along; the up at `to`
//              comes with the last move
//   pinch      two fingers on a horizontal line through the centre, `fromDistance` apart, moved
//              like a drag to `toDistance` apart, both lifted with the last move
//   long press k 0: down; up in the first sample at least `seconds` of unscaled time later
//   key        k 0: the key's down and up (the down edge, then the up edge in the next frame)
// Each gesture takes the lowest finger ids the injector's running gestures leave free, from 0.
//
// The gesture file: one gesture a line, '#' starts a comment, blank lines are skipped, tokens are
// separated by spaces or tabs:
//   frame N tap X Y
//   frame N drag X0 Y0 X1 Y1 FRAMES
//   frame N pinch CX CY FROM TO FRAMES
//   frame N longpress X Y SECONDS
//   frame N key NAME                    (a KeyCodeName: Escape, Return, Space, A, Digit0, ArrowUp...)
// N is 1 to 1000000000, FRAMES 1 to 100000, SECONDS above 0 and at most 3600, positions and
// distances finite with magnitude at most 1000000, distances not negative. A line that does not
// parse refuses the whole file, naming the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/input/input.h"

namespace vd::input {

struct Gesture {
  enum class Kind { Tap, Drag, Pinch, LongPress, Key };
  Kind kind = Kind::Tap;
  int frame = 0;  // 0: the next frame
  Vector2 from;   // the point of a tap or long press, the start of a drag, the pinch's centre
  Vector2 to;     // the end of a drag
  float fromDistance = 0, toDistance = 0;  // pinch
  int frames = 1;                          // drag and pinch
  float seconds = 0;                       // long press
  KeyCode key = KeyCode::None;
  int line = 0;  // in the gesture file; 0 when made in code
};

inline constexpr size_t kMaxGestureFileBytes = 1 << 20;

// The gestures of a gesture file's text, or none with `error` set to "line N: ...".
std::optional<std::vector<Gesture>> ParseGestures(std::string_view text, std::string* error);

class InputInjector {
 public:
  InputInjector();
  ~InputInjector();
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  void Add(Gesture g);  // drag and pinch frames below 1 count as 1
  // Each starting in the next frame.
  void Tap(Vector2 at);
  void Drag(Vector2 from, Vector2 to, int frames);
  void Pinch(Vector2 centre, float fromDistance, float toDistance, int frames);
  void LongPress(Vector2 at, float seconds);
  void KeyPress(KeyCode key);

  // Gestures not yet finished (waiting or running).
  size_t pending() const { return waiting_.size() + running_.size(); }
  // Drops every gesture; the fingers of running ones are cancelled.
  void Clear();

 private:
  struct Running {
    Gesture g;
    int start = 0;
    double startTime = 0;
    int fingers[2] = {-1, -1};
    Vector2 at[2];  // where each finger was posted last
  };
  static void Post(Running& r, int slot, TouchAction action, Vector2 position);
  void Poll();
  bool Step(Running& r, int frame, double now);  // true when finished
  int FreeFinger() const;

  std::vector<Gesture> waiting_;
  std::vector<Running> running_;
  int source_ = 0;
};

// Reads a gesture file into the injector; false, with one error line naming the file (and the
// line that does not parse), when it cannot be read or parsed.
bool LoadGestureFile(const std::string& path, InputInjector& injector);

}  // namespace vd::input
