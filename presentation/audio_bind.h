#pragma once
// The sound classes offered to scripts (audio_bind.cpp), for the presentation binding list.
struct lua_State;

namespace ZV::Script {
void BindAudio(lua_State* L);
}  // namespace ZV::Script
