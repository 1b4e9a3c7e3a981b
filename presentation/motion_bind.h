#pragma once
// The motion classes offered to scripts: the state animator and its state information, the curve
// animator, the simple billboard and the animator helpers. Registers after the engine's classes (vd.Component).
#include "platform/lua/registration.h"

namespace ZV::Script {

void BindMotion(lua_State* L);  // motion_bind.cpp

}  // namespace ZV::Script
