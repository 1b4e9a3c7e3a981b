#pragma once
// The clocks, sampled once per frame by the frame loop (platform/core/engine.h).
//
// Time: a virtual clock for tests and --fast runs (each StepFrame(dt) advances scaled, unscaled and
// real time by dt; AdvanceRealTime lets a test spend real time inside a frame), a real clock for
// runs (real time is live). Scaled and unscaled time are sampled once per frame.

namespace vd {

class Time {
 public:
  static float time();
  static double timeAsDouble();
  static float deltaTime();
  // The scaled frame time smoothed over recent frames: the first frame's own, then each frame
  // moves a fifth of the way to its deltaTime (steady frames read their exact length).
  static float smoothDeltaTime();
  static float unscaledTime();
  static double unscaledTimeAsDouble();
  static float unscaledDeltaTime();
  // Live in real-clock runs; in virtual runs advanced by frames and AdvanceRealTime.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  static float timeScale();
  static void SetTimeScale(float scale);
  static int frameCount();
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float dt);
  static float fixedTime();
  static float maximumDeltaTime();
};

}  // namespace vd
