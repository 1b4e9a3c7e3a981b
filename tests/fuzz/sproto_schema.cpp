// Feeds arbitrary bytes to the schema-bundle reader of "sproto.core": a bundle is refused or
// loads, and every type of a loaded schema then answers default, decode and encode calls with
// values or Lua errors, never a crash (recursive types, unresolved main indexes and maps too).
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "script_host/sproto_codec.h"
#include "script_host/sproto_core.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {


lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "core", luaopen_sproto_core, 1);
    lua_pop(s, 1);
    const char* setup = R"(
      -- Bytes that give every field tag 0..3 a value of each form: inline, block of 4, of 8, of 0.
      local probes = {
        '\4\0\4\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0',
        '\4\0\0\0\0\0\0\0\0\0\4\0\0\0\1\0\0\0\8\0\0\0\4\1\0\0\0\2\0\0\0\2\0\0\0\0\0\0\0',
        '\1\0\0\0\9\0\0\0\8\0\0\0\0\0\0\0\0',
      }
      function try(bytes, names)
        local sp = core.newproto(bytes)
        if not sp then return end
        for _, name in ipairs(names) do
          local st = assert(core.querytype(sp, name))
          core.default(st)
          for _, p in ipairs(probes) do
            local ok, value = pcall(core.decode, st, p)
            if ok then pcall(core.encode, st, value) end
          end
          pcall(core.encode, st, { a = 1, b = { 1, 2 }, c = { { a = 1 } } })
        end
        for tag = 0, 4 do core.protocol(sp, tag) end
        core.deleteproto(sp)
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
  // The type names, from the C++ reader, so the Lua side can ask for each.
  auto schema = vd::sproto::LoadSchema({data, size});
  lua_getglobal(L, "try");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  lua_createtable(L, 0, 0);
  if (schema) {
    int i = 0;
    for (const auto& t : schema->types) {
      lua_pushlstring(L, t.name.data(), t.name.size());
      lua_rawseti(L, -2, ++i);
    }
  }
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) __builtin_trap();
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
