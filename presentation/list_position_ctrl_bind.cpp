// The circular list's classes offered to scripts, in the UI toolkit's namespace.
#include "platform/lua/bind_support.h"
#include "platform/lua/ui_bind.h"
#include "platform/ui/ui.h"
#include "presentation/list_position_ctrl.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

// Registers the banks, the box, the click event and the enums ahead of the controller whose
// members use them; ListBank names BaseListBank as its base, so that one comes first. Plain
// members are bound by pointer. Lambdas stand where a handle has to be unwrapped, a pointer turned
// into a reference, or a list rebuilt for the script.
void BindListPositionCtrl(lua_State* L) {
  using vd::lua::Class;
  using vd::ui::BaseListBank;
  using vd::ui::ListBank;
  using vd::ui::ListBox;
  using vd::ui::ListBoxClickEvent;
  using C = vd::ui::ListPositionCtrl;

  // The controller's listBank property is typed as this base class, so these two queries are the
  // ones a script can use whichever kind of bank is set.
  Class<BaseListBank, vd::Component>(L, "vd.UI.BaseListBank")
      .Method("GetListContent", &BaseListBank::GetListContent)
      .Method("GetListLength", &BaseListBank::GetListLength);
  Class<ListBank, BaseListBank>(L, "vd.UI.ListBank")
      .Method("InitCellCount", &ListBank::InitCellCount)
      .Field("contents", &ListBank::contents);

  // Writing content casts the given component to Text: nil or a component of another kind leaves
  // the box without content instead of raising an error. The ID and the two neighbour links have a
  // getter and no setter, so scripts can follow the chain of boxes but not relink it.
  Class<ListBox, vd::Component>(L, "vd.UI.ListBox")
      .Method("GetContentID", &ListBox::GetContentID)
      .Method("GetCurrentContentID", &ListBox::GetCurrentContentID)
      .Method("UpdatePosition", &ListBox::UpdatePosition)
      .Method("ShowBoxInfo", &ListBox::ShowBoxInfo)
      .Property("content", [](ListBox& b) -> vd::Component* { return b.content.get(); },
                [](ListBox& b, vd::Component* c) { b.content = dynamic_cast<vd::ui::Text*>(c); })
      .Property("listBoxID", [](ListBox& b) { return b.listBoxID; })
      .Property("lastListBox", [](ListBox& b) { return b.lastListBox.get(); })
      .Property("nextListBox", [](ListBox& b) { return b.nextListBox.get(); })
      .Include([](auto& cls) {
        // CallbackField takes the class builder as an argument and so cannot be chained like
        // Method; Include hands it the builder in the middle of the chain.
        CallbackField(cls, "delegateFunction", &ListBox::delegateFunction);
        CallbackField(cls, "localScaleCallback", &ListBox::localScaleCallback);
      });

  // AddListener needs a lambda because scripts pass a Lua function, which ToCallback turns into
  // the event's Listener type. Whatever the event's own AddListener returns goes back to the
  // script.
  Class<ListBoxClickEvent>(L, "vd.UI.ListBoxClickEvent")
      .Method("AddListener",
              [](ListBoxClickEvent& e, vd::lua::LuaFunction fn) { return e.AddListener(ToCallback<ListBoxClickEvent::Listener>(std::move(fn))); })
      .Method("RemoveListener", &ListBoxClickEvent::RemoveListener)
      .Method("RemoveAllListeners", &ListBoxClickEvent::RemoveAllListeners)
      .Method("Invoke", &ListBoxClickEvent::Invoke)
      .Method("GetPersistentEventCount", &ListBoxClickEvent::GetPersistentEventCount);

  // The names are listed by hand: a value added to the C++ enum stays unknown to scripts until it
  // is added here too.
  vd::lua::Enum<C::ListType>(L, "vd.UI.ListPositionCtrl.ListType",
                             {{"Circular", C::ListType::Circular}, {"Linear", C::ListType::Linear}});
  vd::lua::Enum<C::ControlMode>(L, "vd.UI.ListPositionCtrl.ControlMode",
                                {{"Drag", C::ControlMode::Drag}, {"Button", C::ControlMode::Button}, {"MouseWheel", C::ControlMode::MouseWheel}});
  vd::lua::Enum<C::Direction>(L, "vd.UI.ListPositionCtrl.Direction",
                              {{"Vertical", C::Direction::Vertical}, {"Horizontal", C::Direction::Horizontal}});
  Class<C, vd::Component>(L, "vd.UI.ListPositionCtrl")
      .Method("MoveOneUnitUp", &C::MoveOneUnitUp)
      .Method("MoveOneUnitDown", &C::MoveOneUnitDown)
      .Method("GetCenteredBox", &C::GetCenteredBox)
      .Method("GetCenteredContentID", &C::GetCenteredContentID)
      .Method("OnBeginDrag", [](C& c, vd::ui::PointerEventData* d) {
        // The handler takes a reference, while a script may pass nil, which arrives as a null
        // pointer; the test drops the call rather than dereference it. The other three pointer
        // events keep the same rule.
        if (d) c.OnBeginDrag(*d);
      })
      .Method("OnDrag", [](C& c, vd::ui::PointerEventData* d) {
        if (d) c.OnDrag(*d);
      })
      .Method("OnEndDrag", [](C& c, vd::ui::PointerEventData* d) {
        if (d) c.OnEndDrag(*d);
      })
      .Method("OnScroll", [](C& c, vd::ui::PointerEventData* d) {
        if (d) c.OnScroll(*d);
      })
      .Field("listType", &C::listType)
      .Field("controlMode", &C::controlMode)
      .Field("alignMiddle", &C::alignMiddle)
      .Field("direction", &C::direction)
      .Property("listBank", [](C& c) { return c.listBank.get(); }, [](C& c, BaseListBank* b) { c.listBank = b; })
      .Field("centeredContentID", &C::centeredContentID)
      .Property("listBoxes",
                [](C& c) {
                  // The script gets plain pointers in a list made anew on each read. Every handle
                  // gives one entry, so positions match those in listBoxes, but adding to or
                  // reordering the returned list does not change the controller.
                  std::vector<ListBox*> out;
                  for (const auto& b : c.listBoxes) out.push_back(b.get());
                  return out;
                })
      .Property("onBoxClick", [](C& c) { return c.onBoxClick; })
      .Property("controlButtons",
                [](C& c) {
                  // Built like listBoxes: a copy in the same order, without a setter, so the set
                  // of buttons cannot be replaced from a script.
                  std::vector<vd::ui::Button*> out;
                  for (const auto& b : c.controlButtons) out.push_back(b.get());
                  return out;
                })
      .Field("boxGapFactor", &C::boxGapFactor)
      .Field("boxSlidingFrames", &C::boxSlidingFrames)
      .Field("boxSlidingSpeedFactor", &C::boxSlidingSpeedFactor)
      .Field("listCurvature", &C::listCurvature)
      .Field("positionAdjust", &C::positionAdjust)
      .Field("centerBoxScaleRatio", &C::centerBoxScaleRatio)
      .ReadOnlyField("canvasMaxPos_L", &C::canvasMaxPos_L)
      .ReadOnlyField("unitPos_L", &C::unitPos_L)
      .ReadOnlyField("lowerBoundPos_L", &C::lowerBoundPos_L)
      .ReadOnlyField("upperBoundPos_L", &C::upperBoundPos_L)
      .ReadOnlyField("numOfUpperDisabledBoxes", &C::numOfUpperDisabledBoxes)
      .ReadOnlyField("numOfLowerDisabledBoxes", &C::numOfLowerDisabledBoxes);
}

}  // namespace ZV::Script
