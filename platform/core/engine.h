#pragma once
// The frame loop.
//
// One frame, always in this order (Engine::StepFrame):
//   1 clocks advance (scaled, unscaled, real; frame count + 1)
//   2 fixed steps due by the accumulated scaled time: FixedUpdate hooks, then routines waiting for
//     a fixed step
//   3 input sampling            (phase handlers)
//   4 UI event system           (phase handlers)
//   5 platform messages queued since the last frame are delivered
//   6 Start hooks of components that became enabled
//   7 Update hooks, in order of creation
//   8 routines whose wait is over are resumed
//   9 delayed and repeating invokes, tweens, web pump (phase handlers)
//  10 LateUpdate hooks
//  11 render (phase handlers)
//  12 routines waiting for the end of the frame, then end-of-frame phase handlers (captures,
//     the window's present)
//  13 deferred destroys, and the activation of a scene whose asynchronous load finished
// Phase handlers let other platform areas (input, UI, tweens, web, render) join the loop without
// the core knowing them; handlers of one phase run in the order they were added.
//
// What the loop drives has headers of its own (time.h, application.h, scene_manager.h,
// platform_messages.h); this header includes them for the loop's users.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/object.h"
#include "platform/core/platform_messages.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/core/scene_manager.h"
#include "platform/core/time.h"

namespace vd {

enum class Phase : int {
  Input = 3,
  UIEvents = 4,
  PlatformMessages = 5,
  Invokes = 9,
  Render = 11,
  EndOfFrame = 12,
};

struct RunOptions {
  std::optional<int> frames;
  std::optional<double> seconds;
  bool fast = false;  // virtual clock at 1/60 s per frame
};

class Engine {
 public:
  static Engine& Get();
  // Destroys every object and scene and starts afresh with the clocks at 0 (tests).
  static void Reset();

  // One frame with the virtual clock advanced by dt (seconds).
  void StepFrame(float dt);
  // One frame on the real clock.
  void StepFrameReal();
  // Runs frames until asked to quit or a limit is reached; runs the quit notices at the end.
  int Run(const RunOptions& options);
  // Virtual clock: spend real time inside the current frame (for budgets measured in real time).
  void AdvanceRealTime(double seconds);
  bool virtualClock() const { return virtualClock_; }
  void SetVirtualClock(bool v) { virtualClock_ = v; }

  int AddPhaseHandler(Phase phase, std::function<void()> handler);
  void RemovePhaseHandler(int token);

  // Application notices, as the platform sends them.
  void SendPause(bool paused);
  void SendFocus(bool focused);
  void SendLowMemory();
  // Runs the quit notices now (OnApplicationQuit on every component, quitting listeners).
  void SendQuit();
  void RequestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }
  bool inFrame() const { return inFrame_; }

  // Counts, for tests and benchmarks.
  size_t ObjectCount() const;
  size_t RoutineCount() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Engine();
  ~Engine();
  std::unique_ptr<Impl> impl_;
  bool virtualClock_ = true;
  bool inFrame_ = false;
  std::atomic<bool> quitRequested_{false};
  friend class SceneObject;
  friend class Component;
  friend class Transform;
};

}  // namespace vd
