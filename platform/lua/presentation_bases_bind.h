#pragma once
// Platform classes that the presentation helpers take or hand out: vd.CanvasGroup,
// vd.LineRenderer and the UI effects vd.UI.ToneEffect (with
// vd.UI.ToneEffect.ToneMode), vd.UI.ShadowEffect and vd.UI.ShineEffect.
#include <lua.hpp>

namespace ZV::Script {

void BindPresentationBases(lua_State* L);

}  // namespace ZV::Script
