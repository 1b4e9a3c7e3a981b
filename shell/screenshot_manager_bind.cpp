// ZV.ScreenshotManager offered to scripts: captures, share images, photo saves and the screen
// orientation. Functions given by scripts are called with (texture) for captures and (path,
// texture) for share images.
#include <optional>
#include <string>
#include <utility>

#include "platform/lua/bind_support.h"
#include "shell/screenshot_manager.h"
#include "shell/shell_bind.h"

namespace ZV::Script {

// Registers the screenshot service with the script state, joining C++ members to the names scripts
// call. Members with plain arguments are bound directly; the two that take a script function go
// through lambdas, which turn it into the callback type the service expects and hand it over by
// move. The two textures are properties with a getter alone, so a script reads the service's
// current value and has no setter here.
void BindScreenshotManager(lua_State* L) {
  using S = ZV::ScreenshotManager;
  using vd::lua::LuaFunction;
  vd::lua::Class<S, vd::Component>(L, "ZV.ScreenshotManager")
      .Include(kServiceMembers)
      .Method("SetOrientationPortrait", &S::SetOrientationPortrait)
      .Method("SetAutoOrientation", &S::SetAutoOrientation)
      .Method("SetOrientation", &S::SetOrientation)
      .Method("Screenshot", &S::Screenshot)
      .Method("ScreenShotTex",
              [](S& self, LuaFunction fn) { self.ScreenShotTex(ToCallback<S::ScreenshotCallBack>(std::move(fn))); })
      .Method("ScreenshotHandler", &S::ScreenshotHandler)
      .Method("ScreenShotFile", &S::ScreenShotFile)
      .Method("SaveScreenshot", &S::SaveScreenshot)
      .Method("ShareScreenshot",
              [](S& self, int width, int height, bool map, bool ui, bool save, LuaFunction fn,
                 std::optional<std::string> imageName) {
                // Defaults covers the last argument: a script that leaves out imageName gets an
                // empty optional here, which stays distinct from an empty string.
                self.ShareScreenshot(width, height, map, ui, save, ToCallback<S::ShareCallBack>(std::move(fn)),
                                     std::move(imageName));
              },
              vd::lua::Defaults(std::optional<std::string>{}))
      .Method("SaveShareScreenshot", &S::SaveShareScreenshot)
      .Method("SavePhoto", &S::SavePhoto)
      .Method("SaveSharePhoto", &S::SaveSharePhoto)
      .Property("ScreenTexture", [](S& self) { return self.ScreenTexture; })
      .Property("ShareScreenTexture", [](S& self) { return self.ShareScreenTexture; });
}

}  // namespace ZV::Script
