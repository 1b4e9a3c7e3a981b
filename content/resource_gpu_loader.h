#pragma once
// ZV::Resource::ResourceGPULoader: a camera component that renders queued objects once into a tiny
// off-screen target, so that what drawing them first makes (renderer buffers, fallback materials,
// shader look-ups, visibility) is made before they are first seen.
//
// Rules:
// - Creation records the component as the current one (s_Instance) and disables the camera on its
//   object. Destroying it releases the off-screen target (and makes the screen the active target
//   when that target was active) and forgets it as the current one, when it still is.
// - PreLoadObject queues an object until the warm-up has run; later ones, nulls and calls without
//   a current component are ignored. Objects destroyed meanwhile are skipped.
// - Warm-up (PreLoadObjects): each queued object is activated and moved to the world origin, the
//   camera renders once into a kTargetSize x kTargetSize temporary target with a 16-bit depth
//   buffer, then every object gets its active flag and world position back, in queue order; the
//   component's object is destroyed at the end of the frame.
// - SnapshotObject renders once the same way with the camera 0.5 units above the object, looking
//   down at it.
// - Without a camera on the object nothing is rendered (one error line per attempt); the rest runs.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/scene.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"

namespace ZV::Resource {

class ResourceGPULoader : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.Resource.ResourceGPULoader";
  static constexpr int kTargetSize = 16;
  static constexpr int kTargetDepthBits = 16;
  std::string TypeName() const override { return kTypeName; }

  struct ObjState {
    bool bActive = false;
    vd::Vector3 Position;
  };

  static inline vd::Ref<ResourceGPULoader> s_Instance;
  vd::Ref<vd::render::Camera> m_ActiveCamera;
  std::shared_ptr<vd::render::RenderTexture> m_RenderTexture;
  bool m_bLoadingFinish = false;
  std::vector<vd::Ref<vd::SceneObject>> m_ListObjects;

  static ResourceGPULoader* Instance() { return s_Instance.get(); }
  static void PreLoadObject(vd::SceneObject* go);
  static void PreLoadObjects();
  void SnapshotObject(vd::SceneObject* go);

  void Awake() override;
  void OnDestroy() override;

 private:
  void WarmUp();
  // Renders the camera once into the off-screen target and leaves camera and active target clear.
  void RenderOnce();
};

}  // namespace ZV::Resource
