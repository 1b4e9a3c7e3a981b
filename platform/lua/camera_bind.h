#pragma once
// vd.Camera and vd.RenderTexture offered to scripts: the projection, clearing, order and target of a
// camera, the point conversions, rendering on demand, and the main and enabled cameras.
#include <lua.hpp>

namespace ZV::Script {

void BindCamera(lua_State* L);

}  // namespace ZV::Script
