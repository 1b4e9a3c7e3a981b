#pragma once
// vandorill::MaterialMgr: shows an object in the hidden look and back, by swapping the shared
// material lists of its renderers (the object's and all its descendants', inactive ones included,
// particle systems and sprite renderers left out) for clones of the content's hidden material.
//
// Rules:
// - The hidden material ("Misc/HiddenMaterial.mat") loads on first use, without the resource
//   cache's strong tier. While it cannot be loaded, ChangeMaterialToHidden logs one error line per
//   call and leaves the object shown.
// - One clone per replaced material, shared by every renderer that used it; the clone's "_MainTex"
//   is the replaced material's. Clones live as long as the service (Clear forgets them).
// - Objects and materials are known by instance id, so a destroyed renderer or object leaves no
//   dangling key; the service holds each replaced material for its reset.
// - An object is hidden once: a second change or reset in the same state does nothing. A reset puts
//   back, slot by slot, the material each clone replaced; a slot whose material is no clone the
//   service knows (after Clear) logs one line and becomes empty. Empty slots stay empty.
// Main thread only.
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/singleton.h"
#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"

namespace vandorill {

class MaterialMgr : public ZV::Singleton<MaterialMgr> {
 public:
  static constexpr const char* s_HiddenMaterialPath = "Misc/HiddenMaterial.mat";
  static constexpr const char* kMainTexture = "_MainTex";

  MaterialMgr() = default;

  void ChangeMaterialToHidden(vd::SceneObject* go);
  void ResetMaterial(vd::SceneObject* go);
  void Clear();

  bool IsHidden(const vd::SceneObject* go) const;

 private:
  std::shared_ptr<vd::Material> m_HiddenMaterial;
  // Replaced material's id -> its clone.
  std::unordered_map<int, std::shared_ptr<vd::Material>> m_HiddenMaterialCache;
  // Clone's id -> the material it replaced.
  std::unordered_map<int, std::shared_ptr<vd::Material>> m_OriginalMaterialCache;
  // Object's id -> hidden; shown objects leave the map.
  std::unordered_map<int, bool> m_HiddenState;
};

}  // namespace vandorill
