#pragma once
// The frame clock for scripts: vd.Time.
#include <lua.hpp>

namespace ZV::Script {

void BindTime(lua_State* L);

}  // namespace ZV::Script
