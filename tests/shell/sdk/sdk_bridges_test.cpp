/*
 * Checks both directions of the SDK managers' traffic against a bridge that records calls.
 * Outwards, a test queues the static call it expects on the activity, then runs the request, and
 * TearDown asks the recorder whether the two agree. Inwards, Post queues a message for the
 * SingletonManagers object, and the next frame step hands its text to the manager's handler, which
 * runs the callback in the matching slot. TextRoutes pairs handler names with slot setters so that
 * tests can walk the text answers in a loop.
 */
#include <functional>
#include <string>
#include <vector>

#include "platform/android/recording_bridge.h"
#include "tests/shell/sdk/sdk_fixture.h"
#include "tests/support/log_count.h"

using namespace vd::android;

namespace {

class SdkBridgesTest : public SdkFixture {
 protected:
  SdkBridgesTest() : SdkFixture(std::make_shared<RecordingBridge>()) {}
  void TearDown() override {
    // Verify returns an empty text when nothing is wrong, so a test must expect each bridge call
    // it causes, log lines sent through the activity included.
    EXPECT_EQ(rec().Verify(), "");
    SdkFixture::TearDown();
  }
  RecordingBridge& rec() { return static_cast<RecordingBridge&>(*bridge_); }
};

using Slot = std::function<void(std::function<void(const std::string&)>)>;

// Every answer handler with a text argument: its message name and how its slot is filled.
struct TextRoute {
  const char* handler;
  Slot set;
};

// The slots hold the raw manager pointers, so use the table only while both instances live; after
// a DestroyInstance it must be built again. The two privacy answers are absent because their
// callbacks take no text.
std::vector<TextRoute> TextRoutes(QuickSDKManager* q, OpenADManager* a) {
  using F = std::function<void(const std::string&)>;
  // Turns a pointer to a setter into a Slot bound to one manager. Two helpers are needed because a
  // member pointer's type includes its class.
  auto quick = [q](void (QuickSDKManager::*setter)(F)) { return [q, setter](F f) { (q->*setter)(std::move(f)); }; };
  auto ad = [a](void (OpenADManager::*setter)(F)) { return [a, setter](F f) { (a->*setter)(std::move(f)); }; };
  using Q = QuickSDKManager;
  using A = OpenADManager;
  // The message names do not always follow the setters: OnQuickSwitchAccountFailed goes with
  // SetQuickSwitchFailedCallback, and OnPurchaseItemListSuccess has no Quick in it.
  return {
      {"OnQuickInitSuccess", quick(&Q::SetQuickInitSuccessCallback)},
      {"OnQuickInitFailed", quick(&Q::SetQuickInitFailedCallback)},
      {"OnQuickLoginSuccess", quick(&Q::SetQuickLoginSuccessCallback)},
      {"OnQuickLoginFailed", quick(&Q::SetQuickLoginFailedCallback)},
      {"OnQuickLoginCancel", quick(&Q::SetQuickLoginCancelCallback)},
      {"OnQuickLogoutSuccess", quick(&Q::SetQuickLogoutSuccessCallback)},
      {"OnQuickLogoutFailed", quick(&Q::SetQuickLogoutFailedCallback)},
      {"OnQuickSwitchAccountSuccess", quick(&Q::SetQuickSwitchSuccessCallback)},
      {"OnQuickSwitchAccountFailed", quick(&Q::SetQuickSwitchFailedCallback)},
      {"OnQuickSwitchAccountCancel", quick(&Q::SetQuickSwitchCancelCallback)},
      {"OnQuickPaySuccess", quick(&Q::SetQuickPaySuccessCallback)},
      {"OnQuickPayFailed", quick(&Q::SetQuickPayFailedCallback)},
      {"OnQuickPayCancel", quick(&Q::SetQuickPayCancelCallback)},
      {"OnPurchaseItemListSuccess", quick(&Q::SetQuickPurchaseItemListSuccessCallback)},
      {"OnQuickExitSuccess", quick(&Q::SetQuickExitSuccessCallback)},
      {"OnQuickExitFailed", quick(&Q::SetQuickExitFailedCallback)},
      {"OnVerifyRealNameSuccess", quick(&Q::SetQuickVerifyRealNameSuccessCallback)},
      {"OnVerifyRealNameFailed", quick(&Q::SetQuickVerifyRealNameFailedCallback)},
      {"OnAdLoadError", ad(&A::SetAdLoadErrorCallback)},
      {"OnAdVideoCached", ad(&A::SetAdVideoCachedCallback)},
      {"OnAdShow", ad(&A::SetAdShowCallback)},
      {"OnAdVideoBarClick", ad(&A::SetAdVideoBarClickCallback)},
      {"OnAdClose", ad(&A::SetAdCloseCallback)},
      {"OnAdVideoComplete", ad(&A::SetAdVideoCompleteCallback)},
      {"OnAdVideoError", ad(&A::SetAdVideoErrorCallback)},
      {"OnAdRewardVerify", ad(&A::SetAdRewardVerifyCallback)},
      {"OnAdSkippedVideo", ad(&A::SetAdSkippedVideoCallback)},
  };
}

// Queues the two JLog calls that setting the reward callback makes, so call it before the setter.
// The second line depends on the argument: "Callback ready 2" for a callable, "Callback ready 1"
// for nullptr.
void ExpectRewardLog(RecordingBridge& rec, bool stored) {
  rec.ExpectStatic(kActivity, "JLog", {"Callback ready"});
  rec.ExpectStatic(kActivity, "JLog", {stored ? "Callback ready 2" : "Callback ready 1"});
}

}  // namespace

