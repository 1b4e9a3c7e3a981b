// vd.Time for scripts: the number of the frame being run, for scripts that pace themselves by frames.
#include "platform/core/time.h"
#include "platform/lua/bind_support.h"
#include "platform/lua/time_bind.h"

namespace ZV::Script {

void BindTime(lua_State* L) {
  vd::lua::Class<vd::Time>(L, "vd.Time").StaticProperty("frameCount", [] { return vd::Time::frameCount(); });
}

}  // namespace ZV::Script
