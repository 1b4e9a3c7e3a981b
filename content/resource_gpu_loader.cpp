/*
 * Draws queued scene objects once with this object's camera into a small off-screen target. The
 * static calls act on the component that Awake recorded, and do nothing while there is none.
 * PreLoadObjects runs the whole queue through WarmUp and then destroys the host object, while
 * SnapshotObject draws a single object where it stands. Both end in RenderOnce, which gets the
 * target on first use and keeps it for later renders until OnDestroy releases it.
 */
#include "content/resource_gpu_loader.h"

#include "foundation/debug.h"

namespace ZV::Resource {

using vd::render::RenderTexture;

void ResourceGPULoader::Awake() {
  s_Instance = this;
  m_bLoadingFinish = false;
  m_ActiveCamera = GetComponent<vd::render::Camera>();
  if (m_ActiveCamera) m_ActiveCamera->set_enabled(false);
}

void ResourceGPULoader::OnDestroy() {
  if (m_RenderTexture) {
    if (RenderTexture::active() == m_RenderTexture) RenderTexture::SetActive(nullptr);
    RenderTexture::ReleaseTemporary(m_RenderTexture);
    m_RenderTexture.reset();
  }
  // A newer component may have taken over s_Instance in its own Awake, and that record must
  // survive this one's destruction.
  if (s_Instance.get() == this) s_Instance.reset();
}

void ResourceGPULoader::PreLoadObject(vd::SceneObject* go) {
  ResourceGPULoader* self = Instance();
  if (!self || vd::IsNone(go) || self->m_bLoadingFinish) return;
  self->m_ListObjects.emplace_back(go);
}

void ResourceGPULoader::PreLoadObjects() {
  ResourceGPULoader* self = Instance();
  if (!self) return;
  self->WarmUp();
  vd::Object::Destroy(self->sceneObject());
}

void ResourceGPULoader::WarmUp() {
  std::vector<ObjState> saved;
  saved.reserve(m_ListObjects.size());
  for (const auto& ref : m_ListObjects) {
    vd::SceneObject* go = ref.get();
    if (!go) {
      // The placeholder keeps saved in step with m_ListObjects: with a queue of A, a destroyed
      // object and C, saved[2] still belongs to C.
      saved.push_back({});
      continue;
    }
    saved.push_back({go->activeSelf(), go->transform()->position()});
    go->SetActive(true);
    go->transform()->SetPosition(vd::Vector3::zero());
  }
  RenderOnce();
  for (size_t i = 0; i < m_ListObjects.size(); ++i) {
    vd::SceneObject* go = m_ListObjects[i].get();
    // Checked again because activating or rendering may have destroyed an object since its state
    // was saved.
    if (!go) continue;
    go->SetActive(saved[i].bActive);
    go->transform()->SetPosition(saved[i].Position);
  }
  m_ListObjects.clear();
  m_bLoadingFinish = true;
}

void ResourceGPULoader::SnapshotObject(vd::SceneObject* go) {
  if (vd::IsNone(go)) return;
  const vd::Vector3 at = go->transform()->position();
  // The offset is in world space, so an object at (2, 1, 3) puts the camera at (2, 1.5, 3).
  transform()->SetPosition(at + vd::Vector3{0, 0.5f, 0});
  transform()->SetRotation(vd::Quaternion::Euler(90, 0, 0));  // +Z turned to -Y: looking straight down
  RenderOnce();
}

void ResourceGPULoader::RenderOnce() {
  vd::render::Camera* camera = m_ActiveCamera.get();
  if (!camera) {
    Debug::LogErrorFormat("[ResourceGPULoader] {0} has no camera; nothing rendered", objectName());
    return;
  }
  if (!m_RenderTexture) m_RenderTexture = RenderTexture::GetTemporary(kTargetSize, kTargetSize, kTargetDepthBits);
  camera->SetTargetTexture(m_RenderTexture);
  camera->set_enabled(true);
  camera->Render();
  RenderTexture::SetActive(m_RenderTexture);
  camera->SetTargetTexture(nullptr);
  RenderTexture::SetActive(nullptr);
  camera->set_enabled(false);
}

}  // namespace ZV::Resource
