// vd.UI.ZVToggle for scripts.
#include "platform/lua/binding.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_toggle.h"

namespace ZV::Script {

void BindZVToggle(lua_State* L) {
  using vd::ui::ZVToggle;
  // Both objects are plain fields, so assigning one runs no SetUI; its active flag follows at the
  // next call or value change.
  vd::lua::Class<ZVToggle, vd::ui::Toggle>(L, "vd.UI.ZVToggle")
      .Field("objIsOnFalse", &ZVToggle::objIsOnFalse)
      .Field("objIsOnTrue", &ZVToggle::objIsOnTrue)
      .Method("SetUI", &ZVToggle::SetUI);
}

}  // namespace ZV::Script
