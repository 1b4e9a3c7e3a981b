/*
 * Drives the quick SDK and ads managers against the desktop bridge, which answers their requests
 * itself in place of a Java activity. A request queues an answer, and stepping a frame hands it to
 * the callback slot, whose recorder appends a line to got. The privacy answer comes from code if
 * set there, otherwise from VD_SDK_PRIVACY, which is read once and kept until ResetForTests. A
 * test therefore changes the variable through ScopedPrivacyEnvironment::Set, which also resets.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/desktop_bridge.h"
#include "platform/android/desktop_sdk.h"
#include "tests/shell/sdk/sdk_fixture.h"

using vd::android::DesktopBridge;
using vd::android::DesktopSdk;
using Privacy = DesktopSdk::Privacy;

namespace {

// Restores VD_SDK_PRIVACY and the responder's setting when the test ends.
class ScopedPrivacyEnvironment {
 public:
  ScopedPrivacyEnvironment() {
    // Copied into a string because the pointer from getenv may become invalid once setenv or
    // unsetenv runs. An unset variable leaves saved_ empty, which the destructor turns back into
    // unset, not into an empty value.
    if (const char* v = std::getenv("VD_SDK_PRIVACY")) saved_ = v;
    DesktopSdk::ResetForTests();
  }
  ~ScopedPrivacyEnvironment() {
    if (saved_)
      setenv("VD_SDK_PRIVACY", saved_->c_str(), 1);
    else
      unsetenv("VD_SDK_PRIVACY");
    DesktopSdk::ResetForTests();
  }
  static void Set(const char* value) {
    if (value)
      setenv("VD_SDK_PRIVACY", value, 1);
    else
      unsetenv("VD_SDK_PRIVACY");
    DesktopSdk::ResetForTests();
  }

 private:
  std::optional<std::string> saved_;
};

class DesktopSdkTest : public SdkFixture {
 protected:
  DesktopSdkTest() : SdkFixture(std::make_shared<DesktopBridge>()) {}

  // Fills every slot of both bridges with a recorder of "<handler> <text>".
  void RecordAll() {
    // The name is copied into the recorder, which outlives this call. An empty text still leaves
    // the separator, so such an answer reads "OnAdShow " with a trailing space, while the two
    // privacy recorders below add the bare name.
    auto rec = [this](std::string name) { return [this, name](const std::string& t) { got.push_back(name + " " + t); }; };
    quick->SetQuickPrivaceSuccessCallback([this] { got.push_back("OnQuickPrivaceAgree"); });
    quick->SetQuickPrivaceFailedCallback([this] { got.push_back("OnQuickPrivaceRefuse"); });
    quick->SetQuickInitSuccessCallback(rec("OnQuickInitSuccess"));
    quick->SetQuickInitFailedCallback(rec("OnQuickInitFailed"));
    quick->SetQuickLoginSuccessCallback(rec("OnQuickLoginSuccess"));
    quick->SetQuickLoginFailedCallback(rec("OnQuickLoginFailed"));
    quick->SetQuickLogoutSuccessCallback(rec("OnQuickLogoutSuccess"));
    quick->SetQuickPaySuccessCallback(rec("OnQuickPaySuccess"));
    quick->SetQuickPayFailedCallback(rec("OnQuickPayFailed"));
    quick->SetQuickPurchaseItemListSuccessCallback(rec("OnPurchaseItemListSuccess"));
    quick->SetQuickExitSuccessCallback(rec("OnQuickExitSuccess"));
    quick->SetQuickVerifyRealNameSuccessCallback(rec("OnVerifyRealNameSuccess"));
    ads->SetAdLoadErrorCallback(rec("OnAdLoadError"));
    ads->SetAdVideoCachedCallback(rec("OnAdVideoCached"));
    ads->SetAdShowCallback(rec("OnAdShow"));
    ads->SetAdVideoCompleteCallback(rec("OnAdVideoComplete"));
    ads->SetAdVideoErrorCallback(rec("OnAdVideoError"));
    ads->SetAdRewardVerifyCallback(rec("OnAdRewardVerify"));
    ads->SetAdCloseCallback(rec("OnAdClose"));
    ads->SetAdSkippedVideoCallback(rec("OnAdSkippedVideo"));
  }
  // Steps exactly one frame, then moves the recorded lines out and leaves got empty, so successive
  // calls show in which frame an answer arrived.
  std::vector<std::string> Take() {
    Frames(1);
    return std::exchange(got, {});
  }

  ScopedPrivacyEnvironment env;
  std::vector<std::string> got;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(DesktopSdkTest, PrivacyDialogAnswersAsTheSettingSays) {
  struct Case {
    std::optional<Privacy> setting;
    Texts answers;
  } cases[] = {
      {std::nullopt, {"OnQuickPrivaceAgree"}},
      {Privacy::Agree, {"OnQuickPrivaceAgree"}},
      {Privacy::Refuse, {"OnQuickPrivaceRefuse"}},
      {Privacy::Wait, {}},
  };
  // The nullopt case falls back to the environment, so the variable must be unset for it to mean
  // Agree.
  ScopedPrivacyEnvironment::Set(nullptr);
  RecordAll();
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting ? static_cast<int>(*c.setting) : -1);
    DesktopSdk::SetPrivacyAnswer(c.setting);
    quick->ShowPrivacy();
    EXPECT_EQ(Take(), c.answers);
  }
  // Waiting leaves the dialog open for good: nothing comes in later frames either.
  Frames(5);
  // Wait is the last case, so these frames ran with its dialog still unanswered.
  EXPECT_EQ(got, Texts{});
  EXPECT_EQ(log->Count("no handler"), 0u);
}

TEST_F(DesktopSdkTest, TheEnvironmentIsReadOnceAndCodeOverridesIt) {
  struct Case {
    const char* value;
    Privacy answer;
    bool warned;
  } cases[] = {
      {nullptr, Privacy::Agree, false}, {"", Privacy::Agree, false},       {"agree", Privacy::Agree, false},
      {"refuse", Privacy::Refuse, false}, {"wait", Privacy::Wait, false}, {"REFUSE", Privacy::Agree, true},
      {"no", Privacy::Agree, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    log->Clear();
    // Set also drops the cached value; without that, later cases would see the first one's answer.
    // Matching is exact: "REFUSE" is warned about and answers Agree, while an empty value counts
    // as unset and gives no warning.
    ScopedPrivacyEnvironment::Set(c.value);
    EXPECT_EQ(DesktopSdk::PrivacyAnswer(), c.answer);
    EXPECT_EQ(log->Contains("VD_SDK_PRIVACY"), c.warned);
  }
  ScopedPrivacyEnvironment::Set("refuse");
  EXPECT_EQ(DesktopSdk::PrivacyAnswer(), Privacy::Refuse);
  setenv("VD_SDK_PRIVACY", "wait", 1);  // read once: a later change is not seen
  EXPECT_EQ(DesktopSdk::PrivacyAnswer(), Privacy::Refuse);
  DesktopSdk::SetPrivacyAnswer(Privacy::Agree);
  EXPECT_EQ(DesktopSdk::PrivacyAnswer(), Privacy::Agree);
  // Clearing the override uncovers the value read before it: Refuse from "refuse", although the
  // variable itself now says "wait".
  DesktopSdk::SetPrivacyAnswer(std::nullopt);
  EXPECT_EQ(DesktopSdk::PrivacyAnswer(), Privacy::Refuse);
}

TEST_F(DesktopSdkTest, StartUpRunsFromThePrivacyDialogToAReadySdk) {
  ScopedPrivacyEnvironment::Set("agree");
  // Must precede the setter below, which replaces the recorder in the agreement slot.
  RecordAll();
  // As the splash state does it: the agreement's continuation starts the SDK.
  quick->SetQuickPrivaceSuccessCallback([this] {
    got.push_back("OnQuickPrivaceAgree");
    quick->InitSDK();
  });
  EXPECT_FALSE(quick->IsSDKReady());
  quick->ShowPrivacy();
  EXPECT_EQ(Take(), Texts{"OnQuickPrivaceAgree"});
  EXPECT_TRUE(quick->IsSDKReady());
  // InitSDK ran inside the frame that delivered the agreement, so the SDK was ready at once, but
  // its answer had to wait for the next frame.
  EXPECT_EQ(Take(), Texts{"OnQuickInitSuccess "});
  EXPECT_EQ(quick->GetChannelType(), "0");
  EXPECT_EQ(quick->GetChildChannelType(), "0");
}

TEST_F(DesktopSdkTest, AccountAndPaymentRequestsGetTheDeviceAnswers) {
  RecordAll();
  quick->InitSDK();
  quick->Login();
  quick->SetRoleInfo("r1", "s1", "3", true);
  quick->VerifyRealName();
  quick->Pay(R"({"item":"gem"})");
  quick->FetchPurchaseItemDetailList("gem");
  quick->Logout();
  quick->ExitGame();
  quick->UserCenter();
  quick->MakeToast("hello");
  quick->JLog("a line");
  // One frame delivers the answers in request order. SetRoleInfo, UserCenter, MakeToast and JLog
  // add no answer and show only in the log.
  EXPECT_EQ(Take(), (Texts{"OnQuickInitSuccess ", std::string("OnQuickLoginSuccess ") + DesktopSdk::kLoginText,
                           "OnVerifyRealNameSuccess ", "OnQuickPayFailed payment is not available on this desktop",
                           "OnPurchaseItemListSuccess []", "OnQuickLogoutSuccess ", "OnQuickExitSuccess "}));
  for (const char* line : {"role: r1 on server s1, level 3, new", "toast: hello", "JLog: a line", "no user centre"})
    EXPECT_TRUE(log->Contains(line)) << line;
}

TEST_F(DesktopSdkTest, AdsLoadAfterInitAndPlayToTheirReward) {
  RecordAll();
  ads->LoadAd();
  EXPECT_EQ(Take(), Texts{"OnAdLoadError the ads SDK is not initialised"});
  // InitAd gives no answer of its own, so the next Take holds only the error from showing without
  // a loaded ad.
  ads->InitAd();
  ads->ShowAd();
  EXPECT_EQ(Take(), Texts{"OnAdVideoError no ad is loaded"});
  ads->LoadAd();
  EXPECT_EQ(Take(), Texts{"OnAdVideoCached "});
  ads->ShowAd();
  EXPECT_EQ(Take(), (Texts{"OnAdShow ", "OnAdVideoComplete ", "OnAdRewardVerify ", "OnAdClose "}));
  ads->ShowAd();  // the ad was used up
  EXPECT_EQ(Take(), Texts{"OnAdVideoError no ad is loaded"});
  EXPECT_EQ(log->Count("no handler"), 0u);
}
