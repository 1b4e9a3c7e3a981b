#pragma once
// The presentation classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class, defined beside the class (<file>_bind.cpp).
void BindShaderUtil(lua_State* L);        // shader_util_bind.cpp
void BindTextureUtil(lua_State* L);       // texture_util_bind.cpp
void BindPostProcessStack(lua_State* L);  // post_process_stack_bind.cpp
void BindSpritePacker(lua_State* L);      // sprite_packer_bind.cpp
void BindZVDropdown(lua_State* L);        // zv_dropdown_bind.cpp
void BindInfiniteScroll(lua_State* L);    // infinite_scroll_bind.cpp: the lists and their sources
void BindZVButton(lua_State* L);          // zv_button_bind.cpp
void BindZVToggle(lua_State* L);          // zv_toggle_bind.cpp
void BindZVSlider(lua_State* L);          // zv_slider_bind.cpp
void BindEmpty4Raycast(lua_State* L);     // empty4raycast_bind.cpp: both hit-area classes
void BindExtention(lua_State* L);         // extention_bind.cpp: methods on the engine classes
void BindUIPanelUtility(lua_State* L);    // ui_panel_utility_bind.cpp
void BindUIEffectBridge(lua_State* L);    // ui_effect_bridge_bind.cpp
void BindUIParallax(lua_State* L);        // ui_parallax_bind.cpp: layer, effect and manager
void BindSheet4SpriteRenderer4Lua(lua_State* L);  // sheet4_anim_bind.cpp
void BindMaterialMgr(lua_State* L);       // material_mgr_bind.cpp
void BindLuaUtil(lua_State* L);           // lua_util_bind.cpp
void BindListPositionCtrl(lua_State* L);  // list_position_ctrl_bind.cpp: the circular list's classes
void BindScratchTicket(lua_State* L);     // scratch_ticket_bind.cpp
void BindRaycastItemDrag(lua_State* L);   // raycast_item_drag_bind.cpp: with its DragEvent
void BindSkeletonWrap(lua_State* L);      // skeleton_wrap_bind.cpp: SkeletonWrap and SkeletonEntry

namespace Exports {
std::vector<vd::lua::Registration> PresentationBindList();
}  // namespace Exports

}  // namespace ZV::Script
