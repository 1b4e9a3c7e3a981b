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

namespace Exports {
std::vector<vd::lua::Registration> PresentationBindList();
}  // namespace Exports

}  // namespace ZV::Script
