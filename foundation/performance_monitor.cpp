/*
 * Samples frame rate, memory and script heap at a fixed interval and posts them together with a
 * description of the build and device. Start fills in the description and launches the Monitor
 * routine, while Update keeps the smoothed frame rate current between samples. Monitor then
 * alternates between waiting, taking a Sample and running Upload, which turns the stored fields
 * into a form and sends it. The component's public fields are the only link between these steps,
 * so a post carries whatever they hold when Form is called.
 */
#include "foundation/performance_monitor.h"

#include <malloc.h>
#include <sys/utsname.h>

#include <cmath>

#include "content/network_util.h"
#include "foundation/game_config.h"
#include "foundation/performance_manager.h"
#include "foundation/platform_util.h"
#include "foundation/text.h"
#include "foundation/yield_helper.h"
#include "platform/core/application.h"
#include "platform/core/ascii.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/core/time.h"
#include "platform/lua/state.h"
#include "platform/web/web_request.h"

#include <lua.hpp>

namespace ZV {

namespace {

// Gives the kernel name and release with a space between, such as "Linux 5.10.0", or plain "Linux"
// when uname fails.
std::string OperatingSystemName() {
  struct utsname u {};
  if (::uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release;
}

bool IsWebAddress(const std::string& address) {
  std::string lower = address.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

int64_t PerformanceMonitor::AllocatorBytes() {
  // As the performance manager reads them: what the allocator holds from the system.
  struct mallinfo2 mi = mallinfo2();
  // Large blocks are mapped apart from the main arena, so either figure alone would miss memory.
  return static_cast<int64_t>(mi.arena + mi.hblkhd);
}

// Lua reports whole kilobytes and the remaining bytes separately: 2 and 100 give 2148. Widening
// before the multiplication keeps heaps of 2 GiB and more from overflowing an int.
int64_t PerformanceMonitor::ScriptHeapBytes() {
  lua_State* L = vd::lua::MainState();
  if (!L) return 0;
  // Counting only: LUA_GCCOUNT and LUA_GCCOUNTB never start a collection.
  return int64_t{lua_gc(L, LUA_GCCOUNT, 0)} * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
}

void PerformanceMonitor::Start() {
  if (codeName.empty()) codeName = vd::Application::productName();
  version = Conf::GameConfig::GitVersion().value_or("");
  channel = Conf::GameConfig::ChannelName().value_or("");
  const DeviceFacts facts = PerformanceManager::ReadDeviceFacts();
  deviceModel = facts.model;
  operatingSystem = OperatingSystemName();
  graphicsDeviceName = facts.graphicsDeviceName;
  identify = vd::Application::deviceUniqueIdentifier();
  StartCoroutine(Monitor(vd::Ref<PerformanceMonitor>(this)));
}

void PerformanceMonitor::Update() {
  // One slow frame moves the average by a tenth of the difference: from 0.0167 s, a frame of
  // 0.1167 s gives 0.0267 s, so fps falls from 60 to 37.5. The nonzero starting value of deltaTime
  // keeps the first division defined.
  deltaTime += (vd::Time::unscaledDeltaTime() - deltaTime) * 0.1f;
  fps = 1.0f / deltaTime;
}

void PerformanceMonitor::Sample() {
  // Rounded up, so 60 s gives 1 and 61 s gives 2.
  time = static_cast<int32_t>(std::ceil(vd::Time::realtimeSinceStartupAsDouble() / 60.0));
  memory = memorySource ? memorySource() : AllocatorBytes();
  mono = heapSource ? heapSource() : ScriptHeapBytes();
}

std::vector<std::pair<std::string, std::string>> PerformanceMonitor::Form() const {
  return {{"codename", codeName},
          {"version", version},
          {"deviceModel", deviceModel},
          {"operatingSystem", operatingSystem},
          {"graphicsDeviceName", graphicsDeviceName},
          {"idenfity", identify},
          {"time", std::to_string(time)},
          {"fps", Text::FromFloat(fps)},
          {"memory", std::to_string(memory)},
          {"mono", std::to_string(mono)},
          {"channel", channel}};
}

vd::Routine PerformanceMonitor::Monitor(vd::Ref<PerformanceMonitor> self) {
  if (!self || self->url.empty()) co_return;
  for (;;) {
    co_yield Yield::YieldHelper::GetWaitForSeconds(kSampleInterval);
    // The component may have gone during the wait, so the reference is tested again before it is
    // used.
    if (!self) co_return;
    self->Sample();
    // The next wait starts after the upload has ended, so a slow post stretches the period to as
    // much as about 120 s.
    co_yield Upload(self);
  }
}

vd::Routine PerformanceMonitor::Upload(vd::Ref<PerformanceMonitor> self) {
  if (!self || self->url.empty()) co_return;
  if (!IsWebAddress(self->url)) {
    if (!self->refusedAddressLogged_) {
      vd::Log::Error("[PerformanceMonitor] the address is not http or https: nothing is posted");
      self->refusedAddressLogged_ = true;
    }
    // Ends this upload only. Monitor keeps running, so a valid address set later is used at the
    // next sample.
    co_return;
  }
  auto request = vd::web::WebRequest::Post(self->url, Util::NetworkUtil::SerializeSimpleForm(self->Form()),
                                           "application/x-www-form-urlencoded");
  request->Send();
  // Unscaled time keeps the limit working while the game's time scale is zero.
  const double deadline = vd::Time::unscaledTimeAsDouble() + kPostWait;
  while (!request->isDone() && vd::Time::unscaledTimeAsDouble() < deadline) co_yield nullptr;
  if (!request->isDone()) request->Abort();
}

}  // namespace ZV
