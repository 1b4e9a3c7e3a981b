#include "foundation/zv_behaviour.h"

namespace ZV::Driver {

vd::GameObject* ZVBehaviour::CachedSceneObject() {
  if (!cachedSceneObject) cachedSceneObject = gameObject();
  return cachedSceneObject.get();
}

vd::Transform* ZVBehaviour::CachedTransform() {
  if (!cachedTransform) cachedTransform = transform();
  return cachedTransform.get();
}

const std::string& ZVBehaviour::CachedName() {
  if (cachedName.empty()) cachedName = objectName();
  return cachedName;
}

const std::string& ZVBehaviour::CachedTag() {
  if (cachedTag.empty())
    if (vd::GameObject* go = gameObject()) cachedTag = go->tag();
  return cachedTag;
}

}  // namespace ZV::Driver
