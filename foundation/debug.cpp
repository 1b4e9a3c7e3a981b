/*
 * Forwards finished lines to vd::Log, keeping its header out of debug.h.
 */
#include "foundation/debug.h"

#include "platform/core/log.h"

namespace ZV {
void Debug::Write(std::string_view line) { vd::Log::Error(line); }
}  // namespace ZV
