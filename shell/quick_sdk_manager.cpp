/*
 * Turns each script request into a static call on the Android activity and routes the SDK's later
 * answers back into callback slots. Awake registers the route table, and from then on a platform
 * message finds its handler by name; the handler gives its slot and the text to Deliver. Most
 * requests return at once and their outcome, if there is one, comes later as a message, while the
 * channel types and the ready flag are read straight from the Java return value. The registration
 * tokens tie the two ends of the life cycle together: OnDestroy uses them to withdraw what Awake
 * registered.
 */
#include "shell/quick_sdk_manager.h"

#include <array>

#include "shell/sdk_bridge.h"

namespace jni = vd::android;
using SdkBridge::CallActivity;
using SdkBridge::Deliver;

namespace {
using Q = QuickSDKManager;
// Each string must equal the message name character for character, "Privace" included, since it is
// the key an answer is found by. The array size is written out, so adding a handler means raising
// the 20 together with the new row; a further row alone does not compile.
constexpr std::array<SdkBridge::Route<Q>, 20> kRoutes{{
    {"OnQuickInitSuccess", &Q::OnQuickInitSuccess},
    {"OnQuickInitFailed", &Q::OnQuickInitFailed},
    {"OnQuickLoginSuccess", &Q::OnQuickLoginSuccess},
    {"OnQuickLoginFailed", &Q::OnQuickLoginFailed},
    {"OnQuickLoginCancel", &Q::OnQuickLoginCancel},
    {"OnQuickLogoutSuccess", &Q::OnQuickLogoutSuccess},
    {"OnQuickLogoutFailed", &Q::OnQuickLogoutFailed},
    {"OnQuickSwitchAccountSuccess", &Q::OnQuickSwitchAccountSuccess},
    {"OnQuickSwitchAccountFailed", &Q::OnQuickSwitchAccountFailed},
    {"OnQuickSwitchAccountCancel", &Q::OnQuickSwitchAccountCancel},
    {"OnQuickPaySuccess", &Q::OnQuickPaySuccess},
    {"OnQuickPayFailed", &Q::OnQuickPayFailed},
    {"OnQuickPayCancel", &Q::OnQuickPayCancel},
    {"OnPurchaseItemListSuccess", &Q::OnPurchaseItemListSuccess},
    {"OnQuickExitSuccess", &Q::OnQuickExitSuccess},
    {"OnQuickExitFailed", &Q::OnQuickExitFailed},
    {"OnVerifyRealNameSuccess", &Q::OnVerifyRealNameSuccess},
    {"OnVerifyRealNameFailed", &Q::OnVerifyRealNameFailed},
    {"OnQuickPrivaceAgree", &Q::OnQuickPrivaceAgree},
    {"OnQuickPrivaceRefuse", &Q::OnQuickPrivaceRefuse},
}};
}  // namespace

void QuickSDKManager::Awake() {
  SingletonManager::Awake();
  // The routes are bound to this object, and the tokens are the only handle kept for taking them
  // back.
  messageTokens_ = SdkBridge::RegisterRoutes<Q>(this, kRoutes);
}

void QuickSDKManager::OnDestroy() {
  // The routes go before the base class tears down, so that no message is led to a manager that is
  // already being destroyed.
  SdkBridge::UnregisterRoutes(messageTokens_);
  SingletonManager::OnDestroy();
}

// The Java names are not derived from the C++ ones (InitSDK calls "initQuick", ExitGame calls
// "exit"), so renaming a method here must leave its string alone.
void QuickSDKManager::InitSDK() { CallActivity("initQuick"); }
void QuickSDKManager::ShowPrivacy() { CallActivity("showPrivacy"); }
void QuickSDKManager::Login() { CallActivity("login"); }
void QuickSDKManager::Logout() { CallActivity("logout"); }

void QuickSDKManager::SetRoleInfo(const std::string& roleId, const std::string& serverId, const std::string& level,
                                  bool newRole) {
  // Three strings and then a boolean: newRole travels as a boolean and not as text, and the order
  // has to match the Java method's parameters.
  CallActivity("setRoleInfo", {roleId, serverId, level, newRole});
}