TEST_F(SdkBridgesTest, EveryRequestIsOneStaticCallOnTheActivityWithItsArguments) {
  struct Case {
    const char* method;
    std::vector<Match> args;
    JValue answer;
    std::function<void()> run;
  } cases[] = {
      {"initQuick", {}, {}, [&] { quick->InitSDK(); }},
      {"showPrivacy", {}, {}, [&] { quick->ShowPrivacy(); }},
      {"login", {}, {}, [&] { quick->Login(); }},
      {"logout", {}, {}, [&] { quick->Logout(); }},
      {"setRoleInfo", {"r-17", "s-2", "45", JValue(true)}, {}, [&] { quick->SetRoleInfo("r-17", "s-2", "45", true); }},
      {"setRoleInfo", {"", "s", "1", JValue(false)}, {}, [&] { quick->SetRoleInfo("", "s", "1", false); }},
      {"verifyRealName", {}, {}, [&] { quick->VerifyRealName(); }},
      {"pay", {R"({"id":"gem60", "price": 6})"}, {}, [&] { quick->Pay(R"({"id":"gem60", "price": 6})"); }},
      {"pay", {""}, {}, [&] { quick->Pay(""); }},
      {"fetchPurchaseItemDetailList", {"a,b"}, {}, [&] { quick->FetchPurchaseItemDetailList("a,b"); }},
      {"exit", {}, {}, [&] { quick->ExitGame(); }},
      {"userCenter", {}, {}, [&] { quick->UserCenter(); }},
      {"MakeToast", {"保存成功"}, {}, [&] { quick->MakeToast("保存成功"); }},
      {"JLog", {"line"}, {}, [&] { quick->JLog("line"); }},
      {"initAD", {}, {}, [&] { ads->InitAd(); }},
      {"loadAD", {}, {}, [&] { ads->LoadAd(); }},
      {"showAD", {}, {}, [&] { ads->ShowAd(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method);
    rec().ExpectStatic(kActivity, c.method, c.args).Returns(c.answer);
    c.run();
  }
  // PutAFEventPoint makes no call at all: an unexpected one would fail Verify().
  quick->PutAFEventPoint("af_login", "{}");
  EXPECT_EQ(rec().Calls().size(), std::size(cases));
}

// A null Java answer becomes nullopt, not an empty string. The two isSDKReady expectations are
// used up in order, true then false, which shows that IsSDKReady asks the activity each time
// instead of remembering.
TEST_F(SdkBridgesTest, QueriesAnswerWhatTheActivityAnswers) {
  rec().ExpectStatic(kActivity, "GetChannelType").Returns("24");
  rec().ExpectStatic(kActivity, "GetChildChannelType").Returns(JValue{});
  rec().ExpectStatic(kActivity, "isSDKReady").Returns(true);
  rec().ExpectStatic(kActivity, "isSDKReady").Returns(false);
  EXPECT_EQ(quick->GetChannelType(), "24");
  EXPECT_EQ(quick->GetChildChannelType(), std::nullopt);
  EXPECT_TRUE(quick->IsSDKReady());
  EXPECT_FALSE(quick->IsSDKReady());
}

// A reply of the wrong type counts as a failure too: "yes" where a boolean is due raises
// JavaException, just as a thrown Java exception does.
TEST_F(SdkBridgesTest, JavaFailuresReachTheCaller) {
  rec().ExpectStatic(kActivity, "login").Throws("java.lang.IllegalStateException: not initialised");
  rec().ExpectStatic(kActivity, "isSDKReady").Returns("yes");  // not a boolean
  rec().ExpectStatic(kActivity, "showAD").Throws("java.lang.NullPointerException");
  EXPECT_THROW(quick->Login(), JavaException);
  EXPECT_THROW(quick->IsSDKReady(), JavaException);
  EXPECT_THROW(ads->ShowAd(), JavaException);
}

TEST_F(SdkBridgesTest, EachAnswerReachesOnlyItsOwnCallbackWithTheTextUnchanged) {
  auto routes = TextRoutes(quick, ads);
  std::vector<std::string> got;
  for (auto& r : routes) {
    // Filling the reward slot writes two lines through the activity, which Verify would otherwise
    // count as unexpected.
    if (std::string(r.handler) == "OnAdRewardVerify") ExpectRewardLog(rec(), true);
    r.set([&got, name = std::string(r.handler)](const std::string& text) { got.push_back(name + "=" + text); });
  }
  std::vector<std::string> want;
  for (auto& r : routes) {
    // Each text names its own handler and ends in a space, so a crossed slot or a trimmed text
    // changes the result.
    std::string text = std::string("{\"of\":\"") + r.handler + "\"} ";
    Post(r.handler, text);
    want.push_back(r.handler + std::string("=") + text);
  }
  Post("OnQuickPayFailed", "");  // an empty text is still an answer
  want.push_back("OnQuickPayFailed=");
  Frames(1);
  EXPECT_EQ(got, want);
  EXPECT_FALSE(log->Contains("no handler"));
}

// The handlers are registered as soon as the managers exist, whether or not a slot is filled. An
// empty slot therefore differs from a missing handler, which would be logged.
TEST_F(SdkBridgesTest, AnswersWithoutACallbackAreDroppedSilently) {
  for (auto& r : TextRoutes(quick, ads)) Post(r.handler, "x");
  Post("OnQuickPrivaceAgree", "");
  Post("OnQuickPrivaceRefuse", "");
  Frames(1);
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});
}

