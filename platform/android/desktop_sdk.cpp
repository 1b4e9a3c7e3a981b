/*
 * Answers the calls of the publishing and ads SDKs without either SDK. DefineOn hands one handler
 * per method to the caller's define function; results go out as platform messages through Answer,
 * while a few queries return their value directly. The ready and ad flags belong to the DesktopSdk
 * object, but the privacy answer is shared by the whole process. Ads need the order initAD,
 * loadAD, showAD.
 */
#include "platform/android/desktop_sdk.h"

#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace vd::android {

namespace {

struct PrivacySetting {
  std::optional<DesktopSdk::Privacy> fromCode;
  std::optional<DesktopSdk::Privacy> fromEnvironment;
  // Tells "not read yet" from "read, but unset or invalid", so a bad value is warned about once
  // and not at every dialog.
  bool environmentRead = false;
};

PrivacySetting& Setting() {
  static PrivacySetting s;
  return s;
}

// ParsePrivacy compares against these names too, so they are also the accepted spellings of the
// setting.
const char* Name(DesktopSdk::Privacy p) {
  switch (p) {
    case DesktopSdk::Privacy::Agree: return "agree";
    case DesktopSdk::Privacy::Refuse: return "refuse";
    case DesktopSdk::Privacy::Wait: return "wait";
  }
  return "?";
}

void Answer(const char* handler, std::string text = {}) {
  PlatformMessages::Post(DesktopSdk::kMessageObject, handler, std::move(text));
}

// A null argument becomes the text "null" and does not throw, but a missing one does.
std::string TextAt(const JCall& call, size_t i) {
  if (i >= call.args.size())
    throw JavaException("java.lang.NoSuchMethodError: " + Describe(call) + " takes more arguments");
  return AsString(call.args[i]).value_or("null");
}

}  // namespace

// The match is exact: "agree" is accepted, "Agree" gives nullopt.
std::optional<DesktopSdk::Privacy> DesktopSdk::ParsePrivacy(std::string_view text) {
  for (Privacy p : {Privacy::Agree, Privacy::Refuse, Privacy::Wait})
    if (text == Name(p)) return p;
  return std::nullopt;
}

// An answer set from code wins, then the environment variable, then Agree. The variable is read
// once; later changes to it go unseen until ResetForTests.
DesktopSdk::Privacy DesktopSdk::PrivacyAnswer() {
  auto& s = Setting();
  if (s.fromCode) return *s.fromCode;
  if (!s.environmentRead) {
    s.environmentRead = true;
    if (const char* env = std::getenv("VD_SDK_PRIVACY"); env && *env) {
      s.fromEnvironment = ParsePrivacy(env);
      if (!s.fromEnvironment)
        Log::Warning(std::string("[DesktopBridge] VD_SDK_PRIVACY=") + env +
                     " is not agree, refuse or wait; the privacy dialog is agreed to");
    }
  }
  return s.fromEnvironment.value_or(Privacy::Agree);
}

// Passing nullopt removes the override and brings back the environment's answer or the default.
void DesktopSdk::SetPrivacyAnswer(std::optional<Privacy> answer) { Setting().fromCode = answer; }

void DesktopSdk::ResetForTests() { Setting() = PrivacySetting{}; }

void DesktopSdk::DefineOn(const std::function<void(const std::string& key, Handler handler)>& define) {
  const std::string cls = std::string(kActivityClass) + "#";
  auto on = [&](const char* method, Handler h) { define(cls + method, std::move(h)); };
  // The handler name is kept as a bare pointer, so it must be a string literal or live as long as
  // the handlers.
  auto answers = [](const char* handler, std::string text = {}) {
    return [handler, text = std::move(text)](const JCall&) -> JValue {
      Answer(handler, text);
      return {};
    };
  };
  auto logs = [](std::string what) {
    return [what = std::move(what)](const JCall& call) -> JValue {
      Log::Info("[DesktopBridge] " + what + (call.args.empty() ? "" : ": " + TextAt(call, 0)));
      return {};
    };
  };

  // The publishing SDK.
  on("showPrivacy", [](const JCall&) -> JValue {
    // Wait posts neither message, so to the game the dialog appears to be still open.
    Privacy p = PrivacyAnswer();
    Log::Info(std::string("[DesktopBridge] privacy dialog: ") + Name(p));
    if (p == Privacy::Agree) Answer("OnQuickPrivaceAgree");
    if (p == Privacy::Refuse) Answer("OnQuickPrivaceRefuse");
    return {};
  });
  on("initQuick", [this](const JCall&) -> JValue {
    // Set before the message goes out, so a listener that then asks isSDKReady gets true.
    quickReady_ = true;
    Answer("OnQuickInitSuccess");
    return {};
  });
  on("isSDKReady", [this](const JCall&) -> JValue { return quickReady_; });
  on("login", answers("OnQuickLoginSuccess", kLoginText));
  on("logout", answers("OnQuickLogoutSuccess"));
  on("verifyRealName", answers("OnVerifyRealNameSuccess"));
  on("pay", answers("OnQuickPayFailed", "payment is not available on this desktop"));
  on("fetchPurchaseItemDetailList", answers("OnPurchaseItemListSuccess", "[]"));
  on("exit", answers("OnQuickExitSuccess"));
  on("GetChannelType", [](const JCall&) -> JValue { return std::string("0"); });
  on("GetChildChannelType", [](const JCall&) -> JValue { return std::string("0"); });
  on("setRoleInfo", [](const JCall& call) -> JValue {
    // The comparison with JValue(true) checks type and value, so an integer 1 does not mark the
    // role as new.
    Log::Info("[DesktopBridge] role: " + TextAt(call, 0) + " on server " + TextAt(call, 1) + ", level " +
              TextAt(call, 2) + (call.args.size() > 3 && call.args[3] == JValue(true) ? ", new" : ""));
    return {};
  });
  on("userCenter", logs("no user centre on this desktop"));
  on("MakeToast", logs("toast"));
  on("JLog", logs("JLog"));

  // The ads SDK.
  on("initAD", [this](const JCall&) -> JValue {
    adsReady_ = true;
    return {};
  });
  on("loadAD", [this](const JCall&) -> JValue {
    if (!adsReady_) {
      Answer("OnAdLoadError", "the ads SDK is not initialised");
      return {};
    }
    adLoaded_ = true;
    Answer("OnAdVideoCached");
    return {};
  });
  on("showAD", [this](const JCall&) -> JValue {
    if (!adLoaded_) {
      Answer("OnAdVideoError", "no ad is loaded");
      return {};
    }
    // Cleared before the messages, so an ad loaded in response to one of them is not lost. A
    // second showAD without a new loadAD answers OnAdVideoError.
    adLoaded_ = false;
    for (const char* h : {"OnAdShow", "OnAdVideoComplete", "OnAdRewardVerify", "OnAdClose"}) Answer(h);
    return {};
  });
}

}  // namespace vd::android
