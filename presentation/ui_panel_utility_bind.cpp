// UIPanelUtility offered to scripts.
#include "platform/lua/bind_support.h"
#include "platform/ui/rect_transform.h"
#include "presentation/presentation_bind.h"
#include "presentation/ui_panel_utility.h"

namespace ZV::Script {

// Exposes the panel effects to Lua: the effect numbers as a named enum, the settings as properties
// and fields, and the three play methods with an optional completion function. Effects cross the
// border as plain integers and are cast back to EffectType on the C++ side.
void BindUIPanelUtility(lua_State* L) {
  using P = UIPanelUtility;
  using E = P::EffectType;
  using Action = std::function<void()>;
  // These names must follow the C++ enum by hand: an effect added there has no script name until
  // it is listed here.
  vd::lua::Enum<E>(L, "UIPanelUtility.EffectType",
                   {{"NONE", E::NONE},
                    {"SLIDE_IN_X_LEFT", E::SLIDE_IN_X_LEFT},
                    {"SLIDE_IN_X_RIGHT", E::SLIDE_IN_X_RIGHT},
                    {"SLIDE_IN_Y_DOWN", E::SLIDE_IN_Y_DOWN},
                    {"SLIDE_IN_Y_UP", E::SLIDE_IN_Y_UP},
                    {"SLIDE_OUT_Y_UP", E::SLIDE_OUT_Y_UP},
                    {"SCALE", E::SCALE},
                    {"FadeIn", E::FadeIn},
                    {"FadeOut", E::FadeOut},
                    {"FADE_IN_WITH_SCALE", E::FADE_IN_WITH_SCALE},
                    {"FADE_OUT_WITH_SCALE", E::FADE_OUT_WITH_SCALE}});
  // The casts do not check the range. A number outside the enum is stored as it is and reaches the
  // default branch of PlayEffect, which starts no tween.
  vd::lua::Class<P, vd::Component>(L, "UIPanelUtility")
      .Property("OnEnableEffect", [](P& p) { return static_cast<int32_t>(p.OnEnableEffect); },
                [](P& p, int32_t e) { p.OnEnableEffect = static_cast<E>(e); })
      .Property("OnDisableEffect", [](P& p) { return static_cast<int32_t>(p.OnDisableEffect); },
                [](P& p, int32_t e) { p.OnDisableEffect = static_cast<E>(e); })
      .Property("animRectTransform", [](P& p) { return p.animRectTransform.get(); },
                [](P& p, vd::ui::RectTransform* r) { p.animRectTransform = r; })
      .Field("delta", &P::delta)
      .Field("time", &P::time)
      .Method("PlayEffect", [](P& p, int32_t effect, vd::lua::LuaFunction fn) {
        // The Lua function is moved into a std::function because PlayEffect may keep it until a
        // tween completes, long after this call has returned.
        p.PlayEffect(static_cast<E>(effect), ToCallback<Action>(std::move(fn)));
      }, NoFunction())
      .Method("ShowEnablePanelEffect", [](P& p, vd::lua::LuaFunction fn) { p.ShowEnablePanelEffect(ToCallback<Action>(std::move(fn))); },
              NoFunction())
      .Method("ShowDisablePanelEffect", [](P& p, vd::lua::LuaFunction fn) { p.ShowDisablePanelEffect(ToCallback<Action>(std::move(fn))); },
              NoFunction());
}

}  // namespace ZV::Script
