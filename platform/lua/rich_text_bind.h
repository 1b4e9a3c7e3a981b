#pragma once
// vd.UI.RichText and its text information offered to scripts.
struct lua_State;

namespace ZV::Script {

void BindRichText(lua_State* L);

}  // namespace ZV::Script
