/*
 * Turns pointer events into presses, long presses and clicks, and plays the scale animation around
 * them. Down and up drive two things side by side: a delayed invocation for the long press and a
 * routine for the scale. The flags clicking and skipClick link the handlers, the first telling
 * enter and exit that a press is held, the second telling the click that a long press has fired.
 * oScale is the resting scale that every animation starts from or returns to.
 */
#include "presentation/zv_button.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/preferences.h"
#include "platform/core/scene_manager.h"
#include "platform/core/time.h"
#include "platform/ui/object_path.h"
#include "presentation/audio_manager.h"
#include "presentation/empty4raycast.h"

namespace vd::ui {
namespace {

float NumberOrZero(float v) { return std::isnan(v) ? 0.0f : v; }

// All or nothing: a wrong size or one part that is not a number gives the whole fallback, never a
// mix.
Vector4 ReadVector4(const nlohmann::json& j, Vector4 fallback) {
  if (!j.is_array() || j.size() != 4) return fallback;
  float f[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!j[i].is_number()) return fallback;
    f[i] = j[i].get<float>();
  }
  return {f[0], f[1], f[2], f[3]};
}

bool AllNonZero(Vector3 v) { return v.x != 0 && v.y != 0 && v.z != 0; }

}  // namespace

const std::shared_ptr<WaitForSeconds> ZVButton::wf = std::make_shared<WaitForSeconds>(ZVButton::step);

void PlayClickEffect(const std::string& effect, float rate, bool honourPreference) {
  ZV::AudioManager* audio = ZV::AudioManager::Instance();
  if (!audio) return;
  if (honourPreference) {
    const std::string key = audio->EffectName();
    if (!key.empty() && Preferences::GetInt(key, 1) == 2) return;
  }
  audio->PlayEffect(effect, rate, false, "Sound/Effect/", false);
}

void ZVButton::RegisterInvokeMethods() {
  static bool done = false;
  if (done) return;
  done = true;
  InvokeMethods::Register<ZVButton>("LongPress4Click", &ZVButton::LongPress4Click);
}

void ZVButton::ReadFields(const FieldReader& f) {
  Button::ReadFields(f);
  pressScale = f.Float("pressScale", pressScale);
  buttonEffect = f.String("buttonEffect", buttonEffect);
  buttonEffectDuration = f.Float("buttonEffectDuration", buttonEffectDuration);
  m_OnLongPress.ReadPersistent(f.Raw("m_OnLongPress"), this);
  m_OnPointerUp.ReadPersistent(f.Raw("m_OnPointerUp"), this);
  m_OnPointerDown.ReadPersistent(f.Raw("m_OnPointerDown"), this);
  timeThreshold = f.Float("timeThreshold", timeThreshold);
  int status = f.Int("longPressStatus", static_cast<int>(longPressStatus));
  // A value outside the enum's range keeps the status already set.
  if (status >= 0 && status <= 2) longPressStatus = static_cast<LongPressStatus>(status);
  clickCooldown = f.Float("clickCooldown", clickCooldown);
  raycastAreaDelta = ReadVector4(f.Raw("raycastAreaDelta"), raycastAreaDelta);
  raycastAreaPath_ = f.String("raycastAreaRectTransform", raycastAreaPath_);
}

void ZVButton::OnEnable() {
  Button::OnEnable();
  if (!raycastAreaRectTransform && !raycastAreaPath_.empty())
    raycastAreaRectTransform = ResolveComponent<RectTransform>(transform(), raycastAreaPath_);
  // Takes the present scale as the resting one. This is right on enabling again because OnDisable
  // put the scale back; a scale left shrunk would be taken as the new rest and shrink further with
  // each cycle.
  oScale = transform()->localScale();
  RefreshRaycastArea();
}

void ZVButton::OnDisable() {
  Button::OnDisable();
  CancelInvoke();
  StopAllCoroutines();
  clicking = false;
  skipClick = false;
  transform()->SetLocalScale(oScale);
}

void ZVButton::OnPointerDown(PointerEventData& data) {
  Button::OnPointerDown(data);
  skipClick = false;
  clicking = true;
  CancelInvoke();
  StartClick();
  OnPointerDownAct();
}

void ZVButton::OnPointerUp(PointerEventData& data) {
  Button::OnPointerUp(data);
  clicking = false;
  CancelInvoke();
  OnPointerUpAct();
}

void ZVButton::OnPointerEnter(PointerEventData&) {
  // Acts only when a held pointer returns. skipClick is not cleared here, so a long press made
  // before leaving still drops the click.
  if (!clicking) return;
  CancelInvoke();
  StartClick();
  OnPointerDownAct();
}

void ZVButton::OnPointerExit(PointerEventData&) {
  // clicking stays set, which is how a later OnPointerEnter knows the pointer is still held.
  if (!clicking) return;
  CancelInvoke();
  OnPointerUpAct();
}

