#pragma once
// The tutorial classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class (or small group), defined beside the class (<file>_bind.cpp).
void BindFtueEnums(lua_State* L);          // ftue_action_bind.cpp
void BindFtueState(lua_State* L);
void BindActionTrigger(lua_State* L);
void BindCallbackTrigger(lua_State* L);
void BindFtueAction(lua_State* L);
void BindFtueActionTag(lua_State* L);      // ftue_tags_bind.cpp
void BindFtueSectionTag(lua_State* L);
void BindFtueSectionTagCollection(lua_State* L);
void BindFtueSection(lua_State* L);        // ftue_section_bind.cpp
void BindFtueDataLoader(lua_State* L);     // ftue_data_loader_bind.cpp
void BindIFtueNetwork(lua_State* L);       // ftue_helper_bind.cpp
void BindFtueHelper(lua_State* L);
void BindLuaFtueNetwork(lua_State* L);     // lua_ftue_helper_bind.cpp
void BindLuaFtueHelper(lua_State* L);
void BindFtueManager(lua_State* L);        // ftue_manager_bind.cpp
void BindFTUEMask(lua_State* L);           // ftue_mask_bind.cpp
void BindFtuePanelParams(lua_State* L);    // ftue_panel_view_bind.cpp
void BindHintCellView(lua_State* L);
void BindFtuePanelView(lua_State* L);

namespace Exports {
std::vector<vd::lua::Registration> TutorialBindList();
}  // namespace Exports

}  // namespace ZV::Script
