// Foundation classes offered to scripts.
#include <any>
#include <string>
#include <vector>

#include "foundation/extensions.h"
#include "foundation/foundation_bind.h"
#include "foundation/game_config.h"
#include "foundation/performance_manager.h"
#include "foundation/platform_util.h"
#include "foundation/scene_extensions.h"
#include "foundation/time_util.h"
#include "foundation/timer_manager.h"
#include "foundation/yield_helper.h"
#include "foundation/zv_behaviour.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;
using vd::lua::Value;

void BindStringExtension(lua_State* L) {
  Class<ZVStringExtension>(L, "ZVStringExtension")
      .Static("ZVStartsWith", &ZVStringExtension::ZVStartsWith)
      .Static("ZVEndsWith", &ZVStringExtension::ZVEndsWith)
      .Static("ZVIsInFolder", &ZVStringExtension::ZVIsInFolder)
      .Static("GetTime33HashCode", &ZVStringExtension::GetTime33HashCode);
}

// ZVTransformExtension::GetComponentInChildrenWithName with the type given at run time.
vd::Component* FindNamedComponent(vd::Transform* t, std::string_view name, const vd::lua::ClassArg& type,
                                  bool includeInactive) {
  if (!t || !type.info || !type.info->fromObject) return nullptr;
  vd::SceneObject* go = t->sceneObject();
  if (!includeInactive && !go->activeInHierarchy()) return nullptr;
  if (go->name() == name)
    for (const auto& c : go->components())
      if (type.info->fromObject(c.get())) return c.get();
  for (vd::Transform* child : t->children())
    if (vd::Component* c = FindNamedComponent(child, name, type, includeInactive)) return c;
  return nullptr;
}

void BindTransformExtension(lua_State* L) {
  using E = ZVTransformExtension;
  Class<E>(L, "ZVTransformExtension")
      .Static("SetX", &E::SetX)
      .Static("SetY", &E::SetY)
      .Static("SetZ", &E::SetZ)
      .Static("SetXY", &E::SetXY)
      .Static("SetXZ", &E::SetXZ)
      .Static("SetXYZ", &E::SetXYZ)
      .Static("SetLocalX", &E::SetLocalX)
      .Static("SetLocalY", &E::SetLocalY)
      .Static("SetLocalZ", &E::SetLocalZ)
      .Static("SetLocalXY", &E::SetLocalXY)
      .Static("SetLocalXZ", &E::SetLocalXZ)
      .Static("SetLocalXYZ", &E::SetLocalXYZ)
      .Static("SetLocalXYZZero", &E::SetLocalXYZZero)
      .Static("SetAnotherXYZ", &E::SetAnotherXYZ)
      .Static("AddX", &E::AddX)
      .Static("AddY", &E::AddY)
      .Static("AddZ", &E::AddZ)
      .Static("AddLocalX", &E::AddLocalX)
      .Static("AddLocalY", &E::AddLocalY)
      .Static("AddLocalZ", &E::AddLocalZ)
      .Static("AddLocalXZ", &E::AddLocalXZ)
      .Static("SetLocalEulerAngleX", &E::SetLocalEulerAngleX)
      .Static("SetLocalEulerAngleY", &E::SetLocalEulerAngleY)
      .Static("SetLocalEulerAngleZ", &E::SetLocalEulerAngleZ)
      .Static("SetLocalEulerAngleXYZ", &E::SetLocalEulerAngleXYZ)
      .Static("AddLocalEulerAngleX", &E::AddLocalEulerAngleX)
      .Static("AddLocalEulerAngleY", &E::AddLocalEulerAngleY)
      .Static("AddLocalEulerAngleZ", &E::AddLocalEulerAngleZ)
      .Static("SetRotation", &E::SetRotation)
      .Static("SetLocalRotation", &E::SetLocalRotation)
      .Static("SetLocalRotationIdentity", &E::SetLocalRotationIdentity)
      .Static("SetLocalScaleX", &E::SetLocalScaleX)
      .Static("SetLocalScaleY", &E::SetLocalScaleY)
      .Static("SetLocalScaleZ", &E::SetLocalScaleZ)
      .Static("SetLocalScaleXYZ", &E::SetLocalScaleXYZ)
      .Static("SetLocalScaleAll", &E::SetLocalScaleAll)
      .Static("SetLocalScaleOne", &E::SetLocalScaleOne)
      .Static("GetPath", &E::GetPath)
      .Static("SetActive", &E::SetActive)
      .Static("GetActiveChildCount", &E::GetActiveChildCount)
      .Static("IndexInParent", &E::IndexInParent)
      .Static("SetActiveInChildren", &E::SetActiveInChildren)
      .Static("DestroyChildren", &E::DestroyChildren)
      // The component type is given as a registered class:
      // ZVTransformExtension.GetComponentInChildrenWithName(t, "Icon", vd.Transform).
      .Static(
          "GetComponentInChildrenWithName",
          [](vd::Transform* t, std::string_view name, vd::lua::ClassArg type, bool includeInactive) {
            return FindNamedComponent(t, name, type, includeInactive);
          },
          Defaults(false))
      .Static("SetParentAndAlign", &E::SetParentAndAlign)
      .Static("ResetTransform", &E::ResetTransform);
}

