#pragma once
// vd.UI.RaycastItemDrag: an invisible hit area (an empty graphic that still catches the pointer)
// that turns pointer-down, pointer-up, begin-drag, drag and end-drag into events that scripts
// listen to. Each event is invoked only while the component is active and enabled; the drag
// events pass the pointer data. The events are held shared and may be replaced whole (the
// properties read and replace them). Get(object) answers the object's RaycastItemDrag and adds
// one when it has none (none for a missing object).
// Scene fields: those of a graphic, and "m_OnPointerDown", "m_OnPointerUp", "m_OnBeginDrag",
// "m_OnDrag", "m_OnEndDrag" (listeners). Main thread only.
#include <memory>
#include <string>

#include "platform/ui/event_system.h"
#include "platform/ui/ui_event.h"
#include "presentation/empty4raycast.h"

namespace vd::ui {

class RaycastItemDrag : public Empty4RaycastOnly,
                        public IPointerDownHandler,
                        public IPointerUpHandler,
                        public IBeginDragHandler,
                        public IDragHandler,
                        public IEndDragHandler {
 public:
  class DragEvent : public UIEvent<PointerEventData&> {};
  using PointerEvent = UIEvent<>;

  std::string TypeName() const override { return "vd.UI.RaycastItemDrag"; }
  void ReadFields(const FieldReader& fields) override;

  static RaycastItemDrag* Get(SceneObject* go);

  PointerEvent& onPointerDown() { return *m_OnPointerDown; }
  PointerEvent& onPointerUp() { return *m_OnPointerUp; }
  const std::shared_ptr<DragEvent>& onBeginDrag() const { return m_OnBeginDrag; }
  const std::shared_ptr<DragEvent>& onDrag() const { return m_OnDrag; }
  const std::shared_ptr<DragEvent>& onEndDrag() const { return m_OnEndDrag; }
  // A null event reads as a new empty one.
  void SetOnPointerDown(std::shared_ptr<PointerEvent> e) { m_OnPointerDown = e ? std::move(e) : std::make_shared<PointerEvent>(); }
  void SetOnPointerUp(std::shared_ptr<PointerEvent> e) { m_OnPointerUp = e ? std::move(e) : std::make_shared<PointerEvent>(); }
  void SetOnBeginDrag(std::shared_ptr<DragEvent> e) { m_OnBeginDrag = e ? std::move(e) : std::make_shared<DragEvent>(); }
  void SetOnDrag(std::shared_ptr<DragEvent> e) { m_OnDrag = e ? std::move(e) : std::make_shared<DragEvent>(); }
  void SetOnEndDrag(std::shared_ptr<DragEvent> e) { m_OnEndDrag = e ? std::move(e) : std::make_shared<DragEvent>(); }

  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;

  std::shared_ptr<PointerEvent> m_OnPointerDown = std::make_shared<PointerEvent>();
  std::shared_ptr<PointerEvent> m_OnPointerUp = std::make_shared<PointerEvent>();
  std::shared_ptr<DragEvent> m_OnBeginDrag = std::make_shared<DragEvent>();
  std::shared_ptr<DragEvent> m_OnDrag = std::make_shared<DragEvent>();
  std::shared_ptr<DragEvent> m_OnEndDrag = std::make_shared<DragEvent>();
};

}  // namespace vd::ui
