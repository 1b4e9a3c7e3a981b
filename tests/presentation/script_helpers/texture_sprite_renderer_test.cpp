// A sprite renderer fed from a texture: when the sprite is made, the size it is given, and the
// script-facing frame-sheet player playing like its base.
#include "presentation/texture_sprite_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/renderers.h"
#include "presentation/sheet4_anim.h"

using namespace vd;
using vd::render::SpriteRenderer;

namespace {

// Runs the texture-fed renderer and the frame-sheet player on bare scene objects and reads the
// outcome from the SpriteRenderer beside them. Sprite changes are seen by comparing pointers,
// sizes through drawSize, and animation through the rectangle of the sprite on show. The engine is
// reset on both sides of each test because the scene objects belong to it, while textures and
// sprites are held by shared pointers.
class TextureSpriteTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override { Engine::Reset(); }
};

TEST_F(TextureSpriteTest, UpdateTexture2MakesTheSpriteAndSizeWhenItShould) {
  auto texture = std::make_shared<Texture2D>(64, 32, "picture");
  auto other = std::make_shared<Texture2D>(8, 8, "other");
  struct Case {
    const char* name;
    bool hasSprite;
    Vector2 current;
    bool force;
    bool newSprite;
    Vector2 size;
  };
  // A size taken from the texture is its pixels over 100 pixels per unit, so 64 by 32 gives 0.64
  // by 0.32.
  const Case cases[] = {
      {"no sprite: one of the whole texture, the texture's size", false, {}, false, true, {0.64f, 0.32f}},
      {"a sprite stays, size from the texture", true, {}, false, false, {0.64f, 0.32f}},
      {"a size given is used", true, {2, 3}, false, false, {2, 3}},
      {"a tiny size counts as none", true, {1e-6f, 0}, false, false, {0.64f, 0.32f}},
      {"forced: new sprite and the texture's size", true, {2, 3}, true, true, {0.64f, 0.32f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    SceneObject* go = SceneObject::Create("s");
    auto* sr = go->AddComponent<SpriteRenderer>();
    // The old sprite comes from a different texture, so a replacement shows in the texture and
    // rectangle as well as in the pointer.
    auto old = Sprite::Create(other, {0, 0, 8, 8}, {0.5f, 0.5f});
    if (c.hasSprite) sr->SetSprite(old);
    // The SpriteRenderer is already on the object here, and spriteRenderer is filled by the time
    // AddComponent returns. On an object without one it stays empty, as the next test shows.
    auto* t = go->AddComponent<TextureSpriteRenderer>();
    EXPECT_EQ(t->spriteRenderer.get(), sr) << "its own object's renderer";
    t->TexutreRes = texture;
    t->CurrentSpriteSize = c.current;
    t->UpdateTexture2(c.force);
    // An assertion that stops the test, because the checks below dereference the sprite.
    ASSERT_TRUE(sr->sprite());
    EXPECT_EQ(sr->sprite() != old, c.newSprite);
    if (c.newSprite) {
      EXPECT_EQ(sr->sprite()->texture(), texture);
      EXPECT_EQ(sr->sprite()->rect(), (Rect{0, 0, 64, 32}));
      EXPECT_FLOAT_EQ(sr->sprite()->pixelsPerUnit(), 100);
      EXPECT_EQ(sr->sprite()->pivot(), (Vector2{32, 16})) << "the centre, in pixels";
    }
    EXPECT_NEAR(sr->drawSize().x, c.size.x, 1e-6f);
    EXPECT_NEAR(sr->drawSize().y, c.size.y, 1e-6f);
  }
}

TEST_F(TextureSpriteTest, StartUpdatesWithoutForceAndNothingHappensWithoutATexture) {
  SceneObject* go = SceneObject::Create("s");
  auto* sr = go->AddComponent<SpriteRenderer>();
  auto* t = go->AddComponent<TextureSpriteRenderer>();
  // Even a forced update leaves the renderer without a sprite while no texture is set.
  t->UpdateTexture2(true);
  EXPECT_FALSE(sr->sprite()) << "no texture: nothing";
  t->TexutreRes = std::make_shared<Texture2D>(10, 20, "p");
  t->CurrentSpriteSize = {1, 1};
  // The first frame runs the component's start. The size of 1 by 1 survives it, which shows the
  // update was not forced: a forced one would give 10 / 100 by 20 / 100.
  Engine::Get().StepFrame(0.1f);
  ASSERT_TRUE(sr->sprite()) << "made at start";
  EXPECT_EQ(sr->drawSize(), (Vector2{1, 1}));
  // A renderer set from outside wins over the object's own.
  SceneObject* bare = SceneObject::Create("bare");
  auto* lone = bare->AddComponent<TextureSpriteRenderer>();
  EXPECT_FALSE(lone->spriteRenderer);
  lone->TexutreRes = t->TexutreRes;
  lone->UpdateTexture2(true);  // no renderer: nothing, no crash
}

TEST_F(TextureSpriteTest, TheScriptFacingSheetPlayerPlaysLikeItsBaseAndIgnoresCallbacks) {
  auto texture = std::make_shared<Texture2D>(4, 4, "sheet");
  SceneObject* go = SceneObject::Create("anim");
  auto* sr = go->AddComponent<SpriteRenderer>();
  // The object is inactive while the player is added and filled, so playing begins only once the
  // sprites and the interval are in place.
  go->SetActive(false);
  auto* player = go->AddComponent<ZV::Animation::Sheet4SpriteRenderer4Lua>();
  // Sprite i starts at x = i in the sheet, so rect().x alone identifies the frame on show.
  for (int i = 0; i < 3; ++i) player->animData.sprites.push_back(Sprite::Create(texture, {float(i), 0, 1, 1}, {0.5f, 0.5f}));
  player->interval = 0.25f;
  int called = 0;
  player->SetCallback([&] { ++called; });
  go->SetActive(true);
  EXPECT_EQ(player->spriteRenderer, sr);
  std::vector<float> xs;
  // Each value is read before the step, so the first is the sprite shown on activation. One step
  // equals one interval, and the fourth reading has wrapped round to sprite 0.
  for (int f = 0; f < 4; ++f) {
    xs.push_back(sr->sprite()->rect().x);
    Engine::Get().StepFrame(0.25f);
  }
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 0})) << "a loop over the three";
  EXPECT_EQ(called, 0);
}

}  // namespace
