#pragma once
// Pooled event arguments of the game shell.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event_args.h"
#include "shell/fsm.h"

namespace vandorill::Event {

class GameEventArgs : public vd::EventArgs {
 public:
  virtual void Clear() = 0;
};

class BoolValueArgs final : public GameEventArgs {
 public:
  bool value = false;
  void Clear() override { value = false; }
};

// A pool of idle argument objects per class.
template <class T>
class TEventArgs {
 public:
  static T* Get() {
    if (m_ArgsCache.empty()) return s_all.emplace_back(std::make_unique<T>()).get();
    T* t = m_ArgsCache.back();
    m_ArgsCache.pop_back();
    return t;
  }
  static void Recycle(T*& args) {
    if (!args) return;
    args->Clear();
    m_ArgsCache.push_back(args);
    args = nullptr;
  }
  static size_t IdleCount() { return m_ArgsCache.size(); }

 private:
  static inline std::vector<T*> m_ArgsCache;
  static inline std::vector<std::unique_ptr<T>> s_all;  // every object made; pools only grow
};

}  // namespace vandorill::Event
