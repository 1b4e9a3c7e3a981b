// The UI toolkit's classes that the system's controls build on, with the members scripts use
// (the graphics are in ui_graphic_bind.cpp).
#include "platform/lua/ui_bind.h"

#include <memory>

#include "platform/ui/ui.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

void BindUIEvent(lua_State* L) {
  Class<UIEventHandle>(L, "vd.UI.UIEvent")
      .Method("AddListener", [](UIEventHandle& h, vd::lua::LuaFunction fn) { return h.addListener(std::move(fn)); })
      .Method("RemoveListener",
              [](UIEventHandle& h, int id) {
                vd::ui::UIEventBase* e = h.event();
                return e ? e->RemoveListener(id) : false;
              })
      .Method("RemoveAllListeners",
              [](UIEventHandle& h) {
                if (vd::ui::UIEventBase* e = h.event()) e->RemoveAllListeners();
              })
      .Method("Invoke", [](UIEventHandle& h) {
        if (!h.invoke) throw std::runtime_error("this event takes arguments");
        h.invoke();
      });
}

void BindRectTransform(lua_State* L) {
  using vd::ui::RectTransform;
  Class<RectTransform, vd::Component>(L, "vd.RectTransform")
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
      .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
      .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
      .Property("rect", &RectTransform::rect);
}

void BindSelectable(lua_State* L) {
  using vd::ui::Selectable;
  Class<Selectable, vd::Component>(L, "vd.UI.Selectable")
      .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
      .Method("IsInteractable", &Selectable::IsInteractable)
      .Method("IsActive", &Selectable::IsActive);
}

void BindButton(lua_State* L) {
  using vd::ui::Button;
  Class<Button, vd::ui::Selectable>(L, "vd.UI.Button").Property("onClick", EventProperty(&Button::onClick));
}

void BindToggle(lua_State* L) {
  using vd::ui::Toggle;
  Class<Toggle, vd::ui::Selectable>(L, "vd.UI.Toggle")
      .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .Property("onValueChanged", EventProperty(&Toggle::onValueChanged));
}

void BindSlider(lua_State* L) {
  using vd::ui::Slider;
  vd::lua::Enum<Slider::Direction>(L, "vd.UI.Slider.Direction",
                                   {{"LeftToRight", Slider::Direction::LeftToRight},
                                    {"RightToLeft", Slider::Direction::RightToLeft},
                                    {"BottomToTop", Slider::Direction::BottomToTop},
                                    {"TopToBottom", Slider::Direction::TopToBottom}});
  Class<Slider, vd::ui::Selectable>(L, "vd.UI.Slider")
      .Property("value", &Slider::value, &Slider::SetValue)
      .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
      .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
      .Property("direction", &Slider::direction, &Slider::SetDirection)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
      .Property("onValueChanged", EventProperty(&Slider::onValueChanged));
}

}  // namespace

void BindUI(lua_State* L) {
  for (auto* bind : {BindUIEvent, BindRectTransform, BindSelectable, BindButton, BindToggle, BindSlider})
    bind(L);
}

}  // namespace ZV::Script
