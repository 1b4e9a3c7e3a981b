#pragma once
// Events of UI controls (a button's click, a slider's value change) with two kinds of listener:
//
// - Persistent listeners come from the scene file: each names a target object (a path, see
//   object_path.h, seen from the component that owns the event), a type on that object
//   ("vd.SceneObject" for the object itself, else the TypeName() of one of its components),
//   a method registered with PersistentMethods, and an optional fixed argument. With "dynamic": true
//   the event's first argument is passed instead of the fixed one. Scene form:
//     "onClick": [{"target": "../TipPanel", "type": "vd.SceneObject",
//                  "method": "SetActive", "argument": false}]
//   Targets are found when an Invoke starts (all of them, before the first call): a call whose
//   target or method is missing is logged and skipped, the others still run; a target destroyed by
//   an earlier call of the same Invoke is skipped.
// - Runtime listeners are added by code: AddListener returns an id for RemoveListener;
//   RemoveAllListeners removes every runtime listener and leaves the persistent ones.
//
// Invoke calls the persistent listeners first, in file order, then the runtime ones in order of
// addition. It works on a snapshot: a listener added or removed during an Invoke takes effect from
// the next one. An exception escaping a listener is logged at error level and the remaining
// listeners still run. Main thread only.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {

struct PersistentCall {
  std::string target;  // path from the owning component's object
  std::string type;    // "vd.SceneObject" or a component's TypeName()
  std::string method;
  nlohmann::json argument;  // fixed argument (null for none)
  bool dynamic = false;     // pass the event's first argument instead
};

// Named methods that persistent listeners may call, keyed by (type, method).
class PersistentMethods {
 public:
  // Called with the target (a SceneObject or the component of that type) and the argument.
  using Fn = std::function<void(Object& target, const nlohmann::json& argument)>;
  static void Register(std::string type, std::string method, Fn fn);
  static const Fn* Find(const std::string& type, const std::string& method);

 private:
  template <class T>
  static T& Cast(Object& o) {
    auto* t = dynamic_cast<T*>(&o);
    if (!t) throw std::runtime_error("target is a " + o.TypeName());
    return *t;
  }

 public:

  // A member function without argument, or with one argument read from the json value.
  template <class T>
  static void Register(std::string type, std::string method, void (T::*fn)()) {
    Register(std::move(type), std::move(method), [fn](Object& o, const nlohmann::json&) { (Cast<T>(o).*fn)(); });
  }
  template <class T, class A>
  static void Register(std::string type, std::string method, void (T::*fn)(A)) {
    Register(std::move(type), std::move(method), [fn](Object& o, const nlohmann::json& a) {
      (Cast<T>(o).*fn)(a.get<std::decay_t<A>>());
    });
  }
};

class UIEventBase {
 public:
  using ListenerId = int;

  // Reads the persistent listeners from their scene form (an array of calls); `owner` is the
  // component whose object the target paths start from. Malformed entries are logged and skipped.
  void ReadPersistent(const nlohmann::json& calls, const Component* owner);
  void AddPersistentCall(PersistentCall call, const Component* owner);
  int GetPersistentEventCount() const { return static_cast<int>(persistent_.size()); }
  std::string GetPersistentMethodName(int index) const;

  void RemoveAllListeners() { runtime_.clear(); }
  bool RemoveListener(ListenerId id);
  // Runtime listeners only.
  int listenerCount() const { return static_cast<int>(runtime_.size()); }

 protected:
  UIEventBase() = default;
  void InvokePersistent(const nlohmann::json& dynamicArgument) const;
  static void ReportFailure(const char* what);

  struct Entry {
    ListenerId id;
    std::shared_ptr<void> fn;  // std::function<void(Args...)> of the derived event
  };
  std::vector<Entry> runtime_;
  ListenerId nextId_ = 1;

 private:
  std::vector<PersistentCall> persistent_;
  Ref<Component> owner_;
};

template <class... Args>
class UIEvent : public UIEventBase {
 public:
  using Listener = std::function<void(Args...)>;

  ListenerId AddListener(Listener listener) {
    ListenerId id = nextId_++;
    runtime_.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return id;
  }

  void Invoke(Args... args) {
    // Everything this needs is copied first: a listener may destroy the event's owner at once.
    std::vector<Entry> snapshot = runtime_;
    InvokePersistent(DynamicArgument(args...));
    for (const Entry& e : snapshot) {
      try {
        (*static_cast<Listener*>(e.fn.get()))(args...);
      } catch (const std::exception& ex) {
        ReportFailure(ex.what());
      } catch (...) {
        ReportFailure("unknown exception");
      }
    }
  }

 private:
  template <class... A>
  static nlohmann::json DynamicArgument(const A&... a) {
    if constexpr (sizeof...(A) == 0) {
      return nullptr;
    } else {
      const auto& first = std::get<0>(std::forward_as_tuple(a...));
      if constexpr (std::is_constructible_v<nlohmann::json, decltype(first)>)
        return nlohmann::json(first);
      else
        return nullptr;
    }
  }
};

}  // namespace vd::ui
