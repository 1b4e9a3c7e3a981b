// The sproto codec against cjson in the same run, both called from Lua the same way: a loop of
// 100 calls per iteration over one message of 20 fields (integers small and large, strings,
// booleans, doubles, a decimal, a nested struct, arrays of integers and of strings).
//   Encode/Cjson, Encode/Sproto:  the table to bytes (JSON text, sproto struct)
//   Decode/Cjson, Decode/Sproto:  the bytes back to a new table
//   RoundTrip/Cjson, RoundTrip/Sproto: one encode and one decode
// The ratio that matters is Sproto's calls per second over Cjson's, per pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/lua/binding.h"
#include "script_host/lua_3rd_dll.h"
#include "tests/script_host/sproto_bundle.h"

namespace {

using namespace vd::sproto::testing;

// Each benchmark builds a new Lua state, runs one setup chunk that leaves a table of loop
// functions in the global run, and times protected calls of one of them. The loops are written in
// Lua, so a timed call crosses from C++ once and the codec is then called kCalls times from
// script. The chunk reads the global bundle, so Setup stores the schema there first. The encoded
// sizes come back through the global sizes and are read after the timed loop.
constexpr int kCalls = 100;

// The codec functions, st, json and bin are locals captured by the loops, so reaching them needs
// no global lookup; msg is a global, fetched on every encode for both codecs alike. The assert
// decodes both encodings once, so a codec that loses the name stops the program before anything is
// timed.
const char* const kSetup = R"(
  local core, cjson = require('sproto.core'), require('cjson')
  local sp = assert(core.newproto(bundle))
  local st = core.querytype(sp, 'Msg')
  msg = {
    id = 1234567, level = 42, exp = 987654321012, gold = 50000, gems = 7, vip = 3, guild = 1001, rank = -12,
    name = 'Wanderer of the north', title = 'Keeper', motto = 'Light the way home',
    online = true, banned = false,
    x = 1234.5625, y = -77.25, ratio = 0.37,
    pos = { zone = 12, cell = 4051, label = 'harbour' },
    items = { 101, 102, 103, 20001, 20002, 300000, 7, 8 },
    skills = { 1, 2, 3, 4, 5, 6 },
    friends = { 'alpha', 'bravo', 'charlie', 'delta' },
  }
  local json, bin = cjson.encode(msg), core.encode(st, msg)
  assert(core.decode(st, bin).name == msg.name and cjson.decode(json).name == msg.name)
  local encode, decode, jencode, jdecode = core.encode, core.decode, cjson.encode, cjson.decode
  run = {
    EncodeSproto = function(n) for i = 1, n do encode(st, msg) end end,
    EncodeCjson = function(n) for i = 1, n do jencode(msg) end end,
    DecodeSproto = function(n) for i = 1, n do decode(st, bin) end end,
    DecodeCjson = function(n) for i = 1, n do jdecode(json) end end,
    RoundTripSproto = function(n) for i = 1, n do decode(st, encode(st, msg)) end end,
    RoundTripCjson = function(n) for i = 1, n do jdecode(jencode(msg)) end end,
  }
  sizes = { sproto = #bin, cjson = #json }
)";

// The schema must agree with msg in kSetup: the names are its keys, and the third value is 0 for
// integers, 1 for booleans, 2 for strings and 3 for doubles. The decimal, ratio, is an integer
// field with an extra 2.
std::string MessageBundle() {
  return Bundle({{"Msg",
                  {{"id", 0, 0},
                   {"level", 1, 0},
                   {"exp", 2, 0},
                   {"gold", 3, 0},
                   {"gems", 4, 0},
                   {"vip", 5, 0},
                   {"guild", 6, 0},
                   {"rank", 7, 0},
                   {"name", 8, 2},
                   {"title", 9, 2},
                   {"motto", 10, 2},
                   {"online", 11, 1},
                   {"banned", 12, 1},
                   {"x", 13, 3},
                   {"y", 14, 3},
                   {"ratio", 15, 0, 2},
                   {"pos", 16, -1, 1},
                   {"items", 17, 0, -1, true},
                   {"skills", 18, 0, -1, true},
                   {"friends", 19, 2, -1, true}}},
                 {"Pos", {{"zone", 0, 0}, {"cell", 1, 0}, {"label", 2, 2}}}});
}

lua_State* Setup() {
  vd::lua::ResetForTests();
  lua_State* L = vd::lua::CreateMainState();
  std::string error;
  if (!vd::lua::RunProtected(L, Lua3rdDLL::open, &error)) std::abort();
  std::string bundle = MessageBundle();
  // The length is passed because the bundle is binary and may contain zero bytes.
  lua_pushlstring(L, bundle.data(), bundle.size());
  lua_setglobal(L, "bundle");
  if (!vd::lua::RunChunk(kSetup, "bench")) std::abort();
  return L;
}

void Run(benchmark::State& state, const char* which) {
  lua_State* L = Setup();
  lua_getglobal(L, "run");
  lua_getfield(L, -1, which);
  // luaL_ref pops the function and keeps it in the registry, so the timed loop fetches it by
  // integer, not by name. The pop that follows removes the run table.
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, kCalls);
    // A successful call consumes the function and its argument and leaves no result, so the stack
    // does not grow over the iterations.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
  }
  // An item is one pass of the Lua loop, so a round trip counts once although it makes two codec
  // calls.
  state.SetItemsProcessed(state.iterations() * kCalls);
  lua_getglobal(L, "sizes");
  lua_getfield(L, -1, std::string(which).find("Sproto") != std::string::npos ? "sproto" : "cjson");
  state.counters["bytes"] = double(lua_tointeger(L, -1));
  lua_pop(L, 2);
  vd::lua::ResetForTests();
}

void Encode_Cjson(benchmark::State& s) { Run(s, "EncodeCjson"); }
void Encode_Sproto(benchmark::State& s) { Run(s, "EncodeSproto"); }
void Decode_Cjson(benchmark::State& s) { Run(s, "DecodeCjson"); }
void Decode_Sproto(benchmark::State& s) { Run(s, "DecodeSproto"); }
void RoundTrip_Cjson(benchmark::State& s) { Run(s, "RoundTripCjson"); }
void RoundTrip_Sproto(benchmark::State& s) { Run(s, "RoundTripSproto"); }

BENCHMARK(Encode_Cjson)->Name("Encode/Cjson");
BENCHMARK(Encode_Sproto)->Name("Encode/Sproto");
BENCHMARK(Decode_Cjson)->Name("Decode/Cjson");
BENCHMARK(Decode_Sproto)->Name("Decode/Sproto");
BENCHMARK(RoundTrip_Cjson)->Name("RoundTrip/Cjson");
BENCHMARK(RoundTrip_Sproto)->Name("RoundTrip/Sproto");

}  // namespace
