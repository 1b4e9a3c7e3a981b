// vd.UI.ZVButton for scripts: its fields, events and operations.
#include "platform/lua/ui_bind.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_button.h"

namespace ZV::Script {

// Registers the button's C++ members under the names scripts use. Each string is the script-side
// name, so changing one breaks the scripts that use it, while a renamed C++ member only needs its
// pointer changed here.
void BindZVButton(lua_State* L) {
  using vd::ui::ZVButton;
  // Registered ahead of the class because its longPressStatus field has this enum as its type.
  vd::lua::Enum<ZVButton::LongPressStatus>(L, "vd.UI.ZVButton.LongPressStatus",
                                           {{"DISABLE", ZVButton::LongPressStatus::DISABLE},
                                            {"ONCE", ZVButton::LongPressStatus::ONCE},
                                            {"MULTIPLY", ZVButton::LongPressStatus::MULTIPLY}});
  // State such as clicking and lastClickTime is bound straight to the members, while the three
  // events go through EventProperty. The static step has only a getter, so scripts can read it but
  // not assign it.
  vd::lua::Class<ZVButton, vd::ui::Button>(L, "vd.UI.ZVButton")
      .Field("pressScale", &ZVButton::pressScale)
      .Field("buttonEffect", &ZVButton::buttonEffect)
      .Field("buttonEffectDuration", &ZVButton::buttonEffectDuration)
      .Property("onLongPress", EventProperty(&ZVButton::onLongPress))
      .Property("onPointerUp", EventProperty(&ZVButton::onPointerUp))
      .Property("onPointerDown", EventProperty(&ZVButton::onPointerDown))
      .Field("timeThreshold", &ZVButton::timeThreshold)
      .Field("longPressStatus", &ZVButton::longPressStatus)
      .Field("skipClick", &ZVButton::skipClick)
      .Field("clicking", &ZVButton::clicking)
      .Field("clickCooldown", &ZVButton::clickCooldown)
      .Field("lastClickTime", &ZVButton::lastClickTime)
      .Field("oScale", &ZVButton::oScale)
      .StaticProperty("step", [] { return ZVButton::step; })
      .Field("raycastAreaDelta", &ZVButton::raycastAreaDelta)
      .Field("raycastAreaRectTransform", &ZVButton::raycastAreaRectTransform)
      .Method("StartClick", &ZVButton::StartClick)
      .Method("LongPress4Click", &ZVButton::LongPress4Click)
      .Method("OnPointerDownAct", &ZVButton::OnPointerDownAct)
      .Method("OnPointerUpAct", &ZVButton::OnPointerUpAct)
      .Method("SetBtnScale", &ZVButton::SetBtnScale)
      .Method("SetClicking", &ZVButton::SetClicking);
}

}  // namespace ZV::Script
