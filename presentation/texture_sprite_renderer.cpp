/*
 * Loads a texture from the path given in the scene data and shows it as a sprite. ReadFields has
 * to run before Awake, which loads from the path kept there; UpdateTexture2 then turns the texture
 * into the renderer's sprite and size.
 */
#include "presentation/texture_sprite_renderer.h"

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/render/renderers.h"

void TextureSpriteRenderer::ReadFields(const vd::FieldReader& f) {
  texturePath_ = f.String("TexutreRes");
  CurrentSpriteSize = f.Vec2("CurrentSpriteSize", CurrentSpriteSize);
}

void TextureSpriteRenderer::Awake() {
  if (!spriteRenderer) spriteRenderer = GetComponent<vd::render::SpriteRenderer>();
  // A texture already assigned wins over the path. A failed load leaves it empty, so
  // UpdateTexture2 returns early.
  if (!texturePath_.empty() && !TexutreRes) {
    TexutreRes = vd::Resources::Load<vd::Texture2D>(texturePath_);
    if (!TexutreRes) vd::Log::Error("[TextureSpriteRenderer] texture not found: " + texturePath_);
  }
}

void TextureSpriteRenderer::UpdateTexture2(bool force) {
  vd::render::SpriteRenderer* r = spriteRenderer.get();
  if (!TexutreRes || TexutreRes->IsDestroyed() || vd::IsNone(r)) return;
  const float w = static_cast<float>(TexutreRes->width()), h = static_cast<float>(TexutreRes->height());
  if (!r->sprite() || force)
    r->SetSprite(vd::Sprite::Create(TexutreRes, {0, 0, w, h}, {0.5f, 0.5f}, kPixelsPerUnit));
  const float sq = CurrentSpriteSize.x * CurrentSpriteSize.x + CurrentSpriteSize.y * CurrentSpriteSize.y;
  // A forced 200 × 100 texture draws at 2 × 1 units.
  if (sq < 1e-10f || force)
    r->SetDrawSize({w / kPixelsPerUnit, h / kPixelsPerUnit});
  else
    r->SetDrawSize(CurrentSpriteSize);
}
