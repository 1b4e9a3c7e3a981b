/*
 * Exposes the tweeners to Lua, each with a static To that takes a script getter, a script setter,
 * the target and the timing. ScriptGetter and ScriptSetter wrap the two functions as typed
 * callbacks, To builds a shared tweener around them and passes it to Run, and TweenValue makes the
 * script's result from that. A getter that fails or answers the wrong type yields a zero value to
 * the tweener.
 */
#include "script_host/bind_base_types.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/core/log.h"
#include "platform/lua/bind_support.h"
#include "platform/lua/math_convert.h"
#include "platform/lua/tween_bind.h"
#include "platform/tween/tween.h"

namespace ZV::Script {

namespace {

using vd::lua::LuaFunction;

// The script getter as the tweener's getter: the value it answers, or T's zero value.
template <class T>
vd::tween::Getter<T> ScriptGetter(LuaFunction fn, const char* type) {
  // The closure owns the script function but stores only the pointer to the type name, so that
  // text has to outlive the tween; the callers here pass string literals.
  return [fn = std::move(fn), type]() -> T {
    if (!fn.Valid()) return T{};
    std::optional<vd::lua::Value> v = fn.Call();
    if (!v) return T{};  // the script error is logged by the call
    try {
      // As throws when the value does not convert; catching it here keeps the exception out of the
      // tweener's code.
      return v->As<T>();
    } catch (const std::exception& e) {
      vd::Log::Error(std::string("[Lua] ") + type + ".To: the getter's value does not convert: " + e.what());
      return T{};
    }
  };
}

template <class T>
vd::tween::Setter<T> ScriptSetter(LuaFunction fn) {
  return [fn = std::move(fn)](T value) {
    if (fn.Valid()) fn.Run(value);
  };
}

template <class Tweener, class V>
void ValueTweenerMembers(vd::lua::Class<Tweener, vd::tween::Tween>& cls, const char* name) {
  // V is the type the callbacks exchange and also the type of the end value, so this fits tweeners
  // whose target has the same type as their current value.
  cls.Static("To",
             [name](LuaFunction get, LuaFunction set, V end, float duration) {
               return TweenValue(vd::tween::Run(std::make_shared<Tweener>(ScriptGetter<V>(std::move(get), name),
                                                                         ScriptSetter<V>(std::move(set)), end, duration)));
             })
      .Property("startValue", [](Tweener& t) { return t.startValue(); })
      .Property("endValue", [](Tweener& t) { return t.endValue(); });
}

}  // namespace

std::vector<vd::lua::Registration> BindBaseTypes::GetBindList() { return {&BindBaseTypes::reg}; }

void BindBaseTypes::reg(lua_State* L) {
  using namespace vd::tween;
  using vd::lua::Class;
  using vd::lua::Defaults;
  using vd::Vector3;
  {
    // Named because ValueTweenerMembers takes the class by non-const reference, which a temporary
    // cannot bind to; the block limits the name to one class.
    Class<Vector3Tweener, Tween> c(L, "vd.Tweening.Vector3Tweener");
    ValueTweenerMembers<Vector3Tweener, Vector3>(c, "vd.Tweening.Vector3Tweener");
  }
  // Only type 1 selects CatmullRom; an omitted type, 0 or another number such as 2 gives Linear.
  Class<PathTweener, Tween>(L, "vd.Tweening.PathTweener")
      .Static(
          "To",
          [](LuaFunction get, LuaFunction set, std::vector<Vector3> points, float duration, int type) {
            return TweenValue(Run(std::make_shared<PathTweener>(ScriptGetter<Vector3>(std::move(get), "vd.Tweening.PathTweener"),
                                                                ScriptSetter<Vector3>(std::move(set)), std::move(points), duration,
                                                                type == 1 ? PathType::CatmullRom : PathType::Linear)));
          },
          Defaults(0))
      .Property("pathLength", &PathTweener::pathLength)
      .Method("PointAt", &PathTweener::PointAt);
  // Takes a list of durations where the other tweeners take one; both lists are moved into the
  // tweener.
  Class<Vector3ArrayTweener, Tween>(L, "vd.Tweening.Vector3ArrayTweener")
      .Static("To", [](LuaFunction get, LuaFunction set, std::vector<Vector3> ends, std::vector<float> durations) {
        return TweenValue(Run(std::make_shared<Vector3ArrayTweener>(
            ScriptGetter<Vector3>(std::move(get), "vd.Tweening.Vector3ArrayTweener"), ScriptSetter<Vector3>(std::move(set)),
            std::move(ends), std::move(durations))));
      });
  {
    Class<ColorTweener, Tween> c(L, "vd.Tweening.ColorTweener");
    ValueTweenerMembers<ColorTweener, vd::Color>(c, "vd.Tweening.ColorTweener");
  }
  // The callbacks exchange quaternions while the target is a Vector3 of Euler angles, so the
  // shared ValueTweenerMembers, with its single type V, does not fit.
  Class<RotationTweener, Tween>(L, "vd.Tweening.RotationTweener")
      .Static("To",
              [](LuaFunction get, LuaFunction set, Vector3 endEuler, float duration) {
                return TweenValue(Run(std::make_shared<RotationTweener>(
                    ScriptGetter<vd::Quaternion>(std::move(get), "vd.Tweening.RotationTweener"),
                    ScriptSetter<vd::Quaternion>(std::move(set)), endEuler, duration)));
              })
      .Property("startEuler", &RotationTweener::startEuler);
  {
    Class<Vector2Tweener, Tween> c(L, "vd.Tweening.Vector2Tweener");
    ValueTweenerMembers<Vector2Tweener, vd::Vector2>(c, "vd.Tweening.Vector2Tweener");
  }
  {
    Class<FloatTweener, Tween> c(L, "vd.Tweening.FloatTweener");
    ValueTweenerMembers<FloatTweener, float>(c, "vd.Tweening.FloatTweener");
  }
}

}  // namespace ZV::Script
