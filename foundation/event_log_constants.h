#pragma once
// Names of the analytics events and the numbered start-up steps of "GameProcedure".
#include <cstdint>

namespace ZV::EventLogger {

struct EventLogConstants {
  static constexpr const char* GameProcedure = "GameProcedure";

  enum class GameProcedureType : int32_t {
    GameBeginLoad = 1,
    BeginCheckGameUpdate = 2,
    FetchServerManifestSuccess = 3,
    FetchServerManifestFailed = 4,
    NeedForceUpdate = 5,
    NeedHotUpdate = 6,
    BeginHotUpdate = 7,
    HotUpdateCompleted = 8,
    GameUpdateOverSuccess = 9,
    GameUpdateOverFailed = 10,
    SdkLoginBegin = 11,
    SdkLoginOk = 12,
    ClickBeginGame = 13,
    DownloadDbBegin = 14,
    DownloadDbOK = 15,
    GameEnterMainScene = 16,
  };
};

}  // namespace ZV::EventLogger
