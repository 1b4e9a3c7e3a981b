/*
 * Turns events on an object into calls of the callbacks listed for them. ReadFields fills the list
 * from scene data and Add from code; each On... handler passes its id to Fire, which invokes the
 * matching entries. Handlers that have no pointer data to pass on hand over a blank one made for
 * that call.
 */
#include "platform/ui/event_trigger.h"

#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace vd::ui {

void EventTrigger::ReadFields(const FieldReader& f) {
  const nlohmann::json& list = f.Raw("triggers");
  if (list.is_null()) return;
  if (!list.is_array()) {
    Log::Error("[EventTrigger] \"triggers\" of " + objectName() + " is not a list");
    return;
  }
  for (const auto& item : list) {
    // A bad entry is logged and skipped, so the entries after it still load. A number written as
    // 4.0 is not an integer to the JSON library and is refused too.
    if (!item.is_object() || !item.contains("eventID") || !item["eventID"].is_number_integer()) {
      Log::Error("[EventTrigger] an entry of " + objectName() + " has no integer \"eventID\"");
      continue;
    }
    const auto id = item["eventID"].get<int64_t>();
    // Checked before the cast, so that only declared ids get in: 16 is Cancel and passes, 17 is
    // refused.
    if (id < 0 || id > static_cast<int64_t>(EventTriggerType::Cancel)) {
      Log::Error("[EventTrigger] an entry of " + objectName() + " has the unknown event id " + std::to_string(id));
      continue;
    }
    TriggerEvent& callback = Add(static_cast<EventTriggerType>(id));
    // Without a "callback" the entry stays, with an event that listeners can be added to later.
    if (auto it = item.find("callback"); it != item.end()) callback.ReadPersistent(*it, this);
  }
}

EventTrigger::TriggerEvent& EventTrigger::Add(EventTriggerType id) {
  triggers_.push_back({id, std::make_shared<TriggerEvent>()});
  // The reference is to the shared event, not to the entry, so it outlives a reallocation of the
  // list.
  return *triggers_.back().callback;
}

void EventTrigger::Fire(EventTriggerType id, PointerEventData& data) {
  // The events are held shared: a callback may add entries (or destroy the trigger) while this runs.
  std::vector<std::shared_ptr<TriggerEvent>> due;
  for (const Entry& e : triggers_)
    if (e.eventID == id && e.callback) due.push_back(e.callback);
  for (const auto& callback : due) callback->Invoke(data);
}

void EventTrigger::OnSelect() {
  PointerEventData blank;
  Fire(EventTriggerType::Select, blank);
}

void EventTrigger::OnDeselect() {
  PointerEventData blank;
  Fire(EventTriggerType::Deselect, blank);
}

void EventTrigger::OnUpdateSelected() {
  PointerEventData blank;
  Fire(EventTriggerType::UpdateSelected, blank);
}

void EventTrigger::OnMove(AxisEventData&) {
  PointerEventData blank;
  Fire(EventTriggerType::Move, blank);
}

void EventTrigger::OnSubmit() {
  PointerEventData blank;
  Fire(EventTriggerType::Submit, blank);
}

void EventTrigger::OnCancel() {
  PointerEventData blank;
  Fire(EventTriggerType::Cancel, blank);
}

}  // namespace vd::ui
