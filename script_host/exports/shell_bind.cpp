// Game-shell classes offered to scripts: the publishing-SDK and ads bridges. Their requests and
// the setters of their answer slots are exported; the answer handlers are for the platform only.
#include "script_host/exports/bind_lists.h"
#include "script_host/exports/bind_support.h"
#include "shell/open_ad_manager.h"
#include "shell/quick_sdk_manager.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// Requests such as Login and Pay are bound as plain methods, while their outcomes come back
// through separate callback slots. The set of slots differs by request: login, switch and pay have
// success, failed and cancel, logout and exit have success and failed, and the purchase item list
// has success alone. The quoted names are what scripts call, so a renamed C++ method must keep its
// string here, including the spelling "Privace", or existing scripts stop finding it.
void BindQuickSdkManager(lua_State* L) {
  using Q = QuickSDKManager;
  // vd::Component is named as the base, so it has to be registered before this function runs; the
  // engine list comes ahead of the shell list for that reason. The class name must match the entry
  // in BindCustom's list exactly, because IsRegistered compares the two as text.
  Class<Q, vd::Component>(L, "QuickSDKManager")
      .Include(kServiceMembers)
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
      .Method("PutAFEventPoint", &Q::PutAFEventPoint)
      .Method("SetQuickInitSuccessCallback", CallbackSetter(&Q::SetQuickInitSuccessCallback), NoFunction())
      .Method("SetQuickInitFailedCallback", CallbackSetter(&Q::SetQuickInitFailedCallback), NoFunction())
      .Method("SetQuickLoginSuccessCallback", CallbackSetter(&Q::SetQuickLoginSuccessCallback), NoFunction())
      .Method("SetQuickLoginFailedCallback", CallbackSetter(&Q::SetQuickLoginFailedCallback), NoFunction())
      .Method("SetQuickLoginCancelCallback", CallbackSetter(&Q::SetQuickLoginCancelCallback), NoFunction())
      .Method("SetQuickLogoutSuccessCallback", CallbackSetter(&Q::SetQuickLogoutSuccessCallback), NoFunction())
      .Method("SetQuickLogoutFailedCallback", CallbackSetter(&Q::SetQuickLogoutFailedCallback), NoFunction())
      .Method("SetQuickSwitchSuccessCallback", CallbackSetter(&Q::SetQuickSwitchSuccessCallback), NoFunction())
      .Method("SetQuickSwitchFailedCallback", CallbackSetter(&Q::SetQuickSwitchFailedCallback), NoFunction())
      .Method("SetQuickSwitchCancelCallback", CallbackSetter(&Q::SetQuickSwitchCancelCallback), NoFunction())
      .Method("SetQuickPaySuccessCallback", CallbackSetter(&Q::SetQuickPaySuccessCallback), NoFunction())
      .Method("SetQuickPayFailedCallback", CallbackSetter(&Q::SetQuickPayFailedCallback), NoFunction())
      .Method("SetQuickPayCancelCallback", CallbackSetter(&Q::SetQuickPayCancelCallback), NoFunction())
      .Method("SetQuickPurchaseItemListSuccessCallback", CallbackSetter(&Q::SetQuickPurchaseItemListSuccessCallback),
              NoFunction())
      .Method("SetQuickExitSuccessCallback", CallbackSetter(&Q::SetQuickExitSuccessCallback), NoFunction())
      .Method("SetQuickExitFailedCallback", CallbackSetter(&Q::SetQuickExitFailedCallback), NoFunction())
      .Method("SetQuickVerifyRealNameSuccessCallback", CallbackSetter(&Q::SetQuickVerifyRealNameSuccessCallback),
              NoFunction())
      .Method("SetQuickVerifyRealNameFailedCallback", CallbackSetter(&Q::SetQuickVerifyRealNameFailedCallback),
              NoFunction())
      .Method("SetQuickPrivaceSuccessCallback", CallbackSetter(&Q::SetQuickPrivaceSuccessCallback), NoFunction())
      .Method("SetQuickPrivaceFailedCallback", CallbackSetter(&Q::SetQuickPrivaceFailedCallback), NoFunction());
}

// Three requests and nine callback setters, one slot for each event. Closing, completing, skipping
// and reward verification are told apart, so a script waiting for the reward must set that slot
// and not rely on the close one. A new event needs its setter bound in the same form, with
// CallbackSetter around the member and NoFunction() after it, to behave like the others.
void BindOpenAdManager(lua_State* L) {
  using A = OpenADManager;
  // Needs vd::Component registered first, as the other manager does, and takes the same shared
  // kServiceMembers.
  Class<A, vd::Component>(L, "OpenADManager")
      .Include(kServiceMembers)
      .Method("InitAd", &A::InitAd)
      .Method("LoadAd", &A::LoadAd)
      .Method("ShowAd", &A::ShowAd)
      .Method("SetAdLoadErrorCallback", CallbackSetter(&A::SetAdLoadErrorCallback), NoFunction())
      .Method("SetAdVideoCachedCallback", CallbackSetter(&A::SetAdVideoCachedCallback), NoFunction())
      .Method("SetAdShowCallback", CallbackSetter(&A::SetAdShowCallback), NoFunction())
      .Method("SetAdVideoBarClickCallback", CallbackSetter(&A::SetAdVideoBarClickCallback), NoFunction())
      .Method("SetAdCloseCallback", CallbackSetter(&A::SetAdCloseCallback), NoFunction())
      .Method("SetAdVideoCompleteCallback", CallbackSetter(&A::SetAdVideoCompleteCallback), NoFunction())
      .Method("SetAdVideoErrorCallback", CallbackSetter(&A::SetAdVideoErrorCallback), NoFunction())
      .Method("SetAdRewardVerifyCallback", CallbackSetter(&A::SetAdRewardVerifyCallback), NoFunction())
      .Method("SetAdSkippedVideoCallback", CallbackSetter(&A::SetAdSkippedVideoCallback), NoFunction());
}

}  // namespace

namespace Exports {

// Either order works here, since both classes derive from vd::Component and neither from the
// other; BindCustom lists them the other way round. Each call builds a new list, so a caller may
// move the entries out of it.
std::vector<vd::lua::Registration> ShellBindList() { return {BindQuickSdkManager, BindOpenAdManager}; }

}  // namespace Exports

}  // namespace ZV::Script
