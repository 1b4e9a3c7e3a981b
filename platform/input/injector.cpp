/*
 * Plays scripted gestures into the input system as touches and key presses. They come from calls
 * such as Tap or from a text file, and all go through Add into a waiting list sorted by start
 * frame. The injector registers itself as an input source: each Poll moves the due gestures to the
 * running list, gives them fingers and lets Step post what belongs to this frame. A gesture leaves
 * the list when Step returns true, or when Clear cancels it.
 */
#include "platform/input/injector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace vd::input {

namespace {

// These limits bind parsed text only; gestures added by direct calls do not pass through them.
constexpr int kMaxFrame = 1000000000;
constexpr int kMaxGestureFrames = 100000;
constexpr float kMaxSeconds = 3600;
constexpr float kMaxCoordinate = 1000000;

// The tokens are views into the line, so its text must outlive them. A '#' cuts the line even
// inside a word, and '\r' counts as space so that files with CRLF line ends parse.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    // Blanks at the end of the line would otherwise add an empty token.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Reads the tokens of one gesture line, in order, reporting the first that does not fit.
class LineReader {
 public:
  // Only a reference is kept, so the token list must outlive the reader.
  explicit LineReader(const std::vector<std::string_view>& t) : tokens_(t) {}

  bool Word(std::string_view* out, const char* what) {
    if (!Next(what)) return false;
    *out = tokens_[at_++];
    return true;
  }
  bool Int(int* out, int min, int max, const char* what) {
    if (!Next(what)) return false;
    std::string_view t = tokens_[at_++];
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Checking the end pointer rejects a number with something after it, such as "12px"; a value
    // too large for an int is caught by the error code.
    if (ec != std::errc() || p != t.data() + t.size() || v < min || v > max)
      return Fail(std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ", not \"" + std::string(t) + "\"");
    *out = v;
    return true;
  }
  bool Float(float* out, float min, float max, bool minOpen, const char* what) {
    if (!Next(what)) return false;
    std::string_view t = tokens_[at_++];
    float v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars also accepts "inf" and "nan", which would get past or confuse the range test.
    if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v))
      return Fail(std::string(what) + " must be a number, not \"" + std::string(t) + "\"");
    // minOpen shuts out the lower bound itself: a long press of 0 seconds is refused, while a
    // pinch distance of 0 is allowed.
    if (v < min || v > max || (minOpen && v == min))
      return Fail(std::string(what) + " is out of range: " + std::string(t));
    *out = v;
    return true;
  }
  bool Point(Vector2* out, const char* what) {
    // Both coordinates share one label, and the && stops at the first that fails, so its message
    // is the one kept.
    return Float(&out->x, -kMaxCoordinate, kMaxCoordinate, false, what) &&
           Float(&out->y, -kMaxCoordinate, kMaxCoordinate, false, what);
  }
  bool End() {
    if (at_ < tokens_.size()) return Fail("unexpected \"" + std::string(tokens_[at_]) + "\" after the gesture");
    return true;
  }
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  bool Next(const char* what) {
    if (at_ < tokens_.size()) return true;
    return Fail(std::string("missing ") + what);
  }
  const std::vector<std::string_view>& tokens_;
  size_t at_ = 0;
  std::string error_;
};

// Fills the gesture from one line. "frame 120 drag 100 200 300 400 10" starts at frame 120 and
// goes from (100, 200) to (300, 400) in 10 frames. The short-circuit order of the reads is the
// order of the words on the line.
bool ParseLine(LineReader& r, Gesture* g) {
  std::string_view word;
  if (!r.Word(&word, "\"frame\"")) return false;
  if (word != "frame") return r.Fail("a gesture line starts with \"frame N\", not \"" + std::string(word) + "\"");
  if (!r.Int(&g->frame, 1, kMaxFrame, "the frame")) return false;
  if (!r.Word(&word, "the gesture")) return false;
  if (word == "tap") {
    g->kind = Gesture::Kind::Tap;
    if (!r.Point(&g->from, "tap X Y")) return false;
  } else if (word == "drag") {
    g->kind = Gesture::Kind::Drag;
    if (!r.Point(&g->from, "drag X0 Y0") || !r.Point(&g->to, "drag X1 Y1") ||
        !r.Int(&g->frames, 1, kMaxGestureFrames, "drag FRAMES"))
      return false;
  } else if (word == "pinch") {
    g->kind = Gesture::Kind::Pinch;
    if (!r.Point(&g->from, "pinch CX CY") ||
        !r.Float(&g->fromDistance, 0, kMaxCoordinate, false, "pinch FROM") ||
        !r.Float(&g->toDistance, 0, kMaxCoordinate, false, "pinch TO") ||
        !r.Int(&g->frames, 1, kMaxGestureFrames, "pinch FRAMES"))
      return false;
  } else if (word == "longpress") {
    g->kind = Gesture::Kind::LongPress;
    if (!r.Point(&g->from, "longpress X Y") || !r.Float(&g->seconds, 0, kMaxSeconds, true, "longpress SECONDS"))
      return false;
  } else if (word == "key") {
    g->kind = Gesture::Kind::Key;
    std::string_view name;
    if (!r.Word(&name, "key NAME")) return false;
    auto code = KeyCodeFromName(name);
    if (!code) return r.Fail("unknown key \"" + std::string(name) + "\"");
    g->key = *code;
  } else {
    return r.Fail("unknown gesture \"" + std::string(word) + "\"");
  }
  // Words left over make the line an error, so an extra argument is not silently ignored.
  return r.End();
}

Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }

}  // namespace

