/*
 * Lists the active scene's root objects and builds name paths by climbing from a child through its
 * parents.
 */
#include "foundation/scene_util.h"

#include "platform/core/engine.h"

namespace ZV::Util {

std::vector<vd::SceneObject*> SceneUtil::SceneRoots() {
  vd::Scene* scene = vd::SceneManager::GetActiveScene();
  return scene ? scene->GetRootSceneObjects() : std::vector<vd::SceneObject*>();
}

bool SceneObjectUtil::GetRelativePath(vd::SceneObject* child, vd::SceneObject* root, std::string& relativePath) {
  relativePath.clear();
  if (!child) return false;
  vd::Transform* rootTransform = root ? root->transform() : nullptr;
  vd::Transform* current = child->transform();
  relativePath = current->objectName();
  int added = 0;
  while (current->parent() && current->parent() != rootTransform && added < s_MaxHierarchyLevel) {
    current = current->parent();
    // Climbing meets the names in reverse, so each goes in front: C, then B/C, then A/B/C.
    relativePath.insert(0, current->objectName() + "/");
    ++added;
  }
  // With a null root this holds once the walk reached the top.
  return current->parent() == rootTransform;
}

}  // namespace ZV::Util
