#pragma once
// A component's named delayed invocation: a method of the component, found by name, called once
// after a delay or after a delay and then at a fixed interval.
//
// C++ has no reflection, so a class names the methods that may be invoked once, at start-up or
// before its first use:
//
//   InvokeMethods::Register<Door>("Close", &Door::Close);
//
// and a component of that class (or of a class derived from it) is then scheduled by name:
//
//   Invocations::Invoke(door, "Close", 2.0f);
//   Invocations::InvokeRepeating(door, "Blink", 0.5f, 0.25f);
//
// A name registered for a class and again for a class derived from it calls the one registered
// first; a virtual method is registered once, on the base.
//
// A class that derives from Invoker<Self> has the same operations as members without the first
// argument (Invoke("Close", 2.0f), CancelInvoke("Close"), IsInvoking()).
//
// Rules:
// - Times are seconds of scaled game time (Time::timeAsDouble()). A call is due when the game time
//   has reached its start time plus the delay (within a microsecond, so that sums of frame times
//   that miss by a rounding error still count). Due calls run in the frame phase of delayed and
//   repeating invokes (Phase::Invokes), earliest due first, calls due at the same time in the order
//   they were scheduled; calls scheduled during that phase wait for the next frame's.
// - A repeating call runs at most once per frame; its next due time is its last due time plus the
//   interval, so the calls keep to their grid. Calls that a long frame passed over are skipped:
//   the next one is the first point of the grid after the frame's time.
// - A delay below 0 counts as 0. A NaN or infinite delay, a repeat interval that is not above 0 or
//   not finite, a null or destroyed component and a name not registered for the component's class
//   schedule nothing and log one line.
// - CancelInvoke(c, name) drops the component's pending calls of that name; CancelInvoke(c) drops
//   them all. A call cancelled during the phase (by an earlier call) does not run. Cancelling
//   from inside the called method stops a repeating call.
// - The calls end with the component: once it is destroyed, nothing of it runs and its calls are
//   dropped. Disabling the component or deactivating its object does not stop them (a class that
//   wants that cancels in OnDisable).
// - An exception escaping the method is logged at error level with the component's name and
//   method; a repeating call stays scheduled.
// Main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/scene.h"

namespace vd {

class InvokeMethods {
 public:
  using Is = bool (*)(const Component&);
  using Call = std::function<void(Component&)>;

  template <class T>
    requires std::is_base_of_v<Component, T>
  static void Register(std::string name, void (T::*method)()) {
    Add(
        std::move(name), [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
        [method](Component& c) { (dynamic_cast<T&>(c).*method)(); });
  }
  // True when the component's class (or a base of it) registered the name.
  static bool Has(const Component& c, std::string_view name);

 private:
  static void Add(std::string name, Is is, Call call);
  friend class Invocations;
};

class Invocations {
 public:
  static void Invoke(Component* c, std::string_view name, float time);
  static void InvokeRepeating(Component* c, std::string_view name, float time, float repeatRate);
  static void CancelInvoke(Component* c, std::string_view name);
  static void CancelInvoke(Component* c);
  // True while the component has a pending call of that name (of any name).
  static bool IsInvoking(const Component* c, std::string_view name);
  static bool IsInvoking(const Component* c);
  // Pending calls of every component (tests, benchmarks).
  static size_t PendingCount();
};

// The operations as members of a component class Self.
template <class Self>
class Invoker {
 public:
  void Invoke(std::string_view name, float time) { Invocations::Invoke(self(), name, time); }
  void InvokeRepeating(std::string_view name, float time, float repeatRate) {
    Invocations::InvokeRepeating(self(), name, time, repeatRate);
  }
  void CancelInvoke(std::string_view name) { Invocations::CancelInvoke(self(), name); }
  void CancelInvoke() { Invocations::CancelInvoke(self()); }
  bool IsInvoking(std::string_view name) const { return Invocations::IsInvoking(self(), name); }
  bool IsInvoking() const { return Invocations::IsInvoking(self()); }

 private:
  Self* self() { return static_cast<Self*>(this); }
  const Self* self() const { return static_cast<const Self*>(this); }
};

}  // namespace vd
