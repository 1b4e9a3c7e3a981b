// ZV.Util.TimeUtil offered to scripts.
#include "foundation/foundation_bind.h"
#include "foundation/time_util.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// The lambdas select the overloads that take no argument and read the system clock; the bare
// function names would be ambiguous between two forms.
void BindTimeUtil(lua_State* L) {
  using ZV::Util::TimeUtil;
  Class<TimeUtil>(L, "ZV.Util.TimeUtil")
      .Static("GetMilliseconds", [] { return TimeUtil::GetMilliseconds(); })
      .Static("GetMillisecondsTimeStamp", [] { return TimeUtil::GetMillisecondsTimeStamp(); });
}

}  // namespace ZV::Script
