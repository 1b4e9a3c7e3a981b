#include "script_host/lua_3rd_dll.h"

#include "platform/lua/error.h"
#include "platform/lua/state.h"
#include "script_host/protobuf_codec.h"
#include "script_host/sproto_core.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

const std::vector<std::pair<std::string, lua_CFunction>>& Lua3rdDLL::DLLRegFuncs() {
  static const std::vector<std::pair<std::string, lua_CFunction>> funcs = {
      {"protobuf.c", luaopen_protobuf_c}, {"sproto.core", luaopen_sproto_core}, {"lpeg", luaopen_lpeg},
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
    lua_settop(L, top);
    throw vd::lua::Error("package.preload is missing");
  }
  for (const auto& [name, opener] : funcs) {
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name.c_str());
  }
  lua_pop(L, 2);
}
