// vandorill.MaterialMgr offered to scripts.
#include "platform/lua/bind_support.h"
#include "presentation/material_mgr.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

// Scripts can use the shared instance or construct their own; a constructed one has separate
// caches and hidden marks, so an object must be reset through the instance that hid it.
void BindMaterialMgr(lua_State* L) {
  using vandorill::MaterialMgr;
  vd::lua::Class<MaterialMgr>(L, "vandorill.MaterialMgr")
      .Constructor<>()
      .StaticProperty("Instance", [] { return MaterialMgr::SharedInstance(); })
      .Method("ChangeMaterialToHidden", &MaterialMgr::ChangeMaterialToHidden)
      .Method("ResetMaterial", &MaterialMgr::ResetMaterial)
      .Method("Clear", &MaterialMgr::Clear);
}

}  // namespace ZV::Script
