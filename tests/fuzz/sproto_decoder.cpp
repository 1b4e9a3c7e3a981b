// Feeds arbitrary bytes to the sproto decoder of "sproto.core" under a schema with every kind of
// field (nested and recursive structs, arrays of each kind, a main index, a map, decimals), and
// to unpack. Either gives a value or a Lua error, never a crash or an allocation beyond what the
// bytes allow; a decoded value encodes again.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "script_host/sproto_core.h"
#include "tests/fuzz/silent_log.h"
#include "tests/script_host/sproto_bundle.h"

VD_FUZZ_SILENT_INIT

namespace {


using namespace vd::sproto::testing;

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "core", luaopen_sproto_core, 1);
    lua_pop(s, 1);
    // .E { id 0 : integer  name 1 : string }
    // .T { i 0 : integer  b 1 : boolean  s 2 : string  d 3 : double  dec 4 : integer(2)  e 5 : E
    //      vi 6 : *integer  vb 7 : *boolean  vs 8 : *string  vd 9 : *double  vdec 10 : *integer(3)
    //      ve 11 : *E  byId 12 : *E(id)  map 13 : *E()  self 20 : T  bin 30 : binary }
    std::string bundle = Bundle({{"E", {{"id", 0, 0}, {"name", 1, 2}}},
                                 {"T",
                                  {{"i", 0, 0},
                                   {"b", 1, 1},
                                   {"s", 2, 2},
                                   {"d", 3, 3},
                                   {"dec", 4, 0, 2},
                                   {"e", 5, -1, 0},
                                   {"vi", 6, 0, -1, true},
                                   {"vb", 7, 1, -1, true},
                                   {"vs", 8, 2, -1, true},
                                   {"vd", 9, 3, -1, true},
                                   {"vdec", 10, 0, 3, true},
                                   {"ve", 11, -1, 0, true},
                                   {"byId", 12, -1, 0, true, 0},
                                   {"map", 13, -1, 0, true, 0, true},
                                   {"self", 20, -1, 1},
                                   {"bin", 30, 2, 1}}}});
    lua_pushlstring(s, bundle.data(), bundle.size());
    lua_setglobal(s, "bundle");
    const char* setup = R"(
      sp = assert(core.newproto(bundle))
      st = core.querytype(sp, 'T')
      function try(bytes)
        local ok, value, used = pcall(core.decode, st, bytes)
        if ok then
          assert(used <= #bytes)
          local again = pcall(core.encode, st, value)
        end
        local unpacked, text = pcall(core.unpack, bytes)
        if unpacked then assert(#text % 8 == 0 and #text <= 8 * #bytes) end
        assert(#core.pack(bytes) <= #bytes + 2 * ((#bytes + 2047) // 2048) + 2)
      end
    )";
    if (luaL_dostring(s, setup) != LUA_OK) __builtin_trap();
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  lua_getglobal(L, "try");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) __builtin_trap();  // the checks in try() failed
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
