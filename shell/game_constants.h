#pragma once
#include <string>

namespace vandorill::Constants {

class GameConstants {
 public:
  static constexpr int DefaultRenderFrame = 60;
  static constexpr int LiteUpdateFrameInterval = 15;
  static constexpr const char* ResourceUpdateID = "16";
  static constexpr bool IsOnlineGame = true;
  static constexpr const char* MainScene = "MainScene";
  // The crash-reporting application identifier: a build setting of 10 hexadecimal digits.
  static std::string GetCrashReportAppID();
};

}  // namespace vandorill::Constants
