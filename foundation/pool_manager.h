#pragma once
// ZV::PoolManager: one ZV::Pool::SceneObjectPool per template, by the template's resource path or a
// key of the caller's, in the order the pools were made.
//
// New pools pre-fill one instance per step of the time-sliced scheduler; idle pools shrink, one
// instance per step, when asked (ShrinkPool, OnUpdate from the scripts, the low-memory routine).
// While ClearData runs, every operation that makes, changes or takes does nothing or answers null,
// and an object given back is destroyed. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/performance_data.h"
#include "foundation/scene_object_pool.h"
#include "foundation/singleton.h"
#include "platform/core/routine.h"

namespace ZV {

struct PoolDataEntry {
  std::shared_ptr<Pool::SceneObjectPool> pool;
  int32_t size = 0;
};

class PoolManager : public Singleton<PoolManager> {
 public:
  using PoolPtr = std::shared_ptr<Pool::SceneObjectPool>;

  void Init() override;
  void UnInit() override;

  bool AutoShrinkPool = true;

  Pool::SceneObjectPool* InitPool(std::string_view path, int32_t size, bool sync,
                                  Pool::PoolInflateType inflate = Pool::PoolInflateType::INCREMENT,
                                  Pool::PoolRecycleType recycle = Pool::PoolRecycleType::ACTIVE);
  Pool::SceneObjectPool* InitPoolWithTemplate(std::string_view key, std::shared_ptr<vd::Template> tmpl, int32_t size,
                                              bool sync, Pool::PoolInflateType inflate = Pool::PoolInflateType::INCREMENT,
                                              Pool::PoolRecycleType recycle = Pool::PoolRecycleType::ACTIVE);
  vd::SceneObject* GetObjectFromPool(std::string_view path, int32_t size,
                                     Pool::PoolInflateType inflate = Pool::PoolInflateType::INCREMENT,
                                     Pool::PoolRecycleType recycle = Pool::PoolRecycleType::ACTIVE);
  vd::SceneObject* Get(std::string_view path);
  void ReturnObjectToPool(vd::SceneObject* go);
  void Recycle(vd::SceneObject* go) { ReturnObjectToPool(go); }
  void SafeRecycle(vd::SceneObject*& go);
  void ReturnTransformToPool(vd::Transform* t);
  void ResizePool(std::string_view name, int32_t size);
  void RemovePool(std::string_view name);
  void ShrinkPool(int32_t percentage);
  // The shrinking task, for a caller that runs it itself (a nested routine or the scheduler).
  vd::TaskRef CoroutineShrinkPool(int32_t percentage);
  void OnUpdate();
  void ForeachPool(const std::function<void(Pool::SceneObjectPool*)>& action);
  bool ContainsPool(std::string_view name) const;
  void ClearData();

  // The pool of that name, or null.
  Pool::SceneObjectPool* FindPool(std::string_view name) const;
  // The same pool held shared (for holders that may outlive its removal, such as scripts).
  PoolPtr SharedPool(std::string_view name) const;
  // How many instances a shrink of idle instances by percentage removes: round-half-even of
  // float(idle x percentage) / 100, the product taken in 64 bits, held to [0, idle].
  static int32_t ShrinkCount(int32_t idle, int32_t percentage);

  bool IsClearing() const { return m_IsClearing; }
  float LastShrinkedTime() const { return m_LastShrinkedTime; }
  const Performance::ZVResourceData& ResourceData() const { return m_ResourceData; }
  size_t InitializeQueueSize() const { return m_InitializeQueue.size(); }

 private:
  friend class Singleton<PoolManager>;
  PoolManager() = default;

  Pool::SceneObjectPool* CreatePool(std::string name, std::shared_ptr<vd::Template> tmpl, int32_t size, bool sync,
                                    Pool::PoolInflateType inflate, Pool::PoolRecycleType recycle);
  Pool::SceneObjectPool* Find(int32_t instanceId) const;
  static vd::Transform* PoolLayer();
  static vd::Routine CoroutineInitializePool(std::weak_ptr<PoolManager> self);
  static vd::Routine ShrinkSteps(std::weak_ptr<PoolManager> self, int32_t percentage);

  std::vector<PoolPtr> m_PoolOrder;  // m_PoolDict's pools in insertion order
  std::unordered_map<std::string, PoolPtr> m_PoolDict;
  std::deque<PoolDataEntry> m_InitializeQueue;
  Performance::ZVResourceData m_ResourceData;
  bool m_IsClearing = false;
  float m_LastShrinkedTime = 0;
};

}  // namespace ZV