void ZVButton::OnPointerClick(PointerEventData& data) {
  if (skipClick) return;
  if (clickCooldown > 0) {
    const float now = Time::time();
    // Dropped clicks do not move lastClickTime: with a cooldown of 0.5, clicks at 1.0, 1.3 and 1.6
    // count at 1.0 and 1.6.
    if (now - lastClickTime < clickCooldown) return;
    lastClickTime = now;
  }
  Button::OnPointerClick(data);
  if (!buttonEffect.empty() && buttonEffectDuration > 0) PlayClickEffect(buttonEffect, buttonEffectDuration, true);
}

void ZVButton::StartClick() {
  // The invocations below find the method by name, so it must be registered first; repeats return
  // at once.
  RegisterInvokeMethods();
  switch (longPressStatus) {
    case LongPressStatus::ONCE:
      Invoke("LongPress4Click", timeThreshold);
      break;
    case LongPressStatus::MULTIPLY:
      InvokeRepeating("LongPress4Click", timeThreshold, timeThreshold);
      break;
    case LongPressStatus::DISABLE:
      break;
  }
}

void ZVButton::LongPress4Click() {
  skipClick = true;
  m_OnLongPress.Invoke();
}

void ZVButton::OnPointerDownAct() {
  // Stops the running animation first, or two routines would set the scale in turn.
  StopAllCoroutines();
  if (!AllNonZero(oScale) || !IsInteractable()) return;
  StartCoroutine(DoScale(oScale * pressScale, 0.1f));
  m_OnPointerDown.Invoke();
}

void ZVButton::OnPointerUpAct() {
  StopAllCoroutines();
  // Interactability is not tested here, unlike on the way down, so a button disabled for input
  // during a press still grows back and reports the release.
  if (!AllNonZero(oScale)) return;
  StartCoroutine(DoScale(oScale, 0.1f));
  m_OnPointerUp.Invoke();
}

void ZVButton::SetBtnScale(Vector3 vec) {
  oScale = vec;
  transform()->SetLocalScale(vec);
}

// Moves in fixed steps from whatever scale the button has now, so a release in mid-press continues
// without a jump. After one step of a 0.1 s run the fraction is about 0.33; the last step sets the
// target exactly.
Routine ZVButton::DoScale(Vector3 targetScale, float time) {
  Transform* t = transform();
  if (time < step) {
    t->SetLocalScale(targetScale);
    co_return;
  }
  const Vector3 start = t->localScale();
  float elapsed = 0;
  while (true) {
    co_yield wf;
    elapsed += step;
    t->SetLocalScale(Vector3::Lerp(start, targetScale, std::clamp(elapsed / time, 0.0f, 1.0f)));
    if (elapsed >= time) {
      t->SetLocalScale(targetScale);
      co_return;
    }
  }
}

void ZVButton::RefreshRaycastArea() {
  SceneObject* go = sceneObject();
  if (!go->scene() || !go->scene()->isLoaded()) return;
  const Vector4 d{NumberOrZero(raycastAreaDelta.x), NumberOrZero(raycastAreaDelta.y), NumberOrZero(raycastAreaDelta.z),
                  NumberOrZero(raycastAreaDelta.w)};
  // Without a noticeable delta no child is looked for or made.
  if (d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w < 1e-10f) return;
  if (!raycastAreaRectTransform) {
    const auto& children = transform()->children();
    // Reuses a child whose name contains the suffix, searching from the last one, before a new
    // area is created.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->objectName().find(kRaycastAreaSuffix) != std::string::npos) {
        raycastAreaRectTransform = RectTransform::Of((*it)->sceneObject());
        break;
      }
  }
  if (!raycastAreaRectTransform) {
    SceneObject* area = SceneObject::Create(go->name() + kRaycastAreaSuffix);
    area->SetObjectFlags(kHiddenInTree | kNotSaved);
    area->AddComponent<Empty4RaycastOnly>();
    area->set_layer(go->layer());
    area->transform()->SetParent(transform(), false);
    RectTransform* rt = RectTransform::Of(area);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetPivot({0.5f, 0.5f});
    raycastAreaRectTransform = rt;
  }
  RectTransform* rt = raycastAreaRectTransform.get();
  // For an area stretched over the button, x and z extend opposite sides, as do y and w. With (10,
  // 20, 30, 40) the centre moves by (-10, -10) and the size grows by (40, 60), so x adds 10 on the
  // positive side and z adds 30 on the negative one.
  rt->SetAnchoredPosition({(d.x - d.z) / 2, (d.y - d.w) / 2});
  rt->SetSizeDelta({d.x + d.z, d.y + d.w});
}

}  // namespace vd::ui
