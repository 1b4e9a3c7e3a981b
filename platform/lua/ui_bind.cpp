// The UI toolkit's classes that the system's controls build on, with the members scripts use
// (the graphics are in ui_graphic_bind.cpp).
#include "platform/lua/ui_bind.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/lua/box.h"
#include "platform/ui/ui.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// Pointer data handed to a script for the duration of one callback.
struct LentPointerData {
  // Not owned: the data belongs to whoever raised the event, so this pointer may be followed only
  // while the lease holds true.
  vd::ui::PointerEventData* data = nullptr;
  // Shared with the callback that lends the data, which turns it false at the end of the call.
  std::shared_ptr<const bool> lease;
};

}  // namespace
}  // namespace ZV::Script

// Lets LentPointerData be an argument of a script call. The specialisation has to stand outside
// ZV::Script, in a namespace that encloses vd::lua, and ahead of the first call that uses it,
// which is why the namespaces are closed and opened again around it.
template <>
struct vd::lua::Convert<ZV::Script::LentPointerData> {
  using Type = ZV::Script::LentPointerData;
  // The same name as the class registered in BindPointerEventData; keep the two in step.
  static std::string Name() { return "vd.UI.PointerEventData"; }
  // The conversion runs only towards scripts. Match and TryGet turn every script value down, so a
  // lent object cannot come back into C++ as a LentPointerData.
  static int Match(lua_State*, int) { return 0; }
  static bool TryGet(lua_State*, int, Type&) { return false; }
  // The lease goes along with the pointer, because the pointer alone cannot tell that the callback
  // has ended.
  static void Push(lua_State* L, const Type& v) { vd::lua::PushLentObject(L, v.data, v.lease); }
};

namespace ZV::Script {
namespace {

// A script function as an event trigger's callback: it gets the pointer data, valid during the call.
struct ScriptTriggerCallback {
  vd::lua::LuaFunction fn;
  // Lends the data for one call: makes a lease, runs the function with it and ends the lease on
  // the way out. It is const, so one callback can run many times, with a new lease each time.
  void operator()(vd::ui::PointerEventData& data) const {
    // A fresh flag for each call, so ending one call does not affect data lent by another, such as
    // a nested event.
    auto lease = std::make_shared<bool>(true);
    // Ending the lease in a destructor covers an exception as well as a normal return. `end` is
    // declared after `lease` and so is destroyed first, while the flag it refers to still exists.
    struct EndLease {
      bool& valid;
      ~EndLease() { valid = false; }
    } end{*lease};
    // A script that stores its argument and reads it in a later frame meets a lease that is
    // already false, whatever has become of the data by then.
    fn.Run(LentPointerData{&data, lease});
  }
};

void BindPointerEventData(lua_State* L) {
  using vd::ui::PointerEventData;
  // Apart from useDragThreshold the members are read-only to scripts. The button is given as an
  // integer, and the four object members unwrap the engine's references with get().
  Class<PointerEventData>(L, "vd.UI.PointerEventData")
      .Property("button", [](PointerEventData& d) { return static_cast<int>(d.button); })
      .ReadOnlyField("pointerId", &PointerEventData::pointerId)
      .ReadOnlyField("position", &PointerEventData::position)
      .ReadOnlyField("delta", &PointerEventData::delta)
      .ReadOnlyField("pressPosition", &PointerEventData::pressPosition)
      .ReadOnlyField("scrollDelta", &PointerEventData::scrollDelta)
      .ReadOnlyField("dragging", &PointerEventData::dragging)
      .Field("useDragThreshold", &PointerEventData::useDragThreshold)
      .ReadOnlyField("pointerCurrentWorldPosition", &PointerEventData::pointerCurrentWorldPosition)
      .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.get(); })
      .Property("pointerCurrentRaycast", [](PointerEventData& d) { return d.pointerCurrentRaycast.get(); })
      .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.get(); })
      .Property("pointerDrag", [](PointerEventData& d) { return d.pointerDrag.get(); });
}

// Turns a script's number into a trigger type, or throws. Valid ids run from 0 to Cancel, so -1
// and Cancel + 1 are both refused; Cancel has to remain the highest enumerator, since one placed
// after it would be rejected here.
vd::ui::EventTriggerType CheckedTriggerType(int eventID) {
  if (eventID < 0 || eventID > static_cast<int>(vd::ui::EventTriggerType::Cancel))
    throw std::runtime_error("unknown event id " + std::to_string(eventID));
  return static_cast<vd::ui::EventTriggerType>(eventID);
}

