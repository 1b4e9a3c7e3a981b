// vd.UI.RaycastItemDrag and its vd.UI.RaycastItemDrag.DragEvent offered to scripts.
#include "platform/lua/bind_support.h"
#include "platform/lua/ui_bind.h"
#include "platform/ui/ui.h"
#include "presentation/presentation_bind.h"
#include "presentation/raycast_item_drag.h"

namespace ZV::Script {

// Registers the hit area and its drag event type as two Lua classes. The pointer-down and
// pointer-up events go through EventProperty over reference getters, while the three drag events
// are handed out as shared pointers and assigned through the setters, which put an empty event in
// place of null.
void BindRaycastItemDrag(lua_State* L) {
  using vd::lua::Class;
  using R = vd::ui::RaycastItemDrag;
  using E = R::DragEvent;
  Class<R, vd::ui::Empty4RaycastOnly>(L, "vd.UI.RaycastItemDrag")
      .Static("Get", [](vd::SceneObject* go) { return R::Get(go); })
      .Property("onPointerDown", EventProperty(&R::onPointerDown))
      .Property("onPointerUp", EventProperty(&R::onPointerUp))
      .Property("onBeginDrag", [](R& r) { return r.onBeginDrag(); }, [](R& r, std::shared_ptr<E> e) { r.SetOnBeginDrag(std::move(e)); })
      .Property("onDrag", [](R& r) { return r.onDrag(); }, [](R& r, std::shared_ptr<E> e) { r.SetOnDrag(std::move(e)); })
      .Property("onEndDrag", [](R& r) { return r.onEndDrag(); }, [](R& r, std::shared_ptr<E> e) { r.SetOnEndDrag(std::move(e)); });
  // Constructible, so a script can build an event and assign it to a drag property.
  // PointerDataListener adapts the Lua function to the event's PointerEventData argument.
  Class<E>(L, "vd.UI.RaycastItemDrag.DragEvent")
      .Constructor<>()
      .Method("AddListener", [](E& e, vd::lua::LuaFunction fn) { return e.AddListener(PointerDataListener(std::move(fn))); })
      .Method("RemoveListener", &E::RemoveListener)
      .Method("RemoveAllListeners", &E::RemoveAllListeners)
      .Method("GetPersistentEventCount", &E::GetPersistentEventCount);
}

}  // namespace ZV::Script
