#pragma once
// vd.UI.UITextTypeWriter offered to scripts. Registers after vd.UI.RichText and vd.Component.
#include "platform/lua/registration.h"

namespace ZV::Script {

void BindUITextTypeWriter(lua_State* L);  // ui_text_type_writer_bind.cpp

}  // namespace ZV::Script
