// ZV.FTUE.FTUEMask for scripts: its settings, callbacks and setters.
#include "platform/lua/bind_support.h"
#include "platform/lua/ui_bind.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "tutorial/ftue_mask.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {

using vd::lua::Class;
using vd::lua::LuaFunction;
using ZV::FTUE::FTUEMask;

// The mask setters are bound as plain member pointers, so scripts pass their arguments in the C++
// order.
void BindFTUEMask(lua_State* L) {
  using Action = FTUEMask::Action;
  Class<FTUEMask, vd::ui::Graphic> cls(L, "ZV.FTUE.FTUEMask");
  // As fields these are written directly. Setting IsMaskVisible doesn't ask for a new mesh, while
  // SetMaskVisible does; use the method when the change has to show. The range check in ReadFields
  // covers scene data only, but StartLongPress simply does nothing for a status it has no case
  // for.
  cls.Field("longPressStatus", &FTUEMask::longPressStatus)
      .Field("timeThreshold", &FTUEMask::timeThreshold)
      .Property("onLongPress", EventProperty(&FTUEMask::onLongPress))
      .Field("canClickThrough", &FTUEMask::canClickThrough)
      .Field("IsMaskVisible", &FTUEMask::IsMaskVisible)
      .Method("SetRectangleMask", &FTUEMask::SetRectangleMask)
      .Method("SetRectangleMaskNoHollow", &FTUEMask::SetRectangleMaskNoHollow)
      .Method("SetRendererMask", &FTUEMask::SetRendererMask)
      .Method("SetSceneObjectMask", &FTUEMask::SetSceneObjectMask)
      .Method("SetDiamondMask", &FTUEMask::SetDiamondMask)
      .Method("SetCallback",
              [](FTUEMask& m, LuaFunction outside, LuaFunction inside) {
                // The outside function comes first here, as in SetCallback and
                // SetPointerDownCallback; swapping the two would report hits as misses.
                m.SetCallback(ToCallback<Action>(std::move(outside)), ToCallback<Action>(std::move(inside)));
              })
      .Method("SetPointerDownCallback",
              [](FTUEMask& m, LuaFunction outside, LuaFunction inside) {
                m.SetPointerDownCallback(ToCallback<Action>(std::move(outside)), ToCallback<Action>(std::move(inside)));
              })
      .Method("SetMaskVisible", &FTUEMask::SetMaskVisible)
      .Method("DisableMask", &FTUEMask::DisableMask)
      .Method("CanelAllInvoke", &FTUEMask::CanelAllInvoke)
      .Method("LongPress4Click", &FTUEMask::LongPress4Click)
      // The pointer notices, for a script that hands on the pointer data an event trigger lent it.
      .Method("OnPointerClick", [](FTUEMask& m, vd::ui::PointerEventData& d) { m.OnPointerClick(d); })
      .Method("OnPointerDown", [](FTUEMask& m, vd::ui::PointerEventData& d) { m.OnPointerDown(d); })
      .Method("OnPointerUp", [](FTUEMask& m, vd::ui::PointerEventData& d) { m.OnPointerUp(d); });
  // The inside callbacks are also offered one by one, so a script can change one without replacing
  // its outside partner, which the paired setters always do. The outside callbacks are bound
  // through those setters alone.
  CallbackField(cls, "insideCallback", &FTUEMask::insideCallback);
  CallbackField(cls, "insidePointerDownCallback", &FTUEMask::insidePointerDownCallback);
}

}  // namespace ZV::Script
