// The facade of the game's calls into the scripts (vandorill.Lua), offered as a class table only.
#include "script_host/lua_facade_bind.h"

#include "platform/lua/bind_support.h"
#include "script_host/lua_facade.h"

namespace ZV::Script {

// The facade is the host's way into the scripts; scripts see its class table and nothing of it.
void BindLuaFacade(lua_State* L) { vd::lua::Class<vandorill::Lua::LuaFacade>(L, "vandorill.Lua.LuaFacade"); }

}  // namespace ZV::Script
