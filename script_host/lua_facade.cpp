/*
 * Calls script functions by name through one bridge table and keeps the functions it has found.
 * Init binds the state and the table, GetLuaFunction looks names up, and Invoke turns a missing
 * function or an exception into nullopt, which the CallMethod forms here turn into a default
 * Value.
 */
#include "script_host/lua_facade.h"

#include "foundation/debug.h"
#include "platform/lua/state.h"

namespace vandorill::Lua {

void LuaFacade::Init() {
  lua_State* L = vd::lua::MainState();
  if (!L) {
    ZV::Debug::LogError("[LuaManager] Lua Environment is Not initialized!");
    return;
  }
  s_LuaMainState = L;
  try {
    vd::lua::Value bridge = vd::lua::GetGlobal(LuaBridgeClassName);
    s_LuaBridge = bridge.kind() == vd::lua::Value::Kind::Table ? bridge.As<vd::lua::LuaTable>() : vd::lua::LuaTable();
  } catch (const std::exception& e) {
    s_LuaBridge = vd::lua::LuaTable();
    ZV::Debug::LogError(std::string("[LuaManager] ") + e.what());
  }
}

vd::lua::LuaFunction LuaFacade::GetLuaFunction(const std::string& name) {
  // Kept functions are tried before the bridge, so they still answer after a second Init that
  // found no table.
  if (auto it = s_LuaFuncDict.find(name); it != s_LuaFuncDict.end()) return it->second;
  if (!s_LuaBridge.Valid()) return {};
  vd::lua::Value v = s_LuaBridge.Get(name);
  if (v.kind() != vd::lua::Value::Kind::Function) return {};
  vd::lua::LuaFunction fn = v.As<vd::lua::LuaFunction>();
  s_LuaFuncDict.emplace(name, fn);
  return fn;
}

void LuaFacade::LogFailure(const std::string& name, const char* error) {
  ZV::Debug::LogErrorFormat("[LuaManager] Failed to call method {0}, error: {1}", name, std::string(error));
}

std::optional<vd::lua::Value> LuaFacade::Invoke(const std::string& name, std::span<const vd::lua::Value> args) {
  // No state yet: nothing can be bound, so nothing to say; another thread: the layer's refusal.
  if (!vd::lua::MainState() || !vd::lua::detail::MainStateFor("facade call")) return std::nullopt;
  try {
    // The lookup stands inside the try as well, so an exception while reading the bridge is logged
    // like a failed call.
    vd::lua::LuaFunction fn = GetLuaFunction(name);
    if (!fn.Valid()) return std::nullopt;
    return fn.CallWith(args);
  } catch (const std::exception& e) {
    LogFailure(name, e.what());
    return std::nullopt;
  }
}

vd::lua::Value LuaFacade::CallMethod(const std::string& name) { return Invoke(name, {}).value_or(vd::lua::Value()); }

vd::lua::Value LuaFacade::CallMethod(const std::string& name, std::span<const vd::lua::Value> args) {
  return Invoke(name, args).value_or(vd::lua::Value());
}

// Afterwards GetLuaFunction has neither kept functions nor a table to search until Init runs
// again.
void LuaFacade::Clear() {
  s_LuaMainState = nullptr;
  s_LuaBridge = vd::lua::LuaTable();
  s_LuaFuncDict.clear();
}

}  // namespace vandorill::Lua
