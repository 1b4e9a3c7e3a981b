// The presentation helpers as scripts see them: extension methods on the engine classes, the
// panel effects with a script callback, parallax layers and the manager, the effects bridge.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_effects.h"
#include "presentation/extention.h"
#include "presentation/ui_effect_bridge.h"
#include "presentation/ui_panel_utility.h"
#include "presentation/ui_parallax.h"

namespace ZV::Script::test {
namespace {

// Builds engine objects in C++, publishes them to the scripts with SetGlobal, runs a Lua chunk
// over them, then checks both sides: native state through the C++ pointers and script globals
// through Eval. The helper steps and the parallax manager are reached through static calls rather
// than through the fixture, so they are reset around each test. Work that spans time, such as
// tweens and parallax, moves on only when a test steps the engine by hand.
class HelpersScript : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    Extention::ResetSteps();
    UIParallax::UIParallaxEffectManager::ResetForTests();
  }
  // The manager is reset last, after the base teardown, so nothing that happens during that
  // teardown can leave manager state for the next test.
  void TearDown() override {
    Extention::ResetSteps();
    vd::input::Input::Reset();
    ExportsTest::TearDown();
    UIParallax::UIParallaxEffectManager::ResetForTests();
  }
};

TEST_F(HelpersScript, ExtensionMethodsOnTheEngineClasses) {
  auto* go = vd::SceneObject::Create("ground");
  auto* poly = go->AddComponent<vd::PolygonCollider2D>();
  // With the offset of 1 below, the X bounds are 4 + 1 = 5 and -2 + 1 = -1. The average, (-2 + 4)
  // / 2 = 1, does not include the offset.
  poly->SetPoints({{-2, 1}, {4, 3}});
  poly->offset = {1, 0};
  auto* line = vd::SceneObject::Create("line")->AddComponent<vd::render::LineRenderer>();
  auto* trigger = vd::SceneObject::Create("t")->AddComponent<vd::ui::EventTrigger>();
  auto* group = vd::SceneObject::Create("g")->AddComponent<vd::ui::CanvasGroup>();
  auto* cam = vd::SceneObject::Create("c")->AddComponent<vd::render::Camera>();
  SetGlobal("go", go);
  SetGlobal("line", line);
  SetGlobal("trigger", trigger);
  SetGlobal("group", group);
  SetGlobal("cam", cam);
  // What C++ reads back later (clicks, faded) has to be a Lua global; a local such as o ends with
  // the chunk.
  Run(R"(
    assert(go:GetPolygonColliderOffsetX(true) == 5 and go:GetPolygonColliderOffsetX(false) == -1)
    assert(go:GetPolygonColliderAvgX() == 1 and go:GetPolygonColliderMaxY() == 3)
    local o = go:GetPolygonColliderOffset()
    assert(o.x == 1 and o.y == 0)
    line:SetColorGradient(0, 10, {2, 5, 9})
    clicks = 0
    trigger:AddEntry(vd.UI.EventTrigger.Entry(4, function(data) clicks = clicks + 1 end))
    trigger:AddEntry(vd.UI.EventTrigger.Entry(4, function(data) clicks = clicks + 10 end))
    assert(trigger.triggerCount == 1)
    faded = false
    fade = group:DoCanvasFade(0, 1, 0.5, function() faded = true end)
    assert(fade:IsActive())
    sized = cam:DoCameraSize(5, 2, 0.5)
  )");
  ASSERT_EQ(line->colorGradient().keys.size(), 3u);
  // The script's range is 0 to 10, so its middle value 5 becomes the key time 5 / 10 = 0.5.
  EXPECT_FLOAT_EQ(line->colorGradient().keys[1].time, 0.5f);
  vd::ui::PointerEventData data;
  // The callback is invoked directly, without a pointer event. The two handlers add 1 and 10, so
  // the sum tells which of them ran: 10 means the second alone, 11 would mean both.
  trigger->triggers()[0].callback->Invoke(data);
  EXPECT_EQ(Eval("clicks").As<int>(), 10) << "the second entry replaced the first";
  // Five frames make 0.625 s, one frame more than the 0.5 s fade and camera tweens need.
  for (int i = 0; i < 5; ++i) vd::Engine::Get().StepFrame(0.125f);
  EXPECT_TRUE(Eval("faded").As<bool>());
  EXPECT_FLOAT_EQ(group->alpha(), 1);
  EXPECT_FLOAT_EQ(cam->orthographicSize(), 2);
  Run("trigger:ClearEntry()");
  EXPECT_TRUE(trigger->triggers().empty());
  EXPECT_NE(Fail("vd.UI.EventTrigger.Entry(99)").find("unknown event id 99"), std::string::npos);
}

