#pragma once
// vandorill::Event::TEventDispatcher<T>: a dispatcher to handler objects, keyed by ids of type T.
//
// Rules:
// - AddListener appends without looking for the handler; RemoveListener removes the first
//   occurrence; PreCacheListener makes an empty list for a new id.
// - FireEvent walks the id's list by index, reading its length afresh before each step, and skips
//   null entries: handlers added during the walk are reached in the same walk. The list is looked
//   up again at every step, so a handler may Clear or Dispose the dispatcher safely.
// - Clear empties every list and keeps the ids; Dispose drops ids and lists.
// - Handlers are not owned. Main thread only.
#include <unordered_map>
#include <vector>

#include "shell/event_args.h"

namespace vandorill::Event {

template <class T>
class IEventHandler {
 public:
  virtual ~IEventHandler() = default;
  virtual void OnEvent(T eventID, void* sender, EventArgs* e) = 0;
};

template <class T>
class TEventDispatcher {
 public:
  using Handler = IEventHandler<T>;

  TEventDispatcher() = default;
  TEventDispatcher(const TEventDispatcher&) = delete;
  TEventDispatcher& operator=(const TEventDispatcher&) = delete;
  ~TEventDispatcher() { Dispose(); }

  void AddListener(T eventID, Handler* handler) { m_EventDict[eventID].push_back(handler); }

  void RemoveListener(T eventID, Handler* handler) {
    auto it = m_EventDict.find(eventID);
    if (it == m_EventDict.end()) return;
    auto& list = it->second;
    for (auto h = list.begin(); h != list.end(); ++h) {
      if (*h == handler) {
        list.erase(h);
        return;
      }
    }
  }

  void PreCacheListener(T eventID) { m_EventDict.try_emplace(eventID); }

  void FireEvent(T eventID, void* sender, EventArgs* args) {
    for (size_t i = 0;; ++i) {
      auto it = m_EventDict.find(eventID);
      if (it == m_EventDict.end() || i >= it->second.size()) return;
      if (Handler* h = it->second[i]) h->OnEvent(eventID, sender, args);
    }
  }

  void Clear() {
    for (auto& [id, list] : m_EventDict) list.clear();
  }
  void Dispose() { m_EventDict.clear(); }

 private:
  std::unordered_map<T, std::vector<Handler*>> m_EventDict;
};

}  // namespace vandorill::Event