// A timer record as scripts hold it: by its id, looked up in the live manager at each access.
// Records go back to the shared pool (and serve other timers) when their timer ends, and Clear
// frees them, so a script never holds the record itself.
struct TimerRecord {
  int32_t id = -1;
  ZV::TimerData& Get() const {
    ZV::TimerData* t = ZV::TimerManager::HasInstance() ? ZV::TimerManager::Instance()->GetTimer(id) : nullptr;
    if (!t) throw vd::lua::Error("ZV.TimerData: timer " + std::to_string(id) + " has ended");
    return *t;
  }
};

// A script function as a timer callback: it gets the timer's data (nil when none was given).
struct ScriptTimerCallback {
  LuaFunction fn;
  void operator()(std::any& data) const {
    if (const auto* v = std::any_cast<Value>(&data))
      fn.Run(*v);
    else
      fn.Run();
  }
};

ZV::TimerData::Callback TimerCallback(LuaFunction fn) {
  if (!fn.Valid()) return {};
  return ScriptTimerCallback{std::move(fn)};
}
std::any TimerArgument(const Value& data) { return data.IsNil() ? std::any() : std::any(data); }
Value ScriptData(const std::any& data) {
  if (const auto* v = std::any_cast<Value>(&data)) return *v;
  return Value();
}

template <class M>
auto TimerGet(M ZV::TimerData::*field) {
  return [field](TimerRecord& r) -> M { return r.Get().*field; };
}
template <class M>
auto TimerSet(M ZV::TimerData::*field) {
  return [field](TimerRecord& r, M v) { r.Get().*field = v; };
}

void BindTimerData(lua_State* L) {
  Class<TimerRecord>(L, "ZV.TimerData")
      .Property(
          "id", [](TimerRecord& r) { return r.Get().id; },
          [](TimerRecord& r, int32_t id) {
            r.Get().id = id;
            r.id = id;
          })
      .Property("unscaled", TimerGet(&ZV::TimerData::unscaled), TimerSet(&ZV::TimerData::unscaled))
      .Property("loop", TimerGet(&ZV::TimerData::loop), TimerSet(&ZV::TimerData::loop))
      .Property("loopGap", TimerGet(&ZV::TimerData::loopGap), TimerSet(&ZV::TimerData::loopGap))
      .Property("expireTime", TimerGet(&ZV::TimerData::expireTime), TimerSet(&ZV::TimerData::expireTime))
      .Property("isToBeRemoved", TimerGet(&ZV::TimerData::isToBeRemoved), TimerSet(&ZV::TimerData::isToBeRemoved))
      .Property(
          "data", [](TimerRecord& r) { return ScriptData(r.Get().data); },
          [](TimerRecord& r, Value v) { r.Get().data = TimerArgument(v); })
      .WriteOnlyProperty("callback", [](TimerRecord& r, LuaFunction fn) { r.Get().callback = TimerCallback(std::move(fn)); })
      .Method("Clear", [](TimerRecord& r) {
        r.Get().Clear();
        r.id = -1;
      });
}

void BindTimerManager(lua_State* L) {
  using ZV::TimerManager;
  using Add = int32_t (TimerManager::*)(float, ZV::TimerData::Callback, std::any);
  auto adder = [](Add add) {
    return [add](TimerManager& m, float delay, LuaFunction fn, Value data) {
      return (m.*add)(delay, TimerCallback(std::move(fn)), TimerArgument(data));
    };
  };
  Class<TimerManager>(L, "ZV.TimerManager")
      .Include(kSingletonMembers)
      .Method("AddTimer", adder(&TimerManager::AddTimer), Defaults(Value()))
      .Method("AddUnscaledTimer", adder(&TimerManager::AddUnscaledTimer), Defaults(Value()))
      .Method("AddLoopTimer", adder(&TimerManager::AddLoopTimer), Defaults(Value()))
      .Method("AddUnscaledLoopTimer", adder(&TimerManager::AddUnscaledLoopTimer), Defaults(Value()))
      .Method("RemoveTimer", &TimerManager::RemoveTimer)
      .Method("GetTimer",
              [](TimerManager& m, int32_t id) -> std::optional<TimerRecord> {
                if (!m.GetTimer(id)) return std::nullopt;
                return TimerRecord{id};
              })
      .Method("TriggerNow", &TimerManager::TriggerNow)
      .Method("ChangeLoopTime", &TimerManager::ChangeLoopTime)
      .Method("Clear", &TimerManager::Clear)
      .Method("ZVUpdate", &TimerManager::ZVUpdate)
      .Field("timeNow", &TimerManager::timeNow)
      .Field("unscaledTimeNow", &TimerManager::unscaledTimeNow)
      .Property("timerList",
                [](TimerManager& m) {
                  std::vector<TimerRecord> list;
                  list.reserve(m.timerList().size());
                  for (const auto& t : m.timerList()) list.push_back(TimerRecord{t->id});
                  return list;
                })
      .StaticProperty("TimerID", &TimerManager::PeekNextTimerID)
      .Static("GetNextTimerID", &TimerManager::GetNextTimerID);
}

