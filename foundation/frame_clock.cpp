/*
 * Stamp and IsBusy read the same real-time clock; an elapsed time exactly equal to timeout is not
 * busy.
 */
#include "foundation/frame_clock.h"

#include "platform/core/engine.h"

namespace ZV {

void FrameClock::Stamp() { s_frameStart = vd::Time::realtimeSinceStartupAsDouble(); }

bool FrameClock::IsBusy(double timeout) { return vd::Time::realtimeSinceStartupAsDouble() - s_frameStart > timeout; }

}  // namespace ZV