void BindEventTrigger(lua_State* L) {
  using vd::ui::EventTrigger;
  Class<EventTrigger, vd::Component>(L, "vd.UI.EventTrigger")
      .Property("triggerCount", [](EventTrigger& t) { return static_cast<int>(t.triggers().size()); })
      .Method("AddTrigger",
              [](EventTrigger& t, int eventID, vd::lua::LuaFunction fn) {
                // The id is checked before Add runs, so an unknown one leaves the trigger
                // unchanged.
                t.Add(CheckedTriggerType(eventID)).AddListener(ScriptTriggerCallback{std::move(fn)});
              })
      .Method("RemoveTriggers", [](EventTrigger& t, int eventID) {
        // Compares plain integers without CheckedTriggerType: an id that no entry carries removes
        // nothing and raises no error. All entries with the id go, also those that C++ code added.
        std::erase_if(t.triggers(), [&](const EventTrigger::Entry& e) { return static_cast<int>(e.eventID) == eventID; });
      });
  // An entry made by a script: its event id and, when given, a script function as its callback.
  using Entry = EventTrigger::Entry;
  Class<Entry>(L, "vd.UI.EventTrigger.Entry")
      .Factory(
          [](int eventID, vd::lua::LuaFunction fn) {
            auto e = std::make_shared<Entry>();
            // An unknown id throws here, and the shared pointer frees the half-made entry.
            e->eventID = CheckedTriggerType(eventID);
            // When the script leaves the function out, the default is an empty LuaFunction; the
            // entry then starts without a listener.
            if (fn.Valid()) e->callback->AddListener(ScriptTriggerCallback{std::move(fn)});
            return e;
          },
          vd::lua::Defaults(vd::lua::LuaFunction{}))
      .Property("eventID", [](Entry& e) { return static_cast<int>(e.eventID); },
                [](Entry& e, int eventID) { e.eventID = CheckedTriggerType(eventID); });
}

void BindScrollbar(lua_State* L) {
  using vd::ui::Scrollbar;
  // Naming Selectable as the base means BindSelectable has to run first; BindUI's list sees to
  // that.
  Class<Scrollbar, vd::ui::Selectable>(L, "vd.UI.Scrollbar")
      .Property("value", &Scrollbar::value, &Scrollbar::SetValue)
      .Property("size", &Scrollbar::size, &Scrollbar::SetSize)
      .Property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps)
      .Property("direction", &Scrollbar::direction, &Scrollbar::SetDirection)
      .Property("handleRect", &Scrollbar::handleRect, &Scrollbar::SetHandleRect)
      .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify)
      .Property("onValueChanged", EventProperty(&Scrollbar::onValueChanged));
}

void BindUIEvent(lua_State* L) {
  Class<UIEventHandle>(L, "vd.UI.UIEvent")
      .Method("AddListener", [](UIEventHandle& h, vd::lua::LuaFunction fn) { return h.addListener(std::move(fn)); })
      .Method("RemoveListener",
              [](UIEventHandle& h, int id) {
                // The handle looks the event up on each call instead of keeping a pointer, since
                // the control may be destroyed while a script still holds the handle.
                vd::ui::UIEventBase* e = h.event();
                return e ? e->RemoveListener(id) : false;
              })
      .Method("RemoveAllListeners",
              [](UIEventHandle& h) {
                // On a destroyed control this does nothing, as there are no listeners left to
                // remove.
                if (vd::ui::UIEventBase* e = h.event()) e->RemoveAllListeners();
              })
      .Method("Invoke", [](UIEventHandle& h) {
        // EventOf fills `invoke` only for events without arguments. Testing it first gives the
        // script a message that says so, where calling the empty function would throw
        // std::bad_function_call.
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
  // Each read of onClick builds a new handle through EventOf, so two reads give separate handles
  // that reach the same event.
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

// Gives code outside this file the same lending rule as event triggers, without exposing
// ScriptTriggerCallback.
std::function<void(vd::ui::PointerEventData&)> PointerDataListener(vd::lua::LuaFunction fn) {
  return ScriptTriggerCallback{std::move(fn)};
}

void BindUI(lua_State* L) {
  // The order matters: BindSelectable comes before the button, toggle, slider and scrollbar, which
  // name Selectable as their base. A new control belongs after the binder of its base.
  for (auto* bind : {BindUIEvent, BindRectTransform, BindSelectable, BindButton, BindToggle, BindSlider, BindScrollbar,
                     BindPointerEventData, BindEventTrigger})
    bind(L);
}

}  // namespace ZV::Script
