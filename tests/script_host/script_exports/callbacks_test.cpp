// Script functions in the system's callback slots: timers, chat and SDK answers, the thread rule.
#include <string>
#include <thread>

#include "exports_fixture.h"
#include "foundation/timer_manager.h"
#include "network/chat_manager.h"
#include "shell/open_ad_manager.h"
#include "shell/quick_sdk_manager.h"

namespace ZV::Script::test {
namespace {

// Stores Lua functions in native callback slots and fires them from C++, checking what the scripts
// receive and what happens when a slot is emptied, a callback fails or its owner goes away. The
// timer tests advance a simulated clock through Frame and compare the script's record of calls
// with the expected one. The slot tests call the SDK, ads and chat handlers directly, in place of
// real answers. Both groups work on process-wide singletons; the timer fixture destroys its
// manager before and after each test so that timers don't carry over.
class Timers : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    ZV::TimerManager::DestroyInstance();
    tm = ZV::TimerManager::Instance();
  }
  void TearDown() override {
    // Goes before the base teardown, so timers that hold script functions are gone by the time it
    // runs.
    ZV::TimerManager::DestroyInstance();
    ExportsTest::TearDown();
  }
  void Frame(float dt) {
    // The clock moves first, so the update compares due times with the new time; the other way
    // round, a timer would fire a frame late.
    vd::Engine::Get().StepFrame(dt);
    tm->ZVUpdate();
  }
  // Not owned, and stale once the manager is destroyed: a test that does so must fetch the
  // instance again before the next Frame.
  ZV::TimerManager* tm = nullptr;
};