void QuickSDKManager::VerifyRealName() { CallActivity("verifyRealName"); }
void QuickSDKManager::Pay(const std::string& parameter) { CallActivity("pay", {parameter}); }
void QuickSDKManager::FetchPurchaseItemDetailList(const std::string& parameter) {
  CallActivity("fetchPurchaseItemDetailList", {parameter});
}
void QuickSDKManager::ExitGame() { CallActivity("exit"); }
void QuickSDKManager::UserCenter() { CallActivity("userCenter"); }
// This Java name starts with a capital, unlike "login" or "pay"; Java method names are
// case-sensitive, so the spelling must stay.
std::optional<std::string> QuickSDKManager::GetChannelType() { return jni::AsString(CallActivity("GetChannelType")); }
std::optional<std::string> QuickSDKManager::GetChildChannelType() {
  return jni::AsString(CallActivity("GetChildChannelType"));
}
// Asks Java on each call and keeps no copy, so the result is the state at that moment.
bool QuickSDKManager::IsSDKReady() { return jni::AsBool(CallActivity("isSDKReady")); }
void QuickSDKManager::MakeToast(const std::string& text) { CallActivity("MakeToast", {text}); }
void QuickSDKManager::JLog(const std::string& text) { CallActivity("JLog", {text}); }

void QuickSDKManager::OnQuickInitSuccess(const std::string& text) { Deliver(mQuickInitSuccessCallback, text); }
void QuickSDKManager::OnQuickInitFailed(const std::string& text) { Deliver(mQuickInitFailedCallback, text); }
void QuickSDKManager::OnQuickLoginSuccess(const std::string& text) { Deliver(mQuickLoginSuccessCallback, text); }
void QuickSDKManager::OnQuickLoginFailed(const std::string& text) { Deliver(mQuickLoginFailedCallback, text); }
void QuickSDKManager::OnQuickLoginCancel(const std::string& text) { Deliver(mQuickLoginCancelCallback, text); }
void QuickSDKManager::OnQuickLogoutSuccess(const std::string& text) { Deliver(mQuickLogoutSuccessCallback, text); }
void QuickSDKManager::OnQuickLogoutFailed(const std::string& text) { Deliver(mQuickLogoutFailedCallback, text); }
void QuickSDKManager::OnQuickSwitchAccountSuccess(const std::string& text) {
  // The slot names drop the "Account" of the handler names: the three OnQuickSwitchAccount
  // handlers feed the three mQuickSwitch slots.
  Deliver(mQuickSwitchSuccessCallback, text);
}
void QuickSDKManager::OnQuickSwitchAccountFailed(const std::string& text) { Deliver(mQuickSwitchFailedCallback, text); }
void QuickSDKManager::OnQuickSwitchAccountCancel(const std::string& text) { Deliver(mQuickSwitchCancelCallback, text); }
void QuickSDKManager::OnQuickPaySuccess(const std::string& text) { Deliver(mQuickPaySuccessCallback, text); }
void QuickSDKManager::OnQuickPayFailed(const std::string& text) { Deliver(mQuickPayFailedCallback, text); }
void QuickSDKManager::OnQuickPayCancel(const std::string& text) { Deliver(mQuickPayCancelCallback, text); }
void QuickSDKManager::OnPurchaseItemListSuccess(const std::string& text) {
  Deliver(mQuickPurchaseItemListSuccessCallback, text);
}
void QuickSDKManager::OnQuickExitSuccess(const std::string& text) { Deliver(mQuickExitSuccessCallback, text); }
void QuickSDKManager::OnQuickExitFailed(const std::string& text) { Deliver(mQuickExitFailedCallback, text); }
void QuickSDKManager::OnVerifyRealNameSuccess(const std::string& text) {
  Deliver(mQuickVerifyRealNameSuccessCallback, text);
}
void QuickSDKManager::OnVerifyRealNameFailed(const std::string& text) {
  Deliver(mQuickVerifyRealNameFailedCallback, text);
}
// The text is left unnamed because this slot's type takes no argument; the parameter stays so that
// the handler fits the same route table as the others. Agreement goes to the success slot and
// refusal to the failed slot.
void QuickSDKManager::OnQuickPrivaceAgree(const std::string&) { Deliver(mQuickPrivaceSucessCallback); }
void QuickSDKManager::OnQuickPrivaceRefuse(const std::string&) { Deliver(mQuickPrivaceFailedCallback); }
