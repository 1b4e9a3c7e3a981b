#pragma once
// ZvLuaScriptMng: the host of the process's one script state.
//
// Start-up (the loading state drives it):
//   ZvLuaScriptMng::Instance()->InitializeLuaSvrAsync(progress);  // returns at once
//   ... frames ...  until Initialized() is true (set on a later frame)
//   ZvLuaScriptMng::Instance()->InitializeZvLuaScriptMng();       // runs "main", caches the hooks
// Per-frame hooks (the map state, or ZvGlobal): Update, LateUpdate, FixedUpdate, LiteUpdate,
// AndroidEscape, OnApplicationPause(bool), OnApplicationFocus(bool). Each calls its cached script
// function once in protected mode; before the hooks are cached, each does nothing.
//
// Rules:
// - InitializeLuaSvrAsync creates the binding layer's main state, installs the module loader,
//   and starts the registration of every list of ZV::Script::GetAllBindLists() (bind_lists.h),
//   run by the binding layer's per-frame Step (joined to the engine's frame, phase of the
//   invokes). After the last list it opens the base library (script_host/base_library.h) and
//   preloads the native libraries (Lua3rdDLL), then Initialized() becomes true. A second call
//   logs an error line and creates nothing.
// - Module sources: a module a.b is the resource "Lua/a/b.txt", read through the source reader
//   (SetSourceReader), which prefers the scrambled companion "Lua/a/b_e.bytes". Without a reader
//   every module is missing.
// - Hooks are looked up once, after "main" ran: "Update", "LateUpdate", "FixedUpdate",
//   "LiteUpdate" in that order, stopping with a message at the first that is missing, then the
//   optional "AndroidEscape", "OnApplicationFocus", "OnApplicationPause". Scripts that later
//   assign other functions to these globals do not change what is called.
// - A script error inside a hook is logged by the binding layer (with its traceback); a failure
//   raised by the call itself is logged with its own text. The frame goes on either way.
// - Main thread only; the binding layer refuses calls from other threads with an error line.
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lua/convert.h"
#include "platform/lua/value.h"

class ZvLuaScriptMng {
 public:
  static constexpr const char* LuaMainFile = "main";

  // Reads a resource by its path relative to the resource root ("Lua/ui/panel.txt"); the bytes,
  // the scrambled companion preferred and unscrambled, or nullopt when neither exists.
  using SourceReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& resourcePath)>;
  // Where module sources come from (the resource manager's LoadEncryptBytes in the game).
  static void SetSourceReader(SourceReader reader);

  static ZvLuaScriptMng* Instance();
  bool Initialized() const { return m_cInited; }

  // Starts the script state; the progress callback (may be empty) gets the registration's
  // percentage, strictly increasing up to 100.
  void InitializeLuaSvrAsync(std::function<void(int)> progress = nullptr);
  // Runs the main module and its "main" function, then fetches the hooks.
  void InitializeZvLuaScriptMng();
  // Development entry: runs the main module only (no "main" call, no hooks).
  void EditorInitializeZvLuaScriptMng();

  // The module loader: the bytes of module `name`, or nullopt (also for an empty name).
  static std::optional<std::vector<uint8_t>> LuaZVResourcesFileLoader(std::string_view name);

  void Update() { Call(m_cUpdateFunc); }
  void LateUpdate() { Call(m_cLateUpdateFunc); }
  void FixedUpdate() { Call(m_cFixedUpdateFunc); }
  void LiteUpdate() { Call(m_cLiteUpdateFunc); }
  void AndroidEscape() { Call(m_cAndroidEscapeFunc); }
  void OnApplicationPause(bool paused) { Call(m_cOnApplicationPauseFunc, paused); }
  void OnApplicationFocus(bool focused) { Call(m_cOnApplicationFocusFunc, focused); }

  ZvLuaScriptMng();
  ~ZvLuaScriptMng();
  ZvLuaScriptMng(const ZvLuaScriptMng&) = delete;
  ZvLuaScriptMng& operator=(const ZvLuaScriptMng&) = delete;

  // Tests: forgets the instance (the state itself is the binding layer's to reset).
  static void ResetForTests();

 private:
  template <class... A>
  static void Call(const vd::lua::LuaFunction& fn, const A&... args);
  static void LogFailure(const char* what);
  void FetchHooks();
  void OnRegistrationDone();

  static inline ZvLuaScriptMng* m_cInstance = nullptr;
  lua_State* m_cLuaSvr = nullptr;
  bool m_cInited = false;
  vd::lua::LuaFunction m_cUpdateFunc;
  vd::lua::LuaFunction m_cLateUpdateFunc;
  vd::lua::LuaFunction m_cFixedUpdateFunc;
  vd::lua::LuaFunction m_cLiteUpdateFunc;
  vd::lua::LuaFunction m_cAndroidEscapeFunc;
  vd::lua::LuaFunction m_cOnApplicationPauseFunc;
  vd::lua::LuaFunction m_cOnApplicationFocusFunc;
};

template <class... A>
void ZvLuaScriptMng::Call(const vd::lua::LuaFunction& fn, const A&... args) {
  if (!fn.Valid()) return;
  try {
    fn.Run(args...);
  } catch (const std::exception& e) {
    LogFailure(e.what());
  }
}
