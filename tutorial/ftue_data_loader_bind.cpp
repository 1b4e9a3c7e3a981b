// ZV.FTUE.FtueDataLoader offered to scripts.
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_script_values.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {

using vd::lua::Class;
using namespace ZV::FTUE;

// A lambda without a declared return type returns by value, so the references the loader hands out
// become copies here. A script changing the section list or an action list changes its own copy,
// while the shared pointers inside still lead to the loader's own sections and actions.
void BindFtueDataLoader(lua_State* L) {
  Class<FtueDataLoader, vd::Component>(L, "ZV.FTUE.FtueDataLoader")
      .StaticProperty("PlayerID", &FtueDataLoader::PlayerID, &FtueDataLoader::SetPlayerID)
      .Static("GetPlayerSavedKey", [](std::string_view key) { return FtueDataLoader::GetPlayerSavedKey(key); })
      .StaticProperty("FtueSectionList", [] { return FtueDataLoader::FtueSectionList(); })
      .StaticProperty("FtueActionData", [] { return Tutorial::ScriptTable(FtueDataLoader::FtueActionData()); })
      .Static("GetFtueActionData", [](std::string name) { return FtueDataLoader::GetFtueActionData(name); })
      .StaticProperty("FtueTriggers", [] { return Tutorial::ScriptTable(FtueDataLoader::FtueTriggers()); })
      .Static("GetTriggeredFtueName", [](std::string_view key) { return FtueDataLoader::GetTriggeredFtueName(key); });
}

}  // namespace ZV::Script
