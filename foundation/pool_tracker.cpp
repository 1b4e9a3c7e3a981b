/*
 * Applies each reported operation to the counters kept under the pool's name: single events add
 * one, Spawn and Unspawn add the given amount, and a sync overwrites the current counts.
 */
#include "foundation/pool_tracker.h"

namespace ZV::Pool {

namespace {
// Counters add as the 32-bit counters of a long run would: wrapping, never undefined.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

void PoolTracker::OnUse(const std::string& poolName, PoolOperateType eOperate, int32_t intValue, int32_t intValue2) {
  // One lookup both finds and creates; the name is filled in only for a new record.
  auto [it, made] = DataDict.try_emplace(poolName);
  UserData& d = it->second;
  if (made) d.name = poolName;
  switch (eOperate) {
    case PoolOperateType::Get: d.getCount = Add(d.getCount, 1); break;
    case PoolOperateType::Recycle: d.recycleCount = Add(d.recycleCount, 1); break;
    case PoolOperateType::RecycleError: d.recycleErrorCount = Add(d.recycleErrorCount, 1); break;
    case PoolOperateType::Spawn: d.spawnCount = Add(d.spawnCount, intValue); break;
    case PoolOperateType::Unspawn: d.unspawnCount = Add(d.unspawnCount, intValue); break;
    // Replaces instead of adding: 3 active and 5 inactive give a total of 8, whatever stood there
    // before.
    case PoolOperateType::SyncCount:
      d.activeCount = intValue;
      d.inactiveCount = intValue2;
      d.totalCount = Add(intValue, intValue2);
      break;
    // Ends the life of the record that d refers to, so nothing may touch d after this.
    case PoolOperateType::SyncDestroy: DataDict.erase(it); break;
  }
}

}  // namespace ZV::Pool
