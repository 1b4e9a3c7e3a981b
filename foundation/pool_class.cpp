/*
 * Keeps one clearing callback per pooled type and runs them all on request.
 */
#include "foundation/pool_class.h"

namespace ZV::Pool {

std::vector<std::pair<std::type_index, std::function<void()>>> TPoolClassMgr::s_PoolDict;

void TPoolClassMgr::RegisterPool(std::type_index type, std::function<void()> clear) {
  for (const auto& entry : s_PoolDict)
    if (entry.first == type) return;
  s_PoolDict.emplace_back(type, std::move(clear));
}

void TPoolClassMgr::ClearPool() {
  // Moved out first, so a callback that registers a type adds to the new list, not the one being
  // walked.
  auto pools = std::move(s_PoolDict);
  s_PoolDict.clear();
  for (const auto& entry : pools) entry.second();
}

}  // namespace ZV::Pool
