#pragma once
// The UI toolkit's classes offered to scripts ("vd.UI.*"), a base before its derived classes, and
// the script form of a control's event.
//
// A control's event reaches scripts as a vd.UI.UIEvent: a copy that names the control (weakly) and
// which of its events it is. AddListener(fn) adds the script function as a listener and answers its
// id; RemoveListener(id), RemoveAllListeners() and, for events without arguments, Invoke(). On a
// destroyed control AddListener and Invoke raise an error; RemoveListener answers false.
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/lua/bind_support.h"
#include "platform/lua/registration.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_event.h"

namespace ZV::Script {

struct UIEventHandle {
  std::function<vd::ui::UIEventBase*()> event;  // null once the control is gone
  std::function<int(vd::lua::LuaFunction)> addListener;
  std::function<void()> invoke;  // empty for events with arguments
};

// The handle of the event that `get` answers on `owner`.
template <class C, class... A>
UIEventHandle EventOf(C& owner, vd::ui::UIEvent<A...>& (C::*get)()) {
  vd::Ref<C> ref(&owner);
  UIEventHandle h;
  h.event = [ref, get]() -> vd::ui::UIEventBase* { return ref ? &((*ref).*get)() : nullptr; };
  h.addListener = [ref, get](vd::lua::LuaFunction fn) {
    if (!ref) throw std::runtime_error("the event's control has been destroyed");
    return ((*ref).*get)().AddListener(ScriptCallback<A...>{std::move(fn)});
  };
  if constexpr (sizeof...(A) == 0)
    h.invoke = [ref, get] {
      if (!ref) throw std::runtime_error("the event's control has been destroyed");
      ((*ref).*get)().Invoke();
    };
  return h;
}

// A read-only script property answering the handle of a control's event.
template <class C, class... A>
auto EventProperty(vd::ui::UIEvent<A...>& (C::*get)()) {
  return [get](C& c) { return EventOf(c, get); };
}

// Registers the toolkit's classes: vd.UI.UIEvent, vd.RectTransform, vd.UI.Graphic, vd.UI.Image,
// vd.UI.Selectable, vd.UI.Button, vd.UI.Toggle, vd.UI.Slider, vd.UI.Scrollbar (with their
// enumerations), vd.UI.PointerEventData and vd.UI.EventTrigger. A script adds an event trigger's
// callback with trigger:AddTrigger(eventID, fn) (ids: docs/ui-events.md; an unknown one raises an
// error) and drops every callback of an id with RemoveTriggers(eventID); fn gets the event's
// vd.UI.PointerEventData, which reads as gone once the call is over.
void BindUI(lua_State* L);

// A script function as a listener of an event that passes pointer data: the function gets the
// vd.UI.PointerEventData, which reads as gone once the call is over.
std::function<void(vd::ui::PointerEventData&)> PointerDataListener(vd::lua::LuaFunction fn);

}  // namespace ZV::Script
