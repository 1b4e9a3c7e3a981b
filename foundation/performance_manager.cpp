/*
 * Measures frames, drives power save and grades the device. ZVUpdate is the hub: it times the
 * frame, judges it against the three before it, folds in touches, enters or leaves power save, and
 * at intervals takes a memory and CPU sample. The counters gather until getStatisticResult turns
 * them into averages and shares and starts a new interval. Init loads the tuning data and
 * registers a low-memory listener that captures this, so UnInit has to run while the manager still
 * exists.
 */
#include "foundation/performance_manager.h"

#include "foundation/frame_clock.h"

#include <malloc.h>
#include <unistd.h>

#include <utility>

#include "foundation/platform_util.h"
#include "platform/core/engine.h"

namespace ZV {

namespace {
constexpr float kMegabyte = 1048576.0f;

using Util::Platform::PlatformUtil;

// Bytes the allocator holds from the system for this process.
int64_t ReservedMemory() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<int64_t>(mi.arena + mi.hblkhd);
}
}  // namespace

int SimpleEvent::Add(std::function<void()> fn) {
  subscribers_.emplace_back(next_, std::move(fn));
  return next_++;
}

void SimpleEvent::Remove(int token) {
  std::erase_if(subscribers_, [&](const auto& s) { return s.first == token; });
}

// Runs on a snapshot: a subscriber removed during the round is still called in it, and one added
// waits for the next Invoke.
void SimpleEvent::Invoke() const {
  auto copy = subscribers_;  // a subscriber may unsubscribe
  for (auto& [_, fn] : copy)
    if (fn) fn();
}

std::function<bool()>& PerformanceManager::touchSource() {
  static std::function<bool()> source;
  return source;
}

bool& PerformanceManager::touchReported() {
  static bool reported = false;
  return reported;
}

void PerformanceManager::Init() {
  touchReported() = false;  // a report made for an earlier manager is not this one's
  m_PowerSaveData = Performance::ZVPowerSaveData::Load(s_PowerSaveData);
  m_ResourceData = Performance::ZVResourceData::Load(s_ResourceData);
  m_EnablePowerSave = m_PowerSaveData.Enable();
  lowMemoryToken_ = vd::Application::AddLowMemoryListener([this] {
    if (onLowMemory.HasSubscribers()) onLowMemory.Invoke();
  });
}

void PerformanceManager::UnInit() { vd::Application::RemoveLowMemoryListener(lowMemoryToken_); }

void PerformanceManager::ZVUpdate() {
  FrameClock::Stamp();  // the frame-start stamp that the time-sliced scheduler's budget reads
  const float now = vd::Time::realtimeSinceStartup();
  const float dt = now - m_CurrentFrameStartTime;
  const float fps = 1.0f / dt;
  ++fpsSampleCount;
  if (fps >= 18) ++fpsGt18Count;
  if (fps >= 25) ++fpsGt25Count;

  // Judging starts once three earlier frame times are known. With an average of 0.03 s the limit
  // is 0.06 s: a frame of 0.07 s passes, 0.09 s counts as junk, and 0.13 s as junk and big junk.
  if (lastDt[0] > 0 && lastDt[1] > 0 && lastDt[2] > 0) {
    const float avg = (lastDt[0] + lastDt[1] + lastDt[2]) / 3;
    if (dt > 2 * avg && dt > 0.125f) {
      ++junkCount;
      ++bigJunkCount;
      shutterTime += dt;
    } else if (dt > 2 * avg && dt > 0.084f) {
      ++junkCount;
      shutterTime += dt;
    }
  }
  // Stored after the test, so a long frame does not raise the average it is judged by.
  lastDtIndex = (lastDtIndex + 1) % 3;
  lastDt[lastDtIndex] = dt;
  m_CurrentFrameStartTime = now;

  const auto& touch = touchSource();
  // The exchange comes first so that this tick uses up the report; the polled source is asked only
  // when there was none.
  const bool touched = std::exchange(touchReported(), false) || (touch && touch());
  if (touched) m_LastInputTime = now;

  if (m_EnablePowerSave) {
    if (touched) {
      if (m_IsInPowerSaveMode) LeavePowerSave();
    } else if (!m_IsInPowerSaveMode && now - m_LastInputTime > m_PowerSaveData.TriggerTime()) {
      EnterPowerSave();
    }
  }

  if (firstTime) {
    firstTime = false;
    lastUpdate = sampleStartTime = vd::Time::realtimeSinceStartup();
    frames = 0;
    return;
  }
  ++frames;
  const float real = vd::Time::realtimeSinceStartup();
  // Both limits must be passed: at 60 frames per second the quarter second decides, at 30 the
  // frame count does, since 11 frames take about 0.37 s.
  if (real - lastUpdate > updateInterval && frames > requiredFrames) TakeSlowSample(real);
}

void PerformanceManager::TakeSlowSample(float now) {
  lastUpdate = now;
  frames = 0;
  const int64_t mem = ReservedMemory();
  memSum += static_cast<float>(mem) / kMegabyte;
  if (mem > peakMem) peakMem = mem;
  cpuSum += m_CpuUsage;
  if (m_CpuUsage <= 60) ++cpuLt60Count;
  if (m_CpuUsage <= 80) ++cpuLt80Count;
  ++slowSampleCount;
}