void BindTimeUtil(lua_State* L) {
  using ZV::Util::TimeUtil;
  Class<TimeUtil>(L, "ZV.Util.TimeUtil")
      .Static("GetMilliseconds", [] { return TimeUtil::GetMilliseconds(); })
      .Static("GetMillisecondsTimeStamp", [] { return TimeUtil::GetMillisecondsTimeStamp(); });
}

void BindBehaviour(lua_State* L) {
  using ZV::Driver::ZVBehaviour;
  Class<ZVBehaviour, vd::Component>(L, "ZV.Driver.ZVBehaviour")
      .Property("CachedSceneObject", &ZVBehaviour::CachedSceneObject)
      .Property("CachedTransform", &ZVBehaviour::CachedTransform)
      .Property("CachedName", [](ZVBehaviour& b) { return b.CachedName(); })
      .Property("CachedTag", [](ZVBehaviour& b) { return b.CachedTag(); })
      .Property("IsInited", &ZVBehaviour::IsInited)
      .Property("IsDestroyed", &ZVBehaviour::IsDestroyed);
}

void BindYieldHelper(lua_State* L) {
  using ZV::Yield::WaitForFrames;
  using ZV::Yield::YieldHelper;
  Class<WaitForFrames, vd::CustomYieldInstruction>(L, "ZV.Yield.WaitForFrames")
      .Constructor<int32_t>()
      .Field("waitFrame", &WaitForFrames::waitFrame);
  Class<YieldHelper>(L, "ZV.Yield.YieldHelper")
      .Static("GetWaitForSeconds", [](float duration) { return YieldHelper::GetWaitForSeconds(duration); })
      .Static("GetWaitForFrames", &YieldHelper::GetWaitForFrames)
      .Static("Clear", &YieldHelper::Clear)
      .StaticProperty("EndOfFrameWait", [] { return YieldHelper::EndOfFrameWait(); })
      .StaticProperty("FixedStepWait", [] { return YieldHelper::FixedStepWait(); });
}

void BindGameConfig(lua_State* L) {
  using ZV::Conf::GameConfig;
  Class<GameConfig>(L, "ZV.Conf.GameConfig")
      .Constant("ConfigFile", GameConfig::ConfigFile)
      .Constant("ConfigPath", GameConfig::ConfigPath)
      .Static("Load", &GameConfig::Load)
      .Static("GetConfigContent", &GameConfig::GetConfigContent)
      .StaticProperty("GitVersion", &GameConfig::GitVersion)
      .StaticProperty("ChannelName", &GameConfig::ChannelName)
      .StaticProperty("UpdateURL", &GameConfig::UpdateURL)
      .StaticProperty("UpdateFallbackURL", &GameConfig::UpdateFallbackURL)
      .StaticProperty("UploadURL", &GameConfig::UploadURL)
      .StaticProperty("DownloadURL", &GameConfig::DownloadURL)
      .StaticProperty("OperationURL", &GameConfig::OperationURL)
      .StaticProperty("ProxyURL", &GameConfig::ProxyURL)
      .StaticProperty("AppMarket", &GameConfig::AppMarket)
      .StaticProperty("ServerUrl", &GameConfig::ServerUrl)
      .StaticProperty("Domain", &GameConfig::Domain)
      .StaticProperty("AppChannel", &GameConfig::AppChannel)
      .StaticProperty("CustomData", &GameConfig::CustomData);
}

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

