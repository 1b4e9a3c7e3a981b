#pragma once
// The sheet-aware images offered to scripts: vd.UI.ZVImageBase, vd.UI.ZVImage, vd.UI.ZVImageCustom,
// vd.UI.ZVRawImage and vd.UI.BlurRawImage (after the toolkit's graphics, platform/lua).
#include <lua.hpp>

namespace ZV::Script {

void BindZVImages(lua_State* L);

}  // namespace ZV::Script
