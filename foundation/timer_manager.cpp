#include "foundation/timer_manager.h"

#include <algorithm>
#include <exception>

#include "foundation/debug.h"
#include "platform/core/engine.h"

namespace ZV {

void TimerData::Clear() {
  id = -1;
  unscaled = false;
  loop = false;
  loopGap = 0;
  expireTime = -1;
  data.reset();
  callback = nullptr;
  isToBeRemoved = false;
}

Pool::ObjectPool<TimerData>& TimerManager::TimerPool() {
  static Pool::ObjectPool<TimerData> pool([] { return std::make_unique<TimerData>(); }, nullptr,
                                          [](TimerData& t) { t.Clear(); });
  return pool;
}

int32_t TimerManager::GetNextTimerID() {
  if (TimerID >= 2147483647) TimerID = 100000000;
  return TimerID++;
}

void TimerManager::Init() { Sample(); }

void TimerManager::UnInit() { m_Destroyed = true; }

namespace {
// A callback may destroy the manager that runs it: the running call holds the instance until it
// returns. A manager that is not the instance (a script's handle that outlived it) is held by its
// holder.
std::shared_ptr<TimerManager> HoldWhileRunning(TimerManager* self) {
  if (TimerManager::HasInstance() && TimerManager::Instance() == self) return TimerManager::SharedInstance();
  return nullptr;
}
}  // namespace

void TimerManager::Sample() {
  timeNow = vd::Time::time();
  unscaledTimeNow = vd::Time::unscaledTime();
}

int32_t TimerManager::Add(float delay, bool unscaled, bool loop, TimerData::Callback callback, std::any data) {
  auto t = TimerPool().Get();
  t->id = GetNextTimerID();
  t->unscaled = unscaled;
  t->loop = loop;
  t->loopGap = loop ? delay : 0;
  t->expireTime = (unscaled ? unscaledTimeNow : timeNow) + delay;
  t->callback = std::move(callback);
  t->data = std::move(data);
  int32_t id = t->id;
  m_TimerList.push_back(std::move(t));
  return id;
}

int32_t TimerManager::AddTimer(float d, TimerData::Callback cb, std::any data) { return Add(d, false, false, std::move(cb), std::move(data)); }
int32_t TimerManager::AddUnscaledTimer(float d, TimerData::Callback cb, std::any data) {
  return Add(d, true, false, std::move(cb), std::move(data));
}
int32_t TimerManager::AddLoopTimer(float g, TimerData::Callback cb, std::any data) { return Add(g, false, true, std::move(cb), std::move(data)); }
int32_t TimerManager::AddUnscaledLoopTimer(float g, TimerData::Callback cb, std::any data) {
  return Add(g, true, true, std::move(cb), std::move(data));
}

TimerData* TimerManager::GetTimer(int32_t timerID) {
  // The list is in order of addition, so its ids ascend unless they wrapped since the oldest live
  // timer: then, and during a tick (the list has holes), it is searched from the front.
  if (!m_Ticking && !m_TimerList.empty() && m_TimerList.front()->id <= m_TimerList.back()->id) {
    auto it = std::lower_bound(m_TimerList.begin(), m_TimerList.end(), timerID,
                               [](const std::unique_ptr<TimerData>& t, int32_t id) { return t->id < id; });
    return it != m_TimerList.end() && (*it)->id == timerID ? it->get() : nullptr;
  }
  for (auto& t : m_TimerList)
    if (t && t->id == timerID) return t.get();
  return nullptr;
}

void TimerManager::RemoveTimer(int32_t timerID) {
  if (TimerData* t = GetTimer(timerID)) t->isToBeRemoved = true;
}

void TimerManager::TriggerNow(int32_t timerID) {
  auto hold = HoldWhileRunning(this);
  TimerData* t = GetTimer(timerID);
  if (t && t->callback) t->callback(t->data);
}

int32_t TimerManager::ChangeLoopTime(int32_t timerID, float newTime) {
  TimerData* t = GetTimer(timerID);
  if (!t || !t->loop) return -1;
  t->loopGap = newTime;
  return timerID;
}

void TimerManager::Clear() {
  if (!m_Ticking) {
    for (auto& t : m_TimerList) TimerPool().Release(std::move(t));
    m_TimerList.clear();
    return;
  }
  // A record being fired must not be handed out again by an add in the same callback.
  for (auto& t : m_TimerList)
    if (t) m_Dropped.push_back(std::move(t));
  m_TimerList.clear();
}

void TimerManager::ReleaseDropped() {
  for (auto& t : m_Dropped) TimerPool().Release(std::move(t));
  m_Dropped.clear();
}

void TimerManager::ZVUpdate() {
  Sample();
  if (m_TimerList.empty() || m_Destroyed) return;
  auto hold = HoldWhileRunning(this);
  m_Ticking = true;
  // One pass that compacts in place: kept timers move down to `w`. Timers added by callbacks are
  // appended and examined in the same pass. While it runs, the slots between `w` and `r` are
  // empty; the lookups skip them.
  size_t w = 0, r = 0;
  bool cleared = false;
  while (r < m_TimerList.size()) {
    TimerData* t = m_TimerList[r].get();
    if (!t) {
      ++r;
      continue;
    }
    if (t->isToBeRemoved) {
      TimerPool().Release(std::move(m_TimerList[r]));
      ++r;
      continue;
    }
    float now = t->unscaled ? unscaledTimeNow : timeNow;
    if (t->expireTime <= now) {
      try {
        if (t->callback) t->callback(t->data);
      } catch (const std::exception& e) {
        Debug::LogErrorFormat("[TimerManager] Timer {0} callback failed: {1}", t->id, e.what());
      } catch (...) {
        Debug::LogErrorFormat("[TimerManager] Timer {0} callback failed", t->id);
      }
      if (m_Destroyed) break;  // the callback destroyed the manager: nothing more of it runs
      if (r >= m_TimerList.size() || m_TimerList[r].get() != t) {  // the manager was cleared
        cleared = true;
        break;
      }
      if (!t->loop) {
        TimerPool().Release(std::move(m_TimerList[r]));
        ++r;
        continue;
      }
      t->expireTime += t->loopGap;
    }
    if (w != r) m_TimerList[w] = std::move(m_TimerList[r]);
    ++w;
    ++r;
  }
  if (m_Destroyed)
    std::erase(m_TimerList, nullptr);  // a holder that outlived the manager still sees a whole list
  else if (!cleared)
    m_TimerList.resize(w);
  m_Ticking = false;
  ReleaseDropped();
}

}  // namespace ZV
