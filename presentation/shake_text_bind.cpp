// vd.UI.ShakeText offered to scripts.
#include "presentation/shake_text_bind.h"

#include "platform/lua/bind_support.h"
#include "presentation/shake_text.h"

namespace ZV::Script {

// Registers the label property, the four shake settings, DOShake and the callback slot. The script
// function is turned into a std::function before DOShake stores it.
void BindShakeText(lua_State* L) {
  using vd::ui::RichText;
  using vd::ui::ShakeText;
  auto cls = vd::lua::Class<ShakeText, vd::Component>(L, "vd.UI.ShakeText");
  // Reading richText runs the component's own lookup, so a first read can find the label on the
  // same object and keep it.
  cls.Property("richText", [](ShakeText& s) { return s.richText(); }, [](ShakeText& s, RichText* label) { s.SetRichText(label); })
      .Field("shakeAngle", &ShakeText::shakeAngle)
      .Field("shakeDuration", &ShakeText::shakeDuration)
      .Field("delayBetweenChars", &ShakeText::delayBetweenChars)
      .Field("scaleAmount", &ShakeText::scaleAmount)
      .Method("DOShake", [](ShakeText& s, vd::lua::LuaFunction fn) { s.DOShake(ToCallback<std::function<void()>>(std::move(fn))); },
              NoFunction());
  CallbackField(cls, "_callback", &ShakeText::_callback);
}

}  // namespace ZV::Script
