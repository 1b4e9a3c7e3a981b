// vd.UI.Empty4RaycastOnly and vd.UI.Empty4RaycastWithClick for scripts.
#include "platform/lua/ui_bind.h"
#include "presentation/empty4raycast.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

void BindEmpty4Raycast(lua_State* L) {
  using vd::ui::Empty4RaycastOnly;
  using vd::ui::Empty4RaycastWithClick;
  // Adds no members; it is registered so that the click class below can name it as its base.
  vd::lua::Class<Empty4RaycastOnly, vd::ui::Graphic>(L, "vd.UI.Empty4RaycastOnly");
  // The events are bound through their accessors, so scripts use the accessor names: onPointEnter
  // reaches m_OnPoinerEnter. lastClickTime is the very value OnPointerClick compares with the game
  // time, and it starts at minus infinity.
  vd::lua::Class<Empty4RaycastWithClick, Empty4RaycastOnly>(L, "vd.UI.Empty4RaycastWithClick")
      .Field("buttonEffect", &Empty4RaycastWithClick::buttonEffect)
      .Property("onClick", EventProperty(&Empty4RaycastWithClick::onClick))
      .Property("onPointerUp", EventProperty(&Empty4RaycastWithClick::onPointerUp))
      .Property("onPointerDown", EventProperty(&Empty4RaycastWithClick::onPointerDown))
      .Property("onPointEnter", EventProperty(&Empty4RaycastWithClick::onPointEnter))
      .Property("onPointExit", EventProperty(&Empty4RaycastWithClick::onPointExit))
      .Field("clickCooldown", &Empty4RaycastWithClick::clickCooldown)
      .Field("lastClickTime", &Empty4RaycastWithClick::lastClickTime);
}

}  // namespace ZV::Script
