#pragma once
// The sprite renderer for scripts: vd.SpriteRenderer (the sprite a scene object shows).
#include <lua.hpp>

namespace ZV::Script {

void BindRender(lua_State* L);

}  // namespace ZV::Script
