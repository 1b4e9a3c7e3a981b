#pragma once
// ZV::EventLogger::GameEventLoggerManager: hands analytics events to the registered sinks.
//
// Rules:
// - Sinks get every event in registration order, all with the same table; a sink registered
//   twice gets it twice. Without a sink an event is dropped.
// - A failure raised by a sink reaches the sender, and later sinks miss that event.
// - Registering or unregistering while an event is being delivered ends that delivery with a
//   std::logic_error after the sink that did it (the change itself stays).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/event_log_constants.h"
#include "foundation/singleton_manager.h"

namespace ZV::EventLogger {

using EventValue = std::variant<bool, int32_t, int64_t, double, std::string>;
using EventTable = std::map<std::string, EventValue>;

class IEventLoggerHandler {
 public:
  virtual ~IEventLoggerHandler() = default;
  virtual void SendEventLog(const std::string& eventName, const EventTable& table) = 0;
};

class GameEventLoggerManager : public SingletonManager<GameEventLoggerManager> {
 public:
  static constexpr const char* kServiceName = "ZV.EventLogger.GameEventLoggerManager";

  void RegisterEventLogger(std::shared_ptr<IEventLoggerHandler> sink);
  void UnregisterEventLogger(const std::shared_ptr<IEventLoggerHandler>& sink);
  void SendEventLog(const std::string& eventName, const EventTable& table);
  // Sends "GameProcedure" with the single entry "gameprocedure" = the step's number.
  void SendGameProcedureEventLog(EventLogConstants::GameProcedureType step);

  std::vector<std::shared_ptr<IEventLoggerHandler>> m_LoggerList;

 private:
  uint64_t version_ = 0;
};

}  // namespace ZV::EventLogger
