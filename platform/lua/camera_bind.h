#pragma once
// The camera as the map classes take and return it (their mapCamera): vd.Camera.
#include <lua.hpp>

namespace ZV::Script {

void BindCamera(lua_State* L);

}  // namespace ZV::Script
