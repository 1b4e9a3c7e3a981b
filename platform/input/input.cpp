/*
 * Turns raw events posted between frames into one input state per frame. Events are checked as
 * they are posted and put in a queue. Sample, run in the input phase, polls the sources, ages last
 * frame's state, applies the queue in order and then works out deltas and phases; the queries read
 * the result until the next sample. An event that would hide a change made in the same frame is
 * carried over, along with what follows it for the same finger, key or button. Everything lives in
 * one State behind S(), without locking.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace vd::input {

namespace {

struct Event {
  enum class Kind { Touch, Key, PointerMove, PointerButton, Scroll } kind;
  int id = 0;  // finger, key code or button
  TouchAction action = TouchAction::Down;
  bool down = false;
  Vector2 position;
};

// A touch as the queries see it, plus what outlives a frame: sampleTime serves deltaTime, and
// endRecorded keeps an end from entering the tap history twice.
struct Finger {
  Touch touch;
  Vector2 startPosition;
  double startTime = 0;
  double sampleTime = 0;
  bool wentFar = false;  // beyond the tap distance from its start, at some time
  bool endRecorded = false;
  std::optional<TouchPhase> pendingEnd;  // went up in the frame it began: ends in the next
};

// Keys and mouse buttons: held, and this frame's edges.
template <size_t N>
struct Switches {
  std::bitset<N> held, down, up;
  void Clear() { held.reset(), down.reset(), up.reset(); }
};

// The touch that ended last, kept after its finger is gone so that the next press can continue its
// tap count.
struct LastTouch {
  bool valid = false;
  bool wasTap = false;
  Vector2 start;
  double endTime = 0;
  int tapCount = 0;
};

struct State {
  bool joined = false;
  bool multiTouch = true;
  std::vector<Event> posted;
  std::vector<Event> carried;  // waiting for a later sample
  std::vector<Finger> fingers;
  Switches<kKeyCodeLimit> keys;
  Switches<Input::kMouseButtons> buttons;
  Vector2 mouse;
  bool mousePresent = false;
  Vector2 scroll;  // this sample's wheel steps
  Vector3 acceleration;
  std::optional<Vector3> postedAcceleration;
  LastTouch last;
  struct Source {
    int token;
    std::function<void()> poll;
  };
  std::vector<Source> sources;
  int nextToken = 1;
  bool overflowLogged = false;
};

void Sample();

State& S() {
  static State s;
  // joined survives Reset; clearing it would register Sample a second time.
  if (!s.joined) {
    s.joined = true;
    Engine::Get().AddPhaseHandler(Phase::Input, Sample);
  }
  return s;
}

// Takes an event unless kMaxWaitingEvents already wait (one line until the queue drains).
void Queue(const Event& e) {
  State& s = S();
  if (s.posted.size() + s.carried.size() >= Input::kMaxWaitingEvents) {
    if (!s.overflowLogged) Log::Error("[Input] more than " + std::to_string(Input::kMaxWaitingEvents) + " events wait; dropping");
    s.overflowLogged = true;
    return;
  }
  s.posted.push_back(e);
}

bool Finite(Vector2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }

Finger* FindFinger(State& s, int id) {
  for (Finger& f : s.fingers)
    if (f.touch.fingerId == id) return &f;
  return nullptr;
}

// Records the touch that ends as the previous one for tap counts (once).
void Ended(State& s, Finger& f, double now) {
  if (f.endRecorded) return;
  f.endRecorded = true;
  const Touch& t = f.touch;
  s.last.valid = true;
  // Down at 10.0 s and up at 10.2 s, 15 pixels away, is a tap. A cancelled touch makes wasTap
  // false, so the next count restarts at 1.
  s.last.wasTap = t.phase == TouchPhase::Ended && now - f.startTime <= Input::kTapInterval && !f.wentFar &&
                  Distance(t.position, f.startPosition) <= Input::kTapDistance;
  s.last.start = f.startPosition;
  s.last.endTime = now;
  s.last.tapCount = t.tapCount;
}

// The new press has to be near the start, not the end, of the previous tap. After a tap counted 1
// that ended at 10.2 s, a press at 10.5 s and 20 pixels off gives 2; one at 10.8 s gives 1.
int TapCount(const State& s, Vector2 at, double now) {
  const LastTouch& l = s.last;
  if (l.valid && l.wasTap && now - l.endTime <= Input::kTapInterval && Distance(at, l.start) <= Input::kTapDistance)
    return l.tapCount + 1;
  return 1;
}

// Applies one event to this frame's state; false when it must wait for a later sample.
bool Apply(State& s, const Event& e, double now) {
  switch (e.kind) {
    case Event::Kind::Touch: {
      Finger* f = FindFinger(s, e.id);
      if (!f) {
        if (e.action != TouchAction::Down) return true;  // a finger that was ignored, or is gone
        const int limit = s.multiTouch ? Input::kMaxTouches : 1;
        // Ending touches hold their slot until the next sample removes them. An ignored finger
        // gets no entry, so its later moves and its up are dropped by the check above.
        if (static_cast<int>(s.fingers.size()) >= limit) return true;
        Finger n;
        n.touch.fingerId = e.id;
        n.touch.position = e.position;
        n.touch.phase = TouchPhase::Began;
        n.touch.tapCount = TapCount(s, e.position, now);
        n.startPosition = e.position;
        n.startTime = n.sampleTime = now;
        s.fingers.push_back(n);
        return true;
      }
      Touch& t = f->touch;
      // The end must stay visible for a whole frame, so whatever this finger does next waits until
      // the touch has been removed.
      if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled || f->pendingEnd) return false;
      t.position = e.position;
      // Sticky: a finger that strays 50 pixels and comes back to its start no longer counts as a
      // tap.
      if (Distance(t.position, f->startPosition) > Input::kTapDistance) f->wentFar = true;
      if (e.action == TouchAction::Up || e.action == TouchAction::Cancel) {
        const TouchPhase end = e.action == TouchAction::Up ? TouchPhase::Ended : TouchPhase::Cancelled;
        // The next sample turns pendingEnd into the phase. Down and up before sample 1 read Began
        // in 1 and Ended in 2, and the touch is gone in 3.
        if (t.phase == TouchPhase::Began)
          f->pendingEnd = end;
        else
          t.phase = end;
      } else if (t.phase != TouchPhase::Began) {
        // A repeated Down lands here too and acts as a move; a touch that just began only takes
        // the new position.
        t.phase = TouchPhase::Moved;
      }
      return true;
    }
    case Event::Kind::Key:
    case Event::Kind::PointerButton: {
      // Ids were checked when posted, so they index the bitset in range. With no edge yet in this
      // sample, a down for a held key or an up for one not held is used up without an effect.
      auto apply = [&](auto& sw) {
        const size_t i = static_cast<size_t>(e.id);
        if (sw.down[i] || sw.up[i]) return false;  // one change per key and sample
        if (e.down && !sw.held[i]) sw.held[i] = sw.down[i] = true;
        if (!e.down && sw.held[i]) sw.held[i] = false, sw.up[i] = true;
        return true;
      };
      return e.kind == Event::Kind::Key ? apply(s.keys) : apply(s.buttons);
    }
    case Event::Kind::PointerMove:
      s.mouse = e.position;
      s.mousePresent = true;
      return true;
    case Event::Kind::Scroll:
      s.scroll = s.scroll + e.position;
      return true;
  }
  return true;
}

// True when e is for the same finger, key or button as w (pointer moves never wait).
bool SameTarget(const Event& e, const Event& w) {
  return e.kind == w.kind && e.kind != Event::Kind::PointerMove && e.id == w.id;
}

void Sample() {
  State& s = S();
  // Walks by index because a poll may add a source and move the vector's storage; one added this
  // way is polled in the same sample.
  for (size_t i = 0; i < s.sources.size(); ++i) {
    std::function<void()> poll = s.sources[i].poll;  // a source may remove itself
    poll();
  }
  const double now = Time::unscaledTimeAsDouble();

  // Last frame's ended touches leave; pending ends arrive; the rest stand still until moved.
  for (size_t i = 0; i < s.fingers.size();) {
    Finger& f = s.fingers[i];
    if (f.touch.phase == TouchPhase::Ended || f.touch.phase == TouchPhase::Cancelled) {
      s.fingers.erase(s.fingers.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  // Positions before this sample's events. Nothing is erased below this point and new fingers are
  // appended, so before[i] stays matched to fingers[i] for i below old.
  std::vector<Vector2> before;
  before.reserve(s.fingers.size());
  for (Finger& f : s.fingers) {
    before.push_back(f.touch.position);
    if (f.pendingEnd) {
      f.touch.phase = *f.pendingEnd;
      f.pendingEnd.reset();
      Ended(s, f, now);  // before this frame's presses ask for their tap count
    } else {
      f.touch.phase = TouchPhase::Stationary;
    }
  }
  const size_t old = s.fingers.size();
  s.keys.down.reset(), s.keys.up.reset();
  s.buttons.down.reset(), s.buttons.up.reset();
  s.scroll = {};
  if (s.postedAcceleration) s.acceleration = *s.postedAcceleration;
  s.postedAcceleration.reset();

  // Carried events go first, as they were posted before anything in posted.
  std::vector<Event> events;
  events.swap(s.carried);
  events.insert(events.end(), s.posted.begin(), s.posted.end());
  s.posted.clear();
  std::vector<Event> waiting;
  std::vector<Event> blocked;  // one event per finger, key or button that waits
  // Once an event waits, later ones for the same target wait behind it, or they would be applied
  // out of order. For key down, up, down before one sample, the first down applies now, the up in
  // the next sample and the last down in the one after.
  for (const Event& e : events) {
    bool wait = std::any_of(blocked.begin(), blocked.end(), [&](const Event& w) { return SameTarget(e, w); });
    if (!wait && !Apply(s, e, now)) {
      wait = true;
      blocked.push_back(e);
    }
    if (wait) waiting.push_back(e);
  }
  s.carried = std::move(waiting);
  if (s.carried.size() < Input::kMaxWaitingEvents / 2) s.overflowLogged = false;

  for (size_t i = 0; i < s.fingers.size(); ++i) {
    Finger& f = s.fingers[i];
    Touch& t = f.touch;
    if (i < old) {
      t.deltaPosition = t.position - before[i];
      t.deltaTime = static_cast<float>(now - f.sampleTime);
      // A finger that moved and came back between samples has no net move, so it reads Stationary.
      if (t.phase == TouchPhase::Moved && t.deltaPosition == Vector2{}) t.phase = TouchPhase::Stationary;
    } else {
      t.deltaPosition = {};
      t.deltaTime = 0;
    }
    // Catches touches ended by an event in this sample; one that ended through pendingEnd is
    // already recorded and is passed over.
    if ((t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) ) Ended(s, f, now);
    f.sampleTime = now;
  }
}

const Touch* TouchAt(int index) {
  auto& f = S().fingers;
  return index >= 0 && static_cast<size_t>(index) < f.size() ? &f[static_cast<size_t>(index)].touch : nullptr;
}

// Codes without a name are refused, which also keeps the value below kKeyCodeLimit for the
// bitsets.
bool ValidKey(KeyCode code) { return code != KeyCode::None && !KeyCodeName(code).empty(); }
bool ValidButton(int b) { return b >= 0 && b < Input::kMouseButtons; }

template <size_t N>
bool Bit(const std::bitset<N>& b, int i) {
  return i >= 0 && static_cast<size_t>(i) < N && b[static_cast<size_t>(i)];
}

struct Named {
  std::string_view name;
  KeyCode code;
};

// Built once and searched in order by both lookups. The views point at literals and static arrays,
// so they stay valid for the whole run.
const std::vector<Named>& Names() {
  static const std::vector<Named> names = [] {
    std::vector<Named> n = {{"Backspace", KeyCode::Backspace}, {"Tab", KeyCode::Tab},
                            {"Return", KeyCode::Return},       {"Escape", KeyCode::Escape},
                            {"Space", KeyCode::Space},         {"Delete", KeyCode::Delete},
                            {"ArrowUp", KeyCode::ArrowUp},     {"ArrowDown", KeyCode::ArrowDown},
                            {"ArrowLeft", KeyCode::ArrowLeft}, {"ArrowRight", KeyCode::ArrowRight},
                            {"Shift", KeyCode::Shift},         {"Control", KeyCode::Control},
                            {"Alt", KeyCode::Alt}};
    static const char* const kDigits[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                          "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 10; ++i) n.push_back({kDigits[i], static_cast<KeyCode>('0' + i)});
    for (int i = 0; i < 26; ++i) n.push_back({std::string_view(&kLetters[i], 1), static_cast<KeyCode>('A' + i)});
    return n;
  }();
  return names;
}

}  // namespace

std::string_view KeyCodeName(KeyCode code) {
  for (const Named& n : Names())
    if (n.code == code) return n.name;
  return {};
}

std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
  for (const Named& n : Names())
    if (n.name == name) return n.code;
  return std::nullopt;
}

int Input::touchCount() { return static_cast<int>(S().fingers.size()); }

Touch Input::GetTouch(int index) {
  const Touch* t = TouchAt(index);
  if (!t) throw std::out_of_range("touch index " + std::to_string(index) + " out of range");
  return *t;
}

bool Input::multiTouchEnabled() { return S().multiTouch; }
// Turning it off does not end touches already down; it only limits which new fingers are taken.
void Input::SetMultiTouchEnabled(bool enabled) { S().multiTouch = enabled; }

Vector2 Input::mousePosition() { return S().mouse; }
bool Input::mousePresent() { return S().mousePresent; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
bool Input::GetMouseButton(int button) { return Bit(S().buttons.held, button); }
bool Input::GetMouseButtonDown(int button) { return Bit(S().buttons.down, button); }
bool Input::GetMouseButtonUp(int button) { return Bit(S().buttons.up, button); }

bool Input::GetKey(KeyCode code) { return Bit(S().keys.held, static_cast<int>(code)); }
bool Input::GetKeyDown(KeyCode code) { return Bit(S().keys.down, static_cast<int>(code)); }
bool Input::GetKeyUp(KeyCode code) { return Bit(S().keys.up, static_cast<int>(code)); }

Vector3 Input::acceleration() { return S().acceleration; }

void Input::PostAcceleration(Vector3 reading) {
  if (!std::isfinite(reading.x) || !std::isfinite(reading.y) || !std::isfinite(reading.z)) return;
  // Bypasses the event queue: a later reading overwrites the earlier one, so readings take no room
  // there.
  S().postedAcceleration = reading;
}

void Input::PostTouch(int fingerId, TouchAction action, Vector2 position) {
  if (fingerId < 0 || !Finite(position)) return;
  Queue({Event::Kind::Touch, fingerId, action, false, position});
}

void Input::PostKey(KeyCode code, bool down) {
  if (!ValidKey(code)) return;
  Queue({Event::Kind::Key, static_cast<int>(code), TouchAction::Down, down, {}});
}

void Input::PostPointer(Vector2 position) {
  if (!Finite(position)) return;
  Queue({Event::Kind::PointerMove, 0, TouchAction::Move, false, position});
}

void Input::PostScroll(Vector2 steps) {
  if (!Finite(steps) || steps == Vector2{}) return;
  Queue({Event::Kind::Scroll, 0, TouchAction::Move, false, steps});
}

void Input::PostPointerButton(int button, bool down) {
  if (!ValidButton(button)) return;
  Queue({Event::Kind::PointerButton, button, TouchAction::Down, down, {}});
}

int Input::AddSource(std::function<void()> poll) {
  auto& s = S();
  // Tokens count up from 1 and are not given out again after a removal, so an old token cannot
  // remove a newer source.
  s.sources.push_back({s.nextToken, std::move(poll)});
  return s.nextToken++;
}

void Input::RemoveSource(int token) {
  std::erase_if(S().sources, [&](const State::Source& src) { return src.token == token; });
}

void Input::Reset() {
  auto& s = S();
  s.posted.clear();
  s.carried.clear();
  s.fingers.clear();
  s.keys.Clear();
  s.buttons.Clear();
  s.mouse = {};
  s.mousePresent = false;
  s.scroll = {};
  s.acceleration = {};
  s.postedAcceleration.reset();
  s.last = {};
  s.overflowLogged = false;
}

}  // namespace vd::input
