#pragma once
// vandorill.Lua.LuaFacade offered to scripts (the shell's list registers it).
#include <lua.hpp>

namespace ZV::Script {

void BindLuaFacade(lua_State* L);

}  // namespace ZV::Script
