/*
 * Helpers over engine objects: event triggers, bone followers, pointer hits, polygon collider
 * measures, line gradients and tweens. Given a null or destroyed object they do nothing or answer
 * a neutral value such as 0, -1 or null. The state they share is the five step keys:
 * SetColorGradient stores times in them, its two-key form reads one back, and ResetSteps returns
 * them to 1.
 */
#include "presentation/extention.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/graphic.h"
#include "platform/ui/mask.h"

using vd::Color;

namespace {

constexpr Color Bytes(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }

// A pointer may outlast the destruction of its object, so a null test alone is not enough.
bool Gone(const vd::Object* o) { return !o || o->IsDestroyed(); }

const vd::PolygonCollider2D* PolygonOf(const vd::SceneObject* go) {
  if (Gone(go)) return nullptr;
  return go->GetComponentInChildren<vd::PolygonCollider2D>();
}

// The smallest and largest x, and the largest y, of the points; false without points.
bool Extent(const vd::PolygonCollider2D* c, float& minX, float& maxX, float& maxY) {
  // The outputs stay unset on false, so callers must return before reading them.
  if (!c || c->points().empty()) return false;
  minX = maxX = c->points().front().x;
  maxY = c->points().front().y;
  for (const vd::Vector2& p : c->points()) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  return true;
}

// The objects of the UI graphics under the pointer, front first.
std::vector<vd::SceneObject*> HitsNamed(const vd::ui::PointerEventData* data, std::string_view name) {
  std::vector<vd::SceneObject*> out;
  if (!data) return out;
  for (vd::ui::Graphic* g : vd::ui::EventSystem::RaycastAll(data->position))
    if (vd::SceneObject* go = g->sceneObject(); go && go->name() == name) out.push_back(go);
  return out;
}

vd::tween::TweenHandle FloatFromTo(vd::Object* target, float start, float end, float duration,
                                   std::function<void(float)> set, std::function<void()> action) {
  // The getter answers the given start, not the target's present value.
  auto tween = std::make_shared<vd::tween::FloatTweener>([start] { return start; }, std::move(set), end, duration,
                                                         vd::Ref<vd::Object>(target));
  // An empty action is not registered, since calling an empty std::function throws.
  if (action) tween->OnComplete(std::move(action));
  return vd::tween::Run(std::move(tween));
}

}  // namespace

Extention::StepKey Extention::_stepOne{Bytes(48, 27, 107)};
Extention::StepKey Extention::_stepTwo{Bytes(64, 81, 158)};
Extention::StepKey Extention::_stepThree{Bytes(43, 117, 193)};
Extention::StepKey Extention::_stepFour{Bytes(26, 163, 193)};
Extention::StepKey Extention::StepFive{Bytes(2, 204, 197)};

void Extention::ResetSteps() {
  for (StepKey* k : {&_stepOne, &_stepTwo, &_stepThree, &_stepFour, &StepFive}) k->time = 1;
}

void Extention::AddEntry(vd::ui::EventTrigger* trigger, const vd::ui::EventTrigger::Entry& entry) {
  if (Gone(trigger)) return;
  bool replaced = false;
  for (auto& e : trigger->triggers()) {
    // Adding a second entry for an event overwrites the first in place, so the old callback no
    // longer runs. An entry without a callback does not count as a match, and the new one is
    // appended beside it.
    if (e.eventID == entry.eventID && e.callback) {
      e = entry;
      replaced = true;
    }
  }
  if (!replaced) trigger->triggers().push_back(entry);
}

void Extention::ClearEntry(vd::ui::EventTrigger* trigger) {
  if (!Gone(trigger)) trigger->triggers().clear();
}

void Extention::AddBoneFollower(vd::SceneObject* go, vd::skel::SkeletonRenderer* skeleton, std::string_view boneName) {
  // An existing follower keeps its skeleton and bone; asking for another bone here changes
  // nothing.
  if (Gone(go) || go->GetComponent<vd::skel::BoneFollower>()) return;
  auto* follower = go->AddComponent<vd::skel::BoneFollower>();
  follower->skeletonRenderer = vd::Ref<vd::skel::SkeletonRenderer>(skeleton);
  follower->boneName = std::string(boneName);
  follower->followRotation = false;
}

void Extention::RemoveBoneFollower(vd::SceneObject* go) {
  if (Gone(go)) return;
  if (auto* follower = go->GetComponent<vd::skel::BoneFollower>()) {
    follower->boneName.clear();
    vd::Object::Destroy(follower);
  }
}

vd::SceneObject* Extention::GetPointerGo(const vd::ui::PointerEventData* data, std::string_view name) {
  auto hits = HitsNamed(data, name);
  return hits.empty() ? nullptr : hits.front();
}

bool Extention::IsPointerGo(const vd::ui::PointerEventData* data, std::string_view name) {
  return !HitsNamed(data, name).empty();
}

