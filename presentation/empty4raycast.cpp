/*
 * Turns pointer callbacks into listener events. ReadFields attaches the listeners from scene data,
 * and each handler then invokes its event while the component is active and enabled; only clicks
 * have a sound and a cooldown.
 */
#include "presentation/empty4raycast.h"

#include "platform/core/fields.h"
#include "platform/core/time.h"
#include "presentation/zv_button.h"

namespace vd::ui {

void Empty4RaycastWithClick::ReadFields(const FieldReader& f) {
  Empty4RaycastOnly::ReadFields(f);
  buttonEffect = f.String("buttonEffect", buttonEffect);
  m_OnClick.ReadPersistent(f.Raw("m_OnClick"), this);
  m_OnPointerUp.ReadPersistent(f.Raw("m_OnPointerUp"), this);
  m_OnPointerDown.ReadPersistent(f.Raw("m_OnPointerDown"), this);
  // The key has to keep the spelling of the scene field, or its listeners are not found.
  m_OnPoinerEnter.ReadPersistent(f.Raw("m_OnPoinerEnter"), this);
  m_OnPointerExit.ReadPersistent(f.Raw("m_OnPointerExit"), this);
  clickCooldown = f.Float("clickCooldown", clickCooldown);
}

void Empty4RaycastWithClick::OnPointerClick(PointerEventData& data) {
  if (!buttonEffect.empty()) PlayClickEffect(buttonEffect, 1, false);
  if (data.button != PointerEventData::InputButton::Left || !isActiveAndEnabled()) return;
  if (clickCooldown > 0) {
    const float now = Time::time();
    // With a cooldown of 0.5, a click at 10.0 counts, one at 10.3 is dropped and one at 10.5
    // counts: a dropped click does not move lastClickTime.
    if (now - lastClickTime < clickCooldown) return;
    lastClickTime = now;
  }
  m_OnClick.Invoke();
}

void Empty4RaycastWithClick::OnPointerUp(PointerEventData&) {
  if (isActiveAndEnabled()) m_OnPointerUp.Invoke();
}
void Empty4RaycastWithClick::OnPointerDown(PointerEventData&) {
  if (isActiveAndEnabled()) m_OnPointerDown.Invoke();
}
void Empty4RaycastWithClick::OnPointerEnter(PointerEventData&) {
  if (isActiveAndEnabled()) m_OnPoinerEnter.Invoke();
}
void Empty4RaycastWithClick::OnPointerExit(PointerEventData&) {
  if (isActiveAndEnabled()) m_OnPointerExit.Invoke();
}

}  // namespace vd::ui
