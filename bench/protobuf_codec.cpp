// "protobuf.c" under the scripts' wrapper against cjson, both called from Lua the same way, on the
// same data: a message of 20 fields (integers, a 64-bit integer, strings, reals, booleans, an enum
// and a list of five integers) as a Lua table.
//   Encode/Cjson, Encode/Protobuf:       cjson.encode(t)  vs  pb.encode('bench.Player', t)
//   Decode/Cjson, Decode/Protobuf:       cjson.decode(s)  vs  pb.decode('bench.Player', s)
//   RoundTrip/Cjson, RoundTrip/Protobuf: both, one after the other
// The codec is fast enough when each Protobuf figure is at most twice its Cjson baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "script_host/lua_3rd_dll.h"

namespace {

// Runs once per state. The schema is itself a message: a FileDescriptorSet table is encoded with
// the codec and the bytes go to pb.register, so 'bench.Player' can't be encoded before that call.
// J and P are encoded here once, which keeps encoding out of the decode timings. The closing
// assert walks the keys of T, so a lost or changed field stops the setup, while an extra field in
// the decoded table would pass. The enum has to come back as the name 'ROGUE', not as its number.
constexpr const char* kSetup = R"lua(
  package.preload['protobuf'] = assert(loadfile(WRAPPER_PATH))
  pb = require 'protobuf'
  cjson = require 'cjson'
  local function f(name, number, type, extra)
    local t = { name = name, number = number, label = 'LABEL_OPTIONAL', type = type }
    for k, v in pairs(extra or {}) do t[k] = v end
    return t
  end
  pb.register(pb.encode('google.protobuf.FileDescriptorSet', { file = {{
    name = 'bench.proto', package = 'bench',
    enum_type = {{ name = 'Class', value = {{ name = 'NONE', number = 0 }, { name = 'MAGE', number = 1 }, { name = 'ROGUE', number = 2 }} }},
    message_type = {{ name = 'Player', field = {
      f('id', 1, 'TYPE_INT32'), f('level', 2, 'TYPE_INT32'), f('exp', 3, 'TYPE_INT32'), f('gold', 4, 'TYPE_INT32'),
      f('gems', 5, 'TYPE_INT32'), f('hp', 6, 'TYPE_INT32'), f('mp', 7, 'TYPE_INT32'), f('guild', 8, 'TYPE_INT32'),
      f('uid', 9, 'TYPE_INT64'), f('name', 10, 'TYPE_STRING'), f('title', 11, 'TYPE_STRING'),
      f('server', 12, 'TYPE_STRING'), f('motto', 13, 'TYPE_STRING'), f('x', 14, 'TYPE_DOUBLE'),
      f('y', 15, 'TYPE_DOUBLE'), f('speed', 16, 'TYPE_DOUBLE'), f('online', 17, 'TYPE_BOOL'), f('vip', 18, 'TYPE_BOOL'),
      f('class', 19, 'TYPE_ENUM', { type_name = '.bench.Class' }),
      { name = 'items', number = 20, label = 'LABEL_REPEATED', type = 'TYPE_INT32', options = { packed = true } },
    } }},
  }} }))
  T = { id = 1001, level = 57, exp = 1234567, gold = 98765, gems = 321, hp = 4500, mp = 1200, guild = 77,
        uid = 123456789012, name = 'Arwen', title = 'Keeper of the North Gate', server = 'eu-west-3',
        motto = 'Fortune favours the bold', x = 1024.5, y = -77.25, speed = 6.5, online = true, vip = true,
        class = 'ROGUE', items = { 101, 2002, 30003, 400004, 5000005 } }
  J = cjson.encode(T)
  P = pb.encode('bench.Player', T)
  function EncodeCjson() return cjson.encode(T) end
  function EncodeProtobuf() return pb.encode('bench.Player', T) end
  function DecodeCjson() return cjson.decode(J) end
  function DecodeProtobuf() return pb.decode('bench.Player', P) end
  function RoundTripCjson() return cjson.decode(cjson.encode(T)) end
  function RoundTripProtobuf() return pb.decode('bench.Player', pb.encode('bench.Player', T)) end
  -- Both codecs give back the data they were given.
  local function same(a, b)
    for k, v in pairs(a) do
      if type(v) == 'table' then
        for i, e in ipairs(v) do if b[k][i] ~= e then return false end end
      elseif b[k] ~= v then return false end
    end
    return true
  end
  assert(same(T, RoundTripCjson()) and same(T, RoundTripProtobuf()), 'a codec lost data')
)lua";

// Gives a state with both codecs loaded and the six functions defined as globals; the caller owns
// it and must close it. The order matters: the libraries and native modules are opened first, and
// WRAPPER_PATH is set before the script that loads the wrapper from it. A failed setup prints
// Lua's message and aborts, so no benchmark runs on half a state.
lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  Lua3rdDLL::open(L);
  lua_pushstring(L, VD_SOURCE_DIR "/tests/script_host/protobuf.lua");
  lua_setglobal(L, "WRAPPER_PATH");
  if (luaL_dostring(L, kSetup) != LUA_OK) {
    std::fprintf(stderr, "setup: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  return L;
}

// Times one global Lua function that takes no arguments. Each run builds its own state, so garbage
// and table growth from one codec don't reach the other's figures. The lookup by name and the
// protected call are inside the loop for both codecs, so they add the same cost to each side of a
// pair.
void CallFromLua(benchmark::State& state, const char* function) {
  lua_State* L = NewState();
  for (auto _ : state) {
    lua_getglobal(L, function);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
    // The call replaced the function with exactly one result; popping it leaves the stack as it
    // was, however many iterations run.
    lua_pop(L, 1);
  }
  lua_close(L);
}

// The names passed here must match globals defined in kSetup: a missing one is nil, and calling it
// fails and aborts.
void Encode_Cjson(benchmark::State& s) { CallFromLua(s, "EncodeCjson"); }
void Encode_Protobuf(benchmark::State& s) { CallFromLua(s, "EncodeProtobuf"); }
void Decode_Cjson(benchmark::State& s) { CallFromLua(s, "DecodeCjson"); }
void Decode_Protobuf(benchmark::State& s) { CallFromLua(s, "DecodeProtobuf"); }
void RoundTrip_Cjson(benchmark::State& s) { CallFromLua(s, "RoundTripCjson"); }
void RoundTrip_Protobuf(benchmark::State& s) { CallFromLua(s, "RoundTripProtobuf"); }

BENCHMARK(Encode_Cjson)->Name("Encode/Cjson");
BENCHMARK(Encode_Protobuf)->Name("Encode/Protobuf");
BENCHMARK(Decode_Cjson)->Name("Decode/Cjson");
BENCHMARK(Decode_Protobuf)->Name("Decode/Protobuf");
BENCHMARK(RoundTrip_Cjson)->Name("RoundTrip/Cjson");
BENCHMARK(RoundTrip_Protobuf)->Name("RoundTrip/Protobuf");

}  // namespace
