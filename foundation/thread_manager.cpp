/*
 * Moves work between threads: callers append actions under a lock, and either Update on the main
 * thread or a pool worker takes them out and runs them unlocked. The static entry points find the
 * service through s_live, which Awake sets and OnDestroy clears. Pool runs are also counted in
 * numThreads, raised in Async before queueing and lowered in RunAction when the run ends.
 */
#include "foundation/thread_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "platform/core/log.h"
#include "platform/core/time.h"

namespace ZV {

namespace {

std::string FailureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // The text is copied into the returned string before the exception object can go away.
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace

ThreadPool::ThreadPool(std::size_t workers) {
  workers_.reserve(workers);
  // Workers start at once and use the other members, which is why workers_ is declared last in the
  // class.
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker between testing the condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::Queue(std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(action));
  }
  wake_.notify_one();
}

void ThreadPool::Work() {
  for (;;) {
    std::function<void()> action;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing is left to run
      action = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would terminate the process.
    try {
      action();
    } catch (...) {
      vd::Log::Error("[ThreadPool] an action failed: " + FailureText(std::current_exception()));
    }
  }
}

void ThreadManager::Awake() {
  SingletonManager<ThreadManager>::Awake();
  mainThread = std::this_thread::get_id();
  publishedTime.store(vd::Time::time());
  pool = std::make_unique<ThreadPool>(static_cast<std::size_t>(maxThreads));
  // Published last, so a thread that finds the service here also finds its pool, main thread id
  // and time ready.
  s_live.store(this);
}

void ThreadManager::OnDestroy() {
  ThreadManager* self = this;
  // Clears the pointer only if it still names this object. The exchange writes to its first
  // argument on failure, hence the local copy.
  s_live.compare_exchange_strong(self, nullptr);
  pool.reset();  // the runs already queued finish first
  SingletonManager<ThreadManager>::OnDestroy();
}

ThreadManager* ThreadManager::Current() {
  if (ThreadManager* live = s_live.load()) return live;
  // No service yet: by contract only the main thread gets here, and its accessor makes one.
  return Instance();
}

void ThreadManager::RunOnMainThread(Action action) { RunOnMainThread(std::move(action), 0.0f); }

void ThreadManager::RunOnMainThread(Action action, float delayTime) {
  ThreadManager* manager = Current();
  if (!manager) {
    vd::Log::Error("[ThreadManager] the service is gone: an action for the main thread was dropped");
    return;
  }
  manager->Queue(std::move(action), delayTime);
}

void ThreadManager::RunAsync(Action action) {
  ThreadManager* manager = Current();
  if (!manager) {
    vd::Log::Error("[ThreadManager] the service is gone: an action for the thread pool was dropped");
    return;
  }
  manager->Async(std::move(action));
}

void ThreadManager::Queue(Action action, float delayTime) {
  // A negative delay also takes this branch and is already due when queued.
  if (delayTime != 0.0f) {
    const float now = std::this_thread::get_id() == mainThread ? vd::Time::time() : publishedTime.load();
    DelayedAction record{now + delayTime, std::move(action), nextId.fetch_add(1)};
    std::lock_guard lock(delayedLock);
    delayedActions.push_back(std::move(record));
  } else {
    std::lock_guard lock(actionsLock);
    actions.push_back(std::move(action));
  }
}

void ThreadManager::Async(Action action) {
  int32_t running = numThreads.load();
  for (;;) {
    if (running >= maxThreads) {
      std::this_thread::sleep_for(std::chrono::milliseconds(WAIT_TIME));
      running = numThreads.load();
      continue;
    }
    // On failure the exchange reloads running, so the limit is tested again before the next try.
    if (numThreads.compare_exchange_weak(running, running + 1)) break;
  }
  pool->Queue([this, a = std::move(action)] { RunAction(a); });
}

void ThreadManager::RunAction(const Action& action) {
  try {
    action();
  } catch (...) {
    // The slot is given back on both paths; missing one would shrink the limit for good.
    numThreads.fetch_sub(1);
    vd::Log::Error("[ThreadManager] a thread-pool action failed: " + FailureText(std::current_exception()));
    return;
  }
  numThreads.fetch_sub(1);
}

void ThreadManager::RunLogged(const Action& action, const char* where) {
  try {
    action();
  } catch (...) {
    vd::Log::Error(std::string("[ThreadManager] ") + where + " action failed: " + FailureText(std::current_exception()));
  }
}

void ThreadManager::Update() {
  const float now = vd::Time::time();
  publishedTime.store(now);
  {
    std::lock_guard lock(actionsLock);
    if (!actions.empty()) {
      currentActions.clear();
      // Swapping keeps the lock short and lets actions queue more work without deadlock or
      // changing the list being walked.
      currentActions.swap(actions);
    }
  }
  for (const Action& action : currentActions) RunLogged(action, "a main-thread");
  currentActions.clear();
  {
    std::lock_guard lock(delayedLock);
    for (const DelayedAction& record : delayedActions) {
      // Due records are copied in list order, not by time: with now 5.1, one due at 5.0 but queued
      // first runs before one due at 4.0.
      if (record.time <= now) timeOutActions.push_back(record);
    }
    for (const DelayedAction& due : timeOutActions) {
      // The copy carries the same id as its original, so exactly that record is erased.
      auto it = std::find(delayedActions.begin(), delayedActions.end(), due);
      if (it != delayedActions.end()) delayedActions.erase(it);
    }
  }
  for (const DelayedAction& record : timeOutActions) RunLogged(record.action, "a delayed");
  timeOutActions.clear();
}

}  // namespace ZV
