/*
 * Returns the identifier the build defines, or the fallback below without one.
 */
#include "shell/game_constants.h"

#ifndef VD_CRASH_REPORT_APP_ID
#define VD_CRASH_REPORT_APP_ID "a1b2c3d4e5"
#endif

namespace vandorill::Constants {
std::string GameConstants::GetCrashReportAppID() { return VD_CRASH_REPORT_APP_ID; }
}  // namespace vandorill::Constants