int Extention::IsPointerSubGo(const vd::ui::PointerEventData* data, std::string_view name) {
  auto hits = HitsNamed(data, name);
  // Uses the hindmost hit, where GetPointerGo takes the front one: with sibling index 4 in front
  // and 2 behind, the answer is 2.
  return hits.empty() ? -1 : hits.back()->transform()->GetSiblingIndex();
}

float Extention::GetPolygonColliderOffsetX(const vd::SceneObject* go, bool max) {
  const auto* c = PolygonOf(go);
  float minX, maxX, maxY;
  if (!Extent(c, minX, maxX, maxY)) return 0;
  // Includes the collider's offset: points from -1 to 3 with offset 0.5 give 3.5 for max and -0.5
  // otherwise. The average and the largest y leave the offset out.
  return (max ? maxX : minX) + c->offset.x;
}

float Extention::GetPolygonColliderAvgX(const vd::SceneObject* go) {
  float minX, maxX, maxY;
  if (!Extent(PolygonOf(go), minX, maxX, maxY)) return 0;
  // The middle of the extent, not the mean of the points: x values 0, 0 and 4 give 2.
  return (maxX + minX) / 2;
}

float Extention::GetPolygonColliderMaxY(const vd::SceneObject* go) {
  float minX, maxX, maxY;
  if (!Extent(PolygonOf(go), minX, maxX, maxY)) return 0;
  return maxY;
}

vd::Vector2 Extention::GetPolygonColliderOffset(const vd::SceneObject* go) {
  const auto* c = PolygonOf(go);
  return c ? c->offset : vd::Vector2{};
}

void Extention::SetColorGradient(vd::render::LineRenderer* line, int /*step*/, float current,
                                 std::span<const float> times) {
  if (Gone(line)) return;
  // Written as a negation so that NaN is refused too; current is the divisor below.
  if (!(current > 0) || !std::isfinite(current)) {
    vd::Log::Error("[Extention] SetColorGradient: current " + std::to_string(current) + " is not a positive number");
    return;
  }
  const size_t n = times.size();
  if (n < 1 || n > 5) {
    vd::Log::Error("[Extention] SetColorGradient: " + std::to_string(n) + " times, 1 to 5 expected");
    return;
  }
  // The keys in order, and which of them take their time from `times` (the others keep theirs).
  std::vector<StepKey*> keys;
  switch (n) {
    case 1: keys = {&_stepOne}; break;
    case 2: keys = {&_stepOne, &_stepTwo}; break;
    // From three keys on, the last colour is StepFive's, and the middle steps are filled in as the
    // count grows.
    case 3: keys = {&_stepOne, &_stepThree, &StepFive}; break;
    case 4: keys = {&_stepOne, &_stepTwo, &_stepThree, &StepFive}; break;
    default: keys = {&_stepOne, &_stepTwo, &_stepThree, &_stepFour, &StepFive}; break;
  }
  // Times read: none for one key (it stands at 1), the first for two, all but the last key's else.
  const size_t read = n == 1 ? 0 : n == 2 ? 1 : keys.size() - 1;
  std::vector<float> t(read);
  for (size_t i = 0; i < read; ++i) {
    // All times are checked before any key or the line is changed, so a bad one leaves both as
    // they were.
    t[i] = times[i] / current;
    if (!std::isfinite(t[i])) {
      vd::Log::Error("[Extention] SetColorGradient: time " + std::to_string(i) + " is not a finite number");
      return;
    }
  }
  vd::render::ColorGradient g;
  for (size_t i = 0; i < keys.size(); ++i) {
    // With current 2, the times 0.5, 1 and 9 give keys at 0.25, 0.5 and 1; the last time is not
    // used. With two times, the second key stands at the time stored in _stepTwo, for instance by
    // an earlier call with four or five times.
    const float at = i < read ? t[i] : (n == 2 ? keys[i]->time : 1.0f);
    if (keys[i] != &StepFive) keys[i]->time = at;
    g.keys.push_back({at, keys[i]->color});
  }
  line->SetColorGradient(std::move(g));
}

vd::tween::TweenHandle Extention::DoCanvasFade(vd::ui::CanvasGroup* group, float start, float end, float duration,
                                               std::function<void()> action) {
  // No tween is made for a missing group, so action is not called either.
  if (Gone(group)) return nullptr;
  return FloatFromTo(group, start, end, duration, [group](float a) { group->SetAlpha(a); }, std::move(action));
}

vd::tween::TweenHandle Extention::DoCameraSize(vd::render::Camera* camera, float start, float end, float duration,
                                               std::function<void()> action) {
  if (Gone(camera)) return nullptr;
  // The size runs from the given start, whatever the camera's size is at the call.
  return FloatFromTo(camera, start, end, duration, [camera](float s) { camera->SetOrthographicSize(s); },
                     std::move(action));
}
