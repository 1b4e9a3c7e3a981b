#include "platform/lua/render_bind.h"

#include <memory>

#include "platform/lua/bind_support.h"
#include "platform/lua/math_convert.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"

namespace ZV::Script {

void BindRender(lua_State* L) {
  using vd::lua::Class;
  using vd::render::Camera;
  using vd::render::SpriteRenderer;
  Class<Camera, vd::Component>(L, "vd.Camera")
      .Property("orthographic", &Camera::orthographic, &Camera::SetOrthographic)
      .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
      .Property("depth", &Camera::depth, &Camera::SetDepth)
      .Property("backgroundColor", &Camera::backgroundColor, &Camera::SetBackgroundColor)
      .Property("pixelWidth", &Camera::pixelWidth)
      .Property("pixelHeight", &Camera::pixelHeight)
      // The texture the camera draws into (nil: the screen), as a texture that images can show.
      .Property("targetTexture", [](Camera& c) { return std::shared_ptr<vd::Texture2D>(c.targetTexture()); });
  Class<SpriteRenderer, vd::Component>(L, "vd.SpriteRenderer")
      .Property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite)
      .Property("color", &SpriteRenderer::color, &SpriteRenderer::SetColor)
      .Property("flipX", &SpriteRenderer::flipX, &SpriteRenderer::SetFlipX)
      .Property("flipY", &SpriteRenderer::flipY, &SpriteRenderer::SetFlipY);
}

}  // namespace ZV::Script
