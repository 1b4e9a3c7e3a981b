// The script host's costs against bare Lua C API code doing the same work in the same run.
//   Hook/Bare:       lua_pcall of the cached hook function (no arguments, results dropped)
//   Hook/Host:       ZvLuaScriptMng::Update(), the per-frame hook call
//   Hook/HostBool:   ZvLuaScriptMng::OnApplicationPause(true)
//   Facade/Bare:     lua_pcall of a bridge function with one result read as an integer
//   Facade/Host:     LuaFacade::CallMethod<int64_t>("Number") through the kept function
//   Startup/AllLists: InitializeLuaSvrAsync over every registration list until Initialized;
//                    "frames" is the frames it took, the time is the whole start-up
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/system_registration.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_script_mng.h"

namespace {

const char* const kMain = R"(
  n = 0
  function Update() n = n + 1 end
  function LateUpdate() end
  function FixedUpdate() end
  function LiteUpdate() end
  function OnApplicationPause(p) if p then n = n + 1 end end
  LuaBridgeUtil = { Number = function() return 42 end }
)";

void ResetAll() {
  vd::Engine::Reset();
  ZV::CoroutineManager::ResetForTests();
  vandorill::Lua::LuaFacade::Clear();
  ZvLuaScriptMng::ResetForTests();
  vd::lua::ResetForTests();
}

// Starts the host over kMain; the number of frames the start took.
int StartHost() {
  ResetAll();
  RegisterSystemBindLists();
  ZvLuaScriptMng::SetSourceReader([](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    if (path != "Lua/main.txt") return std::nullopt;
    std::string text = kMain;
    return std::vector<uint8_t>(text.begin(), text.end());
  });
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  host->InitializeLuaSvrAsync();
  int frames = 0;
  while (!host->Initialized()) {
    vd::Engine::Get().StepFrame(1.0f / 60);
    if (++frames > 100000) std::abort();
  }
  host->InitializeZvLuaScriptMng();
  return frames;
}

void Hook_Bare(benchmark::State& state) {
  StartHost();
  lua_State* L = vd::lua::MainState();
  lua_getglobal(L, "Update");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) std::abort();
  }
  ResetAll();
}
BENCHMARK(Hook_Bare)->Name("Hook/Bare");

void Hook_Host(benchmark::State& state) {
  StartHost();
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  for (auto _ : state) host->Update();
  ResetAll();
}
BENCHMARK(Hook_Host)->Name("Hook/Host");

void Hook_HostBool(benchmark::State& state) {
  StartHost();
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  for (auto _ : state) host->OnApplicationPause(true);
  ResetAll();
}
BENCHMARK(Hook_HostBool)->Name("Hook/HostBool");

void Facade_Bare(benchmark::State& state) {
  StartHost();
  lua_State* L = vd::lua::MainState();
  lua_getglobal(L, "LuaBridgeUtil");
  lua_getfield(L, -1, "Number");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  ResetAll();
}
BENCHMARK(Facade_Bare)->Name("Facade/Bare");

void Facade_Host(benchmark::State& state) {
  StartHost();
  vandorill::Lua::LuaFacade::Init();
  for (auto _ : state) benchmark::DoNotOptimize(vandorill::Lua::LuaFacade::CallMethod<int64_t>("Number"));
  ResetAll();
}
BENCHMARK(Facade_Host)->Name("Facade/Host");

void Startup_AllLists(benchmark::State& state) {
  int frames = 0;
  for (auto _ : state) frames = StartHost();
  state.counters["frames"] = frames;
  state.counters["lists"] = static_cast<double>(ZV::Script::AllBindLists().size());
  ResetAll();
}
BENCHMARK(Startup_AllLists)->Name("Startup/AllLists")->Unit(benchmark::kMillisecond);

}  // namespace
