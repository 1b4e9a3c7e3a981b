// The controls as scripts see them: fields, events held weakly, and the slider's NaN guard.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/ui/ui.h"
#include "presentation/zv_button.h"
#include "presentation/zv_slider.h"

namespace ZV::Script::test {
namespace {

// Lets Lua scripts set fields, add listeners and call events on a button and a slider that the
// tests create in C++ and pass in as globals; results are checked on the script side and in C++.
// The button test also destroys its button to see what an event kept by the script does.
class UiControlsScript : public ExportsTest {};

TEST_F(UiControlsScript, ButtonEventsTakeScriptListenersAndOutliveNothing) {
  auto* go = vd::SceneObject::Create("B");
  auto* button = go->AddComponent<vd::ui::ZVButton>();
  SetGlobal("button", button);
  Run(R"(
    clicks, ups = 0, 0
    button.longPressStatus = vd.UI.ZVButton.LongPressStatus.ONCE
    button.clickCooldown = 2
    id = button.onClick:AddListener(function() clicks = clicks + 1 end)
    button.onPointerUp:AddListener(function() ups = ups + 1 end)
    held = button.onLongPress
  )");
  EXPECT_EQ(button->longPressStatus, vd::ui::ZVButton::LongPressStatus::ONCE);
  EXPECT_EQ(button->clickCooldown, 2.0f);
  ASSERT_TRUE(vd::ui::Click(go));
  EXPECT_EQ(Eval("clicks").As<int>(), 1);
  EXPECT_EQ(Eval("ups").As<int>(), 1);
  Run("button.onClick:RemoveListener(id); button.onLongPress:Invoke()");
  EXPECT_TRUE(button->skipClick == false) << "Invoke runs the listeners only";
  vd::Object::DestroyImmediate(go);
  // The script still holds the event after its button is gone: adding a listener fails with an
  // error, while removing one just returns false.
  EXPECT_NE(Fail("held:AddListener(function() end)").find("destroyed"), std::string::npos);
  Run("assert(held:RemoveListener(1) == false)");
}

TEST_F(UiControlsScript, SliderBoundsFromScriptsReadNaNAsZero) {
  auto* slider = vd::SceneObject::Create("S")->AddComponent<vd::ui::ZVSlider>();
  SetGlobal("slider", slider);
  // In Lua 0 / 0 is NaN, which equals nothing, so the == 0 checks pass only if it was replaced.
  Run(R"(
    slider.maxValue = 200
    slider.value = 50
    assert(slider.normalizedValue == 0.25)
    slider.minValue = 0 / 0
    slider.value = 0 / 0
    assert(slider.minValue == 0 and slider.value == 0)
    assert(slider.direction == 0)
  )");
}

}  // namespace
}  // namespace ZV::Script::test
