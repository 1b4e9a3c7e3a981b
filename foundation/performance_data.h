#pragma once
// The two tuning assets of the built-in resources, "ZVPowerSaveData" and "ZVResourceData".
//
// A resource is text JSON {"className": "...", "fields": {"m_Enable": true, ...}}. A field that
// is missing keeps its default; a field of the wrong type keeps its default and logs one line; a
// missing resource gives an asset with every default.
#include <cstdint>
#include <string_view>

namespace ZV::Performance {

class ZVPowerSaveData {
 public:
  static ZVPowerSaveData Load(std::string_view resourceName);
  bool Enable() const { return m_Enable; }
  float TriggerTime() const { return m_TriggerTime; }
  float ScreenBrightness() const { return m_ScreenBrightness; }
  int32_t FrameRate() const { return m_FrameRate; }

 private:
  bool m_Enable = false;
  float m_TriggerTime = 120;
  float m_ScreenBrightness = 0.1f;
  int32_t m_FrameRate = 10;
};

class ZVResourceData {
 public:
  static ZVResourceData Load(std::string_view resourceName);
  int32_t MainCacheCapacity() const { return m_MainCacheCapacity; }
  int32_t AssetExpireTime() const { return m_AssetExpireTime; }
  int32_t AssetShrinkInterval() const { return m_AssetShrinkInterval; }
  bool AutoShrinkPool() const { return m_AutoShrinkPool; }
  int32_t PoolShrinkInterval() const { return m_PoolShrinkInterval; }
  int32_t PoolExpireTime() const { return m_PoolExpireTime; }
  int32_t ShrinkPercentage() const { return m_ShrinkPercentage; }

 private:
  int32_t m_MainCacheCapacity = 256;
  int32_t m_AssetExpireTime = 60;
  int32_t m_AssetShrinkInterval = 90;
  bool m_AutoShrinkPool = true;
  int32_t m_PoolShrinkInterval = 90;
  int32_t m_PoolExpireTime = 60;
  int32_t m_ShrinkPercentage = 50;
};

}  // namespace ZV::Performance