// All or nothing: one bad line gives no gestures at all, with its number in the error. Empty text,
// or text with only comments, gives an empty list and is no error.
std::optional<std::vector<Gesture>> ParseGestures(std::string_view text, std::string* error) {
  std::vector<Gesture> out;
  int lineNumber = 0;
  size_t pos = 0;
  // The last line needs no newline: its end is the text's size, which puts pos one past it and
  // stops the loop. Blank lines are skipped but still counted.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    auto tokens = Tokens(line);
    if (tokens.empty()) continue;
    LineReader reader(tokens);
    Gesture g;
    g.line = lineNumber;
    if (!ParseLine(reader, &g)) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + reader.error();
      return std::nullopt;
    }
    out.push_back(g);
  }
  return out;
}

// The source's callback holds `this`, so the injector must stay at its address until the
// destructor removes the source.
InputInjector::InputInjector() : source_(Input::AddSource([this] { Poll(); })) {}
InputInjector::~InputInjector() { Input::RemoveSource(source_); }

void InputInjector::Add(Gesture g) {
  // A frame of zero or less means the next frame, which is how the convenience calls below start,
  // provided Gesture's default frame is not positive.
  if (g.frame <= 0) g.frame = Time::frameCount() + 1;
  // Step divides by `frames`, so it must be at least 1.
  g.frames = std::max(g.frames, 1);
  // Stable by frame: gestures of one frame start in the order added.
  auto at = std::upper_bound(waiting_.begin(), waiting_.end(), g.frame,
                             [](int frame, const Gesture& w) { return frame < w.frame; });
  waiting_.insert(at, g);
}

void InputInjector::Tap(Vector2 at) {
  Gesture g;
  g.kind = Gesture::Kind::Tap;
  g.from = at;
  Add(g);
}

void InputInjector::Drag(Vector2 from, Vector2 to, int frames) {
  Gesture g;
  g.kind = Gesture::Kind::Drag;
  g.from = from;
  g.to = to;
  g.frames = frames;
  Add(g);
}

void InputInjector::Pinch(Vector2 centre, float fromDistance, float toDistance, int frames) {
  Gesture g;
  g.kind = Gesture::Kind::Pinch;
  g.from = centre;
  g.fromDistance = fromDistance;
  g.toDistance = toDistance;
  g.frames = frames;
  Add(g);
}

void InputInjector::LongPress(Vector2 at, float seconds) {
  Gesture g;
  g.kind = Gesture::Kind::LongPress;
  g.from = at;
  g.seconds = seconds;
  Add(g);
}

void InputInjector::KeyPress(KeyCode key) {
  Gesture g;
  g.kind = Gesture::Kind::Key;
  g.key = key;
  Add(g);
}

// Remembers the point of each finger so that Clear can cancel it where it was.
void InputInjector::Post(Running& r, int slot, TouchAction action, Vector2 position) {
  r.at[slot] = position;
  Input::PostTouch(r.fingers[slot], action, position);
}

void InputInjector::Clear() {
  for (Running& r : running_)
    for (int slot = 0; slot < 2; ++slot)
      if (r.fingers[slot] >= 0) Input::PostTouch(r.fingers[slot], TouchAction::Cancel, r.at[slot]);
  // Waiting gestures have posted nothing and hold no finger, so they need no cancel.
  waiting_.clear();
  running_.clear();
}

// Gives the lowest id that no running gesture holds. Two taps due in the same frame get 0 and 1,
// because both are in the running list before either is stepped.
int InputInjector::FreeFinger() const {
  for (int id = 0;; ++id) {
    bool used = false;
    for (const Running& r : running_)
      used = used || r.fingers[0] == id || r.fingers[1] == id;
    if (!used) return id;
  }
}

