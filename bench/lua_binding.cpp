// The binding layer's call costs against bare Lua C API code doing the same work in the same run.
//   HostToScript/*: a script function with no arguments called from the host (Call converts the
//                   first result, Run drops the results).
//   ScriptToHost/*: obj:Sum(a, b) on a host object, 1000 calls per iteration from a script loop;
//                   "allocs" counts heap allocations per call (operator new is counted below).
//   Register/N:     registering N classes of six members each into a fresh state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/core/object.h"
#include "platform/lua/binding.h"

namespace {
// Times the same jobs through bare Lua C API code and through the vd::lua layer, keeping the
// script text and the loop alike within a pair so that the difference is the layer's cost. Every
// benchmark takes its Lua state from FreshState and ends with ResetForTests, so globals and
// registrations don't carry over to the next. The replaced operator new feeds one counter, which
// RunLoop reads on both sides of its timed loop. A script error aborts the process instead of
// yielding a figure.
std::atomic<long> g_allocations{0};
}  // namespace

// A zero size asks malloc for one byte, because malloc(0) may return null and would then be taken
// for exhaustion.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vd::lua;

class Adder : public vd::Object {
 public:
  double Sum(double a, double b) const { return a + b; }
};

lua_State* FreshState() {
  ResetForTests();
  return CreateMainState();
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void HostToScript_Bare(benchmark::State& state) {
  lua_State* L = FreshState();
  Check(RunChunk("function Tick() end", "bench"));
  lua_getglobal(L, "Tick");
  // luaL_ref pops the function and keeps it in the registry, so the timed loop fetches it by
  // integer and pays for no global name lookup.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) std::abort();
  }
  ResetForTests();
}
BENCHMARK(HostToScript_Bare);

template <bool kDropResults>
void HostToScript_Layer(benchmark::State& state) {
  FreshState();
  Check(RunChunk("function Tick() end", "bench"));
  LuaFunction tick = GetGlobal("Tick").As<LuaFunction>();
  for (auto _ : state) {
    if constexpr (kDropResults)
      benchmark::DoNotOptimize(tick.Run());
    else
      benchmark::DoNotOptimize(tick.Call());
  }
  tick.Release();
  ResetForTests();
}
BENCHMARK(HostToScript_Layer<false>)->Name("HostToScript_LayerCall");
BENCHMARK(HostToScript_Layer<true>)->Name("HostToScript_LayerRun");

constexpr int kCallsPerIteration = 1000;
// The 1000 here must match kCallsPerIteration, the divisor of the reported figures. Each call adds
// 4, so one run returns 4000.
constexpr const char* kLoop =
    "return function(o) local s = 0 for i = 1, 1000 do s = s + o:Sum(1.5, 2.5) end return s end";

void RunLoop(benchmark::State& state, lua_State* L) {
  // kLoop is a chunk that returns a function; the wrapper is called once so that Loop holds that
  // inner function.
  Check(RunChunk(std::string("Loop = (function() ") + kLoop + " end)()", "bench"));
  lua_getglobal(L, "Loop");
  int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  // The caller must have set the global Obj beforehand.
  lua_getglobal(L, "Obj");
  int obj = luaL_ref(L, LUA_REGISTRYINDEX);
  long before = g_allocations.load();
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_rawgeti(L, LUA_REGISTRYINDEX, obj);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
    // Drops the sum; otherwise the stack would grow by one value per iteration.
    lua_pop(L, 1);
  }
  long allocations = g_allocations.load() - before;
  state.counters["allocs"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kCallsPerIteration);
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

int BareSum(lua_State* L) {
  // The userdata holds a pointer to the Adder, not the object itself, hence the double
  // indirection.
  auto* adder = *static_cast<Adder**>(luaL_checkudata(L, 1, "BareAdder"));
  double a = luaL_checknumber(L, 2);
  double b = luaL_checknumber(L, 3);
  lua_pushnumber(L, adder->Sum(a, b));
  return 1;
}

void ScriptToHost_Bare(benchmark::State& state) {
  lua_State* L = FreshState();
  Adder adder;
  *static_cast<Adder**>(lua_newuserdata(L, sizeof(Adder*))) = &adder;
  luaL_newmetatable(L, "BareAdder");
  lua_newtable(L);
  lua_pushcfunction(L, BareSum);
  lua_setfield(L, -2, "Sum");
  // Stores the methods table, holding Sum, as the metatable's __index, which is where o:Sum looks
  // it up.
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "Obj");
  RunLoop(state, L);
  ResetForTests();
}
BENCHMARK(ScriptToHost_Bare);

void ScriptToHost_Layer(benchmark::State& state) {
  lua_State* L = FreshState();
  Adder adder;
  Class<Adder>(L, "Bench.Adder").Method("Sum", &Adder::Sum);
  PushObject(L, &adder);
  lua_setglobal(L, "Obj");
  RunLoop(state, L);
  ResetForTests();
}
BENCHMARK(ScriptToHost_Layer);

// Each N makes a distinct type, so N separate classes get registered.
template <int N>
struct Registered {
  int value = N;
  int Get() const { return value; }
  void Set(int v) { value = v; }
};

// The comma fold registers in index order: for N = 10, C0 to C9.
template <int... I>
void RegisterAll(lua_State* L, std::integer_sequence<int, I...>) {
  (Class<Registered<I>>(L, "Bench.Classes.C" + std::to_string(I))
       .template Constructor<>()
       .Method("Get", &Registered<I>::Get)
       .Method("Set", &Registered<I>::Set)
       .Property("Value", &Registered<I>::Get, &Registered<I>::Set)
       .Field("value", &Registered<I>::value)
       .Static("Id", [] { return I; }),
   ...);
}

template <int N>
void Register(benchmark::State& state) {
  for (auto _ : state) {
    // Creating the state stays untimed, and each pass registers the same names into a new one.
    state.PauseTiming();
    lua_State* L = FreshState();
    state.ResumeTiming();
    RegisterAll(L, std::make_integer_sequence<int, N>{});
  }
  ResetForTests();
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(Register<10>)->Name("Register/10");
BENCHMARK(Register<100>)->Name("Register/100");

}  // namespace
