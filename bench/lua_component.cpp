// A ready ZvLuaComponent's per-frame method through its cached slot, against bare Lua C API code
// calling the same function with the same self table in the same run.
//   Update/Bare:    lua_pcall of the method with the script object (results dropped)
//   Update/BareTraceback: the same under the traceback handler, with one result, as host calls run
//   Update/Holder:  the holder's "Update" call (ZvLuaBehaviourBase::Update, its own slot)
//   Update/Bridge:  ZvLuaComponent::BridgeFunction("Update", slot) with a kept slot
//   Ratio/Holder, Ratio/Bridge: blocks of 1000 bare calls and 1000 host calls in alternation
//                  (bench/alternate.h), so a noisy moment falls on both; "ratio" is host / bare
// "allocs" is the heap allocations per call after warm-up (should be 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/system_registration.h"
#include "bench/alternate.h"
#include "bench/count_allocations.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/engine.h"
#include "platform/lua/binding.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_script_mng.h"

namespace {

const char* const kMain = R"(
  function Update() end
  function LateUpdate() end
  function FixedUpdate() end
  function LiteUpdate() end
  Cell = {}
  Cell.__index = Cell
  function Cell.new() return setmetatable({ n = 0 }, Cell) end
  function Cell:Update() self.n = self.n + 1 end
)";

void ResetAll() {
  vd::Engine::Reset();
  ZV::CoroutineManager::ResetForTests();
  vandorill::Lua::LuaFacade::Clear();
  ZvLuaScriptMng::ResetForTests();
  vd::lua::ResetForTests();
}

// Starts the host over kMain and answers a ready component of class Cell.
ZvLuaComponent* ReadyComponent() {
  ResetAll();
  RegisterSystemBindLists();
  ZvLuaScriptMng::SetSourceReader([](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    if (path != "Lua/main.txt") return std::nullopt;
    std::string text = kMain;
    return std::vector<uint8_t>(text.begin(), text.end());
  });
  ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
  host->InitializeLuaSvrAsync();
  for (int frames = 0; !host->Initialized(); ++frames) {
    vd::Engine::Get().StepFrame(1.0f / 60);
    if (frames > 100000) std::abort();
  }
  host->InitializeZvLuaScriptMng();
  vd::SceneObject* go = vd::SceneObject::Create("Cell");
  go->SetActive(false);
  auto* comp = go->AddComponent<ZvLuaComponent>();
  comp->m_luaParameters.m_strLuaClassName = "Cell";
  comp->m_luaParameters.m_cMethods = {ZvLuaComponentParams::ELifecycleMethod::Update};
  go->SetActive(true);
  if (!comp->m_bReady) std::abort();
  return comp;
}

// Runs the loop, then reports allocations per call of a second, measured pass.
template <class F>
void Measure(benchmark::State& state, F call) {
  for (int i = 0; i < 100; ++i) call();  // warm-up: slots filled, tables grown
  const long before = g_allocs.load();
  int64_t n = 0;
  for (auto _ : state) {
    call();
    ++n;
  }
  state.counters["allocs"] = n ? static_cast<double>(g_allocs.load() - before) / static_cast<double>(n) : 0.0;
}

void Update_Bare(benchmark::State& state) {
  ZvLuaComponent* comp = ReadyComponent();
  lua_State* L = vd::lua::MainState();
  comp->GetLuaTable().Push(L);
  const int self = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "Cell");
  lua_getfield(L, -1, "Update");
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  Measure(state, [&] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_rawgeti(L, LUA_REGISTRYINDEX, self);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
  });
  ResetAll();
}
BENCHMARK(Update_Bare)->Name("Update/Bare");

// The same with the traceback handler every host call runs under (what the rules ask of a call).
void Update_BareTraceback(benchmark::State& state) {
  ZvLuaComponent* comp = ReadyComponent();
  lua_State* L = vd::lua::MainState();
  comp->GetLuaTable().Push(L);
  const int self = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "Cell");
  lua_getfield(L, -1, "Update");
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  Measure(state, [&] {
    lua_pushcfunction(L, vd::lua::detail::MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_rawgeti(L, LUA_REGISTRYINDEX, self);
    if (lua_pcall(L, 1, 1, -3) != LUA_OK) std::abort();
    lua_pop(L, 2);
  });
  ResetAll();
}
BENCHMARK(Update_BareTraceback)->Name("Update/BareTraceback");

void Update_Holder(benchmark::State& state) {
  ZvLuaComponent* comp = ReadyComponent();
  ZvLuaBehaviourBase* holder = comp->m_cBehavior.get();
  Measure(state, [&] { holder->Update(); });
  ResetAll();
}
BENCHMARK(Update_Holder)->Name("Update/Holder");

void Update_Bridge(benchmark::State& state) {
  ZvLuaComponent* comp = ReadyComponent();
  vd::lua::LuaFunction slot;
  Measure(state, [&] { benchmark::DoNotOptimize(comp->BridgeFunction("Update", slot)); });
  ResetAll();
}
BENCHMARK(Update_Bridge)->Name("Update/Bridge");

// Bare calls against host calls in alternating blocks.
template <class Host>
void Ratio(benchmark::State& state, Host host) {
  ZvLuaComponent* comp = ReadyComponent();
  lua_State* L = vd::lua::MainState();
  comp->GetLuaTable().Push(L);
  const int self = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "Cell");
  lua_getfield(L, -1, "Update");
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  constexpr int kBlock = 1000;
  vd::lua::LuaFunction slot;
  for (int i = 0; i < 100; ++i) host(comp, slot);
  vd_bench::AlternateBlocks(
      state, {"bare", kBlock},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
            lua_rawgeti(L, LUA_REGISTRYINDEX, self);
            if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
          }
        });
      },
      {"host", kBlock},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) host(comp, slot);
        });
      });
  ResetAll();
}

void Ratio_Holder(benchmark::State& state) {
  Ratio(state, [](ZvLuaComponent* comp, vd::lua::LuaFunction&) { comp->m_cBehavior->Update(); });
}
BENCHMARK(Ratio_Holder)->Name("Ratio/Holder")->UseManualTime();

void Ratio_Bridge(benchmark::State& state) {
  Ratio(state, [](ZvLuaComponent* comp, vd::lua::LuaFunction& slot) {
    benchmark::DoNotOptimize(comp->BridgeFunction("Update", slot));
  });
}
BENCHMARK(Ratio_Bridge)->Name("Ratio/Bridge")->UseManualTime();

}  // namespace
