#pragma once
// ZVRuntimeImage: a UI graphic that shows a picture of a runtime sprite sheet (sprite_packer.h), by
// resource path and sheet tag.
//
// Rules:
// - Load(path, tag) does nothing for the path already set (whatever the tag). While the image is
//   active and enabled it gives up its old picture and asks the sheets for the new one at once; an
//   inactive image only keeps path and tag, and asks when it is next enabled. Disabling gives the
//   picture up and shows nothing; path and tag stay.
// - ForceSetToEmpty (a sheet dropped the picture): texture, path and tag become none.
// - Mesh: one quad over the pixel-adjusted rectangle with the UV rectangle's corners (xMin, yMin),
//   (xMin, yMax), (xMax, yMax), (xMax, yMin), each times texture size × texel size, as triangles
//   (0, 1, 2) and (2, 3, 0); nothing without a texture.
// - Scene fields: "spritePath", "spriteTag" (the picture asked for when the image is enabled),
//   "uvRect" ([x, y, width, height], default [0, 0, 1, 1]).
#include <memory>
#include <string>

#include "platform/ui/graphic.h"

class ZVRuntimeImage : public vd::ui::Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.ZVRuntimeImage"; }
  void ReadFields(const vd::FieldReader& fields) override;

  void Load(const std::string& path, const std::string& tag);
  void ForceSetToEmpty();

  const std::shared_ptr<vd::Texture2D>& texture() const { return m_Texture; }
  void SetTexture(std::shared_ptr<vd::Texture2D> t);
  vd::Rect uvRect() const { return m_UVRect; }
  void SetUVRect(vd::Rect r);
  const std::string& SpritePath() const { return m_SpritePath; }
  const std::string& SpriteTag() const { return m_SpriteTag; }

  // The texture; without one, the material's main texture, else none (the toolkit's plain white).
  std::shared_ptr<vd::Texture2D> mainTexture() const override;

  void OnEnable() override;
  void OnDisable() override;

 protected:
  void OnPopulateMesh(vd::ui::VertexList& vertices) override;

 private:
  std::shared_ptr<vd::Texture2D> m_Texture;
  vd::Rect m_UVRect{0, 0, 1, 1};
  std::string m_SpritePath;
  std::string m_SpriteTag;
};
