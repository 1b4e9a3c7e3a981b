#pragma once
// ZV::FrameClock: the real time at which the current frame's tick began, and the frame-budget test
// of work that runs later in the same frame (the time-sliced task scheduler asks IsBusy(0.1)).
//
// Ownership: this stamp belongs to the performance manager. Until it exists, the main object calls
// Stamp() first in every frame. When the performance manager arrives, its per-frame tick calls
// Stamp() (or takes the stamp over and forwards IsBusy here), so that there is exactly one writer
// per frame. Readers (the scheduler) only ever call IsBusy.
//
// The stamp is 0 before the first Stamp(); a run without anyone stamping frames therefore counts
// as busy once 0.1 s of real time have passed since start-up. Main thread only.

namespace ZV {

class FrameClock {
 public:
  // Records the current real time (vd::Time::realtimeSinceStartupAsDouble) as the frame start.
  static void Stamp();
  // The last stamp, in seconds of real time since start-up.
  static double FrameStartTime() { return s_frameStart; }
  // True when the real time elapsed since the stamp is greater than timeout (seconds).
  static bool IsBusy(double timeout);

 private:
  static inline double s_frameStart = 0;
};

}  // namespace ZV
