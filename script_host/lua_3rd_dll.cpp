/*
 * Fills package.preload with the openers of the native modules, so `require` runs an opener from
 * there. A codec that is not built has an opener too: its module loads as an empty table whose
 * metatable answers a lookup with a function that raises, so a script fails when it calls the
 * codec and not when it requires it.
 */
#include "script_host/lua_3rd_dll.h"

#include "platform/lua/error.h"
#include "platform/lua/state.h"
#include "script_host/sproto_core.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace {

// A function of a codec that is not built: raises "<module>.<name>: <reason>".
int RaiseMissing(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return lua_error(L);
}

// __index of a missing codec's module table: (table, key) -> a function that raises.
int MissingMember(lua_State* L) {
  // luaL_tolstring leaves its string on the stack beneath the message; the closure takes the
  // message alone as upvalue, and returning 1 hands back just the closure.
  lua_pushfstring(L, "%s.%s: %s", lua_tostring(L, lua_upvalueindex(1)), luaL_tolstring(L, 2, nullptr),
                  lua_tostring(L, lua_upvalueindex(2)));
  lua_pushcclosure(L, RaiseMissing, 1);
  return 1;
}

int OpenMissingCodec(lua_State* L, const char* module, const char* reason) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, module);
  lua_pushstring(L, reason);
  lua_pushcclosure(L, MissingMember, 2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  return 1;
}

int OpenProtobuf(lua_State* L) {
  return OpenMissingCodec(L, "protobuf.c", "the protocol-buffer codec is not part of this build");
}

}  // namespace

const std::vector<std::pair<std::string, lua_CFunction>>& Lua3rdDLL::DLLRegFuncs() {
  static const std::vector<std::pair<std::string, lua_CFunction>> funcs = {
      {"protobuf.c", OpenProtobuf},     {"sproto.core", luaopen_sproto_core}, {"lpeg", luaopen_lpeg},
      {"cjson", luaopen_cjson},         {"cjson.safe", luaopen_cjson_safe},
      {"zlib", luaopen_zlib},           {"socket.core", luaopen_socket_core},
  };
  return funcs;
}

void Lua3rdDLL::open(lua_State* L) {
  const auto& funcs = DLLRegFuncs();
  if (funcs.empty()) return;
  vd::lua::StackCheck check(L);
  int top = lua_gettop(L);
  if (lua_getglobal(L, "package") != LUA_TTABLE || lua_getfield(L, -1, "preload") != LUA_TTABLE) {
    // One or two values are on the stack here, depending on which test failed, so the height is
    // restored to the saved one.
    lua_settop(L, top);
    throw vd::lua::Error("package.preload is missing");
  }
  for (const auto& [name, opener] : funcs) {
    lua_pushcfunction(L, opener);
    // Pops the opener, so the preload table is back on top for the next round.
    lua_setfield(L, -2, name.c_str());
  }
  lua_pop(L, 2);
}
