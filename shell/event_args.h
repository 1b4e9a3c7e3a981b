#pragma once
// Event arguments of the game shell, and their pools.
//
// Every argument derives from vandorill::Event::EventArgs (also the argument type of the state
// machine's input events). GameEventArgs::Clear puts an argument back to its initial contents.
// TEventArgs<T> keeps one stack of idle arguments per class: Get pops one (or makes a new one
// when the stack is empty), Recycle clears it, pushes it and empties the caller's reference.
// Pools only grow. Main thread only; no locks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event_args.h"

namespace vandorill::Event {

using EventArgs = vd::EventArgs;

class GameEventArgs : public EventArgs {
 public:
  virtual void Clear() = 0;
};

class BoolValueArgs final : public GameEventArgs {
 public:
  bool value = false;
  void Clear() override { value = false; }
};

// `value` is a fixed-point number: the stored integer / 2^32.
class FloatValueArgs final : public GameEventArgs {
 public:
  int64_t value = 0;
  void Clear() override { value = 0; }
};

class GameLoadProgressArgs final : public GameEventArgs {
 public:
  int32_t Progress = 0;  // percent, 0 to 100
  void Clear() override { Progress = 0; }
};

class GameLoadStateArgs final : public GameEventArgs {
 public:
  std::string StateText;
  void Clear() override { StateText.clear(); }
};

template <class T>
class TEventArgs {
 public:
  static std::unique_ptr<T> Get() {
    if (m_ArgsCache.empty()) return std::make_unique<T>();
    std::unique_ptr<T> args = std::move(m_ArgsCache.back());
    m_ArgsCache.pop_back();
    return args;
  }

  static void Recycle(std::unique_ptr<T>& args) {
    if (!args) return;
    args->Clear();
    m_ArgsCache.push_back(std::move(args));
    args.reset();
  }
  static size_t IdleCount() { return m_ArgsCache.size(); }

 private:
  static inline std::vector<std::unique_ptr<T>> m_ArgsCache;
};

}  // namespace vandorill::Event
