#pragma once
// OpenADManager: the scripts' bridge to the rewarded-video ads SDK, behind the same activity class
// as QuickSDKManager ("com.tarnwick.vandorill.QuickOpenAdPlayerActivity"). Requests are static
// calls without arguments; answers are platform messages to "SingletonManagers" named after the
// handlers (OnAdLoadError, ...), each with one text.
//
// Rules and the binding contract are those of QuickSDKManager (shell/quick_sdk_manager.h): a
// handler hands the text unchanged to the callback in its slot, or does nothing when it is empty;
// callbacks run on the main thread only; the handlers are not exported.
// SetAdRewardVerifyCallback also writes "Callback ready" and then "Callback ready 2" (a callback
// was stored) or "Callback ready 1" (the slot was emptied) to the Android log through "JLog".
#include <functional>
#include <string>
#include <vector>

#include "foundation/singleton_manager.h"

class OpenADManager : public ZV::SingletonManager<OpenADManager> {
 public:
  static constexpr const char* kServiceName = "OpenADManager";
  using TextCallback = std::function<void(const std::string& text)>;

  std::string TypeName() const override { return kServiceName; }
  void Awake() override;
  void OnDestroy() override;

  // ---- requests
  void InitAd();
  void LoadAd();
  void ShowAd();

  // ---- slot setters (an empty callback empties the slot)
  void SetAdLoadErrorCallback(TextCallback cb) { mAdLoadErrorCallback = std::move(cb); }
  void SetAdVideoCachedCallback(TextCallback cb) { mAdVideoCachedCallback = std::move(cb); }
  void SetAdShowCallback(TextCallback cb) { mAdShowCallback = std::move(cb); }
  void SetAdVideoBarClickCallback(TextCallback cb) { mAdVideoBarClickCallback = std::move(cb); }
  void SetAdCloseCallback(TextCallback cb) { mAdCloseCallback = std::move(cb); }
  void SetAdVideoCompleteCallback(TextCallback cb) { mAdVideoCompleteCallback = std::move(cb); }
  void SetAdVideoErrorCallback(TextCallback cb) { mAdVideoErrorCallback = std::move(cb); }
  void SetAdRewardVerifyCallback(TextCallback cb);
  void SetAdSkippedVideoCallback(TextCallback cb) { mAdSkippedVideoCallback = std::move(cb); }

  // ---- answer handlers, reached through platform messages of the same name
  void OnAdLoadError(const std::string& text);
  void OnAdVideoCached(const std::string& text);
  void OnAdShow(const std::string& text);
  void OnAdVideoBarClick(const std::string& text);
  void OnAdClose(const std::string& text);
  void OnAdVideoComplete(const std::string& text);
  void OnAdVideoError(const std::string& text);
  void OnAdRewardVerify(const std::string& text);
  void OnAdSkippedVideo(const std::string& text);

  // ---- slots, all empty at first
  TextCallback mAdLoadErrorCallback;
  TextCallback mAdVideoCachedCallback;
  TextCallback mAdShowCallback;
  TextCallback mAdVideoBarClickCallback;
  TextCallback mAdCloseCallback;
  TextCallback mAdVideoCompleteCallback;
  TextCallback mAdVideoErrorCallback;
  TextCallback mAdRewardVerifyCallback;
  TextCallback mAdSkippedVideoCallback;

 private:
  std::vector<int> messageTokens_;
};
