// ZV.StatisticResult and ZV.PerformanceManager offered to scripts.
#include "foundation/foundation_bind.h"
#include "foundation/performance_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// The strings are the names scripts use and the member pointers are what they resolve to, so a C++
// member can be renamed without touching scripts as long as its string stays. The empty
// Constructor entry lets a script create a record of its own, and clearValue is offered alongside
// the figures.
void BindStatisticResult(lua_State* L) {
  using ZV::StatisticResult;
  Class<StatisticResult>(L, "ZV.StatisticResult")
      .Constructor<>()
      .Field("slowSampleCount", &StatisticResult::slowSampleCount)
      .Field("fpsSampleCount", &StatisticResult::fpsSampleCount)
      .Field("intervalTime", &StatisticResult::intervalTime)
      .Field("shutterTime", &StatisticResult::shutterTime)
      .Field("avgFPS", &StatisticResult::avgFPS)
      .Field("fps18p", &StatisticResult::fps18p)
      .Field("fps25p", &StatisticResult::fps25p)
      .Field("junk", &StatisticResult::junk)
      .Field("bigJunk", &StatisticResult::bigJunk)
      .Field("shutter", &StatisticResult::shutter)
      .Field("avgCPU", &StatisticResult::avgCPU)
      .Field("cpu60p", &StatisticResult::cpu60p)
      .Field("cpu80p", &StatisticResult::cpu80p)
      .Field("avgMem", &StatisticResult::avgMem)
      .Field("peakMem", &StatisticResult::peakMem)
      .Method("clearValue", &StatisticResult::clearValue);
}

// Registers the quality levels, the resource tuning record and the manager itself under their
// script names.
void BindPerformanceManager(lua_State* L) {
  using ZV::PerformanceManager;
  using ZV::Performance::ZVResourceData;
  // Scripts see these level names letter for letter, including the capital K in "UnKnown"; a
  // script that spells it another way does not name this entry.
  vd::lua::Enum<ZV::DeviceQuality>(L, "ZV.DeviceQuality",
                                   {{"Low", ZV::DeviceQuality::Low},
                                    {"Middle", ZV::DeviceQuality::Middle},
                                    {"High", ZV::DeviceQuality::High},
                                    {"UnKnown", ZV::DeviceQuality::UnKnown}});
  // Each entry passes a single accessor and no constructor is listed, unlike StatisticResult
  // above, whose entries point straight at data members.
  Class<ZVResourceData>(L, "ZV.Performance.ZVResourceData")
      .Property("MainCacheCapacity", &ZVResourceData::MainCacheCapacity)
      .Property("AssetExpireTime", &ZVResourceData::AssetExpireTime)
      .Property("AssetShrinkInterval", &ZVResourceData::AssetShrinkInterval)
      .Property("AutoShrinkPool", &ZVResourceData::AutoShrinkPool)
      .Property("PoolShrinkInterval", &ZVResourceData::PoolShrinkInterval)
      .Property("PoolExpireTime", &ZVResourceData::PoolExpireTime)
      .Property("ShrinkPercentage", &ZVResourceData::ShrinkPercentage);
  // No constructor is listed; scripts reach the manager through Instance, whose lambda asks
  // SharedInstance when it is called rather than keeping a pointer taken at binding time. Only
  // CpuUsage and EnablePowerSaveMode pass a second accessor, the setter; giving another property
  // one would let scripts change state that the manager otherwise controls itself.
  Class<PerformanceManager>(L, "ZV.PerformanceManager")
      .StaticProperty("Instance", [] { return PerformanceManager::SharedInstance(); })
      .Method("Start", &PerformanceManager::Start)
      .Method("OnDisable", &PerformanceManager::OnDisable)
      .Method("getStatisticResult", &PerformanceManager::getStatisticResult)
      .Method("IsBusy", &PerformanceManager::IsBusy)
      .Property("CpuUsage", &PerformanceManager::CpuUsage, &PerformanceManager::SetCpuUsage)
      .Property("DeviceRealQuality", &PerformanceManager::DeviceRealQuality)
      // A copy: the tuning record stays valid for the script whatever becomes of the manager.
      .Property("ResourceData", [](PerformanceManager& m) { return m.ResourceData(); })
      .Property("LastInputTime", &PerformanceManager::LastInputTime)
      .Property("EnablePowerSaveMode", &PerformanceManager::EnablePowerSaveMode,
                &PerformanceManager::SetEnablePowerSaveMode);
}

}  // namespace ZV::Script