void BindPerformanceManager(lua_State* L) {
  using ZV::PerformanceManager;
  using ZV::Performance::ZVResourceData;
  vd::lua::Enum<ZV::DeviceQuality>(L, "ZV.DeviceQuality",
                                   {{"Low", ZV::DeviceQuality::Low},
                                    {"Middle", ZV::DeviceQuality::Middle},
                                    {"High", ZV::DeviceQuality::High},
                                    {"UnKnown", ZV::DeviceQuality::UnKnown}});
  Class<ZVResourceData>(L, "ZV.Performance.ZVResourceData")
      .Property("MainCacheCapacity", &ZVResourceData::MainCacheCapacity)
      .Property("AssetExpireTime", &ZVResourceData::AssetExpireTime)
      .Property("AssetShrinkInterval", &ZVResourceData::AssetShrinkInterval)
      .Property("AutoShrinkPool", &ZVResourceData::AutoShrinkPool)
      .Property("PoolShrinkInterval", &ZVResourceData::PoolShrinkInterval)
      .Property("PoolExpireTime", &ZVResourceData::PoolExpireTime)
      .Property("ShrinkPercentage", &ZVResourceData::ShrinkPercentage);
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

void BindPlatformUtil(lua_State* L) {
  using ZV::Util::Platform::BatteryState;
  using ZV::Util::Platform::PlatformUtil;
  vd::lua::Enum<BatteryState>(L, "ZV.Util.Platform.BatteryState",
                              {{"None", BatteryState::None},
                               {"Charging", BatteryState::Charging},
                               {"NotCharge", BatteryState::NotCharge},
                               {"Full", BatteryState::Full}});
  Class<PlatformUtil, vd::Component>(L, "ZV.Util.Platform.PlatformUtil")
      .Include(kServiceMembers)
      .Static("AndroidGetDeviceVersion", &PlatformUtil::AndroidGetDeviceVersion)
      .Static("AndroidGetDeviceName", &PlatformUtil::AndroidGetDeviceName)
      .Method("AndroidGrantPermission",
              [](PlatformUtil& p, const std::string& permission, LuaFunction handler) {
                p.AndroidGrantPermission(permission, ToCallback<PlatformUtil::PermissionHandler>(std::move(handler)));
              })
      .Static("AndroidCheckSystemWritePermission", &PlatformUtil::AndroidCheckSystemWritePermission)
      .Method("GrantPermissionCallback", &PlatformUtil::GrantPermissionCallback)
      .Static("CopyToClipboard", &PlatformUtil::CopyToClipboard)
      .Static("CopyFile", &PlatformUtil::CopyFile)
      .Static("CopyFileFromStreamingAssets", &PlatformUtil::CopyFileFromStreamingAssets)
      .Static("UnzipFile", &PlatformUtil::UnzipFile)
      .Static("UnzipFileFromStreamingAssets", &PlatformUtil::UnzipFileFromStreamingAssets)
      .Static("ZipFile", &PlatformUtil::ZipFile)
      .Method("DatePick",
              [](PlatformUtil& p, LuaFunction handler, int32_t originDate) {
                p.DatePick(ToCallback<PlatformUtil::DatePickHandler>(std::move(handler)), originDate);
              })
      .Static("GetSystemBrightness", &PlatformUtil::GetSystemBrightness)
      .Static("SetScreenBrightness", &PlatformUtil::SetScreenBrightness)
      .Static("GetStatusBarHeight", &PlatformUtil::GetStatusBarHeight)
      .Static("GetBatteryLevel", &PlatformUtil::GetBatteryLevel)
      .Static("GetBatteryState", &PlatformUtil::GetBatteryState)
      .Static("MakeToast", &PlatformUtil::MakeToast)
      .Static("Share", &PlatformUtil::Share)
      .Static("OneKeyJoinQQGroup", &PlatformUtil::OneKeyJoinQQGroup)
      .Static("Vibrate", &PlatformUtil::Vibrate)
      .Method("InitNotifications", &PlatformUtil::InitNotifications)
      .Method("RegisterNotification", &PlatformUtil::RegisterNotification)
      .Method("RegisterNotificationWithEpoch", &PlatformUtil::RegisterNotificationWithEpoch)
      .Method("RegisterNotificationInSeconds", &PlatformUtil::RegisterNotificationInSeconds)
      .Method("ClearAllNotification", &PlatformUtil::ClearAllNotification)
      .Method("iOSNativeReview", &PlatformUtil::iOSNativeReview)
      .Method("iOSForceToSpeaker", &PlatformUtil::iOSForceToSpeaker)
      .Method("iOSGrantMediaPermission",
              [](PlatformUtil& p, int type, LuaFunction handler) {
                p.iOSGrantMediaPermission(type, ToCallback<PlatformUtil::PermissionHandler>(std::move(handler)));
              })
      .Method("iOSSaveToAlbum", &PlatformUtil::iOSSaveToAlbum);
}

}  // namespace

namespace Exports {

std::vector<vd::lua::Registration> FoundationBindList() {
  return {BindStringExtension,    BindTransformExtension, BindTimerData,      BindTimerManager,
          BindStatisticResult,    BindPerformanceManager, BindTimeUtil,       BindPlatformUtil,
          BindBehaviour,          BindYieldHelper,        BindGameConfig};
}

}  // namespace Exports

}  // namespace ZV::Script
