#pragma once
// Script bindings of the script-binding components (zv_lua_component.h, zv_lua_component_seldom.h).
#include <lua.hpp>

namespace ZV::Script {

void BindZvLuaComponentBase(lua_State* L);
void BindZvLuaComponent(lua_State* L);
void BindZvLuaSeldomComponentBase(lua_State* L);
void BindZvLuaSeldomComponent(lua_State* L);

}  // namespace ZV::Script
