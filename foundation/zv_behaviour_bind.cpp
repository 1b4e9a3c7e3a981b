// ZV.Driver.ZVBehaviour offered to scripts.
#include "foundation/foundation_bind.h"
#include "foundation/zv_behaviour.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

void BindBehaviour(lua_State* L) {
  using ZV::Driver::ZVBehaviour;
  // The name and tag go through lambdas that return copies, so scripts hold no reference into the
  // component. IsDestroyed is the version of ZVBehaviour, which also counts a component destroyed
  // before it woke.
  Class<ZVBehaviour, vd::Component>(L, "ZV.Driver.ZVBehaviour")
      .Property("CachedSceneObject", &ZVBehaviour::CachedSceneObject)
      .Property("CachedTransform", &ZVBehaviour::CachedTransform)
      .Property("CachedName", [](ZVBehaviour& b) { return b.CachedName(); })
      .Property("CachedTag", [](ZVBehaviour& b) { return b.CachedTag(); })
      .Property("IsInited", &ZVBehaviour::IsInited)
      .Property("IsDestroyed", &ZVBehaviour::IsDestroyed);
}

}  // namespace ZV::Script
