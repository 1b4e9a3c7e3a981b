/*
 * Checks that the event logger manager passes an event to its registered sinks one after another,
 * and what happens when a sink fails or the list changes midway. The fixture gives each test a
 * newly reset manager, and the sinks append what they receive to one shared vector, so its order
 * is the delivery order.
 */
#include <gtest/gtest.h>

#include "foundation/game_event_logger.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using namespace ZV::EventLogger;

namespace {
struct Sink : IEventLoggerHandler {
  std::string label;
  std::vector<std::string>* seen;
  std::function<void()> during;
  // Kept only to compare addresses after delivery; the table it points to is not read again.
  const EventTable* lastTable = nullptr;
  Sink(std::string l, std::vector<std::string>* s) : label(std::move(l)), seen(s) {}
  void SendEventLog(const std::string& eventName, const EventTable& table) override {
    std::string entry = label + ":" + eventName;
    // std::get throws for a value that is not an int32_t, so these tests send only such values.
    for (auto& [k, v] : table) entry += " " + k + "=" + std::to_string(std::get<int32_t>(v));
    seen->push_back(entry);
    lastTable = &table;
    // Runs after the entry is recorded, so a throwing sink still appears in seen.
    if (during) during();
  }
};

class EventLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    GameEventLoggerManager::ResetForTests();
    m = GameEventLoggerManager::Instance();
  }
  void TearDown() override {
    // Declared first so that it is still capturing while the manager is destroyed.
    vd::ScopedLogCapture quiet;
    GameEventLoggerManager::DestroyInstance();
  }
  GameEventLoggerManager* m = nullptr;
  std::vector<std::string> seen;
};
}  // namespace

TEST_F(EventLoggerTest, GameProcedureReachesEverySinkInOrder) {
  m->SendGameProcedureEventLog(EventLogConstants::GameProcedureType::GameBeginLoad);  // no sink: dropped
  auto a = std::make_shared<Sink>("a", &seen);
  auto b = std::make_shared<Sink>("b", &seen);
  m->RegisterEventLogger(a);
  m->RegisterEventLogger(nullptr);
  m->RegisterEventLogger(b);
  // A second registration of the same sink is kept, so a receives the event twice.
  m->RegisterEventLogger(a);
  m->SendGameProcedureEventLog(EventLogConstants::GameProcedureType::HotUpdateCompleted);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:GameProcedure gameprocedure=8", "b:GameProcedure gameprocedure=8",
                                            "a:GameProcedure gameprocedure=8"}));
  EXPECT_EQ(a->lastTable, b->lastTable);  // one table object for all
  seen.clear();
  m->UnregisterEventLogger(a);  // the first occurrence only
  // Removing a sink that was not registered leaves the list alone.
  m->UnregisterEventLogger(std::make_shared<Sink>("x", &seen));
  m->SendEventLog("Custom", {{"n", int32_t{1}}});
  EXPECT_EQ(seen, (std::vector<std::string>{"b:Custom n=1", "a:Custom n=1"}));
}

TEST_F(EventLoggerTest, FailuresAndChangesDuringDeliveryEndTheDelivery) {
  auto a = std::make_shared<Sink>("a", &seen);
  auto b = std::make_shared<Sink>("b", &seen);
  m->RegisterEventLogger(a);
  m->RegisterEventLogger(b);
  a->during = [] { throw std::runtime_error("sink down"); };
  EXPECT_THROW(m->SendEventLog("E", {}), std::runtime_error);
  EXPECT_EQ(seen, std::vector<std::string>{"a:E"});
  seen.clear();
  // The sink removes itself mid-delivery: the call throws before b is reached, yet the removal
  // stands and one sink remains.
  a->during = [&] { m->UnregisterEventLogger(a); };
  EXPECT_THROW(m->SendEventLog("E", {}), std::logic_error);
  EXPECT_EQ(seen, std::vector<std::string>{"a:E"});
  EXPECT_EQ(m->m_LoggerList.size(), 1u);
}
