/*
 * Reads, writes and calls into one script table, turning exceptions into a log line and a nil
 * result. The SetData and GetData overloads share templates over the key type, which check the
 * wrapper and the key before touching the table. Calls go through a slot owned by the caller:
 * FillSlot looks the function up once, and later calls reuse it. CallMethod passes its arguments
 * as a span, while CallSelfWith pushes the table and arguments straight onto the Lua stack.
 */
#include "script_host/zv_lua_table.h"

#include <array>
#include <string>

#include "foundation/debug.h"

namespace {

void LogFailure(const std::exception& e) { ZV::Debug::LogError(std::string("[ZvLuaTable] ") + e.what()); }

// One overload for each key type lets Read, Write and WriteArray be written once; script arrays
// start at 1, so index 0 is refused.
bool Usable(std::string_view name) { return !name.empty(); }
bool Usable(int64_t index) { return index > 0; }

}  // namespace

template <class Key>
ZvLuaTable::Value ZvLuaTable::Read(const Key& key) const {
  if (!Valid() || !Usable(key)) return Value();
  try {
    return m_cLuaTable.Get(key);
  } catch (const std::exception& e) {
    LogFailure(e);
    return Value();
  }
}

template <class Key>
void ZvLuaTable::Write(const Key& key, const Value& value) {
  if (!Valid() || !Usable(key)) return;
  try {
    m_cLuaTable.Set(key, value);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

template <class Key>
void ZvLuaTable::WriteArray(const Key& key, std::span<const Value> values) {
  if (!Valid() || !Usable(key) || values.empty()) return;
  try {
    Value target = m_cLuaTable.Get(key);
    if (target.kind() != Value::Kind::Table) return;
    vd::lua::LuaTable t = target.As<vd::lua::LuaTable>();
    // Host element 0 goes to script index 1, so three values fill 1 to 3. Entries beyond the span
    // keep their old values.
    for (size_t i = 0; i < values.size(); ++i) t.Set(static_cast<int64_t>(i + 1), values[i]);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void ZvLuaTable::SetData(std::string_view name, const Value& value) { Write(name, value); }
void ZvLuaTable::SetData(std::string_view name, std::span<const Value> values) { WriteArray(name, values); }
void ZvLuaTable::SetData(int64_t index, const Value& value) { Write(index, value); }
void ZvLuaTable::SetData(int64_t index, std::span<const Value> values) { WriteArray(index, values); }
ZvLuaTable::Value ZvLuaTable::GetData(std::string_view name) const { return Read(name); }
ZvLuaTable::Value ZvLuaTable::GetData(int64_t index) const { return Read(index); }

bool ZvLuaTable::FillSlot(Slot& slot, std::string_view name) const {
  // The name is not compared with what the slot holds, so a slot must be kept for one method name.
  // A function assigned to the field later is not picked up while the slot is filled.
  if (slot.Valid()) return true;
  if (name.empty() || !Valid()) return false;
  Value fn = Read(name);
  if (fn.kind() != Value::Kind::Function) return false;
  slot = fn.As<vd::lua::LuaFunction>();
  return true;
}

ZvLuaTable::Value ZvLuaTable::CallMethod(Slot& slot, std::string_view name, std::span<const Value> values) {
  if (!FillSlot(slot, name)) return Value();
  try {
    return slot.CallWith(values).value_or(Value());
  } catch (const std::exception& e) {
    LogFailure(e);
    // Emptying the slot makes the next call look the name up in the table again.
    slot = Slot();
    return Value();
  }
}

ZvLuaTable::Value ZvLuaTable::CallMethod(Slot& slot, std::string_view name) {
  return CallMethod(slot, name, std::span<const Value>());
}
ZvLuaTable::Value ZvLuaTable::CallMethod(Slot& slot, std::string_view name, const Value& a) {
  return CallMethod(slot, name, std::span<const Value>(&a, 1));
}
ZvLuaTable::Value ZvLuaTable::CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b) {
  // The span needs its elements side by side, so the separate arguments are copied into an array
  // that lives until the call returns.
  std::array<Value, 2> args{a, b};
  return CallMethod(slot, name, std::span<const Value>(args));
}
ZvLuaTable::Value ZvLuaTable::CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b,
                                         const Value& c) {
  std::array<Value, 3> args{a, b, c};
  return CallMethod(slot, name, std::span<const Value>(args));
}

// Result is fixed at compile time: with false, Lua is asked for no results and the returned Value
// stays empty.
template <bool Result, class... A>
ZvLuaTable::Value ZvLuaTable::CallSelfWith(Slot& slot, std::string_view name, const A&... args) {
  // One result object for every way out, so that it is built in the caller's place.
  Value result;
  if (!slot.Valid() && !FillSlot(slot, name)) return result;
  try {
    // The binding layer's protected call with its traceback handler, spelled out: this runs for
    // every script object every frame, so no Value is made for the table or an absent result.
    lua_State* L = vd::lua::detail::BeginCall(slot);
    if (!L) return result;
    m_cLuaTable.Push(L);  // nil once the reference is no longer valid
    (args.Push(L), ...);
    constexpr int n = 1 + static_cast<int>(sizeof...(A));
    // The handler lies below the function, the table and the arguments. With one argument n is 2,
    // so the handler is at -(2 + 2) = -4.
    if (lua_pcall(L, n, Result ? 1 : 0, -(n + 2)) != LUA_OK) {
      vd::lua::detail::ReportCallError(L);
      return result;
    }
    if constexpr (Result) {
      // A nil result leaves the empty Value as it is, saving a conversion.
      if (lua_type(L, -1) != LUA_TNIL) result = Value::FromStack(L, -1);
      // Removes the result and the handler; the branch without a result has only the handler to
      // remove. A wrong count would leave the Lua stack growing with each call.
      lua_pop(L, 2);
    } else {
      lua_pop(L, 1);
    }
  } catch (const std::exception& e) {
    LogFailure(e);
    slot = Slot();
  }
  return result;
}

ZvLuaTable::Value ZvLuaTable::CallMethodOnSelf(Slot& slot, std::string_view name) { return CallSelfWith<true>(slot, name); }
ZvLuaTable::Value ZvLuaTable::CallMethodOnSelf(Slot& slot, std::string_view name, const Value& a) {
  return CallSelfWith<true>(slot, name, a);
}
void ZvLuaTable::RunMethodOnSelf(Slot& slot, std::string_view name) { CallSelfWith<false>(slot, name); }
void ZvLuaTable::RunMethodOnSelf(Slot& slot, std::string_view name, const Value& a) {
  CallSelfWith<false>(slot, name, a);
}
