#pragma once
// Scene roots and relative paths between scene objects. Main thread only.
#include <string>
#include <vector>

#include "platform/core/scene.h"

namespace ZV::Util {

class SceneUtil {
 public:
  // The root objects of the active scene.
  static std::vector<vd::SceneObject*> SceneRoots();
};

class SceneObjectUtil {
 public:
  static constexpr int s_MaxHierarchyLevel = 10;

  // The path of names from below root down to child ("A/B/C"), walking at most
  // s_MaxHierarchyLevel parents up from the child; answers whether the walk ended right below
  // root. A root that is not an ancestor (or lies farther up than the limit) answers false, with
  // the path as far as the walk went. A null root stands for "above the top of the hierarchy".
  static bool GetRelativePath(vd::SceneObject* child, vd::SceneObject* root, std::string& relativePath);
};

}  // namespace ZV::Util
