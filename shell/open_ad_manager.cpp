/*
 * Carries ad requests from the scripts to the Android activity and its answers back to stored
 * callbacks. Awake registers the route table, which ties each message name to a handler, and the
 * handler passes the text to whatever callback its slot holds at that moment. Callbacks can
 * therefore be set or replaced at any time without registering again.
 */
#include "shell/open_ad_manager.h"

#include <array>

#include "shell/sdk_bridge.h"

using SdkBridge::CallActivity;
using SdkBridge::Deliver;

namespace {
using A = OpenADManager;
// The names must match the platform's messages exactly. The array size is fixed, so a new handler
// needs both an entry here and a higher count.
constexpr std::array<SdkBridge::Route<A>, 9> kRoutes{{
    {"OnAdLoadError", &A::OnAdLoadError},
    {"OnAdVideoCached", &A::OnAdVideoCached},
    {"OnAdShow", &A::OnAdShow},
    {"OnAdVideoBarClick", &A::OnAdVideoBarClick},
    {"OnAdClose", &A::OnAdClose},
    {"OnAdVideoComplete", &A::OnAdVideoComplete},
    {"OnAdVideoError", &A::OnAdVideoError},
    {"OnAdRewardVerify", &A::OnAdRewardVerify},
    {"OnAdSkippedVideo", &A::OnAdSkippedVideo},
}};
}  // namespace

void OpenADManager::Awake() {
  SingletonManager::Awake();
  messageTokens_ = SdkBridge::RegisterRoutes<A>(this, kRoutes);
}

// Undoes Awake in reverse order: the routes hold this object, so they go before the base class
// tears down.
void OpenADManager::OnDestroy() {
  SdkBridge::UnregisterRoutes(messageTokens_);
  SingletonManager::OnDestroy();
}

void OpenADManager::InitAd() { CallActivity("initAD"); }
void OpenADManager::LoadAd() { CallActivity("loadAD"); }
void OpenADManager::ShowAd() { CallActivity("showAD"); }

void OpenADManager::SetAdRewardVerifyCallback(TextCallback cb) {
  mAdRewardVerifyCallback = std::move(cb);
  CallActivity("JLog", {std::string("Callback ready")});
  // Tests the slot rather than cb, which has been moved from and no longer tells whether a
  // callback was given.
  CallActivity("JLog", {std::string(mAdRewardVerifyCallback ? "Callback ready 2" : "Callback ready 1")});
}

void OpenADManager::OnAdLoadError(const std::string& text) { Deliver(mAdLoadErrorCallback, text); }
void OpenADManager::OnAdVideoCached(const std::string& text) { Deliver(mAdVideoCachedCallback, text); }
void OpenADManager::OnAdShow(const std::string& text) { Deliver(mAdShowCallback, text); }
void OpenADManager::OnAdVideoBarClick(const std::string& text) { Deliver(mAdVideoBarClickCallback, text); }
void OpenADManager::OnAdClose(const std::string& text) { Deliver(mAdCloseCallback, text); }
void OpenADManager::OnAdVideoComplete(const std::string& text) { Deliver(mAdVideoCompleteCallback, text); }
void OpenADManager::OnAdVideoError(const std::string& text) { Deliver(mAdVideoErrorCallback, text); }
void OpenADManager::OnAdRewardVerify(const std::string& text) { Deliver(mAdRewardVerifyCallback, text); }
void OpenADManager::OnAdSkippedVideo(const std::string& text) { Deliver(mAdSkippedVideoCallback, text); }
