/*
 * Replaces the shared materials of an object's renderers with hidden clones and later puts the
 * originals back. ChangeMaterialToHidden fills two maps that mirror each other, original to clone
 * and clone to original; ResetMaterial works from the second alone. The hidden marks are kept
 * apart from both and stop either call from running twice in a row on the same object.
 */
#include "presentation/material_mgr.h"

#include <vector>

#include "content/resource_manager.h"
#include "foundation/debug.h"
#include "platform/render/renderers.h"

namespace vandorill {
namespace {

using vd::render::SceneRenderer;

// The renderers the hidden look applies to, of the object and every object below it.
void CollectRenderers(vd::SceneObject* go, std::vector<SceneRenderer*>& out) {
  // The object must not be null here; both callers test it first.
  for (SceneRenderer* r : go->GetComponents<SceneRenderer>())
    if (!dynamic_cast<vd::render::ParticleRenderer*>(r) && !dynamic_cast<vd::render::SpriteRenderer*>(r))
      out.push_back(r);
  for (vd::Transform* child : go->transform()->children()) CollectRenderers(child->sceneObject(), out);
}

}  // namespace

// Only the object passed to ChangeMaterialToHidden is marked. Its descendants change their look
// with it but answer false here.
bool MaterialMgr::IsHidden(const vd::SceneObject* go) const {
  if (vd::IsNone(go)) return false;
  auto it = m_HiddenState.find(go->GetInstanceID());
  return it != m_HiddenState.end() && it->second;
}

void MaterialMgr::ChangeMaterialToHidden(vd::SceneObject* go) {
  // The load comes before the object test, so a missing material is reported even when the object
  // is null.
  if (vd::IsNone(m_HiddenMaterial)) {
    m_HiddenMaterial = ZV::ResourceManager::Instance()->Load<vd::Material>(s_HiddenMaterialPath, false);
    if (vd::IsNone(m_HiddenMaterial)) {
      m_HiddenMaterial.reset();
      ZV::Debug::LogErrorFormat("[MaterialMgr] {0} could not be loaded; the object stays shown", s_HiddenMaterialPath);
      return;
    }
  }
  if (vd::IsNone(go) || IsHidden(go)) return;
  m_HiddenState[go->GetInstanceID()] = true;
  std::vector<SceneRenderer*> renderers;
  CollectRenderers(go, renderers);
  for (SceneRenderer* r : renderers) {
    const auto& shared = r->sharedMaterials();
    // Starts with an empty pointer per slot, so skipped slots stay empty and slot numbers keep
    // their meaning.
    std::vector<std::shared_ptr<vd::Material>> hidden(shared.size());
    for (size_t i = 0; i < shared.size(); ++i) {
      const auto& original = shared[i];
      if (!original) continue;
      // The lookup inserts an empty entry for a new id, and the reference lets it be filled in
      // place. Two renderers sharing one material thus make one clone: the second finds it ready.
      auto& clone = m_HiddenMaterialCache[original->GetInstanceID()];
      if (!clone) {
        clone = std::make_shared<vd::Material>(*m_HiddenMaterial);
        clone->SetTexture(kMainTexture, original->GetTexture(kMainTexture));
        // Written together with the clone; without this entry ResetMaterial could not find the way
        // back.
        m_OriginalMaterialCache[clone->GetInstanceID()] = original;
      }
      hidden[i] = clone;
    }
    r->SetSharedMaterials(std::move(hidden));
  }
}

void MaterialMgr::ResetMaterial(vd::SceneObject* go) {
  if (vd::IsNone(go) || !IsHidden(go)) return;
  m_HiddenState.erase(go->GetInstanceID());  // shown: the map holds only hidden objects
  std::vector<SceneRenderer*> renderers;
  CollectRenderers(go, renderers);
  for (SceneRenderer* r : renderers) {
    const auto& shared = r->sharedMaterials();
    std::vector<std::shared_ptr<vd::Material>> restored(shared.size());
    for (size_t i = 0; i < shared.size(); ++i) {
      if (!shared[i]) continue;
      auto it = m_OriginalMaterialCache.find(shared[i]->GetInstanceID());
      if (it == m_OriginalMaterialCache.end()) {
        ZV::Debug::LogError("[MaterialMgr::ResetMaterial] 原始Material已经丢失!");
        // The slot stays empty, and the remaining slots are still restored.
        continue;
      }
      restored[i] = it->second;
    }
    r->SetSharedMaterials(std::move(restored));
  }
}

// The loaded hidden material is kept, so a later change need not load it again.
void MaterialMgr::Clear() {
  m_HiddenMaterialCache.clear();
  m_OriginalMaterialCache.clear();
}

}  // namespace vandorill
