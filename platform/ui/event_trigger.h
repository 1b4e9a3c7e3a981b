#pragma once
// A component that turns the event system's events on its object into callbacks: a list of
// entries, each an event id and a callback event (UIEvent taking the pointer data; the selection
// and cancel events pass a blank one). Every entry with the event's id is invoked, in list order;
// an entry added while the callbacks run is invoked from the next event on.
//
// The event ids (scripts pass them as integers; docs/ui-events.md lists them):
//   0 PointerEnter   1 PointerExit     2 PointerDown     3 PointerUp       4 PointerClick
//   5 Drag           6 Drop            7 Scroll          8 UpdateSelected  9 Select
//   10 Deselect     11 Move           12 InitializePotentialDrag          13 BeginDrag
//   14 EndDrag      15 Submit         16 Cancel
// The events without pointer data (update-selected, select, deselect, move, submit, cancel) pass a
// blank one. Scene fields: "triggers": [{"eventID": 4, "callback": [listeners, see ui_event.h]}].
#include <string>
#include <vector>

#include "platform/ui/event_system.h"
#include "platform/ui/ui_event.h"

namespace vd::ui {

enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};

class EventTrigger : public Component,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IScrollHandler,
                     public ISelectHandler,
                     public IDeselectHandler,
                     public IDropHandler,
                     public IUpdateSelectedHandler,
                     public IMoveHandler,
                     public ISubmitHandler,
                     public ICancelHandler {
 public:
  using TriggerEvent = UIEvent<PointerEventData&>;
  struct Entry {
    EventTriggerType eventID = EventTriggerType::PointerClick;
    std::shared_ptr<TriggerEvent> callback = std::make_shared<TriggerEvent>();
  };

  std::string TypeName() const override { return "vd.UI.EventTrigger"; }
  void ReadFields(const FieldReader& fields) override;

  std::vector<Entry>& triggers() { return triggers_; }
  // Adds an entry for the id and answers its callback event.
  TriggerEvent& Add(EventTriggerType id);

  void OnPointerEnter(PointerEventData& d) override { Fire(EventTriggerType::PointerEnter, d); }
  void OnPointerExit(PointerEventData& d) override { Fire(EventTriggerType::PointerExit, d); }
  void OnPointerDown(PointerEventData& d) override { Fire(EventTriggerType::PointerDown, d); }
  void OnPointerUp(PointerEventData& d) override { Fire(EventTriggerType::PointerUp, d); }
  void OnPointerClick(PointerEventData& d) override { Fire(EventTriggerType::PointerClick, d); }
  void OnInitializePotentialDrag(PointerEventData& d) override { Fire(EventTriggerType::InitializePotentialDrag, d); }
  void OnBeginDrag(PointerEventData& d) override { Fire(EventTriggerType::BeginDrag, d); }
  void OnDrag(PointerEventData& d) override { Fire(EventTriggerType::Drag, d); }
  void OnEndDrag(PointerEventData& d) override { Fire(EventTriggerType::EndDrag, d); }
  void OnScroll(PointerEventData& d) override { Fire(EventTriggerType::Scroll, d); }
  void OnDrop(PointerEventData& d) override { Fire(EventTriggerType::Drop, d); }
  void OnUpdateSelected() override;
  void OnMove(AxisEventData& axis) override;
  void OnSubmit() override;
  void OnSelect() override;
  void OnDeselect() override;
  void OnCancel() override;

 private:
  void Fire(EventTriggerType id, PointerEventData& data);
  std::vector<Entry> triggers_;
};

// A trigger for clicks alone: its callback event gets the pointer data of every click on its
// object. It is no drag handler, so a press on its object never turns into a drag: the click comes
// at the release however far the pointer went, as long as it is released over the same object.
class ClickTrigger : public Component, public IPointerClickHandler {
 public:
  using ClickEvent = UIEvent<PointerEventData&>;
  std::string TypeName() const override { return "vd.UI.ClickTrigger"; }
  ClickEvent& onClick() { return onClick_; }
  void OnPointerClick(PointerEventData& d) override { onClick_.Invoke(d); }

 private:
  ClickEvent onClick_;
};

}  // namespace vd::ui
