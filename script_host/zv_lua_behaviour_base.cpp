/*
 * Turns a global script class into a script object and forwards engine events, data access and
 * method calls to it. Creation is the only step that looks up the class; everything afterwards
 * goes through the held table and does nothing, or answers nil, while there is none. Events use a
 * slot array indexed by event number, whereas CallMethod works with a slot the caller owns.
 */
#include "script_host/zv_lua_behaviour_base.h"

#include <string>

#include "foundation/debug.h"
#include "platform/lua/convert.h"
#include "platform/lua/state.h"

namespace {

using vd::lua::Error;
using vd::lua::Value;

// Calls fn without arguments and answers its first result; a script error throws Error with the
// script's message and traceback.
Value CallForResult(const Value& fn) {
  // Throws rather than answering nil on failure, because the caller treats nil as a quiet "no
  // object". The result is copied into a Value before the pop, so the stack ends at the height it
  // began.
  lua_State* L = vd::lua::detail::MainStateFor("script call");
  if (!L) throw Error("the script call was refused");
  vd::lua::StackCheck check(L);
  fn.Push(L);
  std::string error;
  if (!vd::lua::detail::ProtectedCall(L, 0, 1, &error)) throw Error(error);
  Value result = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return result;
}

}  // namespace

bool ZvLuaBehaviourBase::CreateClassInstance(std::string_view className) {
  if (className.empty()) return false;
  try {
    if (!vd::lua::MainState()) throw Error("the script state does not exist");
    Value cls = vd::lua::GetGlobal(className);
    if (cls.IsNil()) return false;
    if (cls.kind() != Value::Kind::Table) throw Error(std::string("the class is a ") + cls.TypeName() + " value, not a table");
    vd::lua::LuaTable table = cls.As<vd::lua::LuaTable>();
    // Remembers which field was read last, so that the messages below name the right one. "new" is
    // read only when "Instance" is nil; an "Instance" of false is not nil and so fails as a
    // non-function.
    const char* field = "Instance";
    Value maker = table.Get(field);
    if (maker.IsNil()) maker = table.Get(field = "new");
    if (maker.IsNil()) return false;
    if (maker.kind() != Value::Kind::Function)
      throw Error(std::string("'") + field + "' is a " + maker.TypeName() + " value, not a function");
    Value object = CallForResult(maker);
    if (object.IsNil()) return false;
    if (object.kind() != Value::Kind::Table)
      throw Error(std::string("'") + field + "' answered a " + object.TypeName() + " value, not a table");
    // Reached only after every check has passed, so a failed call leaves an earlier script object
    // in place.
    m_cLuaTableOpt = std::make_unique<ZvLuaTable>(object.As<vd::lua::LuaTable>());
    return true;
  } catch (const std::exception& e) {
    ZV::Debug::LogError("[ZvLuaBehaviourBase] " + std::string(e.what()) + "\nClassName: " + std::string(className));
    return false;
  }
}

void ZvLuaBehaviourBase::Fire(Event e, std::string_view name) {
  // The event picks the slot and the name picks the method, so each caller must pass a matching
  // pair.
  if (m_cLuaTableOpt) m_cLuaTableOpt->RunMethodOnSelf(m_cEventSlots[e], name);
}

void ZvLuaBehaviourBase::Fire(Event e, std::string_view name, const Value& value) {
  if (m_cLuaTableOpt) m_cLuaTableOpt->RunMethodOnSelf(m_cEventSlots[e], name, value);
}

void ZvLuaBehaviourBase::OnParticleCollision(vd::SceneObject* other) {
  // Tested before the conversion, so no script value is made for an object that nobody will
  // receive. The conversion sits inside the try, which keeps its errors from reaching the engine's
  // callback.
  if (!m_cLuaTableOpt) return;
  try {
    Fire(kOnParticleCollision, ON_PARTICLE_COLLISION, Value::Of(other));
  } catch (const std::exception& e) {
    ZV::Debug::LogError("[ZvLuaBehaviourBase] " + std::string(e.what()));
  }
}

void ZvLuaBehaviourBase::SetData(std::string_view name, const Value& value) {
  if (m_cLuaTableOpt) m_cLuaTableOpt->SetData(name, value);
}
void ZvLuaBehaviourBase::SetData(std::string_view name, std::span<const Value> values) {
  if (m_cLuaTableOpt) m_cLuaTableOpt->SetData(name, values);
}
void ZvLuaBehaviourBase::SetData(int64_t index, const Value& value) {
  if (m_cLuaTableOpt) m_cLuaTableOpt->SetData(index, value);
}
void ZvLuaBehaviourBase::SetData(int64_t index, std::span<const Value> values) {
  if (m_cLuaTableOpt) m_cLuaTableOpt->SetData(index, values);
}
Value ZvLuaBehaviourBase::GetData(std::string_view name) const {
  // Nil also stands for "no script object", so a caller that must tell the two apart has to check
  // GetChunkHolder first.
  return m_cLuaTableOpt ? m_cLuaTableOpt->GetData(name) : Value();
}
Value ZvLuaBehaviourBase::GetData(int64_t index) const {
  return m_cLuaTableOpt ? m_cLuaTableOpt->GetData(index) : Value();
}
Value ZvLuaBehaviourBase::CallMethod(Slot& slot, std::string_view name) {
  // Without a script object the caller's slot is left untouched.
  return m_cLuaTableOpt ? m_cLuaTableOpt->CallMethod(slot, name) : Value();
}
Value ZvLuaBehaviourBase::CallMethod(Slot& slot, std::string_view name, const Value& a) {
  return m_cLuaTableOpt ? m_cLuaTableOpt->CallMethod(slot, name, a) : Value();
}
Value ZvLuaBehaviourBase::CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b) {
  return m_cLuaTableOpt ? m_cLuaTableOpt->CallMethod(slot, name, a, b) : Value();
}
Value ZvLuaBehaviourBase::CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b, const Value& c) {
  return m_cLuaTableOpt ? m_cLuaTableOpt->CallMethod(slot, name, a, b, c) : Value();
}
Value ZvLuaBehaviourBase::CallMethod(Slot& slot, std::string_view name, std::span<const Value> values) {
  return m_cLuaTableOpt ? m_cLuaTableOpt->CallMethod(slot, name, values) : Value();
}
