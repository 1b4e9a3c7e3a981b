/*
 * Keeps the sinks in a list and delivers each event by walking it in order, with version_ counting
 * list changes so that a delivery notices one made underneath it.
 */
#include "foundation/game_event_logger.h"

#include <algorithm>
#include <stdexcept>

namespace ZV::EventLogger {

void GameEventLoggerManager::RegisterEventLogger(std::shared_ptr<IEventLoggerHandler> sink) {
  if (!sink) return;
  m_LoggerList.push_back(std::move(sink));
  ++version_;
}

void GameEventLoggerManager::UnregisterEventLogger(const std::shared_ptr<IEventLoggerHandler>& sink) {
  if (!sink) return;
  auto it = std::find(m_LoggerList.begin(), m_LoggerList.end(), sink);
  if (it == m_LoggerList.end()) return;
  // Removes only the first match, so a sink registered twice still gets events once.
  m_LoggerList.erase(it);
  ++version_;
}

void GameEventLoggerManager::SendEventLog(const std::string& eventName, const EventTable& table) {
  // Comparing counts rather than sizes also catches a sink that registers one and unregisters
  // another.
  const uint64_t version = version_;
  for (size_t i = 0; i < m_LoggerList.size(); ++i) {
    auto sink = m_LoggerList[i];  // kept alive while it runs, even if it unregisters itself
    sink->SendEventLog(eventName, table);
    if (version_ != version) throw std::logic_error("[GameEventLoggerManager] sinks changed while delivering " + eventName);
  }
}

void GameEventLoggerManager::SendGameProcedureEventLog(EventLogConstants::GameProcedureType step) {
  const EventTable table{{"gameprocedure", static_cast<int32_t>(step)}};
  SendEventLog(EventLogConstants::GameProcedure, table);
}

}  // namespace ZV::EventLogger