bool PerformanceManager::IsBusy(double timeout) const {
  return vd::Time::realtimeSinceStartupAsDouble() - m_CurrentFrameStartTime > timeout;
}

// Reading ends the interval, so two callers would split the figures between them. For example, 300
// frames in 10 s, 270 of them at 18 or faster, give avgFPS 30 and fps18p 0.9. The last three frame
// times are kept, so junk detection carries across the reset.
StatisticResult PerformanceManager::getStatisticResult() {
  const float now = vd::Time::realtimeSinceStartup();
  StatisticResult& r = statisticResult;
  r.clearValue();
  r.slowSampleCount = slowSampleCount;
  r.fpsSampleCount = fpsSampleCount;
  r.intervalTime = now - sampleStartTime;
  const auto frames = static_cast<float>(fpsSampleCount);
  const auto samples = static_cast<float>(slowSampleCount);
  r.avgFPS = frames / r.intervalTime;
  r.fps18p = static_cast<float>(fpsGt18Count) / frames;
  r.fps25p = static_cast<float>(fpsGt25Count) / frames;
  r.shutterTime = shutterTime;
  r.junk = junkCount;
  r.bigJunk = bigJunkCount;
  r.shutter = shutterTime / r.intervalTime;
  r.avgCPU = cpuSum / samples;
  r.cpu60p = static_cast<float>(cpuLt60Count) / samples;
  r.cpu80p = static_cast<float>(cpuLt80Count) / samples;
  r.avgMem = memSum / samples;
  r.peakMem = static_cast<float>(peakMem) / kMegabyte;

  fpsSampleCount = fpsGt18Count = fpsGt25Count = 0;
  junkCount = bigJunkCount = 0;
  shutterTime = 0;
  cpuSum = 0;
  cpuLt60Count = cpuLt80Count = 0;
  memSum = 0;
  peakMem = 0;
  slowSampleCount = 0;
  sampleStartTime = vd::Time::realtimeSinceStartup();
  return r;
}

DeviceFacts PerformanceManager::ReadDeviceFacts() {
  DeviceFacts facts;
  try {
    facts.model = PlatformUtil::AndroidGetDeviceName();
  } catch (const std::exception&) {
    // An unknown model is graded by memory and chip alone.
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // Widened first so the product fits where long has 32 bits: 1048576 pages of 4096 bytes give
  // 4096 MB. When sysconf fails the size stays 0.
  if (pages > 0 && pageSize > 0) facts.systemMemoryMB = static_cast<int>(static_cast<int64_t>(pages) * pageSize / 1048576);
  return facts;
}

DeviceQuality PerformanceManager::DeviceRealQuality() {
  // UnKnown doubles as "not graded yet"; if Evaluate answers it, the next call grades again.
  if (m_DeviceQuality == DeviceQuality::UnKnown) {
    const DeviceFacts f = ReadDeviceFacts();
    m_DeviceQuality = Performance::DeviceDetector::Evaluate(f.model, f.systemMemoryMB, f.graphicsDeviceName);
  }
  return m_DeviceQuality;
}

void PerformanceManager::SetEnablePowerSaveMode(bool value) {
  // Without this return a repeated switch-on could enter twice and save the lowered rate and
  // brightness as the values to restore.
  if (value == m_EnablePowerSave) return;
  m_EnablePowerSave = value;
  if (value) EnterPowerSave();
  else if (m_IsInPowerSaveMode) LeavePowerSave();
}

void PerformanceManager::EnterPowerSave() {
  m_PreviousFrameRate = vd::Application::targetFrameRate();
  m_PreviousScreenBrightness = PlatformUtil::GetSystemBrightness();
  vd::Application::SetTargetFrameRate(m_PowerSaveData.FrameRate());
  PlatformUtil::SetScreenBrightness(m_PowerSaveData.ScreenBrightness());
  m_IsInPowerSaveMode = true;
}

void PerformanceManager::LeavePowerSave() {
  // Restarts the idle time: a pause brings no touch, and the next tick could otherwise enter power
  // save again at once.
  m_LastInputTime = vd::Time::realtimeSinceStartup();
  vd::Application::SetTargetFrameRate(m_PreviousFrameRate);
  // The reader answers 0 when it could not read the setting: then there is nothing to restore.
  if (m_PreviousScreenBrightness > 0) PlatformUtil::SetScreenBrightness(m_PreviousScreenBrightness);
  m_IsInPowerSaveMode = false;
}

// Acts on pause and resume alike; after the first call the mode flag is off and the second does
// nothing.
void PerformanceManager::OnApplicationPause(bool /*paused*/) {
  if (m_EnablePowerSave && m_IsInPowerSaveMode) LeavePowerSave();
}

void PerformanceManager::OnApplicationQuit() {
  if (m_EnablePowerSave && m_IsInPowerSaveMode) LeavePowerSave();
}

}  // namespace ZV
