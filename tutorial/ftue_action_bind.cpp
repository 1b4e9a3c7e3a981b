// The tutorial's states, triggers and actions offered to scripts, with the callable form of a
// C++ callback read back by a script.
#include <new>

#include "tutorial/ftue_action.h"
#include "tutorial/ftue_script_values.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {
namespace Tutorial {
namespace {

constexpr const char* kHeldMeta = "ZV.FTUE.HeldCallback";

// A C++ callable living in Lua userdata, so that Lua's garbage collector decides how long it
// lasts.
struct HeldCallback {
  std::function<void()> fn;
};

// Lua frees only the raw memory of a userdata; without this __gc function, whatever the callable
// captured would never be released.
int CollectHeld(lua_State* L) {
  static_cast<HeldCallback*>(lua_touserdata(L, 1))->~HeldCallback();
  return 0;
}

// Runs the held callable; on failure pushes the message and answers false. Its locals are gone
// before the caller raises the error.
bool RunHeld(lua_State* L) noexcept {
  // No C++ exception may travel through Lua's own frames, so each one becomes a message on the
  // stack.
  try {
    // The call runs on a copy, which keeps the captured state alive until it returns. The userdata
    // is the closure's first upvalue, set in ScriptCallable.
    std::function<void()> fn = static_cast<HeldCallback*>(lua_touserdata(L, lua_upvalueindex(1)))->fn;
    if (fn) fn();
    return true;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  } catch (...) {
    lua_pushstring(L, "tutorial callback: unknown C++ exception");
  }
  return false;
}

int CallHeld(lua_State* L) {
  // lua_error takes the message that RunHeld left on top of the stack. It may leave by a long jump
  // that skips destructors, so this function keeps no C++ objects of its own.
  if (!RunHeld(L)) return lua_error(L);
  return 0;
}

}  // namespace

// Answers a script-readable form of a callback slot. An empty slot gives an empty Value, a
// callback that came from a script gives that script function back, and any other C++ callable is
// wrapped in a new Lua closure.
vd::lua::Value ScriptCallable(const std::function<void()>& slot) {
  if (!slot) return vd::lua::Value();
  if (vd::lua::LuaFunction script = FromCallback(slot); script.Valid()) return vd::lua::Value(script);
  lua_State* L = vd::lua::detail::MainStateFor("tutorial callback");
  if (!L) return vd::lua::Value();
  void* mem = lua_newuserdata(L, sizeof(HeldCallback));
  // The callable is constructed before the metatable is attached, so the collector can never run
  // the destructor on raw memory.
  new (mem) HeldCallback{slot};
  // The metatable is pushed in either case, but the result is true only the first time in a Lua
  // state, so __gc is set just once.
  if (luaL_newmetatable(L, kHeldMeta)) {
    lua_pushcfunction(L, CollectHeld);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // Takes the userdata off the stack as upvalue 1, which keeps it alive as long as the closure.
  // The pop below then leaves the stack as it was found.
  lua_pushcclosure(L, CallHeld, 1);
  vd::lua::Value v = vd::lua::Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

}  // namespace Tutorial

namespace {

using vd::lua::Class;
using vd::lua::LuaFunction;
using namespace ZV::FTUE;

// A part of an action as a shared object that keeps the action alive, so that a script's writes
// reach the action itself.
template <class M>
auto PartOf(M FtueAction::*member) {
  // The aliasing constructor points at the member but shares ownership of the whole action.
  // shared_from_this throws when the action is not owned by a shared_ptr, hence the factory in
  // BindFtueAction.
  return [member](FtueAction& a) { return std::shared_ptr<M>(a.shared_from_this(), &(a.*member)); };
}

}  // namespace

void BindFtueEnums(lua_State* L) {
  vd::lua::Enum<FtueActionState>(L, "ZV.FTUE.FtueActionState",
                                 {{"NOT_START", FtueActionState::NOT_START},
                                  {"IN_PROGRESS", FtueActionState::IN_PROGRESS},
                                  {"FINISHED", FtueActionState::FINISHED}});
  vd::lua::Enum<FtueSequenceType>(L, "ZV.FTUE.FtueSequenceType",
                                  {{"IS_SEQUENCE", FtueSequenceType::IS_SEQUENCE},
                                   {"NON_SEQUENCE", FtueSequenceType::NON_SEQUENCE}});
  vd::lua::Enum<FtueTagType>(L, "ZV.FTUE.FtueTagType",
                             {{"SKIP_TAG", FtueTagType::SKIP_TAG},
                              {"END_SECTION_TAG", FtueTagType::END_SECTION_TAG},
                              {"NORMAL_RECORD_TAG", FtueTagType::NORMAL_RECORD_TAG}});
}

void BindFtueState(lua_State* L) {
  Class<FtueState>(L, "ZV.FTUE.FtueState")
      .Constructor<>()
      .Field("Value", &FtueState::Value)
      .Method("SetState", &FtueState::SetState)
      .Method("NotStart", &FtueState::NotStart)
      .Method("IsInProgress", &FtueState::IsInProgress)
      .Method("IsFinished", &FtueState::IsFinished);
}

void BindActionTrigger(lua_State* L) {
  Class<ActionTrigger>(L, "ZV.FTUE.ActionTrigger")
      .Constructor<>()
      .Field("Name", &ActionTrigger::Name)
      .Field("Param", &ActionTrigger::Param);
}

// Callback is a property because the stored std::function needs converting both ways: ToCallback
// wraps the script's function on writing, and ScriptCallable turns the slot back into something
// callable on reading.
void BindCallbackTrigger(lua_State* L) {
  Class<CallbackTrigger>(L, "ZV.FTUE.CallbackTrigger")
      .Constructor<>()
      .Field("Name", &CallbackTrigger::Name)
      .Field("Param", &CallbackTrigger::Param)
      .Property(
          "Callback", [](CallbackTrigger& t) { return Tutorial::ScriptCallable(t.Callback); },
          [](CallbackTrigger& t, LuaFunction fn) { t.Callback = ToCallback<std::function<void()>>(std::move(fn)); });
}

// The factory makes actions with make_shared, as PartOf requires. State, StartAction and
// FinishAction have a getter only: a script changes the fields inside them, as with SetState on
// State, but cannot replace the part itself. NextActionTrigger is already a shared pointer and
// needs no such wrapping.
void BindFtueAction(lua_State* L) {
  Class<FtueAction>(L, "ZV.FTUE.FtueAction")
      .Factory([] { return std::make_shared<FtueAction>(); })
      .Field("ID", &FtueAction::ID)
      .Property("State", PartOf(&FtueAction::State))
      .Property("StartAction", PartOf(&FtueAction::StartAction))
      .Field("NextActionTrigger", &FtueAction::NextActionTrigger)
      .Property("FinishAction", PartOf(&FtueAction::FinishAction))
      .Field("RecordTag", &FtueAction::RecordTag)
      .Field("OnTagAction", &FtueAction::OnTagAction)
      .Field("IsMaskInvisible", &FtueAction::IsMaskInvisible)
      .Field("PreDelayTime", &FtueAction::PreDelayTime)
      .Field("PostDelayTime", &FtueAction::PostDelayTime)
      .Field("PreActionTrigger", &FtueAction::PreActionTrigger)
      .Field("JumpID", &FtueAction::JumpID)
      .Field("FinishActionActionParams", &FtueAction::FinishActionActionParams)
      .Property(
          "Callback", [](FtueAction& a) { return Tutorial::ScriptCallable(a.Callback); },
          [](FtueAction& a, LuaFunction fn) { a.Callback = ToCallback<std::function<void()>>(std::move(fn)); });
}

}  // namespace ZV::Script
