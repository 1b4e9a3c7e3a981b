#pragma once
// Resumable tasks and routines.
//
// A task (Enumerator) has two operations: MoveNext() runs it to its next yield and answers true, or
// to its end and answers false; Current() is the value of the last yield (none before the first
// step). A Routine is a C++20 coroutine that is such a task:
//
//   vd::Routine Blink(Ref<SceneObject> go) {
//     while (go) { go->SetActive(!go->activeSelf()); co_yield std::make_shared<WaitForSeconds>(0.5f); }
//   }
//
// What a task may yield (class Yield), and what the engine's runner does with it:
//   nullptr / nothing / a number / a text   -> resume in the next frame's routine phase
//   WaitEndOfFrame                       -> resume at the end of this frame (after render)
//   WaitForFixedUpdate                      -> resume after the next fixed step's hooks
//   WaitForSeconds(s)                       -> resume once s seconds of scaled time have passed; the
//                                              object is a stateless descriptor many routines share
//   WaitForSecondsRealtime(s)               -> a custom wait over real time
//   CustomYieldInstruction                  -> asked keepWaiting() once per frame; resumes when false
//   AsyncOperation                          -> resume in the first routine phase after it is done
//   another task (Routine / Enumerator)     -> runs it as a nested routine: its first step runs at
//                                              once; the parent goes on in the same step in which
//                                              the child ends
//   a started Coroutine handle              -> resume in the same step in which that routine ends
// Starting a routine runs its first step at once, inside the start call. A routine ends with its
// component (destroyed or its object deactivated), or by StopCoroutine. An exception that escapes a
// step ends the routine and is logged with the component's name.
//
// Coroutine functions must take their parameters by value (references dangle across suspensions),
// and lambdas used as coroutines must not capture.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd {

class YieldInstruction {
 public:
  virtual ~YieldInstruction() = default;
};

class WaitEndOfFrame final : public YieldInstruction {};
class WaitForFixedUpdate final : public YieldInstruction {};

class WaitForSeconds final : public YieldInstruction {
 public:
  explicit WaitForSeconds(float seconds) : seconds_(seconds) {}
  float seconds() const { return seconds_; }

 private:
  float seconds_;
};

class CustomYieldInstruction : public YieldInstruction {
 public:
  virtual bool keepWaiting() = 0;
};

// Waits for real time; stateful, so one object serves one wait (it starts at its first query).
class WaitForSecondsRealtime final : public CustomYieldInstruction {
 public:
  explicit WaitForSecondsRealtime(float seconds) : seconds_(seconds) {}
  bool keepWaiting() override;
  void Reset() { until_ = -1; }

 private:
  float seconds_;
  double until_ = -1;
};

// An operation that completes later (scene loads, asset loads, unloads).
class AsyncOperation : public YieldInstruction {
 public:
  bool isDone() const { return done_; }
  float progress() const { return progress_; }
  bool allowSceneActivation = true;
  int priority = 0;
  // Called once when the operation completes (at once when it already has).
  void OnCompleted(std::function<void(AsyncOperation&)> callback);
  void SetProgress(float p) { progress_ = p; }
  void Complete();

 private:
  bool done_ = false;
  float progress_ = 0;
  std::vector<std::function<void(AsyncOperation&)>> completed_;
};

class Enumerator;
class Coroutine;
class Routine;

// One yielded value.
class Yield {
 public:
  enum class Kind : uint8_t { None, Number, Text, Instruction, Task, Coroutine };
  Yield() = default;
  Yield(std::nullptr_t) {}  // NOLINT
  Yield(int n) : kind_(Kind::Number), number_(n) {}  // NOLINT
  Yield(double n) : kind_(Kind::Number), number_(n) {}  // NOLINT
  Yield(std::string s) : kind_(Kind::Text), text_(std::move(s)) {}  // NOLINT
  Yield(const char* s) : kind_(Kind::Text), text_(s) {}  // NOLINT
  template <class T>
    requires std::is_base_of_v<YieldInstruction, T>
  Yield(std::shared_ptr<T> p) {  // NOLINT
    if (p) {
      kind_ = Kind::Instruction;
      instruction_ = std::move(p);
    }
  }
  template <class T>
    requires std::is_base_of_v<Enumerator, T>
  Yield(std::shared_ptr<T> t) {  // NOLINT
    if (t) {
      kind_ = Kind::Task;
      task_ = std::move(t);
    }
  }
  Yield(Routine r);  // NOLINT
  Yield(std::shared_ptr<Coroutine> c);  // NOLINT

  Kind kind() const { return kind_; }
  bool IsNone() const { return kind_ == Kind::None; }
  double number() const { return number_; }
  const std::string& text() const { return text_; }
  const std::shared_ptr<YieldInstruction>& instruction() const { return instruction_; }
  template <class T>
  T* As() const {
    return dynamic_cast<T*>(instruction_.get());
  }
  const std::shared_ptr<Enumerator>& task() const { return task_; }
  const std::shared_ptr<Coroutine>& coroutine() const { return coroutine_; }

 private:
  Kind kind_ = Kind::None;
  double number_ = 0;
  std::string text_;
  std::shared_ptr<YieldInstruction> instruction_;
  std::shared_ptr<Enumerator> task_;
  std::shared_ptr<Coroutine> coroutine_;
};

class Enumerator {
 public:
  virtual ~Enumerator() = default;
  virtual bool MoveNext() = 0;
  virtual const Yield& Current() const = 0;
  virtual std::string ToString() const { return "Routine"; }
};

using TaskRef = std::shared_ptr<Enumerator>;

// The coroutine type. Holds its frame through a shared task; converts to TaskRef.
class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    Yield current;
    std::exception_ptr error;
    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(Yield y) {
      current = std::move(y);
      return {};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine() = default;
  explicit Routine(TaskRef task) : task_(std::move(task)) {}
  const TaskRef& task() const { return task_; }
  operator TaskRef() const { return task_; }  // NOLINT
  explicit operator bool() const { return task_ != nullptr; }
  bool MoveNext() { return task_ && task_->MoveNext(); }
  const Yield& Current() const { return task_->Current(); }

 private:
  TaskRef task_;
};

namespace detail {
class RoutineTask final : public Enumerator {
 public:
  explicit RoutineTask(Routine::Handle h) : h_(h) {}
  ~RoutineTask() override {
    if (h_) h_.destroy();
  }
  bool MoveNext() override;
  const Yield& Current() const override { return h_.promise().current; }

 private:
  Routine::Handle h_;
};
}  // namespace detail

inline Routine Routine::promise_type::get_return_object() {
  return Routine(std::make_shared<detail::RoutineTask>(Handle::from_promise(*this)));
}

inline Yield::Yield(Routine r) {
  if (r.task()) {
    kind_ = Kind::Task;
    task_ = r.task();
  }
}

class Component;

// Handle of a routine started on the engine's runner (by a component).
class Coroutine {
 public:
  bool isDone() const { return done_; }

  // Engine-internal state; not for use outside platform/core.
  friend class CoroutineRunner;
  friend class Engine;
  std::vector<TaskRef> stack_;  // innermost task last
  enum class Wait : uint8_t { NextFrame, EndOfFrame, FixedStep, Seconds, Custom, Async, Routine, Running };
  Wait wait_ = Wait::Running;
  int setFrame_ = 0;
  double until_ = 0;
  std::shared_ptr<YieldInstruction> waitObject_;
  std::vector<std::shared_ptr<Coroutine>> waiters_;
  Component* owner_ = nullptr;  // valid while the routine runs
  bool done_ = false;
};

}  // namespace vd