TEST_F(SdkBridgesTest, PrivacyHandlersIgnoreTheTextAndCallTheirCallable) {
  std::vector<std::string> got;
  quick->SetQuickPrivaceSuccessCallback([&] { got.push_back("agree"); });
  quick->SetQuickPrivaceFailedCallback([&] { got.push_back("refuse"); });
  Post("OnQuickPrivaceRefuse", "whatever");
  Post("OnQuickPrivaceAgree", "");
  Post("OnQuickPrivaceAgree", "1");
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"refuse", "agree", "agree"}));
}

TEST_F(SdkBridgesTest, ASetterReplacesOrEmptiesItsSlotAndASlotServesEveryLaterAnswer) {
  std::vector<std::string> got;
  quick->SetQuickLoginSuccessCallback([&](const std::string& t) { got.push_back("first " + t); });
  quick->SetQuickLoginSuccessCallback([&](const std::string& t) { got.push_back("second " + t); });
  Post("OnQuickLoginSuccess", "a");
  Post("OnQuickLoginSuccess", "b");
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"second a", "second b"}));

  // Emptying works on a filled slot and on one that was never filled. Both answers below are then
  // dropped, so got stays at its two earlier entries.
  quick->SetQuickLoginSuccessCallback(nullptr);
  quick->SetQuickPrivaceSuccessCallback(nullptr);
  Post("OnQuickLoginSuccess", "c");
  Post("OnQuickPrivaceAgree", "");
  Frames(1);
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(SdkBridgesTest, RewardCallbackSetterWritesItsTwoLogLines) {
  ExpectRewardLog(rec(), true);
  ExpectRewardLog(rec(), false);
  ads->SetAdRewardVerifyCallback([](const std::string&) {});
  ads->SetAdRewardVerifyCallback(nullptr);
  EXPECT_FALSE(ads->mAdRewardVerifyCallback);
}

