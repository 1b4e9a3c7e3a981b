/*
 * Gives access to the engine's clock values and lets callers set the time scale and the fixed
 * step. Inside a fixed step, time and deltaTime answer from the fixed clock, so the same code can
 * run in Update and FixedUpdate.
 */
#include "platform/core/time.h"

#include <algorithm>
#include <chrono>

#include "platform/core/engine_impl.h"

namespace vd {

namespace {
Engine::Impl& E() { return Engine::Get().impl(); }
}  // namespace

float Time::time() { return static_cast<float>(E().inFixedStep ? E().fixedTime : E().time); }
double Time::timeAsDouble() { return E().inFixedStep ? E().fixedTime : E().time; }
float Time::deltaTime() { return E().inFixedStep ? E().fixedDeltaTime : E().deltaTime; }
float Time::smoothDeltaTime() { return E().smoothDeltaTime; }
float Time::unscaledTime() { return static_cast<float>(E().unscaledTime); }
double Time::unscaledTimeAsDouble() { return E().unscaledTime; }
float Time::unscaledDeltaTime() { return E().unscaledDeltaTime; }
double Time::realtimeSinceStartupAsDouble() {
  auto& e = E();
  // A virtual clock returns the stored value, so waiting on the machine's clock does not advance
  // it.
  if (Engine::Get().virtualClock()) return e.realTime;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - e.realStart).count();
}
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }
float Time::timeScale() { return E().timeScale; }
// A negative scale becomes 0, and so does NaN, because std::max keeps its first argument when the
// comparison fails.
void Time::SetTimeScale(float scale) { E().timeScale = std::max(0.0f, scale); }
int Time::frameCount() { return E().frameCount; }
float Time::fixedDeltaTime() { return E().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float dt) {
  // Zero, negative and NaN steps are ignored and the previous step stays.
  if (dt > 0) E().fixedDeltaTime = dt;
}
float Time::fixedTime() { return static_cast<float>(E().fixedTime); }
float Time::maximumDeltaTime() { return E().maximumDeltaTime; }

}  // namespace vd
