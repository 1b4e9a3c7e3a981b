#pragma once
// ZV::EventDispatcher<K, V>: a subscription table. Each key keeps its handlers in order of
// addition; Dispatch calls them synchronously with one argument.
//
// Rules:
// - Handlers have an identity: two handlers are equal when they call the same member function on
//   the same object, or the same free function. A handler made afresh removes the one added.
// - A repeated add logs "[EventDispatcher] Repeat add listener:<key>" and adds nothing.
// - A key that has been seen keeps its (possibly empty) list until it is removed or cleared.
// - A handler's exception ends the dispatch and reaches the caller.
// - Adding or removing a handler of the key being dispatched, from inside that dispatch, makes the
//   dispatch throw HandlersChangedDuringDispatch once the handler that did it returns. Removing the
//   whole key (or Clear) during its dispatch is allowed: the dispatch still calls every handler
//   the key had when it began.
// - Main thread only; no locks.
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "foundation/debug.h"

namespace ZV {

class HandlersChangedDuringDispatch : public std::logic_error {
 public:
  HandlersChangedDuringDispatch()
      : std::logic_error("Collection was modified; enumeration operation may not execute.") {}
};

// A callable taking one V, bound to (object, member function) or to a free function.
template <class V>
class EventHandler {
 public:
  EventHandler() = default;
  EventHandler(void (*fn)(V)) : object_(nullptr), ops_(&FreeOps) {  // NOLINT: implicit like a function
    std::memcpy(method_, &fn, sizeof fn);
  }
  // The member function may be declared in a base class of the object's type.
  template <class C, class B>
    requires std::is_base_of_v<B, C>
  EventHandler(C* object, void (B::*method)(V)) : object_(static_cast<B*>(object)), ops_(&MemberOps<B, false>) {
    static_assert(sizeof method <= sizeof method_);
    std::memcpy(method_, &method, sizeof method);
  }
  template <class C, class B>
    requires std::is_base_of_v<B, C>
  EventHandler(const C* object, void (B::*method)(V) const)
      : object_(static_cast<const B*>(object)), ops_(&MemberOps<B, true>) {
    static_assert(sizeof method <= sizeof method_);
    std::memcpy(method_, &method, sizeof method);
  }

  explicit operator bool() const { return ops_ != nullptr; }
  void operator()(V arg) const { ops_->call(*this, arg); }

  friend bool operator==(const EventHandler& a, const EventHandler& b) {
    return a.ops_ == b.ops_ && a.object_ == b.object_ && (a.ops_ == nullptr || a.ops_->same(a, b));
  }

 private:
  // One table per bound type: its address tells the types apart, its functions compare and call.
  struct Ops {
    void (*call)(const EventHandler&, V);
    bool (*same)(const EventHandler&, const EventHandler&);
  };
  template <class M>
  M Method() const {
    M m;
    std::memcpy(&m, method_, sizeof m);
    return m;
  }
  template <class C, bool Const>
  using MemberFn = std::conditional_t<Const, void (C::*)(V) const, void (C::*)(V)>;

  template <class C, bool Const>
  static constexpr Ops MemberOps{
      [](const EventHandler& h, V arg) {
        using Obj = std::conditional_t<Const, const C, C>;
        (static_cast<Obj*>(const_cast<void*>(h.object_))->*h.template Method<MemberFn<C, Const>>())(arg);
      },
      [](const EventHandler& a, const EventHandler& b) {
        return a.template Method<MemberFn<C, Const>>() == b.template Method<MemberFn<C, Const>>();
      }};
  static constexpr Ops FreeOps{
      [](const EventHandler& h, V arg) { h.template Method<void (*)(V)>()(arg); },
      [](const EventHandler& a, const EventHandler& b) {
        return a.template Method<void (*)(V)>() == b.template Method<void (*)(V)>();
      }};

  struct Probe {
    virtual ~Probe() = default;
  };
  const void* object_ = nullptr;
  const Ops* ops_ = nullptr;
  alignas(std::max_align_t) unsigned char method_[sizeof(void (Probe::*)())] = {};
};

template <class K, class V, class Hash = std::hash<K>>
class EventDispatcher {
 public:
  using Handler = EventHandler<V>;

  void AddListener(const K& eventID, const Handler& handler) {
    auto& entry = handlerDict[eventID];
    if (!entry) entry = std::make_shared<Entry>();
    for (const Handler& h : entry->handlers) {
      if (h == handler) {
        Debug::LogError("[EventDispatcher] Repeat add listener:" + Text::ToText(eventID));
        return;
      }
    }
    entry->handlers.push_back(handler);
    ++entry->version;
  }

  void RemoveListener(const K& eventID) { handlerDict.erase(eventID); }

  void RemoveListener(const K& eventID, const Handler& handler) {
    auto it = handlerDict.find(eventID);
    if (it == handlerDict.end()) return;
    auto& list = it->second->handlers;
    for (auto h = list.begin(); h != list.end(); ++h) {
      if (*h == handler) {
        list.erase(h);
        ++it->second->version;
        return;
      }
    }
  }

  void Dispatch(const K& eventID, V param) {
    auto it = handlerDict.find(eventID);
    if (it == handlerDict.end()) return;
    std::shared_ptr<Entry> entry = it->second;  // lives on if the key is dropped meanwhile
    const unsigned version = entry->version;
    for (size_t i = 0; i < entry->handlers.size(); ++i) {
      Handler h = entry->handlers[i];
      h(param);
      if (entry->version != version) throw HandlersChangedDuringDispatch();
    }
  }

  void Clear() { handlerDict.clear(); }

  // Number of handlers of the key, 0 for an unseen key.
  size_t HandlerCount(const K& eventID) const {
    auto it = handlerDict.find(eventID);
    return it == handlerDict.end() ? 0 : it->second->handlers.size();
  }
  bool HasKey(const K& eventID) const { return handlerDict.count(eventID) != 0; }

 private:
  struct Entry {
    std::vector<Handler> handlers;
    unsigned version = 0;  // bumped by every change of the list
  };
  std::unordered_map<K, std::shared_ptr<Entry>, Hash> handlerDict;
};

}  // namespace ZV