TEST_F(Timers, ScriptFunctionsFireWithTheirData) {
  // A timer added without data gets nil. The loop's 7 must come back as an integer, since a float
  // would be joined to the text as 7.0.
  Run(R"(
    fired = {}
    local tm = ZV.TimerManager.Instance
    tm:AddTimer(0.5, function(d) fired[#fired + 1] = "once:" .. d.tag end, {tag = "a"})
    tm:AddTimer(0.2, function(d) fired[#fired + 1] = "nil:" .. tostring(d) end)
    loopId = tm:AddLoopTimer(0.3, function(n) fired[#fired + 1] = "loop:" .. n end, 7)
  )");
  Frame(0.25f);  // the 0.2 timer
  Frame(0.1f);   // 0.35: loop
  Frame(0.2f);   // 0.55: once (the loop is due again at 0.6)
  Frame(0.1f);   // 0.65: loop
  EXPECT_EQ(Eval("table.concat(fired, ',')").As<std::string>(), "nil:nil,loop:7,once:a,loop:7");
  EXPECT_EQ(tm->timerList().size(), 1u);  // only the loop is left
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

TEST_F(Timers, AScriptCallbackThatDestroysTheManagerEndsTheTickAndLeavesAFreshOne) {
  // Both timers are due in the single 0.2 frame. The destroyer runs first and ends the tick, so
  // the other one is dropped although its delay is shorter. The destroyer's argument must still be
  // readable after the manager is gone.
  Run(R"(
    fired = {}
    ZV.TimerManager.Instance:AddTimer(0.1, function(d)
      ZV.TimerManager.DestroyInstance()
      fired[#fired + 1] = d
    end, "destroyer")
    ZV.TimerManager.Instance:AddTimer(0.05, function() fired[#fired + 1] = "later" end)
  )");
  Run("collectgarbage()");  // the manager's only holder is the service itself
  Frame(0.2f);
  EXPECT_EQ(Eval("table.concat(fired, ',')").As<std::string>(), "destroyer");
  // Must come before the next check, because reading Instance from the script creates a new
  // manager.
  EXPECT_FALSE(ZV::TimerManager::HasInstance());
  EXPECT_EQ(Eval("#ZV.TimerManager.Instance.timerList").As<int>(), 0);
  tm = ZV::TimerManager::Instance();
  Frame(0.2f);
  EXPECT_EQ(Eval("#fired").As<int>(), 1);
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

TEST_F(Timers, RemovingALoopFromItsOwnCallbackStopsIt) {
  // The id is declared in a statement of its own so that the callback captures the local. In a
  // combined declaration the name inside the function would mean a global, which is nil here.
  Run(R"(
    count = 0
    local tm = ZV.TimerManager.Instance
    local id
    id = tm:AddLoopTimer(0.1, function() count = count + 1; if count == 2 then tm:RemoveTimer(id) end end)
  )");
  for (int i = 0; i < 6; ++i) Frame(0.1f);
  EXPECT_EQ(Eval("count").As<int>(), 2);
  EXPECT_TRUE(tm->timerList().empty());
}

TEST_F(Timers, ARecordKeptByAScriptFailsClearlyOnceItsTimerHasEnded) {
  Run(R"(
    local tm = ZV.TimerManager.Instance
    keptId = tm:AddTimer(0.1, function() end)
    kept = tm:GetTimer(keptId)
    assert(kept.expireTime > 0 and kept.unscaled == false)
    kept.loopGap = 2.5
    assert(kept.loopGap == 2.5)
    assert(tm:GetTimer(12345) == nil)
  )");
  Frame(0.2f);  // fires and goes back to the pool
  // The pooled record now serves another timer: the kept handle must not reach it.
  tm->AddLoopTimer(1.0f, [](std::any&) {});
  // The handle goes by the timer's id, not just by the record: the error names the id that ended.
  std::string error = Fail("local x = kept.loop");
  EXPECT_NE(error.find("ZV.TimerData: timer " + std::to_string(Eval("keptId").As<int>()) + " has ended"), std::string::npos)
      << error;
  // The timer added last is live with loop set, so a handle that followed the reused record would
  // have read true instead of failing.
  EXPECT_TRUE(tm->timerList().front()->loop);
}

TEST_F(Timers, FieldsOfALiveRecordAreWrittenThrough) {
  // TriggerNow fires without a frame being stepped, and both the new callback and the new data
  // take effect. The timer is still listed afterwards, so its record stays readable for the
  // write-only check.
  Run(R"(
    got = nil
    local tm = ZV.TimerManager.Instance
    local id = tm:AddTimer(1, function() got = "first" end)
    local t = tm:GetTimer(id)
    t.callback = function(d) got = "second:" .. d end
    t.data = "x"
    assert(t.data == "x")
    tm:TriggerNow(id)
    local ok, err = pcall(function() return t.callback end)
    assert(not ok and err:find("write%-only"), err)
    assert(#tm.timerList == 1 and tm.timerList[1].id == id)
  )");
  EXPECT_EQ(Eval("got").As<std::string>(), "second:x");
}

TEST_F(Timers, AFailingScriptCallbackIsLoggedAndCountsAsFired) {
  Run("ZV.TimerManager.Instance:AddTimer(0, function() error('boom') end)");
  Frame(0.1f);
  EXPECT_TRUE(LogHas("boom")) << LogText();
  // The error does not keep the timer for another try; it leaves the list like one that fired
  // normally.
  EXPECT_TRUE(tm->timerList().empty());
}

class ScriptSlots : public ExportsTest {};

// Every SDK and ads setter stores a script function that its answer handler calls with the text;
// nil or no argument empties the slot.
TEST_F(ScriptSlots, SdkSettersStoreScriptFunctionsAndNilEmpties) {
  QuickSDKManager* quick = QuickSDKManager::Instance();
  OpenADManager* ads = OpenADManager::Instance();
  SetGlobal("quick", quick);
  SetGlobal("ads", ads);
  struct Case {
    const char* target;
    const char* setter;
    std::function<void(const std::string&)> answer;
  };
  const Case cases[] = {
      {"quick", "SetQuickInitSuccessCallback", [&](const std::string& t) { quick->OnQuickInitSuccess(t); }},
      {"quick", "SetQuickLoginFailedCallback", [&](const std::string& t) { quick->OnQuickLoginFailed(t); }},
      {"quick", "SetQuickSwitchCancelCallback", [&](const std::string& t) { quick->OnQuickSwitchAccountCancel(t); }},
      {"quick", "SetQuickPurchaseItemListSuccessCallback", [&](const std::string& t) { quick->OnPurchaseItemListSuccess(t); }},
      {"quick", "SetQuickVerifyRealNameFailedCallback", [&](const std::string& t) { quick->OnVerifyRealNameFailed(t); }},
      {"quick", "SetQuickPrivaceSuccessCallback", [&](const std::string& t) { quick->OnQuickPrivaceAgree(t); }},
      {"ads", "SetAdRewardVerifyCallback", [&](const std::string& t) { ads->OnAdRewardVerify(t); }},
      {"ads", "SetAdSkippedVideoCallback", [&](const std::string& t) { ads->OnAdSkippedVideo(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    std::string target = c.target, setter = c.setter;
    // The count must end at 1, from answer-1 alone. If nil did not empty the slot, answer-2 would
    // make it 2; if the call without an argument did not, answer-3 would add 10.
    Run("calls = 0; got = nil; " + target + ":" + setter + "(function(t) calls = calls + 1; got = t end)");
    c.answer("answer-1");
    EXPECT_EQ(Eval("calls").As<int>(), 1);
    bool privacy = setter.find("Privace") != std::string::npos;  // a callable without arguments
    EXPECT_TRUE(privacy ? Eval("got").IsNil() : Eval("got").As<std::string>() == "answer-1");
    Run(target + ":" + setter + "(nil)");
    c.answer("answer-2");
    Run(target + ":" + setter + "(function() calls = calls + 10 end)");
    Run(target + ":" + setter + "()");
    c.answer("answer-3");
    EXPECT_EQ(Eval("calls").As<int>(), 1);
  }
  // Clearing from a script leaves the C++ slot itself empty, not holding a wrapper around nil, so
  // native code can test it before calling.
  EXPECT_FALSE(quick->mQuickInitSuccessCallback);
  EXPECT_NE(Fail("quick:SetQuickPayFailedCallback(42)").find("function expected, got number"), std::string::npos);
}

TEST_F(ScriptSlots, ChatSlotsAreReadWriteAndHandOutCopiesOfTheRecords) {
  auto* chat = ZV::Chat::ChatManager::Instance();
  // Reading the slot must give back the very function that was stored, which rawequal checks. The
  // received message is kept in a global so that it can be inspected after the C++ record has
  // changed.
  Run(R"(
    local chat = ZV.Chat.ChatManager.Instance
    onLogin = function(text) loginText = text end
    chat:SetLoginCallLuaCallback(onLogin)
    assert(rawequal(chat.mLoginCallBack, onLogin))
    chat.mReceiveMessageCallBack = function(msg) keptMessage = msg end
    chat:SetJoinCallLuaCallback(function(t) joined = t.client_group_id .. "/" .. t.server_group_id end)
  )");
  chat->mLoginCallBack("{\"type\":200}");
  ZV::Chat::MessageInfo info;
  info.TextMessage = "hello";
  info.mSenderInfo.UserName = "ann";
  info.Date = 42;
  chat->mReceiveMessageCallBack(info);
  chat->mJoinGroupCallBack(ZV::Chat::ChannelTarget("c1", "s1"));
  info.TextMessage = "changed afterwards";
  Run(R"(
    assert(loginText == '{"type":200}')
    assert(keptMessage:getTextMessage() == "hello" and keptMessage.Date == 42)
    assert(keptMessage:getSenderInfo().UserName == "ann" and keptMessage.ChannelId == nil)
    assert(joined == "c1/s1")
    local chat = ZV.Chat.ChatManager.Instance
    chat:SetLoginCallLuaCallback(nil)
    chat.mReceiveMessageCallBack = nil
    assert(chat.mLoginCallBack == nil and chat.mReceiveMessageCallBack == nil)
  )");
  // Both ways of clearing, the setter with nil and plain assignment, reach the C++ slot, while the
  // join slot that nobody cleared stays set.
  EXPECT_FALSE(chat->mLoginCallBack);
  EXPECT_FALSE(chat->mReceiveMessageCallBack);
  EXPECT_TRUE(chat->mJoinGroupCallBack);
  // A slot set from C++ holds no script function: scripts read nil.
  chat->mReceiveMsgFriendCallBack = [](const ZV::Chat::MessageInfo&) {};
  EXPECT_TRUE(Eval("ZV.Chat.ChatManager.Instance.mReceiveMsgFriendCallBack == nil").As<bool>());
}

TEST_F(ScriptSlots, ACallFromAnotherThreadIsRefusedAndLogged) {
  auto* chat = ZV::Chat::ChatManager::Instance();
  Run("called = false; ZV.Chat.ChatManager.Instance:SetLoginCallLuaCallback(function() called = true end)");
  // Joining first means the refused call has finished before the main thread reads the flag and
  // the log, so the Lua state is not used by two threads at once.
  std::thread([&] { chat->mLoginCallBack("from a receive thread"); }).join();
  EXPECT_FALSE(Eval("called").As<bool>());
  EXPECT_TRUE(LogHas("refused: called from a thread other than the main thread")) << LogText();
  // The refusal leaves the slot filled: the same function runs once the call comes from the main
  // thread.
  chat->mLoginCallBack("main");
  EXPECT_TRUE(Eval("called").As<bool>());
}

}  // namespace
}  // namespace ZV::Script::test
