// The UI effects drawn: tone, shadow and shine in the pixels of a small screen, effects turned
// off again, and the bridge's one switch for a panel's animator and effects.
#include "platform/ui/ui_effects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/anim/state_animator.h"
#include "platform/core/engine.h"
#include "platform/render/screen_buffer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"
#include "presentation/ui_effect_bridge.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Draws images with effects on a 20 by 10 pixel screen and judges the effects by the colours that
// come out. Fill places an image under the canvas, a test adds and sets effect components on its
// object, and Pixel or Row renders a frame and reads the buffer. The canvas belongs to the engine,
// so a test that resets the engine has to make a new one before it calls Fill again.
class EffectsTest : public ::testing::Test {
 protected:
  // The resolution is set before the screen buffer is reset, here and in TearDown, so the reset
  // comes when the new size is already in force.
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(20, 10);
    render::ScreenBuffer::Reset();
    InstallCanvasRendering();
    canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
  }
  void TearDown() override {
    RemoveCanvasRendering();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
    render::ScreenBuffer::Reset();
  }
  // A plain image at r (screen pixels from the bottom-left) in colour c.
  Image* Fill(Rect r, Color c) {
    SceneObject* go = SceneObject::Create("img");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = RectTransform::Of(go);
    // Both anchors and the pivot sit in the bottom-left corner, so the size delta is the plain
    // size and the anchored position is the image's own corner. Fill({4, 4, 6, 4}) therefore
    // covers x 4 to 10 and y 4 to 8.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x, r.y});
    auto* img = go->AddComponent<Image>();
    img->SetColor(c);
    return img;
  }
  // Every call renders a frame first, so a property changed since the last call is already in the
  // colour returned.
  static Color32 Pixel(int x, int y) {
    render::RenderFrame();
    return render::ScreenBuffer::texture().GetPixel(x, y);
  }
  // Renders once for the whole row, where twenty calls of Pixel would render twenty times.
  static std::vector<Color32> Row(int y) {
    render::RenderFrame();
    std::vector<Color32> out;
    for (int x = 0; x < 20; ++x) out.push_back(render::ScreenBuffer::texture().GetPixel(x, y));
    return out;
  }
  SceneObject* canvas = nullptr;
};

// Compares red, green and blue within the tolerance and leaves alpha out. The bytes are promoted
// to int before the subtraction, so a difference below zero does not wrap.
void ExpectColour(Color32 seen, Color32 want, int tolerance = 1, const char* what = "") {
  EXPECT_LE(std::abs(seen.r - want.r), tolerance) << int(seen.r) << " vs " << int(want.r) << " " << what;
  EXPECT_LE(std::abs(seen.g - want.g), tolerance) << int(seen.g) << " vs " << int(want.g) << " " << what;
  EXPECT_LE(std::abs(seen.b - want.b), tolerance) << int(seen.b) << " vs " << int(want.b) << " " << what;
}

