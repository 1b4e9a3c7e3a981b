/*
 * Calls registered component methods by name after a delay, once or at an interval. A method must
 * be registered with Add before it can be scheduled. Schedule appends an entry to one shared list
 * and, the first time, joins the Invokes phase, where RunDue makes the calls that are due.
 * Cancelled and finished entries are only marked as dropped; RunDue takes them out of the list.
 */
#include "platform/core/invoke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/engine_impl.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

namespace vd {
namespace {

// Sums of float frame times miss exact multiples by a rounding error.
constexpr double kDueTolerance = 1e-6;

struct Method {
  InvokeMethods::Is is;
  InvokeMethods::Call call;
};

std::map<std::string, std::vector<Method>, std::less<>>& Methods() {
  static std::map<std::string, std::vector<Method>, std::less<>> m;
  return m;
}

struct Pending {
  Ref<Component> owner;
  int ownerId = 0;
  std::string name;
  double due = 0;
  double every = 0;  // 0: once
  uint64_t seq = 0;
  bool dropped = false;
};

struct State {
  std::vector<std::shared_ptr<Pending>> pending;
  uint64_t nextSeq = 1;
  // Set once and not cleared by Engine::Reset, which keeps the phase handlers; joining again would
  // run RunDue twice a frame.
  bool joined = false;
};

State& S() {
  static State s;
  return s;
}

void Fail(const Component* c, std::string_view name, const char* why) {
  std::string who = c ? c->objectName() + " (" + c->TypeName() + ")" : std::string("none");
  Log::Error("[Invoke] " + std::string(name) + " on " + who + ": " + why);
}

// Calls the registered method (the name was checked when the call was scheduled).
bool CallByName(Component& c, std::string_view name) {
  auto it = Methods().find(name);
  if (it == Methods().end()) return false;
  // Copied: a method may register others while it runs.
  std::vector<Method> candidates = it->second;
  // Types may share a method name; if several registrations match the component, the first one
  // added is called.
  for (const Method& m : candidates)
    if (m.is(c)) {
      m.call(c);
      return true;
    }
  return false;
}

void DropDead(State& s) {
  std::erase_if(s.pending, [](const std::shared_ptr<Pending>& p) { return p->dropped || !p->owner; });
}

void RunDue() {
  State& s = S();
  DropDead(s);
  const double now = Time::timeAsDouble() + kDueTolerance;
  // The due calls are picked before any runs, so one scheduled by a running method waits for the
  // next frame, even with delay 0.
  std::vector<std::shared_ptr<Pending>> due;
  for (const auto& p : s.pending)
    if (p->due <= now) due.push_back(p);
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due != b->due ? a->due < b->due : a->seq < b->seq; });
  for (const auto& p : due) {
    Component* c = p->owner.get();
    // Looked at again because an earlier call in this pass may have cancelled this one or
    // destroyed its owner.
    if (p->dropped || !c) continue;
    if (p->every > 0) {
      // Moved on before the call, so that a cancel from inside the method holds. With an interval
      // of 1, a due time of 1 and now at 4.5, due becomes 2, then 2 + ceil(2.5) = 5: one call now,
      // the next at 5.
      p->due += p->every;
      // Calls missed in a long frame are skipped; the next one stays on the grid.
      if (p->due <= now) p->due += p->every * std::ceil((now - p->due) / p->every);
      // Needed when the skip lands exactly on now: from 2 with now at 4 it gives 4, which is moved
      // on to 5.
      if (p->due <= now) p->due += p->every;
    } else
      p->dropped = true;
    std::string name = p->name;  // the entry may go while the method runs
    detail::InvokeHook(c, name.c_str(), [&] { CallByName(*c, name); });
  }
  DropDead(s);
}

void Schedule(Component* c, std::string_view name, float time, double every) {
  if (IsNone(c)) return Fail(c, name, "no component");
  if (!std::isfinite(time)) return Fail(c, name, "the delay is not a finite number");
  if (!InvokeMethods::Has(*c, name)) return Fail(c, name, "no such method");
  State& s = S();
  if (!s.joined) {
    s.joined = true;
    Engine::Get().AddPhaseHandler(Phase::Invokes, RunDue);
  }
  auto p = std::make_shared<Pending>();
  p->owner = c;
  p->ownerId = c->GetInstanceID();
  p->name = std::string(name);
  // A negative delay counts as 0. Even then the call is made by RunDue, not from here.
  p->due = Time::timeAsDouble() + std::max(0.0f, time);
  p->every = every;
  p->seq = s.nextSeq++;
  s.pending.push_back(std::move(p));
}

// Marks entries instead of erasing them, so a cancel made by a running method also stops calls
// that RunDue has already picked for this pass.
template <class F>
void Drop(const Component* c, F&& match) {
  if (!c) return;
  int id = c->GetInstanceID();
  for (auto& p : S().pending)
    if (p->ownerId == id && match(*p)) p->dropped = true;
}

template <class F>
bool Any(const Component* c, F&& match) {
  if (IsNone(c)) return false;
  int id = c->GetInstanceID();
  for (const auto& p : S().pending)
    if (!p->dropped && p->ownerId == id && p->owner && match(*p)) return true;
  return false;
}

}  // namespace

void InvokeMethods::Add(std::string name, Is is, Call call) { Methods()[std::move(name)].push_back({is, std::move(call)}); }

bool InvokeMethods::Has(const Component& c, std::string_view name) {
  auto it = Methods().find(name);
  if (it == Methods().end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Method& m) { return m.is(c); });
}

void Invocations::Invoke(Component* c, std::string_view name, float time) { Schedule(c, name, time, 0); }

void Invocations::InvokeRepeating(Component* c, std::string_view name, float time, float repeatRate) {
  // Written as a negated test so that NaN is refused too. An interval of 0 must not get through,
  // as Pending reads it as a single call.
  if (!(repeatRate > 0) || !std::isfinite(repeatRate)) return Fail(c, name, "the repeat interval is not above 0");
  Schedule(c, name, time, repeatRate);
}

void Invocations::CancelInvoke(Component* c, std::string_view name) {
  Drop(c, [&](const Pending& p) { return p.name == name; });
}

void Invocations::CancelInvoke(Component* c) {
  Drop(c, [](const Pending&) { return true; });
}

bool Invocations::IsInvoking(const Component* c, std::string_view name) {
  return Any(c, [&](const Pending& p) { return p.name == name; });
}

bool Invocations::IsInvoking(const Component* c) {
  return Any(c, [](const Pending&) { return true; });
}

// Skips entries that are dropped or have lost their owner, since these stay in the list until the
// next RunDue.
size_t Invocations::PendingCount() {
  size_t n = 0;
  for (const auto& p : S().pending)
    if (!p->dropped && p->owner) ++n;
  return n;
}

}  // namespace vd
