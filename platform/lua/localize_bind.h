#pragma once
// The localisation package offered to scripts (vd.Localize.LanguageSource, LocalizationManager).
struct lua_State;

namespace ZV::Script {

void BindLocalize(lua_State* L);

}  // namespace ZV::Script
