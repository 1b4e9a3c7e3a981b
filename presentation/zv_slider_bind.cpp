// vd.UI.ZVSlider for scripts: the value, its range and direction, and the canvas notifications.
#include "platform/lua/binding.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_slider.h"

namespace ZV::Script {

// Routes script access through the C++ accessors, so an assignment from a script gets the same NaN
// handling, clamping and redraw as one from native code.
void BindZVSlider(lua_State* L) {
  using vd::ui::ZVSlider;
  vd::lua::Enum<ZVSlider::Axis>(L, "vd.UI.ZVSlider.Axis", {{"Horizontal", ZVSlider::Axis::Horizontal}, {"Vertical", ZVSlider::Axis::Vertical}});
  // Assigning normalizedValue changes the value itself: with a range of 10 to 20, 0.25 stores
  // 12.5. The three methods run empty bodies, so calling them changes nothing.
  vd::lua::Class<ZVSlider, vd::Component>(L, "vd.UI.ZVSlider")
      .Property("fillRect", &ZVSlider::fillRect, &ZVSlider::SetFillRect)
      .Property("direction", &ZVSlider::direction, &ZVSlider::SetDirection)
      .Property("minValue", &ZVSlider::minValue, &ZVSlider::SetMinValue)
      .Property("maxValue", &ZVSlider::maxValue, &ZVSlider::SetMaxValue)
      .Property("value", &ZVSlider::value, &ZVSlider::SetValue)
      .Property("normalizedValue", &ZVSlider::normalizedValue, &ZVSlider::SetNormalizedValue)
      .Method("Rebuild", &ZVSlider::Rebuild)
      .Method("LayoutComplete", &ZVSlider::LayoutComplete)
      .Method("GraphicUpdateComplete", &ZVSlider::GraphicUpdateComplete);
}

}  // namespace ZV::Script