// The slide and the parallax layer work on the same rectangle, so the order in the script matters:
// the slide puts it at x -50 first, and Initialize then takes that as the layer's rest position.
TEST_F(HelpersScript, PanelEffectsParallaxAndTheBridge) {
  auto* panelGo = vd::SceneObject::Create("panel");
  auto* panel = panelGo->AddComponent<UIPanelUtility>();
  auto* rect = vd::ui::RectTransform::Of(panelGo);
  auto* bridge = panelGo->AddComponent<UIEffectBridge>();
  auto* tone = panelGo->AddComponent<vd::ui::ToneEffect>();
  auto* effect = vd::SceneObject::Create("fx")->AddComponent<UIParallax::UIParallaxEffect>();
  SetGlobal("panel", panel);
  SetGlobal("rect", rect);
  SetGlobal("bridge", bridge);
  SetGlobal("tone", tone);
  SetGlobal("effect", effect);
  Run(R"(
    local T = UIPanelUtility.EffectType
    assert(T.FADE_OUT_WITH_SCALE == 10 and T.FadeIn == 7)
    panel.delta = 50
    panel.time = 0.25
    panel.OnEnableEffect = T.SLIDE_IN_X_LEFT
    shown = false
    panel:ShowEnablePanelEffect(function() shown = true end)
    assert(rect.anchoredPosition.x == -50)
    now = false
    panel:PlayEffect(T.NONE, function() now = true end)
    assert(now)

    local layer = UIParallax.UIParallaxLayer()
    layer.ParallaxLayerName = "back"
    layer.ObjectsRect = {rect}
    layer.PosXMultiplier = 10
    layer.InterpolationSpeed = 1
    effect.parallaxLayers = {layer}
    effect:Initialize()
    UIParallax.UIParallaxEffectManager.Instance:AddEffect(7, effect)

    bridge.Effect = tone
    bridge:SetEffectEnable(false)
    assert(tone.enabled == false)
    tone.toneMode = vd.UI.ToneEffect.ToneMode.Negative
  )");
  EXPECT_EQ(tone->toneMode(), vd::ui::ToneEffect::ToneMode::Negative);
  ASSERT_EQ(effect->parallaxLayers.size(), 1u);
  EXPECT_EQ(effect->parallaxLayers[0].ObjectsRect[0].get(), rect);
  // Two frames of 0.125 s use up the panel's time of 0.25 s, so the slide has ended and its
  // callback has run before a reading is posted.
  for (int i = 0; i < 2; ++i) vd::Engine::Get().StepFrame(0.125f);
  EXPECT_TRUE(Eval("shown").As<bool>());
  // The reading is posted before the frame that takes it in. It shifts the target by 0.5 * 10 = 5,
  // and an interpolation speed of 1 covers that in one refresh: -50 + 5 = -45.
  vd::input::Input::PostAcceleration({0.5f, 0, 0});
  vd::Engine::Get().StepFrame(0.125f);
  EXPECT_FLOAT_EQ(rect->anchoredPosition().x, -45) << "the rest position recorded mid-slide, plus 5";
}

}  // namespace
}  // namespace ZV::Script::test
