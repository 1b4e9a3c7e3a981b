#pragma once
// The tweener types that scripts see under the tween base "vd.Tweening.Tween" (registered with the
// engine's classes, platform/lua/tween_bind.h): one registration function, reg, for the seven
// kinds of value a tween moves (3-vector, 3-vector path, 3-vector array, colour, rotation kept as
// a quaternion and tweened as Euler angles, 2-vector, float). A tween handed to a script is boxed
// as its own tweener type, and so answers the base's operations as well as its own.
//
// Each type also offers To(getter, setter, end, duration): a tween over two script functions, made
// and started at once. The getter is asked once, when the tween starts; a getter that fails or
// answers a value of another kind starts from the type's zero value (one "[Lua]" line). The tween
// holds both functions until it ends.
#include <lua.hpp>

#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

class BindBaseTypes {
 public:
  static std::vector<vd::lua::Registration> GetBindList();
  static void reg(lua_State* L);
};

}  // namespace ZV::Script
