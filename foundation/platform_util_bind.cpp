// ZV.Util.PlatformUtil offered to scripts.
#include <string>

#include "foundation/foundation_bind.h"
#include "foundation/platform_util.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::LuaFunction;

}  // namespace

// Static entries need no instance and so work without the service component, while Method entries
// act on one. An operation that changes between static and member in the class must change its
// kind of entry here too.
void BindPlatformUtil(lua_State* L) {
  using ZV::Util::Platform::BatteryState;
  using ZV::Util::Platform::PlatformUtil;
  // Scripts compare the result of GetBatteryState with these names, so a value added to the enum
  // needs an entry here as well.
  vd::lua::Enum<BatteryState>(L, "ZV.Util.Platform.BatteryState",
                              {{"None", BatteryState::None},
                               {"Charging", BatteryState::Charging},
                               {"NotCharge", BatteryState::NotCharge},
                               {"Full", BatteryState::Full}});
  // Functions with plain arguments are bound directly. Those that take a handler go through a
  // lambda, because the script passes a LuaFunction and the class expects a std::function of a
  // particular signature.
  Class<PlatformUtil, vd::Component>(L, "ZV.Util.Platform.PlatformUtil")
      .Include(kServiceMembers)
      .Static("AndroidGetDeviceVersion", &PlatformUtil::AndroidGetDeviceVersion)
      .Static("AndroidGetDeviceName", &PlatformUtil::AndroidGetDeviceName)
      .Method("AndroidGrantPermission",
              [](PlatformUtil& p, const std::string& permission, LuaFunction handler) {
                // The wrapped script function is stored under its request number and runs when the
                // device's answer arrives, long after this call has returned.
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
                // The script passes the handler first and the date second, as in the C++ method.
                // The wrapped function is held until a date is picked or the next DatePick
                // replaces it.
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
                // The handler is called with false before this call returns, so a script must have
                // set up whatever its handler uses beforehand.
                p.iOSGrantMediaPermission(type, ToCallback<PlatformUtil::PermissionHandler>(std::move(handler)));
              })
      .Method("iOSSaveToAlbum", &PlatformUtil::iOSSaveToAlbum);
}

}  // namespace ZV::Script
