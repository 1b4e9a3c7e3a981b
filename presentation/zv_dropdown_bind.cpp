// ZVDropdown, its event and its rows offered to scripts, in the UI toolkit's namespace.
#include "platform/lua/bind_support.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_dropdown.h"

namespace ZV::Script {

// What a script may write differs per property. value is set through SetValue and so clamps and
// notifies; totalCount is stored as given and counts from the next Show or SetValue. content is
// cast: a component that is not a RectTransform becomes null, after which Show stops right after
// callbackShow. A blocker that a script makes with CreateBlocker is not kept in m_Blocker, so Hide
// does not destroy it and the script has to.
void BindZVDropdown(lua_State* L) {
  using vd::lua::Class;
  using vd::lua::Defaults;
  using E = ZVDropdown::ZVDropdownEvent;
  using D = ZVDropdown;
  using I = ZVDropdownItem;
  // The selectable's flag, until the toolkit's selectable is bound as their base.
  Class<D, vd::ui::Selectable>(L, "vd.UI.ZVDropdown")
      .Property("interactable", [](D& d) { return d.interactable(); }, [](D& d, bool v) { d.SetInteractable(v); })
      .Property("value", &D::value, &D::SetValue)
      .Property("onValueChanged", [](D& d) { return d.m_OnValueChanged; })
      .Property("validTemplate", [](D& d) { return d.validTemplate; })
      .Property("content", [](D& d) -> vd::Component* { return d.content.get(); },
                [](D& d, vd::Component* c) { d.content = dynamic_cast<vd::ui::RectTransform*>(c); })
      .Property("totalCount", [](D& d) { return d.totalCount; }, [](D& d, int n) { d.totalCount = n; })
      .Property("dropdownItem", [](D& d) { return d.dropdownItem.get(); }, [](D& d, I* item) { d.dropdownItem = item; })
      .Property("poolName", [](D& d) { return d.poolName; })
      .Method("RefreshShownValue", &D::RefreshShownValue)
      .Method("Show", &D::Show)
      .Method("Hide", [](D& d, bool immediately) { d.Hide(immediately); }, Defaults(false))
      .Method("SetupTemplate", &D::SetupTemplate)
      .Method("CreateBlocker", [](D& d, vd::Component* canvas) { return d.CreateBlocker(dynamic_cast<vd::ui::Canvas*>(canvas)); })
      .Method("DestroyBlocker", [](D& d, vd::SceneObject* blocker) { d.DestroyBlocker(blocker); })
      .Method("AlphaFadeList", &D::AlphaFadeList)
      .Include([](auto& cls) {
        // The two hooks are std::function members and go through CallbackField, which needs the
        // class binder that Include hands in.
        CallbackField(cls, "callbackShow", &D::callbackShow);
        CallbackField(cls, "callbackHide", &D::callbackHide);
      });

  // idx, isHeader and dropdown have getters only. SetData changes all three in one call and is
  // virtual, so a row subclass gets the call too.
  Class<I, vd::ui::Selectable>(L, "vd.UI.ZVDropdownItem")
      .Property("interactable", [](I& i) { return i.interactable(); }, [](I& i, bool v) { i.SetInteractable(v); })
      .Property("idx", [](I& i) { return i.idx; })
      .Property("isHeader", [](I& i) { return i.isHeader; })
      .Property("dropdown", [](I& i) { return i.dropdown.get(); })
      .Method("SetData", [](I& i, int idx, bool isHeader, D* dropdown) { i.SetData(idx, isHeader, dropdown); })
      .Method("OnCancel", &I::OnCancel);

  // The Lua function is wrapped into the event's own listener type, and what AddListener returns
  // is passed back to the script.
  Class<E>(L, "vd.UI.ZVDropdown.ZVDropdownEvent")
      .Method("AddListener", [](E& e, vd::lua::LuaFunction fn) { return e.AddListener(ToCallback<E::Listener>(std::move(fn))); })
      .Method("RemoveListener", &E::RemoveListener)
      .Method("RemoveAllListeners", &E::RemoveAllListeners)
      .Method("Invoke", &E::Invoke)
      .Method("GetPersistentEventCount", &E::GetPersistentEventCount);
}

}  // namespace ZV::Script
