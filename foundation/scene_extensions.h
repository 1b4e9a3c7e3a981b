#pragma once
// Extensions of scene objects and transforms (static classes in no namespace). Every operation
// accepts a null object or transform and then does nothing (or answers the empty result). Main
// thread only.
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/core/scene.h"

class ZVSceneObjectExtension {
 public:
  // Sets the object's own active flag only when it differs from the wanted one.
  static void ZVSetActive(vd::SceneObject* go, bool active);
  // The layer of the object and of all its descendants, parent before children, children in order.
  static void SetLayerRecursively(vd::SceneObject* go, int layer);
  static void SetVisible(vd::SceneObject* go, bool visible);
  // Enables or disables the renderer of each object of the subtree, depth first.
  static void SetVisibleRecursively(vd::Transform* t, bool visible);
  // The object's component of that type (first in order of addition), or a new one added to it.
  template <class T>
  static T* GetOrAddComponent(vd::SceneObject* go) {
    if (!go) return nullptr;
    if (T* c = go->GetComponent<T>()) return c;
    return go->AddComponent<T>();
  }
  // The same by registered type name (vd::ComponentTypes): a component whose TypeName() is the
  // name, or a new one made by the registry; null for an unknown name.
  static vd::Component* GetOrAddComponent(vd::SceneObject* go, std::string_view typeName);
};

class ZVTransformExtension {
 public:
  // World position components.
  static void SetX(vd::Transform* t, float x);
  static void SetY(vd::Transform* t, float y);
  static void SetZ(vd::Transform* t, float z);
  static void SetXY(vd::Transform* t, float x, float y);
  static void SetXZ(vd::Transform* t, float x, float z);
  static void SetXYZ(vd::Transform* t, float x, float y, float z);
  // Local position components.
  static void SetLocalX(vd::Transform* t, float x);
  static void SetLocalY(vd::Transform* t, float y);
  static void SetLocalZ(vd::Transform* t, float z);
  static void SetLocalXY(vd::Transform* t, float x, float y);
  static void SetLocalXZ(vd::Transform* t, float x, float z);
  static void SetLocalXYZ(vd::Transform* t, float x, float y, float z);
  static void SetLocalXYZZero(vd::Transform* t);
  static void SetAnotherXYZ(vd::Transform* t, vd::Transform* another);
  static void AddX(vd::Transform* t, float x);
  static void AddY(vd::Transform* t, float y);
  static void AddZ(vd::Transform* t, float z);
  static void AddLocalX(vd::Transform* t, float x);
  static void AddLocalY(vd::Transform* t, float y);
  static void AddLocalZ(vd::Transform* t, float z);
  static void AddLocalXZ(vd::Transform* t, float x, float z);
  // Local Euler angles in degrees.
  static void SetLocalEulerAngleX(vd::Transform* t, float x);
  static void SetLocalEulerAngleY(vd::Transform* t, float y);
  static void SetLocalEulerAngleZ(vd::Transform* t, float z);
  static void SetLocalEulerAngleXYZ(vd::Transform* t, float x, float y, float z);
  static void AddLocalEulerAngleX(vd::Transform* t, float x);
  static void AddLocalEulerAngleY(vd::Transform* t, float y);
  static void AddLocalEulerAngleZ(vd::Transform* t, float z);
  static void SetRotation(vd::Transform* t, float x, float y, float z, float w);
  static void SetLocalRotation(vd::Transform* t, float x, float y, float z, float w);
  static void SetLocalRotationIdentity(vd::Transform* t);
  // Local scale.
  static void SetLocalScaleX(vd::Transform* t, float x);
  static void SetLocalScaleY(vd::Transform* t, float y);
  static void SetLocalScaleZ(vd::Transform* t, float z);
  static void SetLocalScaleXYZ(vd::Transform* t, float x, float y, float z);
  static void SetLocalScaleAll(vd::Transform* t, float s);
  static void SetLocalScaleOne(vd::Transform* t);

  // "/" before each name from the root of the hierarchy down to the transform ("/UIRoot/Panel");
  // "" for null.
  static std::string GetPath(vd::Transform* t);
  static void SetActive(vd::SceneObject* go, bool active);
  // Direct children whose own active flag is set.
  static int GetActiveChildCount(vd::Transform* t);
  // -1 without a parent (or for null), else the position among the parent's children.
  static int IndexInParent(vd::Transform* t);
  static void SetActiveInChildren(vd::Transform* t, bool active);
  // Destroys every direct child at the end of the frame.
  static void DestroyChildren(vd::Transform* t);
  // The first T on the object or its descendants (depth first, parent before children; inactive
  // objects only when asked) whose object's name equals the name exactly; null when none.
  template <class T>
  static T* GetComponentInChildrenWithName(vd::Transform* t, std::string_view name, bool includeInactive = false) {
    if (!t) return nullptr;
    vd::SceneObject* go = t->sceneObject();
    if (!includeInactive && !go->activeInHierarchy()) return nullptr;
    if (go->name() == name)
      if (T* c = go->GetComponent<T>()) return c;
    for (vd::Transform* child : t->children())
      if (T* c = GetComponentInChildrenWithName<T>(child, name, includeInactive)) return c;
    return nullptr;
  }
  // Hangs the child under the parent keeping its local values, then local position zero and local
  // rotation identity; the scale stays.
  static void SetParentAndAlign(vd::Transform* child, vd::Transform* parent);
  // Local position zero and local rotation identity; the scale stays.
  static void ResetTransform(vd::Transform* t);
};
