// ZV.Yield.WaitForFrames and ZV.Yield.YieldHelper offered to scripts.
#include "foundation/foundation_bind.h"
#include "foundation/yield_helper.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

void BindYieldHelper(lua_State* L) {
  using ZV::Yield::WaitForFrames;
  using ZV::Yield::YieldHelper;
  // A wait constructed by a script stays outside the cache. Writing waitFrame changes how many
  // more queries it holds its task.
  Class<WaitForFrames, vd::CustomYieldInstruction>(L, "ZV.Yield.WaitForFrames")
      .Constructor<int32_t>()
      .Field("waitFrame", &WaitForFrames::waitFrame);
  // The lambdas return the shared pointers by value, not as references into the cache, so a wait
  // held by a script outlives a call to Clear.
  Class<YieldHelper>(L, "ZV.Yield.YieldHelper")
      .Static("GetWaitForSeconds", [](float duration) { return YieldHelper::GetWaitForSeconds(duration); })
      .Static("GetWaitForFrames", &YieldHelper::GetWaitForFrames)
      .Static("Clear", &YieldHelper::Clear)
      .StaticProperty("EndOfFrameWait", [] { return YieldHelper::EndOfFrameWait(); })
      .StaticProperty("FixedStepWait", [] { return YieldHelper::FixedStepWait(); });
}

}  // namespace ZV::Script
