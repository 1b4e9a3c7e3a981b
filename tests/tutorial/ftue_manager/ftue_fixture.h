/*
 * Replaces the parts around the manager with recorders, so that a test can read one ordered text
 * of what the sequencer did. The helper and the network append to the same Calls list, which
 * TakeCalls joins and empties. Tests write CSV text into files, call UseTables and set the player
 * id, then run InitData and start a section. FireArmed stands for the player completing the
 * current action, while the Fire modes make the helper complete it from inside its own calls.
 * SetUp starts from empty preferences, and MakeManager can be called again to imitate a new
 * process.
 */
#pragma once
// A recording tutorial helper and network, tables in memory, and a fresh manager per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "tests/support/log_count.h"
#include "tests/support/temp_files.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_manager.h"

namespace ZV::FTUE::test {

struct Calls {
  std::vector<std::string> list;
  std::string Joined() const {
    std::string s;
    for (const auto& c : list) s += (s.empty() ? "" : " ") + c;
    return s;
  }
};

class RecNetwork : public IFtueNetwork {
 public:
  explicit RecNetwork(Calls* calls) : calls_(calls) {}
  void SyncFtueAction(const std::string& name) override { calls_->list.push_back("net.action:" + name); }
  // The JSON goes to docs and the shared list gets just a marker, so expected call strings stay
  // short while the order of saves stays visible.
  void SyncFtueSectionTag(const std::string& json, bool isEnd) override {
    calls_->list.push_back(std::string("net.doc") + (isEnd ? "(end)" : ""));
    docs.push_back(json);
  }
  std::vector<std::string> docs;

 private:
  Calls* calls_;
};

// When the helper calls an action's callback: later (the test fires it), or at once inside
// DoAction or inside SetCallbackTrigger.
enum class Fire { Later, InDoAction, InSetCallbackTrigger };

class RecHelper : public FtueHelper {
 public:
  Calls* calls = nullptr;
  Fire fire = Fire::Later;
  std::set<std::string> skip;  // PreActionTrigger names to pass over
  std::function<void()> onSkipAsk;  // runs once, inside the next CheckNeedSkipAction
  std::shared_ptr<CallbackTrigger> armed;
  std::vector<std::shared_ptr<CallbackTrigger>> triggers;

  void SubscribeTouchScreenCallback() override { Add("subscribe"); }
  void UnsubscribeTouchScreenCallback() override { Add("unsubscribe"); }
  // Fires last, after the call is recorded and armed is set: the callback may enter the next
  // action, which arms its own trigger before this call returns.
  void SetCallbackTrigger(const std::shared_ptr<CallbackTrigger>& t) override {
    Add("arm:" + (t ? t->Name : std::string("none")));
    armed = t;
    triggers.push_back(t);
    if (fire == Fire::InSetCallbackTrigger && t && t->Callback) t->Callback();
  }
  // Keeps the trigger because DoAction receives no callback, yet the InDoAction mode has to fire
  // one.
  void PrepareForAction(const std::shared_ptr<FtueAction>& a) override {
    Add("prepare:" + std::to_string(a->ID));
    pending = a->NextActionTrigger;
  }
  bool CheckNeedSkipAction(const std::optional<ActionTrigger>& t) override {
    Add("skip?:" + (t ? t->Name : std::string("none")));
    // The exchange empties onSkipAsk before the function runs, so a nested question does not run
    // it again.
    if (onSkipAsk) std::exchange(onSkipAsk, nullptr)();
    return t && skip.contains(t->Name);
  }
  void DoAction(const ActionTrigger& t, float delay) override {
    Add("do:" + t.Name + (delay != 0 ? "@" + std::to_string(delay).substr(0, 3) : ""));
    // Finishing operations come through here too; the name test keeps "finish1" from firing a
    // callback. pending is emptied before the call because the callback may prepare the next
    // action and set it anew.
    if (fire == Fire::InDoAction && t.Name.starts_with("start") && pending && pending->Callback) {
      auto p = pending;
      pending.reset();
      p->Callback();
    }
  }
  void ShowHintCellWithMask(const std::any&, bool, const std::string&) override { Add("hint"); }
  // Fires the callback of the action armed last.
  void FireArmed() {
    // The local copy keeps the trigger alive while its own callback replaces armed.
    auto t = armed;
    ASSERT_TRUE(t && t->Callback);
    t->Callback();
  }

