#pragma once
// vandorill::EventManager: the game event bus. Numbered game events, delivered synchronously on the
// sender's thread over ZV::EventDispatcher (its handler identity, repeat-add refusal and rules on
// changes during a dispatch hold here). Main thread only.
#include <cstdint>
#include <memory>

#include "foundation/event_dispatcher.h"
#include "foundation/singleton.h"
#include "shell/event_args.h"

namespace vandorill {

namespace Constants {
struct EventConstants {
  static constexpr int32_t LoadSceneBegin = 0;
  static constexpr int32_t LoadProgressChanged = 1;
  static constexpr int32_t LoadSceneEnd = 2;
  static constexpr int32_t BeginUpdateGame = 10;
  static constexpr int32_t UpdateGameProgressChanged = 11;
  static constexpr int32_t FinishUpdateGame = 12;
  static constexpr int32_t SetUpGameStateChanged = 13;
  static constexpr int32_t SetUpGameProgressChanged = 14;
  static constexpr int32_t SetUpGameCompleted = 15;
  static constexpr int32_t LoadMainScene = 16;
  static constexpr int32_t LoadBattleScene = 17;
  static constexpr int32_t OnEnginePause = 1000;
  static constexpr int32_t OnEngineFocus = 1001;
  static constexpr int32_t OnEngineQuit = 1002;
};
}  // namespace Constants

class EventManager : public ZV::Singleton<EventManager> {
 public:
  using Dispatcher = ZV::EventDispatcher<int32_t, Event::EventArgs*>;
  using Handler = Dispatcher::Handler;

  void AddListener(int32_t eventID, const Handler& handler);
  void RemoveListener(int32_t eventID, const Handler& handler);
  void RemoveListener(int32_t eventID);
  // All handlers run before it returns; args may be null.
  void SendEvent(int32_t eventID, Event::EventArgs* args = nullptr);
  void Clear();

  void Init() override;
  void UnInit() override;

 private:
  friend class ZV::Singleton<EventManager>;
  EventManager() = default;

  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace vandorill
