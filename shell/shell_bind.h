#pragma once
// The shell classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class, defined beside the class (<file>_bind.cpp).
void BindQuickSdkManager(lua_State* L);  // quick_sdk_manager_bind.cpp
void BindOpenAdManager(lua_State* L);    // open_ad_manager_bind.cpp
void BindTilemapUtil(lua_State* L);      // tilemap_util_bind.cpp
void BindScreenshotManager(lua_State* L);  // screenshot_manager_bind.cpp
void BindMapPointEventListener(lua_State* L);  // map_point_event_listener_bind.cpp
void BindCameraController(lua_State* L);       // camera_controller_bind.cpp

namespace Exports {
std::vector<vd::lua::Registration> ShellBindList();
}  // namespace Exports

}  // namespace ZV::Script
