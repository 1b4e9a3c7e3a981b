/*
 * Carries the tutorial's helper and network calls over to functions in a Lua table. A function is
 * looked up by name on each call, so one replaced in the table takes effect at the next call.
 * Slots without a default go through MarkedFunction, which reports a missing name, while the
 * others fall back to FtueHelper. CallSlot catches script errors, so they do not unwind into the
 * sequencer. The dialogue methods bypass the table and talk to the panel component.
 */
#include "tutorial/lua_ftue_helper.h"

#include <exception>
#include <optional>

#include "foundation/debug.h"
#include "platform/lua/convert.h"
#include "tutorial/ftue_manager.h"
#include "tutorial/ftue_section.h"

namespace ZV::FTUE {
namespace {

using vd::lua::LuaFunction;
using vd::lua::LuaTable;
using vd::lua::Value;

// The table's function of that name; empty when there is none. `owner` names the class in lines.
LuaFunction FindFunction(const LuaTable& table, const char* owner, const char* name) {
  // An invalid table gives an empty function without a line here; whether to report it is left to
  // the caller. The lookup itself sits in the try because it can raise an error, and a value of
  // another kind counts as missing.
  if (!table.Valid()) return {};
  try {
    Value v = table.Get(name);
    if (v.kind() == Value::Kind::Function) return v.As<LuaFunction>();
  } catch (const std::exception& e) {
    Debug::LogErrorFormat("[{0}] {1}: {2}", owner, name, e.what());
  }
  return {};
}

// The function of a slot without a default, with the missing line once per name.
LuaFunction MarkedFunction(const LuaTable& table, std::set<std::string>& reported, const char* owner, const char* name) {
  LuaFunction fn = FindFunction(table, owner, name);
  // The name is inserted only when the function is missing, and insert reports true the first
  // time. Three calls to an absent DoAction therefore log one line.
  if (!fn.Valid() && reported.insert(name).second) Debug::LogErrorFormat("[{0}] missing function {1}", owner, name);
  return fn;
}

// Calls fn(table, args...); the first result, or nullopt after a script error (logged there) or a
// value that does not convert.
template <class... A>
std::optional<Value> CallSlot(const LuaFunction& fn, const LuaTable& table, const char* owner, const char* name,
                              const A&... args) {
  try {
    return fn.Call(table, args...);
  } catch (const std::exception& e) {
    // An error ends as a logged line and nullopt. Callers do not run the default after it, so a
    // script that failed halfway is not followed by the base version on top.
    Debug::LogErrorFormat("[{0}] {1}: {2}", owner, name, e.what());
  }
  return std::nullopt;
}

bool IsTrue(const std::optional<Value>& v) {
  // Stricter than Lua's own truth test: 1 or "true" from a script counts as false, as do nil and a
  // failed call.
  return v && v->kind() == Value::Kind::Boolean && v->As<bool>();
}

Value ScriptValue(const std::any& a) {
  // The pointer form of any_cast gives null on a mismatch instead of throwing. A request that
  // holds no script value, or an empty one, reaches the script as an empty value.
  if (const auto* v = std::any_cast<Value>(&a)) return *v;
  return Value();
}

// A slot without a default: its function with the table first, or the missing line.
template <class... A>
void RunMarked(const LuaTable& table, std::set<std::string>& reported, const char* owner, const char* name,
               const A&... args) {
  LuaFunction fn = MarkedFunction(table, reported, owner, name);
  // The result is dropped, so a slot run this way cannot tell its caller that the script failed.
  if (fn.Valid()) CallSlot(fn, table, owner, name, args...);
}

constexpr const char* kHelper = "LuaFtueHelper";
constexpr const char* kNetwork = "LuaFtueNetwork";

}  // namespace


void LuaFtueHelper::SetScriptTable(LuaTable table) {
  table_ = std::move(table);
  // A new table starts with a clean record, so its missing functions are logged even if the old
  // table lacked the same ones.
  reported_.clear();
}

bool LuaFtueHelper::DisplayText() {
  // dynamic_cast gives null both for no panel and for a component that does not implement
  // IFtueDialogue, so the two cases behave alike here and in the two methods below.
  auto* dialogue = dynamic_cast<IFtueDialogue*>(dialoguePanel.get());
  return dialogue && dialogue->DisplayText();
}
void LuaFtueHelper::ForceSkip() {
  if (auto* dialogue = dynamic_cast<IFtueDialogue*>(dialoguePanel.get())) dialogue->ForceSkip();
}
void LuaFtueHelper::DirectFinish() {
  if (auto* dialogue = dynamic_cast<IFtueDialogue*>(dialoguePanel.get())) dialogue->DirectFinish();
}

void LuaFtueHelper::SubscribeTouchScreenCallback() { RunMarked(table_, reported_, kHelper, "SubscribeTouchScreenCallback"); }
void LuaFtueHelper::UnsubscribeTouchScreenCallback() {
  // Leaving before RunMarked keeps a missing-function line out of the log here; subscribing
  // without a table does log one.
  if (!table_.Valid()) return;  // no table, or the script state is gone
  RunMarked(table_, reported_, kHelper, "UnsubscribeTouchScreenCallback");
}

bool LuaFtueHelper::CanFtueBeStarted(const std::shared_ptr<FtueSection>& section, FtueManager* manager, bool ignoreLevel) {
  LuaFunction fn = FindFunction(table_, kHelper, "CanFtueBeStarted");
  if (!fn.Valid()) return FtueHelper::CanFtueBeStarted(section, manager, ignoreLevel);
  // Once the table has this function, the base check is not consulted: an error or a result other
  // than true refuses the start.
  return IsTrue(CallSlot(fn, table_, kHelper, "CanFtueBeStarted", section, manager, ignoreLevel));
}

void LuaFtueHelper::SetCallbackTrigger(const std::shared_ptr<CallbackTrigger>& trigger) {
  RunMarked(table_, reported_, kHelper, "SetCallbackTrigger", trigger);
}
void LuaFtueHelper::PrepareForAction(const std::shared_ptr<FtueAction>& action) { RunMarked(table_, reported_, kHelper, "PrepareForAction", action); }

void LuaFtueHelper::ShowFtuePanelIfNeeded(bool flag) {
  LuaFunction fn = FindFunction(table_, kHelper, "ShowFtuePanelIfNeeded");
  if (!fn.Valid()) return FtueHelper::ShowFtuePanelIfNeeded(flag);
  CallSlot(fn, table_, kHelper, "ShowFtuePanelIfNeeded", flag);
}
void LuaFtueHelper::HideFtuePanelIfNeeded() {
  LuaFunction fn = FindFunction(table_, kHelper, "HideFtuePanelIfNeeded");
  if (!fn.Valid()) return FtueHelper::HideFtuePanelIfNeeded();
  CallSlot(fn, table_, kHelper, "HideFtuePanelIfNeeded");
}

bool LuaFtueHelper::CheckNeedSkipAction(const std::optional<ActionTrigger>& trigger) {
  LuaFunction fn = MarkedFunction(table_, reported_, kHelper, "CheckNeedSkipAction");
  // Without an answer from the script the action is not passed over.
  if (!fn.Valid()) return false;
  return IsTrue(CallSlot(fn, table_, kHelper, "CheckNeedSkipAction", trigger));
}

void LuaFtueHelper::DoAction(const ActionTrigger& trigger, float preDelaySeconds) {
  RunMarked(table_, reported_, kHelper, "DoAction", trigger, preDelaySeconds);
}

void LuaFtueHelper::ShowHintCellWithMask(const std::any& hintRequest, bool isHintCellArr, const std::string& panelName) {
  // The request is unwrapped so that the script receives the value itself and not the std::any
  // around it.
  RunMarked(table_, reported_, kHelper, "ShowHintCellWithMask", ScriptValue(hintRequest), isHintCellArr, panelName);
}

void LuaFtueHelper::ShowFtueMask(vd::Transform* hint, vd::Transform* target, bool clickThrough, vd::SceneObject* clickTarget,
                                 int32_t maskType, bool isHintCellArr) {
  LuaFunction fn = FindFunction(table_, kHelper, "ShowFtueMask");
  if (!fn.Valid()) return FtueHelper::ShowFtueMask(hint, target, clickThrough, clickTarget, maskType, isHintCellArr);
  // Six arguments follow the table, so a script function written with a dot needs seven
  // parameters, the first being the table.
  CallSlot(fn, table_, kHelper, "ShowFtueMask", hint, target, clickThrough, clickTarget, maskType, isHintCellArr);
}

void LuaFtueHelper::CheckFtueSectionTagSync(const std::optional<std::string>& serverCopy) {
  LuaFunction fn = FindFunction(table_, kHelper, "CheckFtueSectionTagSync");
  if (!fn.Valid()) return FtueHelper::CheckFtueSectionTagSync(serverCopy);
  CallSlot(fn, table_, kHelper, "CheckFtueSectionTagSync", serverCopy);
}

void LuaFtueHelper::SyncFtueAction(const std::string& actionName) {
  LuaFunction fn = FindFunction(table_, kHelper, "SyncFtueAction");
  if (!fn.Valid()) return FtueHelper::SyncFtueAction(actionName);
  CallSlot(fn, table_, kHelper, "SyncFtueAction", actionName);
}

// A script function replaces the base version completely, so a script that still wants the base
// behaviour has to provide it itself.
void LuaFtueHelper::SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) {
  LuaFunction fn = FindFunction(table_, kHelper, "SyncFtueSectionTag");
  if (!fn.Valid()) return FtueHelper::SyncFtueSectionTag(json, isEndOfSeqFtue);
  CallSlot(fn, table_, kHelper, "SyncFtueSectionTag", json, isEndOfSeqFtue);
}

// The table is fixed at construction and the reported names are not cleared, so a missing function
// is logged once in the life of this object.
void LuaFtueNetwork::SyncFtueAction(const std::string& actionName) {
  RunMarked(table_, reported_, kNetwork, "SyncFtueAction", actionName);
}

// There is no fallback: if the function is missing, the JSON goes nowhere beyond the logged line.
void LuaFtueNetwork::SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) {
  RunMarked(table_, reported_, kNetwork, "SyncFtueSectionTag", json, isEndOfSeqFtue);
}

}  // namespace ZV::FTUE
