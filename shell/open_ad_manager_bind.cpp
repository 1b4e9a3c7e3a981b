// OpenADManager offered to scripts: its requests and the setters of its answer slots; the answer
// handlers are for the platform only.
#include <utility>
#include <vector>

#include "platform/lua/bind_support.h"
#include "shell/open_ad_manager.h"
#include "shell/shell_bind.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

// A script-visible name with the setter it stands for. F is the setter's exact parameter type, so
// a setter with another callback signature cannot go in the same table.
template <class T, class F>
using Slot = std::pair<const char*, void (T::*)(F)>;

// The table is built on the first call and returned by reference, so the binding loop walks it
// without a copy.
const std::vector<Slot<OpenADManager, OpenADManager::TextCallback>>& AdSlots() {
  using A = OpenADManager;
  static const std::vector<Slot<A, A::TextCallback>> slots{
      {"SetAdLoadErrorCallback", &A::SetAdLoadErrorCallback},
      {"SetAdVideoCachedCallback", &A::SetAdVideoCachedCallback},
      {"SetAdShowCallback", &A::SetAdShowCallback},
      {"SetAdVideoBarClickCallback", &A::SetAdVideoBarClickCallback},
      {"SetAdCloseCallback", &A::SetAdCloseCallback},
      {"SetAdVideoCompleteCallback", &A::SetAdVideoCompleteCallback},
      {"SetAdVideoErrorCallback", &A::SetAdVideoErrorCallback},
      {"SetAdRewardVerifyCallback", &A::SetAdRewardVerifyCallback},
      {"SetAdSkippedVideoCallback", &A::SetAdSkippedVideoCallback},
  };
  return slots;
}

}  // namespace

void BindOpenAdManager(lua_State* L) {
  using A = OpenADManager;
  auto cls = Class<A, vd::Component>(L, "OpenADManager");
  cls.Include(kServiceMembers)
      .Method("InitAd", &A::InitAd)
      .Method("LoadAd", &A::LoadAd)
      .Method("ShowAd", &A::ShowAd);
  // Each row becomes one script method that wraps its setter, so a further setter of this
  // signature needs a row in AdSlots and no change here.
  for (const auto& [name, set] : AdSlots()) cls.Method(name, CallbackSetter(set), NoFunction());
}

}  // namespace ZV::Script
