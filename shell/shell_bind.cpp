// The game-shell classes offered to scripts, in the order they register: the publishing-SDK and
// ads bridges (quick_sdk_manager_bind.cpp, open_ad_manager_bind.cpp), the screenshot bridge
// (screenshot_manager_bind.cpp), then the facade of the
// game's calls into the scripts (script_host/lua_facade_bind.cpp), then the script-binding
// components (script_host/zv_lua_component_bind.cpp), then the map's tile-map helpers, touch
// listener and camera controller.
#include "shell/shell_bind.h"

#include "script_host/lua_facade_bind.h"
#include "script_host/zv_lua_component_bind.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> ShellBindList() {
  return {
      BindQuickSdkManager,
      BindOpenAdManager,
      BindScreenshotManager,
      BindLuaFacade,
      BindZvLuaComponentBase,
      BindZvLuaComponent,
      BindZvLuaSeldomComponentBase,
      BindZvLuaSeldomComponent,
      BindTilemapUtil,
      BindMapPointEventListener,
      BindCameraController,
  };
}

}  // namespace ZV::Script::Exports
