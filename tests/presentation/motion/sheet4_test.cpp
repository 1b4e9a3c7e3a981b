/*
 * Checks the players that step a sprite renderer, a UI image or a mesh material through a list of
 * sprites. The fixture resets the engine and the update driver and cuts four sprites from one
 * texture. Each test then steps frames of chosen length and looks at the shown sprite, the index,
 * the material or whether the component still exists.
 */
#include <gtest/gtest.h>

#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/renderers.h"
#include "platform/ui/graphic.h"
#include "presentation/sheet4_anim.h"

using namespace vd;
using namespace ZV::Animation;

namespace {

class Sheet4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      ScopedLogCapture quiet;
      Engine::Reset();
    }
    ZV::Driver::ZVUpdateDriver::ResetForTests();
    ZV::Driver::ZVUpdateDriver::Instance();
    texture = std::make_shared<Texture2D>(64, 32);
    // Four tiles of 16 x 32 side by side in the 64 x 32 texture; tile i starts at x = 16 * i.
    for (int i = 0; i < 4; ++i) sprites.push_back(Sprite::Create(texture, Rect(16.0f * i, 0, 16, 32), {0.5f, 0.5f}));
  }
  // The index of the sprite shown, by identity.
  int Shown(const std::shared_ptr<Sprite>& s) const {
    // The sprites share one texture, so only the pointer tells them apart. A null or foreign
    // sprite gives -1.
    for (size_t i = 0; i < sprites.size(); ++i)
      if (sprites[i] == s) return static_cast<int>(i);
    return -1;
  }
  std::shared_ptr<Texture2D> texture;
  std::vector<std::shared_ptr<Sprite>> sprites;
};

TEST_F(Sheet4Test, LoopShowsOneFramePerIntervalAndALongFrameAdvancesOne) {
  auto* go = SceneObject::Create("Sheet");
  // Inactive while the player is set up, so activation already shows sprite 0 with the flip
  // applied.
  go->SetActive(false);
  go->AddComponent<render::SpriteRenderer>();
  auto* p = go->AddComponent<Sheet4SpriteRenderer>();
  p->animData.sprites = sprites;
  p->animData.flipX = true;
  p->interval = 0.1f;
  go->SetActive(true);
  auto* r = go->GetComponent<render::SpriteRenderer>();
  EXPECT_EQ(Shown(r->sprite()), 0);
  EXPECT_TRUE(r->flipX());
  std::vector<int> seen;
  for (int f = 1; f <= 25; ++f) {
    Engine::Get().StepFrame(1.0f / 60);
    // The interval of 0.1 s is six frames of 1/60 s, so frames 6, 12, 18 and 24 show sprites 1, 2,
    // 3 and 0 again.
    if (f % 6 == 0) seen.push_back(Shown(r->sprite()));
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
  int before = p->index;
  Engine::Get().StepFrame(0.3f);  // capped or not, one frame only
  EXPECT_EQ(p->index, (before + 1) % 4);
}

TEST_F(Sheet4Test, OnceDeactivatesAfterTheLastFrameAndRestartsWhenEnabled) {
  auto* go = SceneObject::Create("Once");
  go->SetActive(false);
  auto* image = go->AddComponent<ui::Image>();
  auto* p = go->AddComponent<Sheet4Image>();
  p->animData.sprites = {sprites[0], sprites[1]};
  p->animType = Sheet4Anim::Sheet4AnimType::Once;
  p->interval = 0.1f;
  go->SetActive(true);
  // Two sprites take two intervals; the third step leaves room for rounding. The loop ends as soon
  // as the object is inactive.
  for (int i = 0; i < 3 && go->activeSelf(); ++i) Engine::Get().StepFrame(0.1f);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(Shown(image->sprite()), 1);
  // The last sprite stayed on the image, so enabling has to rewind the index and also write sprite
  // 0 back.
  go->SetActive(true);
  EXPECT_EQ(p->index, 0);
  EXPECT_EQ(Shown(image->sprite()), 0);
}

TEST_F(Sheet4Test, RendererPlayerWritesTheTileOrRemovesItselfWithoutAMaterial) {
  auto* go = SceneObject::Create("Mesh");
  go->SetActive(false);
  auto* mr = go->AddComponent<render::MeshRenderer>();
  mr->SetSharedMaterial(std::make_shared<Material>(nullptr, "tiles"));
  auto* p = go->AddComponent<Sheet4Renderer>();
  p->animData.sprites = sprites;
  go->SetActive(true);
  Engine::Get().StepFrame(0.04f);  // past one interval: the second tile
  Vector4 st = render::GetVector(*p->material, render::PropertyId("_MainTex_ST"));
  // The tile is 16 of 64 pixels wide and starts at x = 16, so scale and offset in x are both 0.25;
  // full height gives 1 and 0.
  EXPECT_EQ(st, Vector4(0.25f, 1, 0.25f, 0));

  // Opened before the bare object exists, because the message is logged while the component is
  // added, before any frame.
  ScopedLogCapture log;
  auto* bare = SceneObject::Create("Bare");
  bare->AddComponent<render::MeshRenderer>();
  bare->AddComponent<Sheet4Renderer>();
  EXPECT_EQ(log->Count("[Sheet4Renderer] no material found"), 1u);
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(bare->GetComponent<Sheet4Renderer>(), nullptr);

  // Without sprites a player goes on its first tick.
  auto* empty = SceneObject::Create("Empty")->AddComponent<Sheet4Image>();
  // Fetched while the player exists; after the steps, empty points to a removed component.
  SceneObject* host = empty->sceneObject();
  Engine::Get().StepFrame(0.1f);
  Engine::Get().StepFrame(0.1f);
  EXPECT_EQ(host->GetComponent<Sheet4Image>(), nullptr);
}

}  // namespace
