#include "foundation/zv_coroutine_mgr.h"

#include <utility>

#include "foundation/array_util.h"
#include "foundation/frame_clock.h"
#include "foundation/text.h"

namespace ZV::Yield {

namespace {

int32_t GrowCapacity(int32_t capacity, int32_t minCapacity) { return Util::ArrayUtil::EnsureCapacity(capacity, minCapacity); }

bool BudgetSpent() { return FrameClock::IsBusy(ZVCoroutineMgr::kFrameBudget); }

// The first step of a task; false when it ended or failed.
bool FirstStep(const vd::TaskRef& task) {
  try {
    return task->MoveNext();
  } catch (...) {
    return false;
  }
}

// A task may destroy the scheduler that steps it: the running call holds the instance until it
// returns. A scheduler that is not the instance is held by whoever holds it.
std::shared_ptr<ZVCoroutineMgr> HoldWhileRunning(ZVCoroutineMgr* self) {
  if (ZVCoroutineMgr::HasInstance() && ZVCoroutineMgr::Instance() == self) return ZVCoroutineMgr::SharedInstance();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- ZVCoroutine

std::string ZVCoroutine::ToString() const {
  return Text::Format("[ZVCoroutine] Coroutine:{0}, IsDone:{1}, IsCancelled:{2}, IsRecyclable:{3}.",
                      Coroutine ? Coroutine->ToString() : std::string(), IsDone, IsCancelled, IsRecyclable);
}

std::string ToString(const ZVCoroutine& entry) { return entry.ToString(); }

// ---------------------------------------------------------------- ZVCoroutinePool

ZVCoroutinePool::ZVCoroutinePool(int32_t capacity)
    : m_PoolCapacity(capacity < 0 ? 0 : capacity), m_Coroutines(static_cast<size_t>(m_PoolCapacity)) {}

const std::shared_ptr<ZVCoroutine>& ZVCoroutinePool::Spawn(vd::TaskRef task, bool recyclable) {
  if (m_PoolSize < m_PoolCapacity) {
    auto& slot = m_Coroutines[static_cast<size_t>(m_PoolSize)];
    if (slot) {
      slot->IsDone = false;
      slot->IsCancelled = false;
      slot->Coroutine = std::move(task);
      slot->IsRecyclable = recyclable;
      ++m_PoolSize;
      return slot;
    }
  }
  if (m_PoolCapacity < m_PoolSize + 1) {
    m_PoolCapacity = GrowCapacity(m_PoolCapacity, m_PoolSize + 1);
    m_Coroutines.resize(static_cast<size_t>(m_PoolCapacity));
  }
  auto& slot = m_Coroutines[static_cast<size_t>(m_PoolSize)];
  slot = std::make_shared<ZVCoroutine>();
  slot->Coroutine = std::move(task);
  slot->IsRecyclable = recyclable;
  ++m_PoolSize;
  return slot;
}

void ZVCoroutinePool::Recycle() {
  int32_t first = 0;
  while (first < m_PoolSize && !m_Coroutines[static_cast<size_t>(first)]->IsDead()) ++first;
  if (first == m_PoolSize) return;

  auto bury = [this](size_t slot) {
    auto& entry = m_Coroutines[slot];
    if (entry->IsRecyclable)
      entry->Coroutine.reset();
    else
      entry.reset();
  };
  // Dead entries are released before the next live one is swapped over them, so every dead slot
  // still holds an entry (or nothing) when it is passed.
  int32_t write = first;
  bury(static_cast<size_t>(first));
  for (int32_t i = first + 1; i < m_PoolSize; ++i) {
    auto& entry = m_Coroutines[static_cast<size_t>(i)];
    if (!entry->IsDead()) {
      std::swap(m_Coroutines[static_cast<size_t>(write)], entry);
      ++write;
    } else {
      bury(static_cast<size_t>(i));
    }
  }
  m_PoolSize = write;
}

// ---------------------------------------------------------------- ZVCoroutineMgr

void ZVCoroutineMgr::StartCoroutine(vd::TaskRef task) {
  std::shared_ptr<ZVCoroutine> ignored;
  StartCoroutine(std::move(task), ignored);
}

void ZVCoroutineMgr::StartCoroutine(vd::TaskRef task, std::shared_ptr<ZVCoroutine>& entry) {
  entry.reset();
  if (!task || destroyed_) return;
  auto hold = HoldWhileRunning(this);
  if (!BudgetSpent() && (!FirstStep(task) || destroyed_)) return;
  entry = m_CoroutinePool.Spawn(std::move(task), true);
}

bool ZVCoroutineMgr::CancelCoroutine(const vd::TaskRef& task) {
  if (!task) return false;
  for (int32_t i = 0; i < m_CoroutinePool.Count(); ++i) {
    ZVCoroutine* entry = m_CoroutinePool[i];
    if (entry->Coroutine == task) {
      entry->Cancel();
      return true;
    }
  }
  return false;
}

void ZVCoroutineMgr::CancelCoroutine(vd::TaskRef* task) {
  if (!task || !*task) return;
  CancelCoroutine(*task);
  task->reset();
}

void ZVCoroutineMgr::Clear() {
  m_CoroutinePool.Clear();
  ++clears_;
}

void ZVCoroutineMgr::UnInit() {
  destroyed_ = true;
  ++clears_;  // a scan in progress stops after the step that destroyed the scheduler
}

void ZVCoroutineMgr::OnUpdate() {
  const int32_t n = m_CoroutinePool.Count();
  if (n < 1 || destroyed_) return;
  auto hold = HoldWhileRunning(this);
  const uint32_t clears = clears_;
  bool compact = false;
  for (int32_t i = 0; i < n; ++i) {
    if (BudgetSpent()) break;
    ZVCoroutine* entry = m_CoroutinePool[i];
    if (entry->IsDead()) {
      compact = true;
      continue;
    }
    // The entry keeps its task, but a step may Clear the scheduler and let a new start reuse the
    // entry; hold the task so that its frame outlives its own step.
    vd::TaskRef task = entry->Coroutine;
    try {
      const vd::Yield& current = task->Current();
      if (current.kind() == vd::Yield::Kind::Instruction) {
        if (auto* wait = current.As<vd::CustomYieldInstruction>(); wait && wait->keepWaiting()) {
          if (clears != clears_) return;
          if (entry->IsDead()) compact = true;
          continue;
        }
      }
      if (clears != clears_) return;
      bool more = task->MoveNext();
      if (clears != clears_) return;
      entry->IsDone = !more;
    } catch (...) {
      if (clears != clears_) return;
      entry->IsDone = true;
    }
    if (entry->IsDead()) compact = true;
  }
  if (compact) m_CoroutinePool.Recycle();
}

}  // namespace ZV::Yield
