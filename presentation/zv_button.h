#pragma once
// vd::ui::ZVButton: the toolkit's button with a press animation, a click sound the user can turn
// off, a click cooldown, long presses and pointer-down and pointer-up events, and an enlarged
// invisible hit area. Main thread only.
//
// A press: down sets `clicking`, schedules the long press (by the named delayed invocation
// "LongPress4Click", platform/core/invoke.h), shrinks the button to oScale × pressScale over 0.1 s
// and invokes onPointerDown (both only while interactable); long presses set `skipClick`; up
// clears `clicking`, cancels the pending long presses, grows the button back and invokes
// onPointerUp; the toolkit's click that follows is dropped after a long press. Leaving the button
// while held is a release without a click (onPointerUp; the up that follows invokes it again),
// coming back a new press.
//
// Disabling the button cancels its pending long presses, stops its press animation, clears
// `clicking` and `skipClick` and sets the scale back to oScale, so a press cut short leaves
// nothing behind.
//
// The click sound: after the click, when buttonEffect is not empty and buttonEffectDuration is
// above 0, unless the integer preference named by the audio service's EffectName reads 2 (default
// 1; an empty EffectName names no preference, so the sound plays), the audio service plays
// buttonEffect under "Sound/Effect/".
//
// Scene fields: those of the toolkit's button, and "pressScale", "buttonEffect",
// "buttonEffectDuration", "m_OnLongPress", "m_OnPointerUp", "m_OnPointerDown" (listeners),
// "timeThreshold", "longPressStatus" (0..2), "clickCooldown", "raycastAreaDelta" ([x, y, z, w];
// a NaN part reads as 0), "raycastAreaRectTransform" (path of the hit-area child).
#include <limits>
#include <memory>
#include <string>

#include "platform/core/invoke.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/ui/controls.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

class ZVButton : public Button, public IPointerEnterHandler, public IPointerExitHandler, public Invoker<ZVButton> {
 public:
  enum class LongPressStatus { DISABLE = 0, ONCE = 1, MULTIPLY = 2 };
  using ButtonClickedEvent = Button::ButtonClickedEvent;
  using PointerEvent = UIEvent<>;
  static constexpr const char* kRaycastAreaSuffix = "@RaycastArea";

  std::string TypeName() const override { return "vd.UI.ZVButton"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnPointerEnter(PointerEventData& data) override;
  void OnPointerExit(PointerEventData& data) override;
  void OnPointerClick(PointerEventData& data) override;

  ButtonClickedEvent& onLongPress() { return m_OnLongPress; }
  PointerEvent& onPointerUp() { return m_OnPointerUp; }
  PointerEvent& onPointerDown() { return m_OnPointerDown; }

  void StartClick();
  void LongPress4Click();
  void OnPointerDownAct();
  void OnPointerUpAct();
  void SetBtnScale(Vector3 vec);
  void SetClicking(bool isClicking) { clicking = isClicking; }
  // Places (or makes) the hit-area child from raycastAreaDelta.
  void RefreshRaycastArea();
  // The press animation to targetScale over `time` seconds, in steps of `step`.
  Routine DoScale(Vector3 targetScale, float time);

  // Registers LongPress4Click for the named delayed invocation (done by the scene type's
  // registration; harmless to repeat).
  static void RegisterInvokeMethods();

  float pressScale = 0.9f;
  std::string buttonEffect;
  float buttonEffectDuration = 1;
  ButtonClickedEvent m_OnLongPress;
  PointerEvent m_OnPointerUp;
  PointerEvent m_OnPointerDown;
  float timeThreshold = 0.2f;
  LongPressStatus longPressStatus = LongPressStatus::DISABLE;
  bool skipClick = false;
  bool clicking = false;
  float clickCooldown = 0;
  // Game time of the last accepted click; "never" at first, so the first click always counts.
  float lastClickTime = -std::numeric_limits<float>::infinity();
  Vector3 oScale{1, 1, 1};
  static constexpr float step = 1.0f / 30.0f;
  static const std::shared_ptr<WaitForSeconds> wf;
  Vector4 raycastAreaDelta{};
  Ref<RectTransform> raycastAreaRectTransform;

 private:
  void PlayClickSound();
  std::string raycastAreaPath_;
};

// Plays a click sound through the audio service, unless the preference named by the service's
// EffectName is 2 (when `honourPreference`).
void PlayClickEffect(const std::string& effect, float rate, bool honourPreference);

}  // namespace vd::ui
