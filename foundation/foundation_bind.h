#pragma once
// The foundation classes offered to scripts, in the order they register.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class, defined beside the class (<file>_bind.cpp).
void BindStringExtension(lua_State* L);     // extensions_bind.cpp
void BindTransformExtension(lua_State* L);  // scene_extensions_bind.cpp
void BindTimerData(lua_State* L);           // timer_manager_bind.cpp
void BindTimerManager(lua_State* L);
void BindStatisticResult(lua_State* L);     // performance_manager_bind.cpp
void BindPerformanceManager(lua_State* L);
void BindTimeUtil(lua_State* L);            // time_util_bind.cpp
void BindPlatformUtil(lua_State* L);        // platform_util_bind.cpp
void BindBehaviour(lua_State* L);           // zv_behaviour_bind.cpp
void BindYieldHelper(lua_State* L);         // yield_helper_bind.cpp
void BindGameConfig(lua_State* L);          // game_config_bind.cpp
void BindPerformanceMonitor(lua_State* L);  // performance_monitor_bind.cpp

namespace Exports {
std::vector<vd::lua::Registration> FoundationBindList();
}  // namespace Exports

}  // namespace ZV::Script
