/*
 * Offers the tween library to scripts: two enumerations and the Tween class, whose static
 * functions start tweens on graphics, rect transforms and transforms. The DO functions pass the
 * handle they get from the library through TweenValue, which looks for a registered tweener type
 * that fits, so that a script sees the members of that type and not just those of the base. The
 * lookup happens on each call and not while binding, so the tweener types may be registered after
 * BindTween has run; a tween whose type is not registered is handed out as a plain Tween.
 */
#include "platform/lua/tween_bind.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/core/scene.h"
#include "platform/lua/bind_support.h"
#include "platform/lua/math_convert.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace ZV::Script {

namespace {
// Tries one tweener type. It writes `out` only on success, so TweenValue can pass the same
// variable to one attempt after another.
template <class T>
bool PushAs(const vd::tween::TweenHandle& tween, vd::lua::Value& out) {
  // A type without a script class has to be passed over even when the tween is a T, so that the
  // caller can still fall back to the base type.
  if (!vd::lua::ClassOf<T>()) return false;
  // The cast shares ownership with the handle, so the typed pointer names the same tween object
  // and keeps it alive.
  auto typed = std::dynamic_pointer_cast<T>(tween);
  if (!typed) return false;
  out = vd::lua::Value::Of(typed);
  return true;
}
}  // namespace

vd::lua::Value TweenValue(const vd::tween::TweenHandle& tween) {
  using namespace vd::tween;
  // Without a tween the result is a default Value; the attempts below would all fail and the
  // fallback would wrap a null handle.
  if (!tween) return {};
  vd::lua::Value v;
  // The chain stops at the first attempt that succeeds: a tween that is only a Vector3Tweener
  // fails the first two, is stored by the third, and the last four are not tried. A new tweener
  // type needs an attempt of its own here, or scripts get it as a plain Tween.
  if (PushAs<FloatTweener>(tween, v) || PushAs<Vector2Tweener>(tween, v) || PushAs<Vector3Tweener>(tween, v) ||
      PushAs<ColorTweener>(tween, v) || PushAs<RotationTweener>(tween, v) || PushAs<PathTweener>(tween, v) ||
      PushAs<Vector3ArrayTweener>(tween, v))
    return v;
  return vd::lua::Value::Of(tween);
}

