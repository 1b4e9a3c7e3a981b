#pragma once
// ZV::ThreadManager: hands actions from any thread to the main thread, at once or after a delay of
// game time, and runs actions on a thread pool of its own with at most maxThreads at a time.
//
// The component's Update drains the queues: first the immediate actions queued before the drain
// (in the order their appends took the lock), then the delayed actions found due, in the order
// they were queued. An action queued during the drain waits for the next one. Each action runs
// outside the locks; one that throws is logged and the rest of its batch still runs.
//
// The game time of a delayed call: on the main thread the clock itself; on any other thread the
// frame's game time that the last drain published (an atomic), so a worker never reads the clock.
//
// RunAsync blocks its caller in WAIT_TIME sleeps while maxThreads runs are in progress; a slot is
// taken by a compare-and-exchange, so never more than maxThreads run at once. A run that throws
// frees its slot and is logged. Destroying the service waits for the runs already queued.
//
// The service must exist before another thread queues through it: the first call, or Instance(),
// made on the main thread creates it. After the application's quit a call is dropped with one line.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/singleton_manager.h"

namespace ZV {

// A fixed set of worker threads taking actions from one queue. Actions are run in queue order by
// whichever worker is free; an action that throws is logged. The destructor lets the queued
// actions finish, then joins the workers.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Queue(std::function<void()> action);

 private:
  void Work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class ThreadManager : public SingletonManager<ThreadManager> {
 public:
  static constexpr const char* kServiceName = "ZV.ThreadManager";
  std::string TypeName() const override { return kServiceName; }

  static constexpr int32_t maxThreads = 8;
  static constexpr int32_t WAIT_TIME = 10;  // milliseconds

  using Action = std::function<void()>;

  struct DelayedAction {
    float time = 0;
    Action action;
    // Actions compare by identity of their target: two records are equal when both were made from
    // the same record.
    uint64_t id = 0;
    bool operator==(const DelayedAction& o) const { return time == o.time && id == o.id; }
  };

  // Any thread: queue the action for the next drain (a delay of 0), or for the first drain at or
  // after game time now + delayTime.
  static void RunOnMainThread(Action action);
  static void RunOnMainThread(Action action, float delayTime);
  // Any thread: takes a run slot (waiting for one), queues the action on the pool, returns.
  static void RunAsync(Action action);

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  // Runs in progress (for tests and diagnostics).
  int32_t numThreadsNow() const { return numThreads.load(); }

 private:
  static ThreadManager* Current();
  void Queue(Action action, float delayTime);
  void Async(Action action);
  void RunAction(const Action& action);
  static void RunLogged(const Action& action, const char* where);

  std::mutex actionsLock;
  std::vector<Action> actions;
  std::mutex delayedLock;
  std::vector<DelayedAction> delayedActions;
  std::vector<Action> currentActions;
  std::vector<DelayedAction> timeOutActions;
  std::atomic<int32_t> numThreads{0};
  std::atomic<uint64_t> nextId{1};
  std::atomic<float> publishedTime{0};
  std::thread::id mainThread;
  std::unique_ptr<ThreadPool> pool;

  static inline std::atomic<ThreadManager*> s_live{nullptr};
};

}  // namespace ZV
