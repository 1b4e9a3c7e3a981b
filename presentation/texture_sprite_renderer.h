#pragma once
// TextureSpriteRenderer: a sprite renderer fed from a plain texture.
//
// Rules:
// - When created it takes the sprite renderer of its own object unless one is set; when it starts
//   it calls UpdateTexture2(false).
// - UpdateTexture2(force): nothing without a texture or a renderer; when the renderer has no
//   sprite, or force is set, the renderer gets a sprite of the whole texture, pivot at the centre,
//   100 pixels per unit; then the renderer's size becomes the texture's size / 100 when
//   CurrentSpriteSize is zero (squared length below 1e-10) or force is set, else CurrentSpriteSize.
// Scene fields: "TexutreRes" (a texture's resource path, loaded when created),
// "CurrentSpriteSize" ([x, y]).
#include <memory>
#include <string>

#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"

namespace vd::render {
class SpriteRenderer;
}

class TextureSpriteRenderer : public vd::Component {
 public:
  static constexpr float kPixelsPerUnit = 100;

  vd::Ref<vd::render::SpriteRenderer> spriteRenderer;
  std::shared_ptr<vd::Texture2D> TexutreRes;
  vd::Vector2 CurrentSpriteSize;

  std::string TypeName() const override { return "TextureSpriteRenderer"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void Start() override { UpdateTexture2(false); }

  void UpdateTexture2(bool force);

 private:
  std::string texturePath_;
};
