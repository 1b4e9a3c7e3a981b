// The tutorial driven from Lua: a script table behind LuaFtueHelper and LuaFtueNetwork, the
// sequencer's records as scripts see them, and the manager's destroy event.
#include <map>

#include "tests/script_host/script_exports/exports_fixture.h"
#include "platform/core/preferences.h"
#include "tests/support/log_count.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_manager.h"
#include "tutorial/ftue_mask.h"
#include "platform/ui/ui.h"
#include "tutorial/ftue_panel_view.h"
#include "tutorial/lua_ftue_helper.h"

namespace ZV::FTUE {
namespace {

using vd::testing::LoggedTimes;

class FtueLua : public ZV::Script::test::ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    FtueManager::ResetForTests();
    vd::Preferences::DeleteAll();
    FtueDataLoader::ResetForTests([this](const std::string& path) -> std::optional<std::string> {
      auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
    helper = vd::SceneObject::Create("ftue")->AddComponent<LuaFtueHelper>();
    SetGlobal("helper", helper);
  }
  void TearDown() override {
    ExportsTest::TearDown();
    FtueManager::ResetForTests();
    FtueDataLoader::ResetForTests();
    vd::Preferences::DeleteAll();
  }
  std::string Calls() { return Eval("table.concat(calls, ' ')").As<std::string>(); }

  std::map<std::string, std::string> files = {
      {"Ftue/Data/ftue_sections.csv", "1,intro,0,0,,\n"},
      {"Ftue/Data/intro.csv",
       "1,talk,p,\"{\"\"Name\"\":\"\"tap\"\"}\",close,,3,,0.5,,,\n"
       "2,hole,,\"{\"\"Name\"\":\"\"click\"\"}\",,,,,,,\"{\"\"Name\"\":\"\"guard\"\"}\",\n"
       "3,bye,,,,,2,,,,,\n"},
  };
  LuaFtueHelper* helper = nullptr;
};

constexpr const char* kScript = R"(
  calls = {}
  local function add(s) calls[#calls + 1] = s end
  local t = {}
  function t:PrepareForAction(a) add("prepare:" .. a.ID .. ":" .. a.StartAction.Name) end
  function t:DoAction(trigger, delay)
    add("do:" .. trigger.Name .. "@" .. delay)
    if trigger.Name == "hole" then error("boom") end
  end
  function t:SetCallbackTrigger(trigger)
    assert(self == t)
    armed = trigger.Callback
    add("arm:" .. trigger.Name)
  end
  function t:CheckNeedSkipAction(trigger)
    add("skip?:" .. (trigger and trigger.Name or "none"))
    if trigger then return 1 end  -- only true passes over
    return false
  end
  helper:SetScriptTable(t)
  local net = {}
  function net:SyncFtueAction(name) add("net.action:" .. name) end
  function net:SyncFtueSectionTag(json, isEnd) add("net.doc:" .. tostring(isEnd)); lastDoc = json end
  helper.ftueNetwork = ZV.FTUE.LuaFtueNetwork(net)
  ZV.FTUE.FtueDataLoader.PlayerID = 42
  manager = ZV.FTUE.FtueManager.Instance
  manager.ftueHelper = helper
  manager:InitData(true, -1)
  manager:CheckFirstFtue(true)
)";

TEST_F(FtueLua, AScriptTableRunsASectionThroughTheHelperAndTheNetwork) {
  Run(kScript);
  EXPECT_EQ(Calls(), "skip?:none prepare:1:talk do:talk@0.5 arm:tap");
  EXPECT_EQ(Eval("manager.CurrentSection.Name").As<std::string>(), "intro");
  EXPECT_EQ(Eval("manager.CurrentActionStartName").As<std::string>(), "talk");
  // The trigger's callback as the script read it is callable; a script error in a slot is logged
  // with its traceback and the sequencer goes on to arm the action.
  Run("calls = {} armed()");
  EXPECT_EQ(Calls(), "do:close@0.0 net.action:intro_1 net.doc:false skip?:guard prepare:2:hole do:hole@0.0 arm:click");
  EXPECT_EQ(LoggedTimes(*log, "boom"), 1u);
  EXPECT_TRUE(LogHas("stack traceback")) << LogText();
  EXPECT_EQ(Eval("lastDoc").As<std::string>(),
            R"({"CurrentSectionName":"intro","SectionTags":[{"SectionName":"intro","IsFinish":false,"ActionTags":[{"ActionId":1,"Tag":3}]}]})");
  // Records and lists as scripts see them.
  EXPECT_EQ(Eval("manager.TotalSectionTags.intro.ActionTags[1].Tag").As<int64_t>(), 3);
  EXPECT_EQ(Eval("ZV.FTUE.FtueDataLoader.FtueSectionList[1].ActionList[2].PreActionTrigger.Name").As<std::string>(), "guard");
  EXPECT_EQ(Eval("ZV.FTUE.FtueDataLoader.GetPlayerSavedKey(ZV.FTUE.FtueManager.TOTAL_FTUE_SECTION_TAG)").As<std::string>(),
            "Total_Ftue_Section_Tag42");
  EXPECT_EQ(Eval("ZV.FTUE.FtueTagType.END_SECTION_TAG").As<int64_t>(), 2);
  // A script may set an action's state itself; the tick then ends it.
  Run("calls = {} manager.CurrentSection.CurrentAction.State:SetState(ZV.FTUE.FtueActionState.FINISHED) manager:ZVFixedUpdate()");
  EXPECT_EQ(Calls(), "do:@0.0 net.action:intro_2 skip?:none prepare:3:bye do:bye@0.0 arm:");
}

TEST_F(FtueLua, MissingFunctionsAreReportedOnceAndSlotsWithDefaultsFallBack) {
  Run(kScript);
  helper->SubscribeTouchScreenCallback();
  helper->SubscribeTouchScreenCallback();
  EXPECT_EQ(LoggedTimes(*log, "[LuaFtueHelper] missing function SubscribeTouchScreenCallback"), 1u);
  // No script function: the default shows the panel, which is missing here.
  helper->HideFtuePanelIfNeeded();
  EXPECT_EQ(LoggedTimes(*log, "[FtueHelper] Missing ftue panel !"), 0u);  // a section runs: nothing
  Run("function helper.ScriptTable:HideFtuePanelIfNeeded() hidden = true end");
  helper->HideFtuePanelIfNeeded();
  EXPECT_TRUE(Eval("hidden").As<bool>());
  EXPECT_FALSE(helper->DisplayText());  // no dialogue panel
  // A network table without its functions says so once per name.
  Run("helper.ftueNetwork = ZV.FTUE.LuaFtueNetwork({})");
  helper->SyncFtueAction("a");
  helper->SyncFtueAction("b");
  EXPECT_EQ(LoggedTimes(*log, "[LuaFtueNetwork] missing function SyncFtueAction"), 1u);
}

// A script hands the overlay's dialogue panel to the helper, which then pages it.
TEST_F(FtueLua, TheOverlaysDialoguePanelReachesTheHelperFromAScript) {
  vd::SceneObject* overlay = vd::SceneObject::Create("overlay");
  vd::SceneObject* introObject = vd::SceneObject::Create("intro");
  introObject->transform()->SetParent(overlay->transform(), false);
  auto* intro = introObject->AddComponent<IntroPanelView>();
  auto* panel = overlay->AddComponent<FtuePanelView>();
  panel->IntroPanel = intro;
  SetGlobal("panel", panel);
  Run("helper.DialoguePanel = panel.IntroPanel");
  EXPECT_EQ(helper->DialoguePanel(), intro);
  EXPECT_TRUE(Eval("helper.DialoguePanel == panel.IntroPanel").As<bool>());
  // No pages bound: the dialogue has ended at once.
  EXPECT_TRUE(helper->DisplayText());
}

// A script hands the pointer data of an event trigger's click and press on to the mask, whose
// callbacks then answer as for its own notices.
TEST_F(FtueLua, ScriptsHandPointerDataOnToTheMask) {
  vd::SceneObject* canvas = vd::SceneObject::Create("canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  vd::SceneObject* maskObject = vd::SceneObject::Create("mask");
  maskObject->transform()->SetParent(canvas->transform(), false);
  auto* mask = maskObject->AddComponent<FTUEMask>();
  auto* trigger = vd::SceneObject::Create("button")->AddComponent<vd::ui::EventTrigger>();
  SetGlobal("mask", mask);
  SetGlobal("trigger", trigger);
  Run(R"(
    calls = {}
    mask:SetCallback(function() calls[#calls + 1] = "outside" end, function() calls[#calls + 1] = "inside" end)
    mask:SetPointerDownCallback(function() calls[#calls + 1] = "down outside" end, function() calls[#calls + 1] = "down inside" end)
    trigger:AddTrigger(2, function(d) mask:OnPointerDown(d) end)
    trigger:AddTrigger(4, function(d) mask:OnPointerClick(d) end)
  )");
  ASSERT_TRUE(vd::ui::Click(trigger->sceneObject()));
  EXPECT_EQ(Eval("#calls").As<int>(), 2) << Calls();
  EXPECT_TRUE(Eval("calls[1] == 'down inside' or calls[1] == 'down outside'").As<bool>()) << Calls();
  EXPECT_TRUE(Eval("calls[2] == 'inside' or calls[2] == 'outside'").As<bool>()) << Calls();
}

TEST_F(FtueLua, TheDestroyEventTakesScriptListeners) {
  Run(kScript);
  Run(R"(
    told = {}
    local function a(section, action) told[#told + 1] = section .. "/" .. action end
    local function b() told[#told + 1] = "b" end
    manager.OnDestroyHandler:AddListener(a)
    manager.OnDestroyHandler:AddListener(b)
    manager.OnDestroyHandler:RemoveListener(b)
    ZV.FTUE.FtueManager.DestroyInstance()
  )");
  EXPECT_EQ(Eval("table.concat(told, ',')").As<std::string>(), "intro/1");
}

}  // namespace
}  // namespace ZV::FTUE
