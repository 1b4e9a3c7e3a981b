#pragma once
// ZV::Driver::ZVBehaviour: a component base that caches its scene object, transform, name and tag,
// and records whether it was created and destroyed. Subclasses that override Awake or OnDestroy
// call the base's first.
#include <string>

#include "platform/core/scene.h"

namespace ZV::Driver {

class ZVBehaviour : public vd::Behaviour {
 public:
  std::string TypeName() const override { return "ZV.Driver.ZVBehaviour"; }

  void Awake() override { isInited = true; }
  void OnDestroy() override { isDestroyed = true; }

  // Fetched on first use, and again when the cached one is absent or destroyed.
  vd::SceneObject* CachedSceneObject();
  vd::Transform* CachedTransform();
  // Fetched when the cached text is empty (so an empty name is asked for on every call).
  const std::string& CachedName();
  const std::string& CachedTag();

  bool IsInited() const { return isInited; }
  // True once the destruction hook has run. It also answers true for a component that the engine
  // destroyed before it ever woke, so that lookups through this type never find a destroyed one.
  bool IsDestroyed() const { return isDestroyed || vd::Object::IsDestroyed(); }

 protected:
  vd::Ref<vd::SceneObject> cachedSceneObject;
  vd::Ref<vd::Transform> cachedTransform;
  std::string cachedName;
  std::string cachedTag;
  bool isInited = false;
  bool isDestroyed = false;
};

}  // namespace ZV::Driver
