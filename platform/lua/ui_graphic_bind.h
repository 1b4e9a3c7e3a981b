#pragma once
// The UI toolkit's graphics that the system's image classes derive from: vd.UI.Graphic,
// vd.UI.Image (with vd.UI.Image.Type and vd.UI.Image.FillMethod) and vd.UI.RawImage.
#include <lua.hpp>

namespace ZV::Script {

void BindUIGraphics(lua_State* L);

}  // namespace ZV::Script
