#pragma once
// The tweening library for scripts: the tween base "vd.Tweening.Tween" with the forms that start
// tweens on engine objects as its static functions, and the enumerations "vd.Tweening.Ease" and
// "vd.Tweening.PathType". The tweener types themselves are registered under this base by the
// script host's base-type list (script_host/bind_base_types.h).
#include <lua.hpp>

#include "platform/lua/value.h"
#include "platform/tween/tween.h"

namespace ZV::Script {

void BindTween(lua_State* L);

// The tween as a script value: as its own tweener type when that type is registered, else as a
// tween (nil for none). The same tween is always the same script object.
vd::lua::Value TweenValue(const vd::tween::TweenHandle& tween);

}  // namespace ZV::Script
