// ZV.PerformanceMonitor offered to scripts.
#include <string>

#include "foundation/foundation_bind.h"
#include "foundation/performance_monitor.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

void BindPerformanceMonitor(lua_State* L) {
  using M = PerformanceMonitor;
  // Each write-only entry takes its string by value and moves it on into the setter. FPS is the
  // one figure scripts can read back here; it is the smoothed value that Update maintains, not the
  // one from the last post.
  vd::lua::Class<M, vd::Component>(L, "ZV.PerformanceMonitor")
      .Include(kServiceMembers)
      .WriteOnlyProperty("CodeName", [](M& m, std::string v) { m.SetCodeName(std::move(v)); })
      .WriteOnlyProperty("Version", [](M& m, std::string v) { m.SetVersion(std::move(v)); })
      .WriteOnlyProperty("Channel", [](M& m, std::string v) { m.SetChannel(std::move(v)); })
      .WriteOnlyProperty("Identify", [](M& m, std::string v) { m.SetIdentify(std::move(v)); })
      .WriteOnlyProperty("URL", [](M& m, std::string v) { m.SetURL(std::move(v)); })
      .Property("FPS", &M::FPS);
}

}  // namespace ZV::Script
