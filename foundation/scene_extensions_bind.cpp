// ZVTransformExtension offered to scripts.
#include <string_view>

#include "foundation/foundation_bind.h"
#include "foundation/scene_extensions.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;

// ZVTransformExtension::GetComponentInChildrenWithName with the type given at run time.
vd::Component* FindNamedComponent(vd::Transform* t, std::string_view name, const vd::lua::ClassArg& type,
                                  bool includeInactive) {
  // A missing transform, an empty class argument or a class without a fromObject conversion
  // answers null, just like a search that finds nothing.
  if (!t || !type.info || !type.info->fromObject) return nullptr;
  vd::SceneObject* go = t->sceneObject();
  // Returning here leaves out the whole branch, because the children are only visited further
  // down. With includeInactive set the test is skipped and inactive branches are searched too.
  if (!includeInactive && !go->activeInHierarchy()) return nullptr;
  // The start object is tested before its children. A matching name alone does not end the search:
  // when none of the object's components converts to the wanted class, the walk goes on below it.
  // fromObject serves only as the type test; the component itself is answered.
  if (go->name() == name)
    for (const auto& c : go->components())
      if (type.info->fromObject(c.get())) return c.get();
  // Depth first, in child order: with children A and Icon, where A has its own child Icon, the one
  // below A is found before the direct child.
  for (vd::Transform* child : t->children())
    if (vd::Component* c = FindNamedComponent(child, name, type, includeInactive)) return c;
  return nullptr;
}

}  // namespace

void BindTransformExtension(lua_State* L) {
  using E = ZVTransformExtension;
  // The strings are the names scripts call, so changing one breaks the scripts that use it even
  // though the C++ still compiles.
  Class<E>(L, "ZVTransformExtension")
      .Static("SetX", &E::SetX)
      .Static("SetY", &E::SetY)
      .Static("SetZ", &E::SetZ)
      .Static("SetXY", &E::SetXY)
      .Static("SetXZ", &E::SetXZ)
      .Static("SetXYZ", &E::SetXYZ)
      .Static("SetLocalX", &E::SetLocalX)
      .Static("SetLocalY", &E::SetLocalY)
      .Static("SetLocalZ", &E::SetLocalZ)
      .Static("SetLocalXY", &E::SetLocalXY)
      .Static("SetLocalXZ", &E::SetLocalXZ)
      .Static("SetLocalXYZ", &E::SetLocalXYZ)
      .Static("SetLocalXYZZero", &E::SetLocalXYZZero)
      .Static("SetAnotherXYZ", &E::SetAnotherXYZ)
      .Static("AddX", &E::AddX)
      .Static("AddY", &E::AddY)
      .Static("AddZ", &E::AddZ)
      .Static("AddLocalX", &E::AddLocalX)
      .Static("AddLocalY", &E::AddLocalY)
      .Static("AddLocalZ", &E::AddLocalZ)
      .Static("AddLocalXZ", &E::AddLocalXZ)
      .Static("SetLocalEulerAngleX", &E::SetLocalEulerAngleX)
      .Static("SetLocalEulerAngleY", &E::SetLocalEulerAngleY)
      .Static("SetLocalEulerAngleZ", &E::SetLocalEulerAngleZ)
      .Static("SetLocalEulerAngleXYZ", &E::SetLocalEulerAngleXYZ)
      .Static("AddLocalEulerAngleX", &E::AddLocalEulerAngleX)
      .Static("AddLocalEulerAngleY", &E::AddLocalEulerAngleY)
      .Static("AddLocalEulerAngleZ", &E::AddLocalEulerAngleZ)
      .Static("SetRotation", &E::SetRotation)
      .Static("SetLocalRotation", &E::SetLocalRotation)
      .Static("SetLocalRotationIdentity", &E::SetLocalRotationIdentity)
      .Static("SetLocalScaleX", &E::SetLocalScaleX)
      .Static("SetLocalScaleY", &E::SetLocalScaleY)
      .Static("SetLocalScaleZ", &E::SetLocalScaleZ)
      .Static("SetLocalScaleXYZ", &E::SetLocalScaleXYZ)
      .Static("SetLocalScaleAll", &E::SetLocalScaleAll)
      .Static("SetLocalScaleOne", &E::SetLocalScaleOne)
      .Static("GetPath", &E::GetPath)
      .Static("SetActive", &E::SetActive)
      .Static("GetActiveChildCount", &E::GetActiveChildCount)
      .Static("IndexInParent", &E::IndexInParent)
      .Static("SetActiveInChildren", &E::SetActiveInChildren)
      .Static("DestroyChildren", &E::DestroyChildren)
      // The component type is given as a registered class:
      // ZVTransformExtension.GetComponentInChildrenWithName(t, "Icon", vd.Transform).
      .Static(
          "GetComponentInChildrenWithName",
          [](vd::Transform* t, std::string_view name, vd::lua::ClassArg type, bool includeInactive) {
            // The script names the class at run time, so the call goes to the recursive helper
            // above. Defaults(false) fills in includeInactive when the script leaves it out, so a
            // call with three arguments skips inactive branches.
            return FindNamedComponent(t, name, type, includeInactive);
          },
          Defaults(false))
      .Static("SetParentAndAlign", &E::SetParentAndAlign)
      .Static("ResetTransform", &E::ResetTransform);
}

}  // namespace ZV::Script
