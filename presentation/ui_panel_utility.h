#pragma once
// UIPanelUtility: show and hide effects of a UI panel, tweened on the panel's rectangle.
//
// Rules:
// - The first PlayEffect records the rest position: animRectTransform (the component's own
//   rectangle when unset) and its anchored position with the transform's local z as oldPos; later
//   effects start from that record, so a panel that slid out slides back in from its rest place.
// - Slides put the rectangle `delta` off the rest position and tween the anchored x or y back (or,
//   SLIDE_OUT_Y_UP, away); SCALE sets the local scale (delta, delta, 0) and tweens it to (1, 1, 0);
//   the fades tween the alpha of the rectangle's canvas group (added when missing) between 0 and 1,
//   FadeIn and FadeOut from the rest position; the two combined effects also scale, without
//   putting the rectangle back. Every tween lasts `time` seconds; running tweens are not stopped.
// - The callback is called at once when there is no tween (NONE or an unknown value), else when
//   the slide, scale or fade tween completes (the fade one for the combined effects).
// - The local scale's z of 0 does not disturb hits: the UI lays out and hits by rectangles only.
// Scene fields: "OnEnableEffect", "OnDisableEffect" (the EffectType numbers), "animRectTransform"
// (an object path, platform/ui/object_path.h), "delta", "time".
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {
class RectTransform;
}

class UIPanelUtility : public vd::Component {
 public:
  enum class EffectType : int32_t {
    NONE = 0,
    SLIDE_IN_X_LEFT = 1,
    SLIDE_IN_X_RIGHT = 2,
    SLIDE_IN_Y_DOWN = 3,
    SLIDE_IN_Y_UP = 4,
    SLIDE_OUT_Y_UP = 5,
    SCALE = 6,
    FadeIn = 7,
    FadeOut = 8,
    FADE_IN_WITH_SCALE = 9,
    FADE_OUT_WITH_SCALE = 10,
  };

  EffectType OnEnableEffect = EffectType::NONE;
  EffectType OnDisableEffect = EffectType::NONE;
  vd::Ref<vd::ui::RectTransform> animRectTransform;
  bool inited = false;
  vd::Vector3 oldPos;
  float delta = 1000;
  float time = 0.4f;

  std::string TypeName() const override { return "UIPanelUtility"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;

  void PlayEffect(EffectType effect, std::function<void()> callback);
  void ShowEnablePanelEffect(std::function<void()> callback) { PlayEffect(OnEnableEffect, std::move(callback)); }
  void ShowDisablePanelEffect(std::function<void()> callback) { PlayEffect(OnDisableEffect, std::move(callback)); }

 private:
  std::string rectPath_;
};