 private:
  void Add(std::string s) {
    if (calls) calls->list.push_back(std::move(s));
  }
  std::shared_ptr<CallbackTrigger> pending;
};

class FtueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    FtueManager::ResetForTests();
    ZV::Driver::ZVUpdateDriver::ResetForTests();
    prefsDir = vd::testing::FreshTempDir("ftue_prefs");
    vd::Preferences::Close();
    ASSERT_TRUE(vd::Preferences::Open(prefsDir.string()));
    vd::Preferences::DeleteAll();
    vd::Preferences::Save();
    UseTables();
    FtueDataLoader::SetPlayerID(42);
    MakeManager();
  }
  void TearDown() override {
    {
      vd::ScopedLogCapture quiet;
      vd::Engine::Reset();
    }
    FtueManager::ResetForTests();
    ZV::Driver::ZVUpdateDriver::ResetForTests();
    FtueDataLoader::ResetForTests();
    vd::Preferences::Close();
  }
  // The reader looks into files at the time of the read, and a path without an entry counts as a
  // missing file. Callers set the player id again afterwards.
  void UseTables() {
    FtueDataLoader::ResetForTests([this](const std::string& path) -> std::optional<std::string> {
      auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
  }
  void MakeManager() {
    manager = FtueManager::Instance();
    ASSERT_NE(manager, nullptr);
    auto* go = vd::SceneObject::Create("helper");
    helper = go->AddComponent<RecHelper>();
    helper->calls = &calls;
    network = std::make_shared<RecNetwork>(&calls);
    helper->ftueNetwork = network;
    manager->ftueHelper = vd::Ref<FtueHelper>(helper);
  }
  std::string Stored(const char* key) const {
    return vd::Preferences::GetString(std::string(key) + "42");
  }
  std::string TakeCalls() {
    std::string s = calls.Joined();
    calls.list.clear();
    return s;
  }

  // Action rows: ID, start, param, next trigger, finish, param, record tag, tag action, pre delay,
  // post delay, pre-action trigger, jump.
  static std::string Row(int id, const std::string& tag = "", const std::string& pre = "", const std::string& jump = "") {
    // Quotes inside a quoted CSV cell are doubled. Row(2, "", "guard") gives
    // 2,start2,,"{""Name"":""next2""}",finish2,,,,,,"{""Name"":""guard""}", with an empty jump
    // cell at the end.
    std::string n = std::to_string(id);
    std::string preCell = pre.empty() ? "" : "\"{\"\"Name\"\":\"\"" + pre + "\"\"}\"";
    return n + ",start" + n + ",,\"{\"\"Name\"\":\"\"next" + n + "\"\"}\",finish" + n + ",," + tag + ",,,," + preCell + "," +
           jump + "\n";
  }

  // The fourth column of the section table separates the sequential sections (0) from the others
  // (1), and the last one names the follow-up, here "after" for "side".
  std::map<std::string, std::string> files = {
      {"Ftue/Data/ftue_sections.csv", "1,intro,0,0,,\n2,second,0,0,,\n3,side,0,1,,after\n4,after,0,1,,\n"},
      {"Ftue/Data/intro.csv", Row(1, "3") + Row(2) + Row(3, "2")},
      {"Ftue/Data/second.csv", Row(1, "3")},
      {"Ftue/Data/side.csv", Row(1, "3")},
      {"Ftue/Data/after.csv", Row(1)},
  };
  std::filesystem::path prefsDir;
  FtueManager* manager = nullptr;
  RecHelper* helper = nullptr;
  std::shared_ptr<RecNetwork> network;
  Calls calls;
  vd::ScopedLogCapture log;
};

}  // namespace ZV::FTUE::test
