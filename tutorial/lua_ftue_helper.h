#pragma once
// The tutorial's game side written in Lua.
//
// ZV::FTUE::LuaFtueHelper is a helper component whose slots call the script table given to
// SetScriptTable(t): a slot calls t's function of the slot's name with t first, then the slot's
// arguments. A slot without a default whose function is missing logs
// "[LuaFtueHelper] missing function <name>" once per name and table and does nothing (answering
// false); a slot with a default runs the default when t has no such function. CheckNeedSkipAction
// and CanFtueBeStarted answer true only for a script result of true. A script error is logged with
// its traceback and the slot yields nothing; the sequencer goes on. DisplayText, ForceSkip and
// DirectFinish forward to the dialogue panel when one is set.
//
// ZV::FTUE::LuaFtueNetwork(t) is the network interface over a script table in the same way (both
// slots have no default). Main thread only.
#include <set>
#include <string>

#include "platform/lua/value.h"
#include "tutorial/ftue_helper.h"

namespace ZV::FTUE {

class LuaFtueHelper : public FtueHelper {
 public:
  static constexpr const char* kTypeName = "ZV.FTUE.LuaFtueHelper";
  std::string TypeName() const override { return kTypeName; }

  void SetScriptTable(vd::lua::LuaTable table);
  const vd::lua::LuaTable& ScriptTable() const { return table_; }

  // A component that implements IFtueDialogue; held weakly.
  vd::Ref<vd::Component> dialoguePanel;
  vd::Component* DialoguePanel() const { return dialoguePanel.get(); }
  void SetDialoguePanel(vd::Component* panel) { dialoguePanel = vd::Ref<vd::Component>(panel); }
  // True when the dialogue has ended; false without a panel.
  bool DisplayText();
  void ForceSkip();
  void DirectFinish();

  void SubscribeTouchScreenCallback() override;
  void UnsubscribeTouchScreenCallback() override;
  bool CanFtueBeStarted(const std::shared_ptr<FtueSection>& section, FtueManager* manager, bool ignoreLevel) override;
  void SetCallbackTrigger(const std::shared_ptr<CallbackTrigger>& trigger) override;
  void PrepareForAction(const std::shared_ptr<FtueAction>& action) override;
  void ShowFtuePanelIfNeeded(bool flag) override;
  void HideFtuePanelIfNeeded() override;
  bool CheckNeedSkipAction(const std::optional<ActionTrigger>& trigger) override;
  void DoAction(const ActionTrigger& trigger, float preDelaySeconds) override;
  void ShowHintCellWithMask(const std::any& hintRequest, bool isHintCellArr, const std::string& panelName) override;
  void ShowFtueMask(vd::Transform* hint, vd::Transform* target, bool clickThrough, vd::SceneObject* clickTarget,
                    int32_t maskType, bool isHintCellArr) override;
  void CheckFtueSectionTagSync(const std::optional<std::string>& serverCopy) override;
  void SyncFtueAction(const std::string& actionName) override;
  void SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) override;

 private:
  vd::lua::LuaTable table_;
  std::set<std::string> reported_;
};

class LuaFtueNetwork : public IFtueNetwork {
 public:
  explicit LuaFtueNetwork(vd::lua::LuaTable table) : table_(std::move(table)) {}
  const vd::lua::LuaTable& ScriptTable() const { return table_; }
  void SyncFtueAction(const std::string& actionName) override;
  void SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) override;

 private:
  vd::lua::LuaTable table_;
  std::set<std::string> reported_;
};

}  // namespace ZV::FTUE