void BindTween(lua_State* L) {
  using vd::lua::Class;
  using vd::lua::Defaults;
  using vd::tween::Ease;
  using vd::tween::Tween;
  using vd::tween::TweenHandle;
  using Graphic = vd::ui::Graphic;
  using RectTransform = vd::ui::RectTransform;
  // Scripts look eases up by these names, while SetEase and the `ease` property below carry them
  // as plain integers.
  vd::lua::Enum<Ease>(L, "vd.Tweening.Ease",
                      {{"Unset", Ease::Unset},         {"Linear", Ease::Linear},           {"InSine", Ease::InSine},
                       {"OutSine", Ease::OutSine},     {"InOutSine", Ease::InOutSine},     {"InQuad", Ease::InQuad},
                       {"OutQuad", Ease::OutQuad},     {"InOutQuad", Ease::InOutQuad},     {"InCubic", Ease::InCubic},
                       {"OutCubic", Ease::OutCubic},   {"InOutCubic", Ease::InOutCubic},   {"InQuart", Ease::InQuart},
                       {"OutQuart", Ease::OutQuart},   {"InOutQuart", Ease::InOutQuart},   {"InQuint", Ease::InQuint},
                       {"OutQuint", Ease::OutQuint},   {"InOutQuint", Ease::InOutQuint},   {"InExpo", Ease::InExpo},
                       {"OutExpo", Ease::OutExpo},     {"InOutExpo", Ease::InOutExpo},     {"InCirc", Ease::InCirc},
                       {"OutCirc", Ease::OutCirc},     {"InOutCirc", Ease::InOutCirc},     {"InElastic", Ease::InElastic},
                       {"OutElastic", Ease::OutElastic}, {"InOutElastic", Ease::InOutElastic}, {"InBack", Ease::InBack},
                       {"OutBack", Ease::OutBack},     {"InOutBack", Ease::InOutBack},     {"InBounce", Ease::InBounce},
                       {"OutBounce", Ease::OutBounce}, {"InOutBounce", Ease::InOutBounce}, {"Flash", Ease::Flash},
                       {"InFlash", Ease::InFlash},     {"OutFlash", Ease::OutFlash},       {"InOutFlash", Ease::InOutFlash}});
  vd::lua::Enum<vd::tween::PathType>(L, "vd.Tweening.PathType",
                                     {{"Linear", vd::tween::PathType::Linear}, {"CatmullRom", vd::tween::PathType::CatmullRom}});
  Class<Tween>(L, "vd.Tweening.Tween")
      .Method("OnComplete",
              [](Tween& t, vd::lua::LuaFunction fn) { return t.OnComplete(ToCallback<std::function<void()>>(std::move(fn))); },
              NoFunction())
      .Method("SetEase", [](Tween& t, int ease) { return t.SetEase(ease); })
      .Method("SetDelay", [](Tween& t, float seconds) { return t.SetDelay(seconds); })
      .Method("SetUpdate", [](Tween& t, bool unscaled) { return t.SetUpdate(unscaled); })
      .Method("Kill", [](Tween& t, bool complete) { t.Kill(complete); }, Defaults(false))
      .Method("IsActive", &Tween::IsActive)
      .Method("IsComplete", &Tween::IsComplete)
      .Method("Elapsed", &Tween::Elapsed)
      .Property("duration", &Tween::duration)
      .Property("delay", &Tween::delay)
      .Property("unscaled", &Tween::unscaled)
      .Property("ease", [](Tween& t) { return static_cast<int>(t.ease()); })
      .Static("DOFade", [](Graphic* g, float alpha, float d) { return TweenValue(vd::tween::DOFade(g, alpha, d)); })
      .Static("DOColor", [](Graphic* g, vd::Color c, float d) { return TweenValue(vd::tween::DOColor(g, c, d)); })
      .Static("DOAnchorPos", [](RectTransform* r, vd::Vector2 p, float d) { return TweenValue(vd::tween::DOAnchorPos(r, p, d)); })
      .Static("DOAnchorPosX", [](RectTransform* r, float x, float d) { return TweenValue(vd::tween::DOAnchorPosX(r, x, d)); })
      .Static("DOAnchorPosY", [](RectTransform* r, float y, float d) { return TweenValue(vd::tween::DOAnchorPosY(r, y, d)); })
      .Static("DOScale", [](vd::Transform* t, vd::Vector3 v, float d) { return TweenValue(vd::tween::DOScale(t, v, d)); })
      .Static("DOMove", [](vd::Transform* t, vd::Vector3 v, float d) { return TweenValue(vd::tween::DOMove(t, v, d)); })
      .Static("DOLocalMove", [](vd::Transform* t, vd::Vector3 v, float d) { return TweenValue(vd::tween::DOLocalMove(t, v, d)); })
      .Static("DOLocalRotate",
              [](vd::Transform* t, vd::Vector3 euler, float d) { return TweenValue(vd::tween::DOLocalRotate(t, euler, d)); })
      .Static(
          "DOPath",
          [](vd::Transform* t, std::vector<vd::Vector3> points, float d, int type) {
            // Only 1 selects CatmullRom. The default 0 gives Linear, and so does any other number:
            // 7 raises no error and makes a straight path.
            return TweenValue(vd::tween::DOPath(t, std::move(points), d,
                                                type == 1 ? vd::tween::PathType::CatmullRom : vd::tween::PathType::Linear));
          },
          Defaults(0))
      .Static("KillTweensOf", [](vd::Object* target, bool complete) { return static_cast<int>(vd::tween::KillTweensOf(target, complete)); },
              Defaults(false))
      .Static("ActiveCount", [] { return static_cast<int>(vd::tween::ActiveCount()); });
}

}  // namespace ZV::Script
