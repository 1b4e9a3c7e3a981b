// QuickSDKManager offered to scripts: its requests and the setters of its answer slots; the answer
// handlers are for the platform only.
#include <utility>
#include <vector>

#include "platform/lua/bind_support.h"
#include "shell/quick_sdk_manager.h"
#include "shell/shell_bind.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// A script-visible name with the setter behind it. F is part of the member pointer's type, which
// is why setters of TextCallback and of Callback need separate tables.
template <class T, class F>
using Slot = std::pair<const char*, void (T::*)(F)>;

// Setters whose callback receives the answer text. The two privacy setters take a callable without
// arguments and stand in QuickPrivacySlots.
const std::vector<Slot<QuickSDKManager, QuickSDKManager::TextCallback>>& QuickTextSlots() {
  using Q = QuickSDKManager;
  // Built once, on the first call, and then shared; the names are string literals, so the stored
  // pointers stay valid for the whole run.
  static const std::vector<Slot<Q, Q::TextCallback>> slots{
      {"SetQuickInitSuccessCallback", &Q::SetQuickInitSuccessCallback},
      {"SetQuickInitFailedCallback", &Q::SetQuickInitFailedCallback},
      {"SetQuickLoginSuccessCallback", &Q::SetQuickLoginSuccessCallback},
      {"SetQuickLoginFailedCallback", &Q::SetQuickLoginFailedCallback},
      {"SetQuickLoginCancelCallback", &Q::SetQuickLoginCancelCallback},
      {"SetQuickLogoutSuccessCallback", &Q::SetQuickLogoutSuccessCallback},
      {"SetQuickLogoutFailedCallback", &Q::SetQuickLogoutFailedCallback},
      {"SetQuickSwitchSuccessCallback", &Q::SetQuickSwitchSuccessCallback},
      {"SetQuickSwitchFailedCallback", &Q::SetQuickSwitchFailedCallback},
      {"SetQuickSwitchCancelCallback", &Q::SetQuickSwitchCancelCallback},
      {"SetQuickPaySuccessCallback", &Q::SetQuickPaySuccessCallback},
      {"SetQuickPayFailedCallback", &Q::SetQuickPayFailedCallback},
      {"SetQuickPayCancelCallback", &Q::SetQuickPayCancelCallback},
      {"SetQuickPurchaseItemListSuccessCallback", &Q::SetQuickPurchaseItemListSuccessCallback},
      {"SetQuickExitSuccessCallback", &Q::SetQuickExitSuccessCallback},
      {"SetQuickExitFailedCallback", &Q::SetQuickExitFailedCallback},
      {"SetQuickVerifyRealNameSuccessCallback", &Q::SetQuickVerifyRealNameSuccessCallback},
      {"SetQuickVerifyRealNameFailedCallback", &Q::SetQuickVerifyRealNameFailedCallback},
  };
  return slots;
}

// Kept apart from QuickTextSlots because Callback and TextCallback are different std::function
// types, and one vector holds a single setter type.
const std::vector<Slot<QuickSDKManager, QuickSDKManager::Callback>>& QuickPrivacySlots() {
  using Q = QuickSDKManager;
  static const std::vector<Slot<Q, Q::Callback>> slots{
      {"SetQuickPrivaceSuccessCallback", &Q::SetQuickPrivaceSuccessCallback},
      {"SetQuickPrivaceFailedCallback", &Q::SetQuickPrivaceFailedCallback},
  };
  return slots;
}

}  // namespace

// Builds the script class in one pass: the shared service members, then the requests by name, then
// one setter for each table row. A request added to QuickSDKManager reaches the scripts only when
// it is also listed here.
void BindQuickSdkManager(lua_State* L) {
  using Q = QuickSDKManager;
  auto cls = Class<Q, vd::Component>(L, "QuickSDKManager");
  // PutAFEventPoint is listed although its body is empty, so scripts can call it like the other
  // requests and nothing happens.
  cls.Include(kServiceMembers)
      .Method("InitSDK", &Q::InitSDK)
      .Method("ShowPrivacy", &Q::ShowPrivacy)
      .Method("Login", &Q::Login)
      .Method("Logout", &Q::Logout)
      .Method("SetRoleInfo", &Q::SetRoleInfo)
      .Method("VerifyRealName", &Q::VerifyRealName)
      .Method("Pay", &Q::Pay)
      .Method("FetchPurchaseItemDetailList", &Q::FetchPurchaseItemDetailList)
      .Method("ExitGame", &Q::ExitGame)
      .Method("UserCenter", &Q::UserCenter)
      .Method("GetChannelType", &Q::GetChannelType)
      .Method("GetChildChannelType", &Q::GetChildChannelType)
      .Method("IsSDKReady", &Q::IsSDKReady)
      .Method("MakeToast", &Q::MakeToast)
      .Method("JLog", &Q::JLog)
      .Method("PutAFEventPoint", &Q::PutAFEventPoint);
  // The answer slots: a script function each (the privacy answers take no argument).
  for (const auto& [name, set] : QuickTextSlots()) cls.Method(name, CallbackSetter(set), NoFunction());
  // The same steps as for the text slots, but set has another type here, so CallbackSetter is
  // given a setter of an argument-less callback. One loop could not walk both tables.
  for (const auto& [name, set] : QuickPrivacySlots()) cls.Method(name, CallbackSetter(set), NoFunction());
}

}  // namespace ZV::Script
