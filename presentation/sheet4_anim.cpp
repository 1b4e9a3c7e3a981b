/*
 * Steps through a sprite list on a timer and leaves the showing to the subclass. The update driver
 * calls ZVUpdate between OnEnable and OnDisable; it gathers time, moves index and hands the sprite
 * to the virtual Apply, whose target the subclass fetched in Awake. The removed_ flag is shared by
 * these calls and stops a player that is waiting to be destroyed.
 */
#include "presentation/sheet4_anim.h"

#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/render/properties.h"
#include "platform/render/renderers.h"
#include "platform/ui/graphic.h"

namespace ZV::Animation {

void Sheet4Anim::ReadFields(const vd::FieldReader& f) {
  // 0 is Once; another number, or a missing field, is Loop.
  animType = f.Int("animType", 1) == 0 ? Sheet4AnimType::Once : Sheet4AnimType::Loop;
  interval = f.Float("interval", interval);
  animData.flipX = f.Bool("flipX", animData.flipX);
  animData.flipY = f.Bool("flipY", animData.flipY);
}

void Sheet4Anim::OnEnable() {
  // Awake may already have called RemoveSelf; registering again would leave the driver ticking a
  // component about to go.
  if (removed_) return;
  ZV::Driver::ZVUpdateDriver::Instance()->Register(this);
  ResetStatus();
  if (!animData.sprites.empty()) Apply(animData.sprites[0]);
}

void Sheet4Anim::OnDisable() {
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
}

void Sheet4Anim::RemoveSelf() {
  if (removed_) return;
  removed_ = true;
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
  vd::Object::Destroy(this);
}

void Sheet4Anim::ZVUpdate() {
  if (removed_) return;
  const auto& sprites = animData.sprites;
  if (sprites.empty()) {
    RemoveSelf();
    return;
  }
  time += vd::Time::deltaTime();
  // Written as a negation so that a NaN time or interval also returns.
  if (!(time >= interval)) return;
  time -= interval;
  ++index;
  int n = static_cast<int>(sprites.size());
  if (index >= n) {
    if (animType == Sheet4AnimType::Once) {
      sceneObject()->SetActive(false);
      return;
    }
    // index is public, so the remainder is taken instead of a reset to 0: with 4 sprites, 9
    // becomes 1.
    index %= n;
  }
  Apply(sprites[index]);
}

void Sheet4Image::ReadFields(const vd::FieldReader& f) {
  Sheet4Anim::ReadFields(f);
  needSetActive = f.Bool("needSetActive", needSetActive);
}

void Sheet4Image::Awake() { image = GetComponent<vd::ui::Image>(); }

void Sheet4Image::Apply(const std::shared_ptr<vd::Sprite>& sprite) {
  if (vd::IsNone(image)) return;
  image->SetSprite(sprite);
  if (needSetActive) image->SetNativeSize();
}

void Sheet4Renderer::Awake() {
  auto* r = GetComponent<vd::render::SceneRenderer>();
  if (r) material = r->material();
  if (!material) {
    vd::Log::Error("[Sheet4Renderer] no material found");
    RemoveSelf();
  }
}

void Sheet4Renderer::Apply(const std::shared_ptr<vd::Sprite>& sprite) {
  if (!material || vd::IsNone(material.get()) || !sprite || !sprite->texture()) return;
  static const int kMainTexST = vd::render::PropertyId("_MainTex_ST");
  vd::Rect r = sprite->rect();
  vd::Vector2 texel = sprite->texture()->texelSize();
  // Turns the pixel rectangle into texture fractions, scale first and then offset: with a texel of
  // 1/256, a 64 x 64 sprite at (128, 0) gives (0.25, 0.25, 0.5, 0).
  vd::render::SetVector(*material, kMainTexST,
                        {texel.x * r.width, texel.y * r.height, texel.x * r.x, texel.y * r.y});
}

void Sheet4SpriteRenderer::Awake() { spriteRenderer = GetComponent<vd::render::SpriteRenderer>(); }

void Sheet4SpriteRenderer::Apply(const std::shared_ptr<vd::Sprite>& sprite) {
  if (vd::IsNone(spriteRenderer)) return;
  spriteRenderer->SetSprite(sprite);
  spriteRenderer->SetFlipX(animData.flipX);
  spriteRenderer->SetFlipY(animData.flipY);
}

}  // namespace ZV::Animation
