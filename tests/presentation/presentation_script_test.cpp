// The stack, ShaderUtil and TextureUtil as scripts see them.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "presentation/post_process_stack.h"
#include "platform/ui/rect_transform.h"
#include "presentation/zv_image.h"
#include "presentation/zv_raw_image.h"

namespace ZV::Script::test {
namespace {

// Gives these tests a suite of their own; the helpers that run script code come from the base
// fixture.
class PresentationScript : public ExportsTest {};

TEST_F(PresentationScript, StackSettingsAndTheUtilities) {
  auto* go = vd::SceneObject::Create("Main");
  go->AddComponent<vd::render::Camera>();
  auto* stack = go->AddComponent<ZV::Render::PostProcessStack>();
  // The script works on the live component, so its assignments can be read back from C++ below.
  SetGlobal("stack", stack);
  Run(R"(
    assert(stack.needPostProcess == false)
    stack.scale = 0.5
    stack.fastBloom = true
    stack.GreyValue = 0.25
    stack.dofFar = 0.6
    assert(stack.needPostProcess == true)
  )");
  EXPECT_EQ(stack->scale, 0.5f);
  EXPECT_TRUE(stack->fastBloom);
  EXPECT_EQ(stack->GreyValue, 0.25f);
  EXPECT_EQ(stack->dofFar, 0.6f);
  // Both properties are read-only for scripts: assigning raises an error, and its text names the
  // property.
  EXPECT_NE(Fail("stack.needPostProcess = true").find("needPostProcess"), std::string::npos);
  EXPECT_NE(Fail("stack.lastRenderFrame = 3").find("lastRenderFrame"), std::string::npos);

  EXPECT_EQ(Eval("ZV.Util.ShaderUtil.ID_MainTex_ST2").As<int>(), vd::render::PropertyId("_MainTex_ST2"));
  // With multiplier 5 and full alpha the largest value that can be encoded is 5, so 10 is clipped
  // to 1 and 5 becomes exactly 1. Decoding scales by alpha times multiplier: 0.4 x 5 = 2, so 1
  // gives 2, 0.5 gives 1, and alpha comes back as 1.
  Run(R"(
    local TU = ZV.Util.TextureUtil
    assert(TU.DefaultRGBMMultiplier == 5)
    local c = TU.EncodeRGBM({r = 10, g = 5, b = 0, a = 1})
    assert(c.r == 1 and c.g == 1 and c.b == 0 and c.a == 1)
    local d = TU.DecodeRGBM({r = 1, g = 0.5, b = 0, a = 0.4}, 5, 0)
    assert(math.abs(d.r - 2) < 1e-5 and math.abs(d.g - 1) < 1e-5 and d.a == 1)
    assert(TU.Crop(nil, 0, 0, 1, 1) == nil)
  )");
}

TEST_F(PresentationScript, SheetImagesAsScriptsSeeThem) {
  auto* go = vd::SceneObject::Create("Image");
  auto* img = go->AddComponent<vd::ui::ZVImageCustom>();
  img->m_TrimSize = {10, 0, 30, 20};
  auto* raw = vd::SceneObject::Create("Raw")->AddComponent<vd::ui::ZVRawImage>();
  auto tex = std::make_shared<vd::Texture2D>(100, 80, "sheet");
  SetGlobal("img", img);
  SetGlobal("raw", raw);
  SetGlobal("sprite", vd::Sprite::Create(tex, {20, 10, 50, 40}, {0.5f, 0.5f}, 100));
  // The division 0 / 0 yields NaN, which must be stored as 0. Giving the raw image a sprite takes
  // over the sprite's texture but leaves uvRect at the full width.
  Run(R"(
    img.sprite = sprite
    img.spriteScale = 2
    img:SetNativeSize()
    local trim = img.TrimSize
    assert(trim.x == 10 and trim.w == 20)
    assert(img.PolygonMode == false and img.MaskInUV2 == false and img.MaskTexture == nil and img.SpriteName == "")
    img.type = vd.UI.Image.Type.Filled
    img.fillAmount = 0 / 0
    assert(img.fillAmount == 0)
    raw.sprite = sprite
    assert(raw.texture == sprite.texture and raw.uvRect.width == 1)
    raw.uvRect = {x = 0.5, y = 0, width = 0.5, height = 1}
    raw:ResetuvRect()
    assert(raw.uvRect.x == 0)
    assert(raw.material == nil)
  )");
  // The native size adds the trimmed border to the sprite and then scales: (50 + 10 + 30) x 2 =
  // 180 and (40 + 0 + 20) x 2 = 120.
  EXPECT_EQ(vd::ui::RectTransform::Of(go)->sizeDelta(), vd::Vector2(180, 120));
  EXPECT_EQ(img->type(), vd::ui::Image::Type::Filled);
  // TrimSize can be read but not assigned from a script; the raw image's sprite is the reverse.
  EXPECT_NE(Fail("img.TrimSize = img.TrimSize").find("TrimSize"), std::string::npos);
  EXPECT_NE(Fail("local s = raw.sprite").find("sprite"), std::string::npos);
}

}  // namespace
}  // namespace ZV::Script::test
