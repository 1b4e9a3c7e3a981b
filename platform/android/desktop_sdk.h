#pragma once
// The publishing SDK and the ads SDK as the desktop bridge answers them: static calls on the
// game's activity class "com.tarnwick.vandorill.QuickOpenAdPlayerActivity", answered with the
// platform messages to "SingletonManagers" that the device's SDKs would post, so that a client on
// Linux runs from the privacy dialog to the map without a device (docs/desktop-bridge.md).
//
// - The privacy dialog is answered by a setting: agree, refuse, or wait (no answer: the dialog
//   stays open). The setting is the one given from code, else the environment variable
//   VD_SDK_PRIVACY ("agree", "refuse", "wait"), read once, else agree: a headless client has
//   nobody to ask. An unknown value counts as agree, with a warning line.
// - The SDK's init always succeeds; "isSDKReady" is true after it. Login answers a fixed local
//   account, payments fail (nothing can be bought here), the item list is empty, the exit dialog
//   confirms, real-name verification succeeds.
// - Ads: an ad loads once the ads SDK is initialised; showing a loaded ad plays it to the end with
//   its reward; showing without a loaded ad is a video error.
// - Toasts, "JLog", role data and the user centre become log lines.
// Main thread only, like every bridge call.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/android/bridge.h"

namespace vd::android {

class DesktopSdk {
 public:
  static constexpr const char* kActivityClass = "com.tarnwick.vandorill.QuickOpenAdPlayerActivity";
  static constexpr const char* kMessageObject = "SingletonManagers";
  // What the login answers.
  static constexpr const char* kLoginText = R"({"uid":"desktop","userName":"desktop","token":""})";

  enum class Privacy { Agree, Refuse, Wait };
  // The answer the privacy dialog gets now (see the rules above).
  static Privacy PrivacyAnswer();
  // Sets the answer from code; nullopt goes back to the environment's (or the default).
  static void SetPrivacyAnswer(std::optional<Privacy> answer);
  // "agree", "refuse", "wait"; nullopt for anything else.
  static std::optional<Privacy> ParsePrivacy(std::string_view text);
  // Tests only: forget the answer from code and read the environment again on next use.
  static void ResetForTests();

  using Handler = std::function<JValue(const JCall&)>;
  // Hands every call this responder answers to `define`, keyed "class#method".
  void DefineOn(const std::function<void(const std::string& key, Handler handler)>& define);

 private:
  bool quickReady_ = false;
  bool adsReady_ = false;
  bool adLoaded_ = false;
};

}  // namespace vd::android
