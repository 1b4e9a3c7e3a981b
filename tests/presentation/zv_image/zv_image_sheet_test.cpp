// ZVImage reads its sprite's trimming, polygon flag and mask from the sheet information that the
// content tool wrote, through the resource manager.
#include <gtest/gtest.h>

#include "content/sprites_info.h"
#include "platform/ui/ui.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_image.h"
#include "tests/content/resources/resources_fixture.h"

namespace {

using vd::Vector4;

class ZVImageSheet : public resfix::ContentTest {};

TEST_F(ZVImageSheet, ReadsTrimPolygonAndMaskOfItsSheetOnEachRefresh) {
  LoadAll();
  vd::ui::RegisterComponentTypes();
  ZV::Render::RegisterSystemShaders();
  auto* rm = ZV::ResourceManager::Instance();
  auto* img = vd::SceneObject::Create("image")->AddComponent<vd::ui::ZVImage>();
  struct Case {
    const char* sheet;
    const char* sprite;
    Vector4 trim;
    bool polygon;
    bool mask;  // icons has its mask in the second UV set; extra has none
  };
  const Case cases[] = {
      {"UI/Common/icons.png", "btn_ok", {1, 1, 30, 30}, false, true},
      {"UI/Common/icons.png", "btn_cancel", {}, true, true},
      {"UI/Other/extra.png", "star", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprite);
    auto sprite = rm->LoadSprite(c.sheet, c.sprite, false);
    ASSERT_TRUE(sprite);
    img->SetSprite(sprite);
    EXPECT_EQ(img->SpriteName(), c.sprite);
    EXPECT_EQ(img->TrimSize(), c.trim);
    EXPECT_EQ(img->PolygonMode(), c.polygon);
    EXPECT_EQ(img->MaskInUV2(), c.mask);
    ASSERT_EQ(img->MaskTexture() != nullptr, c.mask);
    if (c.mask) {
      EXPECT_EQ(img->MaskTexture()->width(), 8);
      EXPECT_EQ(img->alphaTexture(), img->MaskTexture());
      EXPECT_EQ(img->material(), ZV::ZVSpritesInfo::defaultMaterialUV2());
    } else {
      EXPECT_EQ(img->material(), nullptr);
    }
  }
  // A disabled image keeps what it read until it is enabled again.
  img->set_enabled(false);
  img->SetSprite(rm->LoadSprite("UI/Common/icons.png", "btn_ok", false));
  EXPECT_EQ(img->SpriteName(), "star");
  img->set_enabled(true);
  EXPECT_EQ(img->SpriteName(), "btn_ok");
  EXPECT_EQ(img->TrimSize(), Vector4(1, 1, 30, 30));
}

}  // namespace
