#pragma once
// Plumbing shared by the SDK and ads bridges (QuickSDKManager, OpenADManager).
//
// - Requests are static calls on the game's activity class; a Java failure reaches the caller.
// - Answers are platform messages to "SingletonManagers", one per handler name; each bridge
//   registers its handlers while it lives, so a message for a handler that nobody registered (or
//   whose bridge is gone) is logged by the router and dropped.
// - A handler calls the callback stored in its slot with the answer text, or does nothing when
//   the slot is empty. The callback is copied before the call, so a callback that replaces or
//   empties its own slot, or destroys the bridge, finishes safely.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/android/bridge.h"
#include "platform/core/engine.h"

namespace SdkBridge {

inline constexpr const char* kActivityClass = "com.tarnwick.vandorill.QuickOpenAdPlayerActivity";
inline constexpr const char* kMessageObject = "SingletonManagers";

inline vd::android::JValue CallActivity(std::string method, std::vector<vd::android::JValue> args = {}) {
  return vd::android::CallStatic(kActivityClass, std::move(method), std::move(args));
}

template <class T>
struct Route {
  const char* name;
  void (T::*handler)(const std::string& text);
};

template <class T>
std::vector<int> RegisterRoutes(T* self, std::span<const Route<T>> routes) {
  std::vector<int> tokens;
  tokens.reserve(routes.size());
  for (const auto& r : routes)
    tokens.push_back(vd::PlatformMessages::Register(
        kMessageObject, r.name, [self, h = r.handler](const std::string& text) { (self->*h)(text); }));
  return tokens;
}

inline void UnregisterRoutes(std::vector<int>& tokens) {
  for (int t : tokens) vd::PlatformMessages::Unregister(t);
  tokens.clear();
}

template <class F, class... A>
void Deliver(const F& slot, const A&... args) {
  if (!slot) return;
  F call = slot;
  call(args...);
}

}  // namespace SdkBridge
