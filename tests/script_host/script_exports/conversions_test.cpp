// Engine values as tables, through the engine's transform.
#include <string>

#include "exports_fixture.h"
#include "platform/core/scene.h"
#include "platform/lua/math_convert.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"
#include "platform/ui/canvas.h"
#include "presentation/zv_raw_image.h"

namespace ZV::Script::test {
namespace {

// Passes engine values between C++ and Lua, where they appear as plain tables with named fields.
// Scripts assign and read them on live transforms and cameras, and the C++ side then checks the
// resulting engine state. Tables of the wrong shape must raise an error and leave the target
// unchanged. The last test chains the conversions through a real camera into a blurred capture.
class EngineValues : public ExportsTest {};

TEST_F(EngineValues, RoundTripsThroughTheTransform) {
  auto* go = vd::SceneObject::Create("Box");
  SetGlobal("t", go->transform());
  // Components come back as floats even when integers were assigned. The scale table has its x, y
  // and z, so reading it must not set off the failing __index, which Lua calls for absent keys.
  // TransformPoint scales before it moves: x = 1 * 2 + 1 = 3.
  Run(R"(
    t.localPosition = {x = 1, y = 2.5, z = -3}
    local p = t.localPosition
    assert(p.x == 1 and p.y == 2.5 and p.z == -3 and math.type(p.x) == "float")
    assert(getmetatable(p) == nil)
    t.localScale = setmetatable({x = 2, y = 2, z = 2}, {__index = function() error("not read") end})
    t.localRotation = {x = 0, y = 0, z = 0, w = 1}
    local q = t.rotation
    assert(q.w == 1 and q.x == 0)
    local v = t:TransformPoint({x = 1, y = 0, z = 0})
    assert(v.x == 3 and v.y == 2.5)
  )");
  EXPECT_EQ(go->transform()->localPosition(), (vd::Vector3{1, 2.5f, -3}));
  EXPECT_EQ(go->transform()->localScale(), (vd::Vector3{2, 2, 2}));
}

TEST_F(EngineValues, TablesThatDoNotFitAreRefused) {
  auto* go = vd::SceneObject::Create("Box");
  SetGlobal("t", go->transform());
  struct Case {
    const char* code;
    const char* error;
  };
  // Fields are matched by name and type: a numeral in a string is not converted, and list-style
  // entries don't count.
  const Case cases[] = {
      {"t.localPosition = {x = 1, y = 2}", "Vector3 expected, got table"},
      {"t.localPosition = {x = 1, y = 2, z = '3'}", "Vector3 expected, got table"},
      {"t.localPosition = {1, 2, 3}", "Vector3 expected, got table"},
      {"t.localPosition = 5", "Vector3 expected, got number"},
      {"t.localRotation = {x = 0, y = 0, z = 0}", "Quaternion expected, got table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error = Fail(c.code);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The first case has a valid x and y, so a setter that stored fields one by one would show up
  // here.
  EXPECT_EQ(go->transform()->localPosition(), vd::Vector3{});
}

// Every engine value with its field names; a colour's alpha is optional.
TEST_F(EngineValues, EachValueTypeHasItsFields) {
  using vd::lua::Convert;
  // Checks both directions: C++ to table, then table back to an equal value. The fractions used
  // are exact in binary, so comparing with == is sound.
  auto back = [this]<class T>(const T& v, const char* check) {
    vd::lua::PushValue(L, v);
    lua_setglobal(L, "v");
    EXPECT_TRUE(Eval(check).As<bool>()) << check;
    EXPECT_EQ(Eval("v").As<T>(), v);
  };
  back(vd::Vector2{1, 2}, "v.x == 1 and v.y == 2");
  back(vd::Vector4{1, 2, 3, 4}, "v.x == 1 and v.w == 4");
  back(vd::Quaternion{0.5f, 0, 0, 0.5f}, "v.x == 0.5 and v.w == 0.5");
  back(vd::Color{0.25f, 0.5f, 0.75f, 0.5f}, "v.r == 0.25 and v.g == 0.5 and v.b == 0.75 and v.a == 0.5");
  back(vd::Rect{1, 2, 30, 40}, "v.x == 1 and v.y == 2 and v.width == 30 and v.height == 40");
  EXPECT_EQ(Eval("{r = 1, g = 0, b = 0}").As<vd::Color>(), (vd::Color{1, 0, 0, 1}));
  // The comma expression pushes the nil before Match looks at the top of the stack; the pop below
  // restores the balance.
  EXPECT_EQ(Convert<vd::Color>::Match(L, (lua_pushnil(L), -1)), 0);
  lua_pop(L, 1);
}

// A script reaches the main camera, converts points with it and hands it to a blurred capture.
TEST_F(EngineValues, ScriptsUseTheMainCameraForPointsAndCaptures) {
  vd::Screen::SetResolution(200, 100);
  auto* camObject = vd::SceneObject::Create("Main Camera");
  camObject->set_tag("MainCamera");
  auto* camera = camObject->AddComponent<vd::render::Camera>();
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(5);
  camera->SetTargetTexture(vd::render::RenderTexture::Create(200, 100));
  auto* blur = vd::SceneObject::Create("Blur")->AddComponent<vd::ui::BlurRawImage>();
  SetGlobal("blur", blur);
  // Size 5 is half the view height, so 100 pixels span 10 units, or 10 pixels per unit. Screen
  // point (200, 100) lies 100 and 50 pixels from the centre, which gives world (10, 5). The size
  // is changed only after these checks, as they depend on it.
  Run(R"(
    local cam = vd.Camera.main
    assert(cam ~= nil and cam.orthographic and cam.orthographicSize == 5)
    assert(cam.pixelWidth == 200 and cam.pixelHeight == 100)
    local p = cam:WorldToScreenPoint({x = 0, y = 0, z = 0})
    assert(p.x == 100 and p.y == 50, p.x .. " " .. p.y)
    local w = cam:ScreenToWorldPoint({x = 200, y = 100, z = 0})
    assert(math.abs(w.x - 10) < 1e-4 and math.abs(w.y - 5) < 1e-4, w.x .. " " .. w.y)
    cam.orthographicSize = 2.5
    assert(#vd.Camera.allCameras == 1)
    blur.divider = 2
    blur:CaptureScreen({cam})
  )");
  EXPECT_EQ(camera->orthographicSize(), 2.5f);
  ASSERT_TRUE(blur->renderTexture());
  // The divider of 2 halves the 200 by 100 size.
  EXPECT_EQ(blur->renderTexture()->width(), 100);
  EXPECT_EQ(blur->renderTexture()->height(), 50);
}

}  // namespace
}  // namespace ZV::Script::test
