#pragma once
// QuickSDKManager: the scripts' bridge to the publishing channel SDK (login and account switch,
// role data, real-name check, payments, the purchasable items, the user centre, the exit dialog,
// the privacy dialog). The SDK lives behind the game's Android activity
// "com.tarnwick.vandorill.QuickOpenAdPlayerActivity"; every request is a static call on that
// class, and every answer comes back as one text in a platform message to "SingletonManagers",
// addressed by the handler's name (OnQuickLoginSuccess, ...).
//
// Rules:
// - A component service on the shared service object; main thread only.
// - Requests pass their arguments unchanged and in order; a Java failure reaches the caller.
//   PutAFEventPoint makes no call.
// - The bridge never reads an answer text: a handler hands it unchanged to the callback in its
//   slot, or does nothing when the slot is empty. Slots keep their callback until replaced, so
//   one registration serves every later answer of its kind. What a callback throws is reported
//   by the platform message router; the slot keeps its callback.
// - The two privacy handlers ignore the text and call their callable without arguments.
//
// For the script-binding layer: each Set...Callback takes what the script passed. A script
// function becomes a callback that keeps the function's reference and calls it directly (no
// catch-and-log of the script host) with the answer text as its only argument, ignoring what it
// returns; nil (or no argument) becomes an empty callback, which empties the slot. Any other value
// becomes a callback that raises a type error when the answer arrives. Callbacks run only on the
// main thread, inside the frame loop's platform-message phase. The handlers On... are not exported.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/singleton_manager.h"

class QuickSDKManager : public ZV::SingletonManager<QuickSDKManager> {
 public:
  static constexpr const char* kServiceName = "QuickSDKManager";
  using TextCallback = std::function<void(const std::string& text)>;
  using Callback = std::function<void()>;

  std::string TypeName() const override { return kServiceName; }
  void Awake() override;
  void OnDestroy() override;

  // ---- requests
  void InitSDK();
  void ShowPrivacy();
  void Login();
  void Logout();
  void SetRoleInfo(const std::string& roleId, const std::string& serverId, const std::string& level, bool newRole);
  void VerifyRealName();
  void Pay(const std::string& parameter);
  void FetchPurchaseItemDetailList(const std::string& parameter);
  void ExitGame();
  void UserCenter();
  // Null when the SDK answers null.
  std::optional<std::string> GetChannelType();
  std::optional<std::string> GetChildChannelType();
  bool IsSDKReady();
  void MakeToast(const std::string& text);
  void JLog(const std::string& text);
  void PutAFEventPoint(const std::string& eventName, const std::string& parameter) {}

  // ---- slot setters (an empty callback empties the slot)
  void SetQuickInitSuccessCallback(TextCallback cb) { mQuickInitSuccessCallback = std::move(cb); }
  void SetQuickInitFailedCallback(TextCallback cb) { mQuickInitFailedCallback = std::move(cb); }
  void SetQuickLoginSuccessCallback(TextCallback cb) { mQuickLoginSuccessCallback = std::move(cb); }
  void SetQuickLoginFailedCallback(TextCallback cb) { mQuickLoginFailedCallback = std::move(cb); }
  void SetQuickLoginCancelCallback(TextCallback cb) { mQuickLoginCancelCallback = std::move(cb); }
  void SetQuickLogoutSuccessCallback(TextCallback cb) { mQuickLogoutSuccessCallback = std::move(cb); }
  void SetQuickLogoutFailedCallback(TextCallback cb) { mQuickLogoutFailedCallback = std::move(cb); }
  void SetQuickSwitchSuccessCallback(TextCallback cb) { mQuickSwitchSuccessCallback = std::move(cb); }
  void SetQuickSwitchFailedCallback(TextCallback cb) { mQuickSwitchFailedCallback = std::move(cb); }
  void SetQuickSwitchCancelCallback(TextCallback cb) { mQuickSwitchCancelCallback = std::move(cb); }
  void SetQuickPaySuccessCallback(TextCallback cb) { mQuickPaySuccessCallback = std::move(cb); }
  void SetQuickPayFailedCallback(TextCallback cb) { mQuickPayFailedCallback = std::move(cb); }
  void SetQuickPayCancelCallback(TextCallback cb) { mQuickPayCancelCallback = std::move(cb); }
  void SetQuickPurchaseItemListSuccessCallback(TextCallback cb) { mQuickPurchaseItemListSuccessCallback = std::move(cb); }
  void SetQuickExitSuccessCallback(TextCallback cb) { mQuickExitSuccessCallback = std::move(cb); }
  void SetQuickExitFailedCallback(TextCallback cb) { mQuickExitFailedCallback = std::move(cb); }
  void SetQuickVerifyRealNameSuccessCallback(TextCallback cb) { mQuickVerifyRealNameSuccessCallback = std::move(cb); }
  void SetQuickVerifyRealNameFailedCallback(TextCallback cb) { mQuickVerifyRealNameFailedCallback = std::move(cb); }
  void SetQuickPrivaceSuccessCallback(Callback cb) { mQuickPrivaceSucessCallback = std::move(cb); }
  void SetQuickPrivaceFailedCallback(Callback cb) { mQuickPrivaceFailedCallback = std::move(cb); }

  // ---- answer handlers, reached through platform messages of the same name
  void OnQuickInitSuccess(const std::string& text);
  void OnQuickInitFailed(const std::string& text);
  void OnQuickLoginSuccess(const std::string& text);
  void OnQuickLoginFailed(const std::string& text);
  void OnQuickLoginCancel(const std::string& text);
  void OnQuickLogoutSuccess(const std::string& text);
  void OnQuickLogoutFailed(const std::string& text);
  void OnQuickSwitchAccountSuccess(const std::string& text);
  void OnQuickSwitchAccountFailed(const std::string& text);
  void OnQuickSwitchAccountCancel(const std::string& text);
  void OnQuickPaySuccess(const std::string& text);
  void OnQuickPayFailed(const std::string& text);
  void OnQuickPayCancel(const std::string& text);
  void OnPurchaseItemListSuccess(const std::string& text);
  void OnQuickExitSuccess(const std::string& text);
  void OnQuickExitFailed(const std::string& text);
  void OnVerifyRealNameSuccess(const std::string& text);
  void OnVerifyRealNameFailed(const std::string& text);
  void OnQuickPrivaceAgree(const std::string& text);
  void OnQuickPrivaceRefuse(const std::string& text);

  // ---- slots, all empty at first
  TextCallback mQuickInitSuccessCallback;
  TextCallback mQuickInitFailedCallback;
  TextCallback mQuickLoginSuccessCallback;
  TextCallback mQuickLoginFailedCallback;
  TextCallback mQuickLoginCancelCallback;
  TextCallback mQuickLogoutSuccessCallback;
  TextCallback mQuickLogoutFailedCallback;
  TextCallback mQuickSwitchSuccessCallback;
  TextCallback mQuickSwitchFailedCallback;
  TextCallback mQuickSwitchCancelCallback;
  TextCallback mQuickPaySuccessCallback;
  TextCallback mQuickPayFailedCallback;
  TextCallback mQuickPayCancelCallback;
  TextCallback mQuickPurchaseItemListSuccessCallback;
  TextCallback mQuickExitSuccessCallback;
  TextCallback mQuickExitFailedCallback;
  TextCallback mQuickVerifyRealNameSuccessCallback;
  TextCallback mQuickVerifyRealNameFailedCallback;
  Callback mQuickPrivaceSucessCallback;
  Callback mQuickPrivaceFailedCallback;

 private:
  std::vector<int> messageTokens_;
};
