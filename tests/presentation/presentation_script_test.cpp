// The stack, ShaderUtil and TextureUtil as scripts see them.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "presentation/post_process_stack.h"

namespace ZV::Script::test {
namespace {

class PresentationScript : public ExportsTest {};

TEST_F(PresentationScript, StackSettingsAndTheUtilities) {
  auto* go = vd::SceneObject::Create("Main");
  go->AddComponent<vd::render::Camera>();
  auto* stack = go->AddComponent<ZV::Render::PostProcessStack>();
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
  EXPECT_NE(Fail("stack.needPostProcess = true").find("needPostProcess"), std::string::npos);
  EXPECT_NE(Fail("stack.lastRenderFrame = 3").find("lastRenderFrame"), std::string::npos);

  EXPECT_EQ(Eval("ZV.Util.ShaderUtil.ID_MainTex_ST2").As<int>(), vd::render::PropertyId("_MainTex_ST2"));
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

}  // namespace
}  // namespace ZV::Script::test
