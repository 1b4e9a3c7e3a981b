#pragma once
// Scenes and their loading from scene files (the form is described in scene_manager.cpp).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace vd {

class Scene {
 public:
  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  const std::vector<SceneObject*>& roots() const {
    if (rootsStale_) DropDestroyedRoots();
    return roots_;
  }
  std::vector<SceneObject*> GetRootSceneObjects() const { return roots(); }
  int handle() const { return handle_; }

  // Engine-internal state; not for use outside platform/core.
  friend class Engine;
  friend class SceneObject;
  friend class Transform;
  std::string name_;
  // Destroyed roots leave in bulk, keeping the order of the rest (as a transform's children do).
  void DropDestroyedRoots() const;
  mutable std::vector<SceneObject*> roots_;
  mutable bool rootsStale_ = false;
  int handle_ = 0;
  bool loaded_ = false;
};

class SceneManager {
 public:
  // Object trees are built at most this many levels deep; deeper subtrees are left out.
  static constexpr int kMaxTreeDepth = 256;
  // The deepest JSON nesting a scene file or template may hold: two levels per tree level and room
  // for the components' fields. Deeper files are refused before they are parsed.
  static constexpr std::size_t kTreeJsonMaxDepth = 2 * (kMaxTreeDepth + 1) + 32;
  using Source = std::function<std::optional<nlohmann::json>(const std::string& name)>;
  // Scene sources are asked in order of addition; the built-in source (Resources "Scenes/<name>")
  // is always asked last.
  static void AddSource(Source source);
  static void ClearSources();
  // Replaces the loaded scenes at once; false (and a log line) when no source has the scene.
  static bool LoadScene(const std::string& name);
  // Loads in the background; the scene replaces the loaded ones at the end of the next frame
  // (while allowSceneActivation is true). Null when no source has the scene.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
  static Scene* GetActiveScene();
  static int AddSceneLoadedListener(std::function<void(Scene&)> listener);
  // Builds an object tree (scene-file form) under the parent (or as a root of the active scene).
  static SceneObject* Instantiate(const nlohmann::json& objectTree, Transform* parent = nullptr);
};

}  // namespace vd
