#pragma once
// ZV::PerformanceManager: frame statistics, the frame-start stamp for time budgets, device
// grading, power save and the tuning assets.
//
// Rules:
// - The main object calls ZVUpdate first in every frame, and forwards the application's pause and
//   quit notices to OnApplicationPause / OnApplicationQuit.
// - Statistics divide by counts that may be 0: an interval without frames or samples gives NaN
//   or infinity, never a failure.
// - Power save lowers the target frame rate and the screen brightness after a period without a
//   touch and restores both on the next touch, on pause, on quit and when switched off. When the
//   brightness could not be read on entering, leaving writes none.
// - Main thread only. ZVUpdate allocates nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/device_quality.h"
#include "foundation/performance_data.h"
#include "foundation/singleton.h"

namespace ZV {

struct StatisticResult {
  int64_t slowSampleCount = 0;
  int64_t fpsSampleCount = 0;
  float intervalTime = 0;
  float shutterTime = 0;
  float avgFPS = 0;
  float fps18p = 0;
  float fps25p = 0;
  int64_t junk = 0;
  int64_t bigJunk = 0;
  float shutter = 0;
  float avgCPU = 0;
  float cpu60p = 0;
  float cpu80p = 0;
  float avgMem = 0;
  float peakMem = 0;

  void clearValue() { *this = StatisticResult{}; }
};

// Subscribers of an event without arguments.
class SimpleEvent {
 public:
  int Add(std::function<void()> fn);
  void Remove(int token);
  bool HasSubscribers() const { return !subscribers_.empty(); }
  void Invoke() const;

 private:
  std::vector<std::pair<int, std::function<void()>>> subscribers_;
  int next_ = 1;
};

struct DeviceFacts {
  std::string model;
  int systemMemoryMB = 0;
  std::string graphicsDeviceName;
};

class PerformanceManager : public Singleton<PerformanceManager> {
 public:
  static constexpr int requiredFrames = 10;
  static constexpr float updateInterval = 0.25f;
  static constexpr const char* s_PowerSaveData = "ZVPowerSaveData";
  static constexpr const char* s_ResourceData = "ZVResourceData";

  void Init() override;
  void UnInit() override;

  void ZVUpdate();
  bool IsBusy(double timeout) const;
  StatisticResult getStatisticResult();

  DeviceQuality DeviceRealQuality();
  // The device's model, memory and graphics chip name; the chip name is empty here, since the
  // renderer runs on the processor.
  static DeviceFacts ReadDeviceFacts();

  const Performance::ZVResourceData& ResourceData() const { return m_ResourceData; }
  const Performance::ZVPowerSaveData& PowerSaveData() const { return m_PowerSaveData; }
  float LastInputTime() const { return m_LastInputTime; }
  bool EnablePowerSaveMode() const { return m_EnablePowerSave; }
  void SetEnablePowerSaveMode(bool value);
  bool IsInPowerSaveMode() const { return m_IsInPowerSaveMode; }
  float CpuUsage() const { return m_CpuUsage; }
  void SetCpuUsage(float value) { m_CpuUsage = value; }
  SimpleEvent& OnLowMemory() { return onLowMemory; }

  void OnApplicationPause(bool paused);
  void OnApplicationQuit();
  void Start() {}
  void OnDisable() {}

  // The touch report: the input side calls it for every frame in which the primary pointer is
  // down or a finger touches the screen (more calls in one frame count once). The next tick counts
  // the frame as touched: this frame's, or the next frame's when this one's has already run.
  static void ReportTouch() { touchReported() = true; }
  // Whether the primary pointer is down in this frame, asked by the tick; a second way in, beside
  // ReportTouch, for a source that is polled.
  static void SetTouchSource(std::function<bool()> source) { touchSource() = std::move(source); }

 private:
  friend class Singleton<PerformanceManager>;
  PerformanceManager() = default;
  static std::function<bool()>& touchSource();
  static bool& touchReported();
  void EnterPowerSave();
  void LeavePowerSave();
  void TakeSlowSample(float now);

  DeviceQuality m_DeviceQuality = DeviceQuality::UnKnown;
  Performance::ZVResourceData m_ResourceData;
  Performance::ZVPowerSaveData m_PowerSaveData;
  float m_CurrentFrameStartTime = 0;
  float m_LastInputTime = 0;
  bool m_EnablePowerSave = false;
  bool m_IsInPowerSaveMode = false;
  int32_t m_PreviousFrameRate = 0;
  float m_PreviousScreenBrightness = 0;
  float m_CpuUsage = 0;

  int32_t frames = 0;
  bool firstTime = true;
  float lastUpdate = 0;
  float lastDt[3] = {0, 0, 0};
  int32_t lastDtIndex = 0;
  int64_t fpsSampleCount = 0, fpsGt18Count = 0, fpsGt25Count = 0;
  int64_t junkCount = 0, bigJunkCount = 0;
  float shutterTime = 0;
  int64_t slowSampleCount = 0;
  float cpuSum = 0;
  int64_t cpuLt60Count = 0, cpuLt80Count = 0;
  float memSum = 0;
  int64_t peakMem = 0;
  float sampleStartTime = 0;
  StatisticResult statisticResult;
  SimpleEvent onLowMemory;
  int lowMemoryToken_ = 0;
};

}  // namespace ZV
