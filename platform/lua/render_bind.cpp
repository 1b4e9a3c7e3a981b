/*
 * Registers the sprite renderer's own properties for Lua, each with a getter and a setter.
 */
#include "platform/lua/render_bind.h"

#include <memory>

#include "platform/lua/bind_support.h"
#include "platform/lua/math_convert.h"
#include "platform/render/renderers.h"

namespace ZV::Script {

void BindRender(lua_State* L) {
  using vd::lua::Class;
  using vd::render::SpriteRenderer;
  // Sorting and material properties are absent here because the base, SceneRenderer, declares them
  // in BindRenderers. Only what the sprite renderer adds belongs in this chain.
  Class<SpriteRenderer, vd::render::SceneRenderer>(L, "vd.SpriteRenderer")
      .Property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite)
      .Property("color", &SpriteRenderer::color, &SpriteRenderer::SetColor)
      .Property("flipX", &SpriteRenderer::flipX, &SpriteRenderer::SetFlipX)
      .Property("flipY", &SpriteRenderer::flipY, &SpriteRenderer::SetFlipY)
      .Property("size", &SpriteRenderer::drawSize, &SpriteRenderer::SetDrawSize);
}

}  // namespace ZV::Script
