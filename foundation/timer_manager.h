#pragma once
// ZV::TimerManager: one-shot and repeating callbacks after a delay on scaled or unscaled time,
// ticked once per frame by the main object. Timers are pooled records with integer ids from
// 100000000 (wrapping back there after 2147483646). Due timers fire in order of addition; a
// repeating timer fires at most once per tick. A callback that fails is logged with its timer id
// and counts as fired, so one bad timer cannot block the others. A callback may destroy the
// manager (DestroyInstance): the manager lives on until the tick or TriggerNow that called it
// returns, and the tick ends there; no later timer of that manager fires. Main thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/object_pool.h"
#include "foundation/singleton.h"

namespace ZV {

class TimerData {
 public:
  using Callback = std::function<void(std::any&)>;
  int32_t id = -1;
  bool unscaled = false;
  bool loop = false;
  float loopGap = 0;
  float expireTime = -1;
  std::any data;
  Callback callback;
  bool isToBeRemoved = false;
  void Clear();
};

class TimerManager : public Singleton<TimerManager> {
 public:
  void Init() override;
  void UnInit() override;

  int32_t AddTimer(float delayTime, TimerData::Callback callback, std::any data = {});
  int32_t AddUnscaledTimer(float delayUnscaledTime, TimerData::Callback callback, std::any data = {});
  int32_t AddLoopTimer(float gapTime, TimerData::Callback callback, std::any data = {});
  int32_t AddUnscaledLoopTimer(float gapTime, TimerData::Callback callback, std::any data = {});
  void RemoveTimer(int32_t timerID);
  TimerData* GetTimer(int32_t timerID);
  void TriggerNow(int32_t timerID);
  int32_t ChangeLoopTime(int32_t timerID, float newTime);
  void Clear();
  void ZVUpdate();

  static int32_t GetNextTimerID();
  static int32_t PeekNextTimerID() { return TimerID; }
  static void SetNextTimerIDForTests(int32_t id) { TimerID = id; }

  float timeNow = 0;
  float unscaledTimeNow = 0;
  const std::vector<std::unique_ptr<TimerData>>& timerList() const { return m_TimerList; }

  static Pool::ObjectPool<TimerData>& TimerPool();

 private:
  int32_t Add(float delay, bool unscaled, bool loop, TimerData::Callback callback, std::any data);
  void Sample();
  void ReleaseDropped();

  static inline int32_t TimerID = 100000000;
  std::vector<std::unique_ptr<TimerData>> m_TimerList;
  std::vector<std::unique_ptr<TimerData>> m_Dropped;  // cleared during a tick: back to the pool after it
  bool m_Ticking = false;
  bool m_Destroyed = false;  // DestroyInstance has run (perhaps from one of its own callbacks)
};

// A countdown value for code that counts elapsed time itself.
class Timer {
 public:
  explicit Timer(float total = 0) { Redefine(total); }
  void Redefine(float total) {
    m_Current = 0;
    m_Total = total < 0 ? kEndless : total;
  }
  void Reset() { m_Current = 0; }
  void Infinity() {
    m_Current = 0;
    m_Total = kEndless;
  }
  void Exceed() { m_Current = m_Total; }
  bool Increase(float fElapsed) {
    bool reached = m_Current + fElapsed >= m_Total;
    m_Current = std::min(m_Current + fElapsed, m_Total);
    return reached;
  }
  bool IsZero() const { return m_Total == 0; }
  bool IsInfinity() const { return m_Total == kEndless; }
  bool IsPositiveFinity() const { return m_Total > 0 && m_Total < kEndless; }
  bool IsExceed() const { return m_Current >= m_Total; }
  bool IsNotExceed() const { return m_Current < m_Total; }
  float Current() const { return m_Current; }
  float Total() const { return m_Total; }
  float CurrentNormalized() const { return IsPositiveFinity() ? std::min(m_Total, m_Current) / m_Total : 1.0f; }
  float Remain() const { return IsPositiveFinity() ? std::max(0.0f, m_Total - m_Current) : 0.0f; }
  float RemainNormalized() const { return IsPositiveFinity() ? Remain() / m_Total : 0.0f; }

 private:
  static constexpr float kEndless = std::numeric_limits<float>::infinity();
  float m_Current = 0;
  float m_Total = 0;
};

}  // namespace ZV
