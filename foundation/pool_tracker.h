#pragma once
// ZV::Pool::PoolTracker: usage counters of named pools. OnUse finds (or makes) the pool's record
// and counts one operation; SyncDestroy removes the record. Main thread only; no locks.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/singleton.h"

namespace ZV::Pool {

enum class PoolOperateType : int32_t {
  Get = 1,
  Recycle = 2,
  RecycleError = 3,
  Spawn = 4,
  Unspawn = 5,
  SyncCount = 6,
  SyncDestroy = 7,
};

struct UserData {
  std::string name;
  int32_t getCount = 0;
  int32_t recycleCount = 0;
  int32_t recycleErrorCount = 0;
  int32_t spawnCount = 0;
  int32_t unspawnCount = 0;
  int32_t activeCount = 0;
  int32_t inactiveCount = 0;
  int32_t totalCount = 0;
};

class PoolTracker : public Singleton<PoolTracker> {
 public:
  void OnUse(const std::string& poolName, PoolOperateType eOperate, int32_t intValue = 0, int32_t intValue2 = 0);

  std::map<std::string, UserData> DataDict;

 private:
  friend class Singleton<PoolTracker>;
  PoolTracker() = default;
};

}  // namespace ZV::Pool
