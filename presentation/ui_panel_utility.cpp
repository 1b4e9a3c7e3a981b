/*
 * Plays a panel's show and hide effects by placing its rectangle at a start state and tweening it
 * to an end state. Awake resolves the rectangle from the scene path, and the first PlayEffect
 * fixes the rest position that slides and plain fades use. The handle of one tween then decides
 * when the callback runs.
 */
#include "presentation/ui_panel_utility.h"

#include "platform/core/fields.h"
#include "platform/tween/tween.h"
#include "platform/ui/mask.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

using vd::Vector3;
using vd::tween::TweenHandle;

namespace {

Vector3 Anchored3D(const vd::ui::RectTransform& r) {
  const vd::Vector2 p = r.anchoredPosition();
  return {p.x, p.y, r.transform()->localPosition().z};
}

void SetAnchored3D(vd::ui::RectTransform& r, Vector3 p) {
  r.SetAnchoredPosition({p.x, p.y});
  // Read after the anchored write, so that storing z carries the x and y that are current by then.
  Vector3 local = r.transform()->localPosition();
  local.z = p.z;
  r.transform()->SetLocalPosition(local);
}

vd::ui::CanvasGroup* GroupOf(vd::ui::RectTransform& r) {
  auto* group = r.GetComponent<vd::ui::CanvasGroup>();
  return group ? group : r.sceneObject()->AddComponent<vd::ui::CanvasGroup>();
}

}  // namespace

void UIPanelUtility::ReadFields(const vd::FieldReader& f) {
  OnEnableEffect = static_cast<EffectType>(f.Int("OnEnableEffect", static_cast<int>(OnEnableEffect)));
  OnDisableEffect = static_cast<EffectType>(f.Int("OnDisableEffect", static_cast<int>(OnDisableEffect)));
  rectPath_ = f.String("animRectTransform");
  delta = f.Float("delta", delta);
  time = f.Float("time", time);
}

void UIPanelUtility::Awake() {
  // A rectangle assigned beforehand is kept, and the path is ignored.
  if (!rectPath_.empty() && !animRectTransform)
    animRectTransform = vd::Ref<vd::ui::RectTransform>(vd::ui::ResolveComponent<vd::ui::RectTransform>(transform(), rectPath_));
}

void UIPanelUtility::PlayEffect(EffectType effect, std::function<void()> callback) {
  // Recorded once, before anything moves. Pointing animRectTransform elsewhere after this does not
  // change oldPos.
  if (!inited) {
    if (!animRectTransform) animRectTransform = vd::Ref<vd::ui::RectTransform>(vd::ui::RectTransform::Of(sceneObject()));
    if (animRectTransform) oldPos = Anchored3D(*animRectTransform);
    inited = true;
  }
  vd::ui::RectTransform* r = animRectTransform.get();
  const float d = delta;
  TweenHandle done;
  if (r) {
    vd::Transform* t = r->transform();
    switch (effect) {
      case EffectType::SLIDE_IN_X_LEFT:
        // With oldPos.x 50 and delta 1000 the panel jumps to -950, then slides to 50.
        SetAnchored3D(*r, oldPos - Vector3{d, 0, 0});
        done = vd::tween::DOAnchorPosX(r, oldPos.x, time);
        break;
      case EffectType::SLIDE_IN_X_RIGHT:
        SetAnchored3D(*r, oldPos + Vector3{d, 0, 0});
        done = vd::tween::DOAnchorPosX(r, oldPos.x, time);
        break;
      case EffectType::SLIDE_IN_Y_DOWN:
        SetAnchored3D(*r, oldPos - Vector3{0, d, 0});
        done = vd::tween::DOAnchorPosY(r, oldPos.y, time);
        break;
      case EffectType::SLIDE_IN_Y_UP:
        SetAnchored3D(*r, oldPos + Vector3{0, d, 0});
        done = vd::tween::DOAnchorPosY(r, oldPos.y, time);
        break;
      case EffectType::SLIDE_OUT_Y_UP:
        // Starting at rest makes the end oldPos.y + d, wherever an earlier effect left the panel.
        SetAnchored3D(*r, oldPos);
        done = vd::tween::DOAnchorPosY(r, oldPos.y + d, time);
        break;
      case EffectType::SCALE:
        // Here delta is a scale factor, not a distance: 0.5 grows the panel from half size.
        t->SetLocalScale({d, d, 0});
        done = vd::tween::DOScale(t, {1, 1, 0}, time);
        break;
      case EffectType::FadeIn:
      case EffectType::FadeOut: {
        // Undoes the offset an earlier slide out may have left, which would keep the faded panel
        // out of place.
        SetAnchored3D(*r, oldPos);
        vd::ui::CanvasGroup* group = GroupOf(*r);
        const bool in = effect == EffectType::FadeIn;
        group->SetAlpha(in ? 0.0f : 1.0f);
        done = vd::tween::DOFade(group, in ? 1.0f : 0.0f, time);
        break;
      }
      case EffectType::FADE_IN_WITH_SCALE:
      case EffectType::FADE_OUT_WITH_SCALE: {
        vd::ui::CanvasGroup* group = GroupOf(*r);
        const bool in = effect == EffectType::FADE_IN_WITH_SCALE;
        group->SetAlpha(in ? 0.0f : 1.0f);
        done = vd::tween::DOFade(group, in ? 1.0f : 0.0f, time);
        t->SetLocalScale(in ? Vector3{d, d, 0} : Vector3{1, 1, 0});
        // This handle is dropped: the scale runs as long as the fade, whose handle carries the
        // callback.
        vd::tween::DOScale(t, in ? Vector3{1, 1, 0} : Vector3{d, d, 0}, time);
        break;
      }
      default:
        break;
    }
  }
  if (!callback) return;
  // A missing rectangle also leaves done empty, and the callback then runs before PlayEffect
  // returns.
  if (done)
    done->OnComplete(std::move(callback));
  else
    callback();
}
