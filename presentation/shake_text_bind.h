#pragma once
// vd.UI.ShakeText offered to scripts. Registers after vd.UI.RichText and vd.Component.
#include "platform/lua/registration.h"

namespace ZV::Script {

void BindShakeText(lua_State* L);  // shake_text_bind.cpp

}  // namespace ZV::Script
