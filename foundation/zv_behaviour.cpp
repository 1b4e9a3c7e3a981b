/*
 * Fills the component's cached references and texts lazily, each on the first call that needs it.
 */
#include "foundation/zv_behaviour.h"

namespace ZV::Driver {

vd::SceneObject* ZVBehaviour::CachedSceneObject() {
  if (!cachedSceneObject) cachedSceneObject = sceneObject();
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
  // Without a scene object the cache stays empty, so the next call tries again.
  if (cachedTag.empty())
    if (vd::SceneObject* go = sceneObject()) cachedTag = go->tag();
  return cachedTag;
}

}  // namespace ZV::Driver
