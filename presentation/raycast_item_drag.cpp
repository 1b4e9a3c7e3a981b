/*
 * Forwards pointer callbacks to shared event objects that listeners attach to. ReadFields loads
 * the scene's listeners into those events, and each handler checks that the component is active
 * before it invokes its event. The handlers dereference the event without a null test, which holds
 * as long as events are replaced through the setters, since these swap null for an empty event.
 */
#include "presentation/raycast_item_drag.h"

#include "platform/core/fields.h"

namespace vd::ui {

void RaycastItemDrag::ReadFields(const FieldReader& f) {
  Empty4RaycastOnly::ReadFields(f);
  // The listeners go into the event object that already exists, so a reference taken to it earlier
  // stays the current one.
  m_OnPointerDown->ReadPersistent(f.Raw("m_OnPointerDown"), this);
  m_OnPointerUp->ReadPersistent(f.Raw("m_OnPointerUp"), this);
  m_OnBeginDrag->ReadPersistent(f.Raw("m_OnBeginDrag"), this);
  m_OnDrag->ReadPersistent(f.Raw("m_OnDrag"), this);
  m_OnEndDrag->ReadPersistent(f.Raw("m_OnEndDrag"), this);
}

RaycastItemDrag* RaycastItemDrag::Get(SceneObject* go) {
  if (IsNone(go)) return nullptr;
  if (auto* d = go->GetComponent<RaycastItemDrag>()) return d;
  return go->AddComponent<RaycastItemDrag>();
}

// Each event is held for its call: a listener may replace it or destroy this component.
void RaycastItemDrag::OnPointerDown(PointerEventData&) {
  if (!isActiveAndEnabled()) return;
  std::shared_ptr<PointerEvent> e = m_OnPointerDown;
  e->Invoke();
}
void RaycastItemDrag::OnPointerUp(PointerEventData&) {
  if (!isActiveAndEnabled()) return;
  std::shared_ptr<PointerEvent> e = m_OnPointerUp;
  e->Invoke();
}
void RaycastItemDrag::OnBeginDrag(PointerEventData& data) {
  if (!isActiveAndEnabled()) return;
  std::shared_ptr<DragEvent> e = m_OnBeginDrag;
  e->Invoke(data);
}
void RaycastItemDrag::OnDrag(PointerEventData& data) {
  if (!isActiveAndEnabled()) return;
  std::shared_ptr<DragEvent> e = m_OnDrag;
  e->Invoke(data);
}
void RaycastItemDrag::OnEndDrag(PointerEventData& data) {
  if (!isActiveAndEnabled()) return;
  std::shared_ptr<DragEvent> e = m_OnEndDrag;
  e->Invoke(data);
}

}  // namespace vd::ui
