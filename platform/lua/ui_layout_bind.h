#pragma once
// The UI toolkit's layout components and the canvas raycaster for scripts: vd.UI.LayoutPadding,
// vd.UI.TextAnchor, vd.UI.LayoutGroup, vd.UI.HorizontalLayout, vd.UI.VerticalLayout,
// vd.UI.GridLayout (with Corner, Axis and Constraint), vd.UI.LayoutSizes, vd.UI.SizeToContent
// (with Fit), vd.UI.LayoutRebuilder (the rebuild calls) and vd.UI.CanvasRaycaster.
#include <lua.hpp>

namespace ZV::Script {

void BindUILayout(lua_State* L);

}  // namespace ZV::Script
