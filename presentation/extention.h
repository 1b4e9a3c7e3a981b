#pragma once
// Extention: operations that scripts call as methods of the engine classes they take first (an
// event trigger, a scene object, pointer data, a line renderer, a canvas group, a camera).
//
// Rules:
// - AddEntry replaces, in place, every entry of the trigger that has the entry's event id and a
//   callback; when none was replaced the entry is appended. ClearEntry removes all entries.
// - AddBoneFollower adds a follower of the named bone (rotation not followed) only when the object
//   has none; RemoveBoneFollower clears the follower's bone name and destroys it.
// - The pointer helpers ray cast the UI at the pointer's position (front first) and look for
//   objects of exactly the given name: GetPointerGo the first, IsPointerGo whether any,
//   IsPointerSubGo the sibling index of the last (-1 without one).
// - The polygon helpers read the first 2D polygon collider of the object or its active children;
//   without one they answer 0 (the offset: (0, 0)); a collider without points answers 0 too.
// - SetColorGradient gives the line a stepped gradient of one key per time (1, 3, 4 or 5 times),
//   the key colours fixed, the times divided by `current`; the key times written are kept in the
//   shared keys (two times: the second key at the time its shared key holds). A `current` that is
//   not above 0 or not finite, a time that is not finite once divided, or a count other than 1 to
//   5 logs one "[Extention]" error line and leaves the line unchanged. `times` is never read past
//   its end (five times: the fifth is not read).
// - DoCanvasFade and DoCameraSize start a tween of the group's alpha (the camera's orthographic
//   size) from start to end over the duration, targeted at the object, calling the action when it
//   completes; null for a null object.
// Main thread only.
#include <functional>
#include <span>
#include <string_view>

#include "platform/core/math.h"
#include "platform/tween/tween.h"
#include "platform/ui/event_trigger.h"

namespace vd {
class SceneObject;
}
namespace vd::render {
class LineRenderer;
class Camera;
}  // namespace vd::render
namespace vd::skel {
class SkeletonRenderer;
}

class Extention {
 public:
  // A stepped gradient's colour key: the colour (0..1 floats) and its last time written.
  struct StepKey {
    vd::Color color;
    float time = 1;
  };
  static StepKey _stepOne, _stepTwo, _stepThree, _stepFour, StepFive;
  // Back to the first times (1) for every key (tests; a fresh run starts so).
  static void ResetSteps();

  static void AddEntry(vd::ui::EventTrigger* trigger, const vd::ui::EventTrigger::Entry& entry);
  static void ClearEntry(vd::ui::EventTrigger* trigger);

  static void AddBoneFollower(vd::SceneObject* go, vd::skel::SkeletonRenderer* skeleton, std::string_view boneName);
  static void RemoveBoneFollower(vd::SceneObject* go);

  static vd::SceneObject* GetPointerGo(const vd::ui::PointerEventData* data, std::string_view name);
  static bool IsPointerGo(const vd::ui::PointerEventData* data, std::string_view name);
  static int IsPointerSubGo(const vd::ui::PointerEventData* data, std::string_view name);

  static float GetPolygonColliderOffsetX(const vd::SceneObject* go, bool max);
  static float GetPolygonColliderAvgX(const vd::SceneObject* go);
  static float GetPolygonColliderMaxY(const vd::SceneObject* go);
  static vd::Vector2 GetPolygonColliderOffset(const vd::SceneObject* go);

  static void SetColorGradient(vd::render::LineRenderer* line, int step, float current, std::span<const float> times);

  static vd::tween::TweenHandle DoCanvasFade(vd::ui::CanvasGroup* group, float start, float end, float duration,
                                             std::function<void()> action);
  static vd::tween::TweenHandle DoCameraSize(vd::render::Camera* camera, float start, float end, float duration,
                                             std::function<void()> action);
};
