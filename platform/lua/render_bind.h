#pragma once
// The drawing classes that scripts reach: vd.Camera (its view and its target texture) and
// vd.SpriteRenderer (the sprite a scene object shows).
#include <lua.hpp>

namespace ZV::Script {

void BindRender(lua_State* L);

}  // namespace ZV::Script