TEST_F(EffectsTest, ToneTurnsTheColourByModeAndLevel) {
  using M = ToneEffect::ToneMode;
  struct Case {
    const char* name;
    M mode;
    float level;
    Color colour;
    Color32 seen;
  };
  // The level blends between the plain colour and the toned one: half grayscale of red lies midway
  // between 255 and 76 in red, about 166, and between 0 and 76 in green and blue, 38. Negative
  // takes each channel from 1, so a green of 0.25 becomes 0.75, or 191.
  const Case cases[] = {
      {"grayscale of red", M::Grayscale, 1, {1, 0, 0, 1}, {76, 76, 76, 255}},
      {"half grayscale", M::Grayscale, 0.5f, {1, 0, 0, 1}, {166, 38, 38, 255}},
      {"sepia", M::Sepia, 1, {1, 0, 0, 1}, {82, 56, 33, 255}},
      {"negative", M::Negative, 1, {1, 0.25f, 0, 1}, {0, 191, 255, 255}},
      {"none", M::None, 1, {1, 0, 0, 1}, {255, 0, 0, 255}},
      {"level 0", M::Grayscale, 0, {0, 1, 0, 1}, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset takes the previous case's canvas and image with it, so canvas must point to a new
    // object before Fill parents to it.
    Engine::Reset();
    canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
    Image* img = Fill({0, 0, 20, 10}, c.colour);
    auto* tone = img->sceneObject()->AddComponent<ToneEffect>();
    tone->SetToneMode(c.mode);
    tone->SetToneLevel(c.level);
    ExpectColour(Pixel(10, 5), c.seen);
  }
}

TEST_F(EffectsTest, AnEffectTurnedOffOrChangedRebuildsTheMesh) {
  Image* img = Fill({0, 0, 20, 10}, {1, 0, 0, 1});
  auto* tone = img->sceneObject()->AddComponent<ToneEffect>();
  // Rendering between the changes matters: each step starts from a mesh already drawn in the
  // previous state, so a change that failed to rebuild it would show the old colour.
  ExpectColour(Pixel(3, 3), {76, 76, 76, 255});
  tone->set_enabled(false);
  ExpectColour(Pixel(3, 3), {255, 0, 0, 255});
  tone->set_enabled(true);
  tone->SetToneMode(ToneEffect::ToneMode::Negative);
  ExpectColour(Pixel(3, 3), {0, 255, 255, 255});
  // Removing the component has to rebuild the mesh just as disabling it does, and the plain red
  // returns.
  Object::DestroyImmediate(tone);
  ExpectColour(Pixel(3, 3), {255, 0, 0, 255});
}

TEST_F(EffectsTest, ShadowIsACopyBehindMovedByItsDistance) {
  struct Case {
    const char* name;
    Vector2 distance;
    Color shade;
    bool useGraphicAlpha;
    float imageAlpha;
    Color32 shadowSeen;  // at (11, 3): inside the shadow only
  };
  // The image covers x 4 to 10 and y 4 to 8. Moved by (2, -2), its shadow covers x 6 to 12 and y 2
  // to 6, which holds (11, 3); moved by (-2, 2), it does not, and the black background shows. A
  // shade of alpha 0.5 over black gives 255 / 2, rounded to 128.
  const Case cases[] = {
      {"solid", {2, -2}, {0, 0, 1, 1}, true, 1, {0, 0, 255, 255}},
      {"half the shade's alpha", {2, -2}, {0, 0, 1, 0.5f}, true, 1, {0, 0, 128, 255}},
      {"scaled by the graphic's alpha", {2, -2}, {0, 0, 1, 1}, true, 0.5f, {0, 0, 128, 255}},
      {"not scaled when told not to", {2, -2}, {0, 0, 1, 1}, false, 0.5f, {0, 0, 255, 255}},
      {"moved elsewhere", {-2, 2}, {0, 0, 1, 1}, true, 1, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
    Image* img = Fill({4, 4, 6, 4}, {1, 1, 1, c.imageAlpha});
    auto* shadow = img->sceneObject()->AddComponent<ShadowEffect>();
    shadow->SetEffectDistance(c.distance);
    shadow->SetEffectColor(c.shade);
    shadow->SetUseGraphicAlpha(c.useGraphicAlpha);
    ExpectColour(Pixel(11, 3), c.shadowSeen);
    // Pixel (6, 5) lies in both the image and the (2, -2) shadow, so white means the image came
    // last. With a half-transparent image the shadow would show through, so that case is left out.
    if (c.imageAlpha == 1) ExpectColour(Pixel(6, 5), {255, 255, 255, 255}, 1, "the graphic is drawn over its shadow");
    // (1, 1) is outside the image and each of its shadows, so the background must be untouched.
    ExpectColour(Pixel(1, 1), {0, 0, 0, 255});
  }
}

// A grey bar over the whole width, the band centred at x 10, 10 pixels wide: the brightness rises
// linearly to the centre and falls again; outside the band the grey is untouched.
TEST_F(EffectsTest, ShineBrightensABandThatFadesToItsEdges) {
  Image* img = Fill({0, 0, 20, 10}, {0.5f, 0.5f, 0.5f, 1});
  auto* shine = img->sceneObject()->AddComponent<ShineEffect>();
  // The factor places the centre, 0.5 * 20 = 10, and the width is a share of the graphic's, 0.5 *
  // 20 = 10, so the brightness fades over 5 pixels to either side.
  shine->SetEffectFactor(0.5f);
  shine->SetWidth(0.5f);
  shine->SetBrightness(1);
  const std::vector<Color32> row = Row(5);
  for (int x = 0; x < 20; ++x) {
    SCOPED_TRACE(x);
    // Taken at the pixel's centre: x 9 is 0.5 from the middle, so k is 0.9 and the grey 242; x 5
    // gives 0.1 and 141; x 4 would give -0.1, which is held at 0 and leaves 128.
    const float k = std::max(0.0f, 1 - std::abs(x + 0.5f - 10) / 5);
    const int grey = static_cast<int>(128 + 127 * k + 0.5f);
    ExpectColour(row[size_t(x)], {uint8_t(grey), uint8_t(grey), uint8_t(grey), 255}, 2);
  }
  // The centre is now x 0, so pixel 0 has k 0.9 and a grey near 242, while pixel 10 is outside the
  // 5-pixel reach.
  shine->SetEffectFactor(0);
  const std::vector<Color32> left = Row(5);
  EXPECT_GT(left[0].r, 220) << "the band moved to the left edge";
  ExpectColour(left[10], {128, 128, 128, 255});
  // No brightness leaves the grey exactly as it was even at the band's centre, hence the tolerance
  // of 0.
  shine->SetBrightness(0);
  ExpectColour(Row(5)[0], {128, 128, 128, 255}, 0);
}

// Follows one bridge through slots that are filled, never filled, pointing at a destroyed
// component, and cleared again. The switch acts on the slots as they stand at each call, so a
// component outside them keeps its last enabled state.
TEST_F(EffectsTest, TheBridgeSwitchesWhatIsSetAndSkipsWhatIsNotOrGone) {
  SceneObject* go = Fill({0, 0, 20, 10}, {1, 0, 0, 1})->sceneObject();
  auto* bridge = go->AddComponent<UIEffectBridge>();
  auto* animator = go->AddComponent<anim::StateAnimator>();
  auto* tone = go->AddComponent<ToneEffect>();
  auto* shadow = go->AddComponent<ShadowEffect>();
  auto* shine = go->AddComponent<ShineEffect>();
  bridge->Animator = animator;
  bridge->Effect = tone;
  bridge->Shadow = shadow;
  bridge->SetEffectEnable(false);
  EXPECT_FALSE(animator->enabled());
  EXPECT_FALSE(tone->enabled());
  EXPECT_FALSE(shadow->enabled());
  EXPECT_TRUE(shine->enabled()) << "not set on the bridge";
  ExpectColour(Pixel(3, 3), {255, 0, 0, 255}, 1, "the tone is off: red again (the band is far from here)");
  bridge->Shiny = shine;
  // The Shadow slot is left pointing at the destroyed component, so the next switch must get past
  // it and still reach the others.
  Object::DestroyImmediate(shadow);
  bridge->SetEffectEnable(true);
  EXPECT_TRUE(animator->enabled());
  EXPECT_TRUE(tone->enabled());
  EXPECT_TRUE(shine->enabled());
  bridge->Effect = nullptr;
  bridge->SetEffectEnable(false);
  EXPECT_TRUE(tone->enabled()) << "unset again";
  EXPECT_FALSE(shine->enabled());
}

TEST_F(EffectsTest, SceneFieldsOfTheEffects) {
  // Registration comes first because the components below are created by their type names.
  RegisterEffectTypes();
  SceneObject* go = SceneObject::Create("g");
  // The cast gives null if nothing was created or the component has another type, so each result
  // is asserted before it is read.
  auto* tone = dynamic_cast<ToneEffect*>(
      ComponentTypes::Create("vd.UI.ToneEffect", *go, nlohmann::json::parse(R"({"toneMode": 2, "toneLevel": 0.25})")));
  ASSERT_TRUE(tone);
  // In scene data the mode is a number, and 2 stands for Sepia.
  EXPECT_EQ(tone->toneMode(), ToneEffect::ToneMode::Sepia);
  EXPECT_FLOAT_EQ(tone->toneLevel(), 0.25f);
  auto* shadow = dynamic_cast<ShadowEffect*>(ComponentTypes::Create(
      "vd.UI.ShadowEffect", *go, nlohmann::json::parse(R"({"effectDistance": [3, 4], "useGraphicAlpha": false})")));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->effectDistance(), (Vector2{3, 4}));
  EXPECT_FALSE(shadow->useGraphicAlpha());
  auto* shine = dynamic_cast<ShineEffect*>(
      ComponentTypes::Create("vd.UI.ShineEffect", *go, nlohmann::json::parse(R"({"effectFactor": 2, "width": 0.1})")));
  ASSERT_TRUE(shine);
  // The scene gives 2, which the effect holds at its upper limit of 1.
  EXPECT_FLOAT_EQ(shine->effectFactor(), 1) << "clamped";
  EXPECT_FLOAT_EQ(shine->width(), 0.1f);
}

}  // namespace
