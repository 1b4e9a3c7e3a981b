// ZV.Animation.Sheet4SpriteRenderer4Lua offered to scripts.
#include "platform/lua/bind_support.h"
#include "presentation/presentation_bind.h"
#include "presentation/sheet4_anim.h"

namespace ZV::Script {

// Names vd::Component as the base, so the player members a script needs are listed here one by
// one. animType crosses as an integer with the same rule as scene loading, 0 for Once and the rest
// for Loop. SetCallback accepts a function that is then ignored.
void BindSheet4SpriteRenderer4Lua(lua_State* L) {
  using S = ZV::Animation::Sheet4SpriteRenderer4Lua;
  vd::lua::Class<S, vd::Component>(L, "ZV.Animation.Sheet4SpriteRenderer4Lua")
      .Property("animType", [](S& s) { return static_cast<int>(s.animType); },
                [](S& s, int t) { s.animType = t == 0 ? S::Sheet4AnimType::Once : S::Sheet4AnimType::Loop; })
      .Field("interval", &S::interval)
      .Field("time", &S::time)
      .Field("index", &S::index)
      .Method("ResetStatus", &S::ResetStatus)
      .Method("SetCallback", [](S& s, vd::lua::LuaFunction fn) { s.SetCallback(ToCallback<std::function<void()>>(std::move(fn))); },
              NoFunction());
}

}  // namespace ZV::Script
