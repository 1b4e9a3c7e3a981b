/*
 * Shows one picture of a runtime sprite sheet as a UI quad and keeps a reference to it at
 * SpritePackerManager while the image is enabled. Load and OnEnable ask for the picture by path
 * and tag; the quad appears once SetTexture has been given a texture. Removals pass the stored
 * path and tag, so these must not change before the old reference is given up.
 */
#include "presentation/zv_runtime_image.h"

#include <algorithm>

#include "platform/core/fields.h"
#include "presentation/sprite_packer.h"

using ZV::SpritePacker::SpritePackerManager;

void ZVRuntimeImage::ReadFields(const vd::FieldReader& f) {
  Graphic::ReadFields(f);
  m_SpritePath = f.String("spritePath", m_SpritePath);
  m_SpriteTag = f.String("spriteTag", m_SpriteTag);
  // Only an array of four numbers is taken; anything else, such as [0, 0, 1], leaves the earlier
  // rectangle in place.
  if (f.Has("uvRect")) {
    const auto& v = f.Raw("uvRect");
    if (v.is_array() && v.size() == 4 && std::all_of(v.begin(), v.end(), [](const auto& e) { return e.is_number(); }))
      m_UVRect = {v[0].template get<float>(), v[1].template get<float>(), v[2].template get<float>(), v[3].template get<float>()};
  }
}

void ZVRuntimeImage::Load(const std::string& path, const std::string& tag) {
  if (path == m_SpritePath) return;
  if (isActiveAndEnabled()) {
    // The old reference goes first, while the two fields still name it; they are overwritten at
    // the end.
    if (!m_SpritePath.empty())
      if (SpritePackerManager* manager = SpritePackerManager::Instance())
        manager->RemoveTextureReference(m_SpritePath, m_SpriteTag, this);
    SetTexture(nullptr);
    if (!path.empty())
      if (SpritePackerManager* manager = SpritePackerManager::Instance()) manager->AddTextureAndReference(path, tag, this);
  }
  m_SpritePath = path;
  m_SpriteTag = tag;
}

// With the path empty, a later Load of the same path gets past its equality check, and OnEnable
// asks for nothing.
void ZVRuntimeImage::ForceSetToEmpty() {
  SetTexture(nullptr);
  m_SpritePath.clear();
  m_SpriteTag.clear();
}

void ZVRuntimeImage::SetTexture(std::shared_ptr<vd::Texture2D> t) {
  if (t == m_Texture) return;
  m_Texture = std::move(t);
  // The mesh depends on the texture too: it is empty without one, and its UVs scale with the
  // texture's size.
  SetVerticesDirty();
  SetMaterialDirty();
}

void ZVRuntimeImage::SetUVRect(vd::Rect r) {
  if (r == m_UVRect) return;
  m_UVRect = r;
  SetVerticesDirty();
}

std::shared_ptr<vd::Texture2D> ZVRuntimeImage::mainTexture() const {
  if (m_Texture) return m_Texture;
  if (const auto& m = material())
    if (auto t = m->GetTexture("_MainTex")) return t;
  return nullptr;
}

void ZVRuntimeImage::OnEnable() {
  Graphic::OnEnable();
  if (!m_SpritePath.empty())
    if (SpritePackerManager* manager = SpritePackerManager::Instance())
      manager->AddTextureAndReference(m_SpritePath, m_SpriteTag, this);
}

void ZVRuntimeImage::OnDisable() {
  Graphic::OnDisable();
  if (SpritePackerManager* manager = SpritePackerManager::InstanceIfMade())
    manager->RemoveTextureReference(m_SpritePath, m_SpriteTag, this);
  SetTexture(nullptr);
}

void ZVRuntimeImage::OnPopulateMesh(vd::ui::VertexList& vl) {
  vl.Clear();
  if (!m_Texture) return;
  const vd::Rect r = GetPixelAdjustedRect();
  const vd::Color32 c = vd::ui::ToColor32(color());
  const vd::Vector2 texel = m_Texture->texelSize();
  // A 256 pixel wide texture with a texel size of 1/256 gives a factor of 1, which leaves the UV
  // rectangle unchanged.
  const float sx = static_cast<float>(m_Texture->width()) * texel.x;
  const float sy = static_cast<float>(m_Texture->height()) * texel.y;
  const float u0 = m_UVRect.xMin() * sx, u1 = m_UVRect.xMax() * sx;
  const float v0 = m_UVRect.yMin() * sy, v1 = m_UVRect.yMax() * sy;
  vl.AddVert({r.xMin(), r.yMin(), 0}, c, {u0, v0});
  vl.AddVert({r.xMin(), r.yMax(), 0}, c, {u0, v1});
  vl.AddVert({r.xMax(), r.yMax(), 0}, c, {u1, v1});
  vl.AddVert({r.xMax(), r.yMin(), 0}, c, {u1, v0});
  vl.AddTriangle(0, 1, 2);
  vl.AddTriangle(2, 3, 0);
}
