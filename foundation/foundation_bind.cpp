// The foundation classes offered to scripts, in the order they register; each class's binding
// sits beside it (<file>_bind.cpp).
#include "foundation/foundation_bind.h"

#include "foundation/pool_bind.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> FoundationBindList() {
  return {BindStringExtension,    BindTransformExtension, BindTimerData,      BindTimerManager,
          BindStatisticResult,    BindPerformanceManager, BindTimeUtil,       BindPlatformUtil,
          BindBehaviour,          BindYieldHelper,        BindGameConfig,     BindPoolManager,
          BindPerformanceMonitor};
}

}  // namespace ZV::Script::Exports
