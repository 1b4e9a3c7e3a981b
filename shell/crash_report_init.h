#pragma once
#include <string>

// Starts the crash-reporting SDK once, from the splash state.
class CrashReportInit {
 public:
  static void Init(const std::string& channel, const std::string& version, const std::string& deviceId,
                   const std::string& appID);
};