void InputInjector::Poll() {
  const int frame = Time::frameCount();
  const double now = Time::unscaledTimeAsDouble();
  size_t due = 0;
  while (due < waiting_.size() && waiting_[due].frame <= frame) ++due;
  for (size_t i = 0; i < due; ++i) {
    Running r;
    r.g = waiting_[i];
    r.start = frame;
    r.startTime = now;
    // Keys need no finger and leave their slots as they are.
    if (r.g.kind != Gesture::Kind::Key) r.fingers[0] = FreeFinger();
    running_.push_back(r);  // the second finger is taken after the first is marked as used
    if (r.g.kind == Gesture::Kind::Pinch) running_.back().fingers[1] = FreeFinger();
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(due));
  // Gestures started above get their first step in this same Poll, with k equal to 0. Each running
  // gesture is stepped once, and finished ones are dropped.
  std::erase_if(running_, [&](Running& r) { return Step(r, frame, now); });
}

bool InputInjector::Step(Running& r, int frame, double now) {
  const Gesture& g = r.g;
  // Frames since the start, not calls of Step, so a gesture stays on schedule if some frames are
  // not polled.
  const int k = frame - r.start;
  switch (g.kind) {
    case Gesture::Kind::Tap:
      // Down and up go out in the same frame, in this order.
      Post(r, 0, TouchAction::Down, g.from);
      Post(r, 0, TouchAction::Up, g.from);
      return true;
    case Gesture::Kind::Key:
      Input::PostKey(g.key, true);
      Input::PostKey(g.key, false);
      return true;
    case Gesture::Kind::LongPress:
      if (k == 0) Post(r, 0, TouchAction::Down, g.from);
      // The length is in unscaled seconds, not frames, so the finger lifts at the first Poll at or
      // after that time, and changes of the time scale do not alter it.
      if (now - r.startTime < g.seconds) return false;
      Post(r, 0, TouchAction::Up, g.from);
      return true;
    case Gesture::Kind::Drag: {
      const float t = static_cast<float>(k) / static_cast<float>(g.frames);
      if (k == 0) {
        Post(r, 0, TouchAction::Down, g.from);
        return false;
      }
      // The last point is the target itself, free of rounding. A drag from x 0 to 100 over 4
      // frames goes down at 0, moves to 25, 50, 75 and 100 on the next four frames, and lifts with
      // that last move.
      const Vector2 p = k >= g.frames ? g.to : Lerp(g.from, g.to, t);
      Post(r, 0, TouchAction::Move, p);
      if (k < g.frames) return false;
      Post(r, 0, TouchAction::Up, p);
      return true;
    }
    case Gesture::Kind::Pinch: {
      const float t = std::min(static_cast<float>(k) / static_cast<float>(g.frames), 1.0f);
      // The fingers lie left and right of the centre, half the distance each. From 100 to 200 over
      // 2 frames, the half goes 50, 75, 100.
      const float half = (g.fromDistance + (g.toDistance - g.fromDistance) * t) / 2;
      const Vector2 pa{g.from.x - half, g.from.y}, pb{g.from.x + half, g.from.y};
      const TouchAction move = k == 0 ? TouchAction::Down : TouchAction::Move;
      Post(r, 0, move, pa);
      Post(r, 1, move, pb);
      // As `frames` is at least 1, the first step always returns here, so the two fingers never go
      // down and up in the same frame.
      if (k < g.frames) return false;
      Post(r, 0, TouchAction::Up, pa);
      Post(r, 1, TouchAction::Up, pb);
      return true;
    }
  }
  return true;
}

bool LoadGestureFile(const std::string& path, InputInjector& injector) {
  std::error_code ec;
  std::ifstream in;
  // Opening a folder or a pipe is avoided, as reading a pipe could block. The error-code form
  // reports a failed check as false instead of throwing.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    Log::Error("[Input] cannot read the gesture file " + path);
    return false;
  }
  std::string text;
  // One byte more than the limit is asked for, so a file that is too large shows itself without
  // being read whole.
  text.resize(kMaxGestureFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail flags, which is the normal case, so only
  // `bad` counts as an error. The bytes really read come from gcount.
  if (in.bad()) {
    Log::Error("[Input] cannot read the gesture file " + path);
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxGestureFileBytes) {
    Log::Error("[Input] gesture file " + path + " is larger than " + std::to_string(kMaxGestureFileBytes) + " bytes");
    return false;
  }
  std::string error;
  auto gestures = ParseGestures(text, &error);
  if (!gestures) {
    Log::Error("[Input] gesture file " + path + ": " + error);
    return false;
  }
  // Reached only when the whole file parsed, so a faulty file adds nothing to the injector.
  // Gestures with the same frame keep the file's order.
  for (const Gesture& g : *gestures) injector.Add(g);
  const size_t n = gestures->size();
  Log::Info("[Input] " + std::to_string(n) + (n == 1 ? " gesture" : " gestures") + " from " + path);
  return true;
}

}  // namespace vd::input
