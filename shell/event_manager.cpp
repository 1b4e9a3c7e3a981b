/*
 * Forwards each call to a dispatcher that exists only between Init and UnInit. Outside that span
 * adding, removing, sending and clearing quietly do nothing, so a listener added before Init is
 * lost and has to be added again.
 */
#include "shell/event_manager.h"

namespace vandorill {

void EventManager::Init() { dispatcher = std::make_unique<Dispatcher>(); }

void EventManager::UnInit() {
  Clear();
  dispatcher.reset();
}

void EventManager::AddListener(int32_t eventID, const Handler& handler) {
  if (dispatcher) dispatcher->AddListener(eventID, handler);
}

void EventManager::RemoveListener(int32_t eventID, const Handler& handler) {
  if (dispatcher) dispatcher->RemoveListener(eventID, handler);
}

void EventManager::RemoveListener(int32_t eventID) {
  if (dispatcher) dispatcher->RemoveListener(eventID);
}

void EventManager::SendEvent(int32_t eventID, Event::EventArgs* args) {
  if (dispatcher) dispatcher->Dispatch(eventID, args);
}

void EventManager::Clear() {
  if (dispatcher) dispatcher->Clear();
}

}  // namespace vandorill