TEST_F(SdkBridgesTest, ACallbackMayReplaceItsOwnSlotOrDestroyTheBridge) {
  std::vector<std::string> got;
  // The callable uses got after its slot has been emptied, so the manager must keep the running
  // callable alive until it returns. The second agreement then finds an empty slot.
  quick->SetQuickPrivaceSuccessCallback([&, q = quick] {
    q->SetQuickPrivaceSuccessCallback(nullptr);  // the running callable is dropped from its slot
    got.push_back("agreed once");
  });
  quick->SetQuickExitSuccessCallback([&](const std::string& t) {
    // Destroying the manager during delivery takes its handlers away, so "late", already queued
    // for the same frame, finds none.
    QuickSDKManager::DestroyInstance();
    got.push_back("exit " + t);
  });
  Post("OnQuickPrivaceAgree", "");
  Post("OnQuickPrivaceAgree", "");
  Post("OnQuickExitSuccess", "bye");
  Post("OnQuickExitSuccess", "late");
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"agreed once", "exit bye"}));
  // The bridge is gone: its later answer has no handler left.
  EXPECT_EQ(log->Count("no handler for SingletonManagers.OnQuickExitSuccess"), 1u);
}

TEST_F(SdkBridgesTest, AFailingCallbackIsReportedAndKeepsItsSlot) {
  int calls = 0;
  // The exception is caught around the callback and logged with the object, the handler name and
  // the message, so the second answer in the same frame still arrives and fails the same way.
  ads->SetAdCloseCallback([&](const std::string&) {
    ++calls;
    throw std::runtime_error("attempt to index a nil value");
  });
  Post("OnAdClose", "1");
  Post("OnAdClose", "2");
  Frames(1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "SingletonManagers.OnAdClose failed: attempt to index a nil value"), 2u);
}

TEST_F(SdkBridgesTest, MessagesForUnregisteredHandlersAreLoggedAndDropped) {
  int calls = 0;
  quick->SetQuickLoginSuccessCallback([&](const std::string&) { ++calls; });
  Post("OnQuickLoginSucces", "typo");        // no such handler
  Post("OnQuickPrivaceAgreed", "");          // no such handler
  // The fixture's Post always addresses SingletonManagers, so a message for another object has to
  // be posted directly. A correct handler name is not enough: the object must match as well.
  vd::PlatformMessages::Post("GameMain", "OnQuickLoginSuccess", "wrong object");
  Frames(1);
  EXPECT_EQ(calls, 0);
  for (const char* name : {"SingletonManagers.OnQuickLoginSucces", "SingletonManagers.OnQuickPrivaceAgreed",
                           "GameMain.OnQuickLoginSuccess"})
    EXPECT_EQ(log->Count(std::string("no handler for ") + name), 1u) << name;

  // After the bridges are gone their answers have no handler either.
  QuickSDKManager::DestroyInstance();
  OpenADManager::DestroyInstance();
  // Cleared so that the counts below cover only the answers posted after destruction.
  log->Clear();
  Post("OnQuickLoginSuccess", "late");
  Post("OnAdShow", "late");
  Frames(1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log->Count("no handler for SingletonManagers.OnQuickLoginSuccess"), 1u);
  EXPECT_EQ(log->Count("no handler for SingletonManagers.OnAdShow"), 1u);
}

TEST_F(SdkBridgesTest, AMadeAgainBridgeHandlesAnswersOnce) {
  QuickSDKManager::DestroyInstance();
  // The fixture's quick pointer is stale after DestroyInstance, so only the new one may be used. A
  // single call per message shows that the destroyed manager left no second handler behind.
  QuickSDKManager* again = QuickSDKManager::Instance();
  int calls = 0;
  again->SetQuickInitSuccessCallback([&](const std::string&) { ++calls; });
  Post("OnQuickInitSuccess", "");
  Frames(1);
  EXPECT_EQ(calls, 1);
}
