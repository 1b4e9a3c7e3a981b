#pragma once
// vandorill::Lua::LuaFacade: the game's calls into the scripts by name, through the functions of
// the global script table "LuaBridgeUtil".
//
// Rules:
// - Init() binds to the binding layer's main state and reads "LuaBridgeUtil" (kept when it is a
//   table). Without a state it logs "[LuaManager] Lua Environment is Not initialized!" and
//   changes nothing. Init() again re-reads the table and keeps the functions found so far.
// - Functions found are kept by name until Clear(); a name not found (missing, not a function,
//   no bridge table) is looked up again on its next use.
// - A call returns the function's first result, or null (a nil Value / nullopt): when there is no
//   such function (no log line), after a script error (logged by the binding layer with its
//   traceback), or after a failure of the call or of the result's conversion, logged as
//   "[LuaManager] Failed to call method {0}, error: {1}".
// - CallMethod<T> converts strictly: a number is not a text, a text is not a number; nil is null.
// - Main thread only: from another thread a call logs the binding layer's refusal and returns null.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/lua/convert.h"
#include "platform/lua/value.h"

namespace vandorill::Lua {

class LuaFacade {
 public:
  static constexpr const char* LuaBridgeClassName = "LuaBridgeUtil";

  static void Init();
  static vd::lua::LuaFunction GetLuaFunction(const std::string& name);
  static vd::lua::Value CallMethod(const std::string& name);
  static vd::lua::Value CallMethod(const std::string& name, std::span<const vd::lua::Value> args);
  template <class T>
  static std::optional<T> CallMethod(const std::string& name);
  static void Clear();

  // Whether Init found the state, and the number of functions kept (tests, diagnostics).
  static bool Bound() { return s_LuaMainState != nullptr; }
  static size_t CachedCount() { return s_LuaFuncDict.size(); }

 private:
  // The function's first result; nullopt when there is none to call or the call failed.
  static std::optional<vd::lua::Value> Invoke(const std::string& name, std::span<const vd::lua::Value> args);
  static void LogFailure(const std::string& name, const char* error);

  static inline lua_State* s_LuaMainState = nullptr;
  static inline vd::lua::LuaTable s_LuaBridge;
  static inline std::unordered_map<std::string, vd::lua::LuaFunction> s_LuaFuncDict;
};

template <class T>
std::optional<T> LuaFacade::CallMethod(const std::string& name) {
  std::optional<vd::lua::Value> result = Invoke(name, {});
  if (!result || result->IsNil()) return std::nullopt;
  try {
    return result->As<T>();
  } catch (const std::exception& e) {
    LogFailure(name, e.what());
    return std::nullopt;
  }
}

}  // namespace vandorill::Lua
