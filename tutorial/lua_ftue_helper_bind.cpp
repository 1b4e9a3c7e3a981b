// ZV.FTUE.LuaFtueNetwork and ZV.FTUE.LuaFtueHelper offered to scripts.
#include "tutorial/lua_ftue_helper.h"
#include "tutorial/tutorial_bind.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

using vd::lua::Class;
using vd::lua::LuaTable;
using namespace ZV::FTUE;

// The table is given once, at construction, and can only be read back afterwards; a script that
// wants another table makes another network object.
void BindLuaFtueNetwork(lua_State* L) {
  Class<LuaFtueNetwork, IFtueNetwork>(L, "ZV.FTUE.LuaFtueNetwork")
      .Factory([](LuaTable t) { return std::make_shared<LuaFtueNetwork>(std::move(t)); })
      .Property("ScriptTable", [](LuaFtueNetwork& n) { return n.ScriptTable(); });
}

// No factory is given, so this binding offers scripts no way to construct the helper. ScriptTable
// has a getter alone: changing the table goes through SetScriptTable, which also forgets the
// missing names already logged.
void BindLuaFtueHelper(lua_State* L) {
  Class<LuaFtueHelper, FtueHelper>(L, "ZV.FTUE.LuaFtueHelper")
      .Method("SetScriptTable", [](LuaFtueHelper& h, LuaTable t) { h.SetScriptTable(std::move(t)); })
      .Property("ScriptTable", [](LuaFtueHelper& h) { return h.ScriptTable(); })
      .Property("DialoguePanel", &LuaFtueHelper::DialoguePanel, &LuaFtueHelper::SetDialoguePanel)
      .Method("DisplayText", &LuaFtueHelper::DisplayText)
      .Method("ForceSkip", &LuaFtueHelper::ForceSkip)
      .Method("DirectFinish", &LuaFtueHelper::DirectFinish);
}

}  // namespace ZV::Script
