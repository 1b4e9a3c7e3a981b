/*
 * Hands the crash-reporting SDK its default data and reporting level before starting it with the
 * application identifier, so the settings are in place when it begins to run.
 */
#include "shell/crash_report_init.h"

#include "platform/core/log.h"
#include "platform/sdk/crash_reporter.h"

void CrashReportInit::Init(const std::string& channel, const std::string& version, const std::string& deviceId,
                           const std::string& appID) {
  auto& sdk = vd::sdk::CrashReporter::Get();
  sdk.SetDebugLog(false);
  sdk.SetDefaultData(channel, version, deviceId, 0);
  sdk.SetAutoReportLevel(static_cast<int>(vd::LogLevel::Error));
  sdk.SetQuitAfterReport(false);
  sdk.SetLogCallback(false);
  sdk.Start(appID);
}
