#pragma once
// The time-sliced task scheduler of the main thread.
//
// ZVCoroutineMgr keeps tasks (vd::TaskRef) in start order and steps each of them once per OnUpdate,
// oldest first, within the frame budget (FrameClock::IsBusy(0.1): 0.1 s of real time since the
// frame-start stamp). Only a custom wait (vd::CustomYieldInstruction) that answers keepWaiting()
// true holds a task back; anything else a task yields (nothing, numbers, texts, waits of seconds,
// end of frame, fixed step, another task) simply lets it be stepped again in the next OnUpdate. A
// yielded task is not run. Failures raised by a task are swallowed without a log line: at start the
// task is dropped, later its entry is marked done.
//
// Entries (ZVCoroutine) are reused: the pool never frees an entry that is recyclable, and finished
// entries are compacted behind the live ones in place, keeping the live ones in start order. An
// entry handed out by StartCoroutine(task, entry) describes its task only until it is compacted;
// after that it may hold a later task. A task may destroy the scheduler (DestroyInstance) from its
// step: the scheduler lives on until the start or OnUpdate that stepped it returns, and nothing more
// of it runs there. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/singleton.h"
#include "platform/core/routine.h"

namespace ZV::Yield {

// One entry of the scheduler.
class ZVCoroutine {
 public:
  bool IsDone = false;
  bool IsCancelled = false;
  vd::TaskRef Coroutine;
  bool IsRecyclable = false;

  void Cancel() { IsCancelled = true; }
  bool IsDead() const { return IsDone || IsCancelled; }
  // "[ZVCoroutine] Coroutine:<task>, IsDone:<b>, IsCancelled:<b>, IsRecyclable:<b>."
  std::string ToString() const;
};
std::string ToString(const ZVCoroutine& entry);

// The growable array of entries; slots 0 .. Count()-1 are in use, in start order.
class ZVCoroutinePool {
 public:
  explicit ZVCoroutinePool(int32_t capacity);

  // Queues the task behind the ones in use, reusing the entry kept in the next slot when there is
  // one; answers the entry that now holds the task.
  const std::shared_ptr<ZVCoroutine>& Spawn(vd::TaskRef task, bool recyclable);
  // Stable in-place compaction: done and cancelled entries move behind the live ones; a dead
  // recyclable entry releases its task, a dead entry that is not recyclable leaves its slot.
  void Recycle();
  // Forgets every entry in use; the entries stay for reuse (their tasks until they are reused).
  void Clear() { m_PoolSize = 0; }
  int32_t Count() const { return m_PoolSize; }
  int32_t Capacity() const { return m_PoolCapacity; }
  // The entry in a slot (0 .. Capacity()-1), or null for an empty slot.
  ZVCoroutine* operator[](int32_t index) const { return m_Coroutines[static_cast<size_t>(index)].get(); }

 private:
  int32_t m_PoolCapacity;
  int32_t m_PoolSize = 0;
  std::vector<std::shared_ptr<ZVCoroutine>> m_Coroutines;  // always m_PoolCapacity slots
};

class ZVCoroutineMgr : public ZV::Singleton<ZVCoroutineMgr> {
 public:
  static constexpr int32_t kInitialCapacity = 32;
  static constexpr double kFrameBudget = 0.1;  // seconds of real time per frame

  ZVCoroutineMgr() : m_CoroutinePool(kInitialCapacity) {}
  void UnInit() override;

  // Takes the task's first step at once (unless the frame budget is spent, then it is queued
  // without a step) and queues it when that step answers true. A null task does nothing.
  void StartCoroutine(vd::TaskRef task);
  // The same; entry becomes the queued entry, or null when nothing was queued.
  void StartCoroutine(vd::TaskRef task, std::shared_ptr<ZVCoroutine>& entry);
  // Cancels the first in-use entry that holds this very task; false for null or a task not queued.
  bool CancelCoroutine(const vd::TaskRef& task);
  // When the variable holds a task: cancels it as above and sets the variable to null.
  void CancelCoroutine(vd::TaskRef* task);
  // The per-frame step.
  void OnUpdate();
  // Forgets every queued task at once; nothing is stepped or cancelled.
  void Clear();

  const ZVCoroutinePool& Pool() const { return m_CoroutinePool; }

 private:
  ZVCoroutinePool m_CoroutinePool;
  uint32_t clears_ = 0;  // lets a scan notice a Clear made by one of its own steps
  bool destroyed_ = false;  // DestroyInstance has run (perhaps from one of its own tasks)
};

}  // namespace ZV::Yield
