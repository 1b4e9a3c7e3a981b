/*
 * Hands out, takes back and trims pooled scene objects, with one pool per name. The map answers
 * lookups by name and the vector keeps creation order for walks; both hold the same shared pools
 * and must change together. Filling and shrinking run as routines that do one instance per step,
 * hold the manager only weakly and check it again after each pause. The clearing flag closes the
 * public operations while the pools are being destroyed, so that nothing is added or taken
 * halfway.
 */
#include "foundation/pool_manager.h"

#include <algorithm>
#include <cmath>

#include "content/resource_manager.h"
#include "foundation/object_pool.h"
#include "foundation/performance_manager.h"
#include "foundation/singleton_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/time.h"

namespace ZV {

using Pool::SceneObjectPool;

namespace {
float Now() { return vd::Time::realtimeSinceStartup(); }

// Gives the working list back to its pool however the task ends.
struct PoolListLease {
  // As a local of the ShrinkSteps coroutine, the lease is also destroyed when a suspended frame is
  // dropped, so the list goes back even if the task never resumes.
  std::unique_ptr<std::vector<PoolManager::PoolPtr>> list = Pool::ListPool<PoolManager::PoolPtr>::Get();
  ~PoolListLease() { Pool::ListPool<PoolManager::PoolPtr>::Release(std::move(list)); }
};
}  // namespace

// Copies the settings once. AutoShrinkPool starts from them but is a separate public field, so a
// later change to it lasts until the next Init.
void PoolManager::Init() {
  m_ResourceData = PerformanceManager::Instance()->ResourceData();
  AutoShrinkPool = m_ResourceData.AutoShrinkPool();
}

void PoolManager::UnInit() { ClearData(); }

vd::Transform* PoolManager::PoolLayer() { return SingletonManagerHost::SharedObject()->transform(); }

SceneObjectPool* PoolManager::FindPool(std::string_view name) const {
  auto it = m_PoolDict.find(std::string(name));
  return it == m_PoolDict.end() ? nullptr : it->second.get();
}

PoolManager::PoolPtr PoolManager::SharedPool(std::string_view name) const {
  auto it = m_PoolDict.find(std::string(name));
  return it == m_PoolDict.end() ? nullptr : it->second;
}

bool PoolManager::ContainsPool(std::string_view name) const { return FindPool(name) != nullptr; }

// An existing pool is answered as it stands: size, sync, inflate and recycle count only for the
// call that creates it. The lookup comes before the load, so a known path loads nothing.
SceneObjectPool* PoolManager::InitPool(std::string_view path, int32_t size, bool sync, Pool::PoolInflateType inflate,
                                       Pool::PoolRecycleType recycle) {
  if (m_IsClearing) return nullptr;
  if (SceneObjectPool* existing = FindPool(path)) return existing;
  ResourceManager* resources = ResourceManager::Instance();
  std::shared_ptr<vd::Template> tmpl = resources ? resources->Load<vd::Template>(path, false) : nullptr;
  if (!tmpl) return nullptr;
  return CreatePool(std::string(path), std::move(tmpl), size, sync, inflate, recycle);
}

SceneObjectPool* PoolManager::InitPoolWithTemplate(std::string_view key, std::shared_ptr<vd::Template> tmpl,
                                                   int32_t size, bool sync, Pool::PoolInflateType inflate,
                                                   Pool::PoolRecycleType recycle) {
  if (!tmpl || m_IsClearing) return nullptr;
  if (SceneObjectPool* existing = FindPool(key)) return existing;
  return CreatePool(std::string(key), std::move(tmpl), size, sync, inflate, recycle);
}

SceneObjectPool* PoolManager::CreatePool(std::string name, std::shared_ptr<vd::Template> tmpl, int32_t size, bool sync,
                                         Pool::PoolInflateType inflate, Pool::PoolRecycleType recycle) {
  size = SceneObjectPool::HoldSize(size, name);
  // The name is passed as a copy because it is still needed as the map key below.
  auto pool = std::make_shared<SceneObjectPool>(name, std::move(tmpl), inflate, recycle);
  m_PoolDict[name] = pool;
  m_PoolOrder.push_back(pool);
  if (sync) {
    pool->Spawn(size);
  } else if (size > 0) {
    m_InitializeQueue.push_back({pool, size});
    // Only the push that finds the queue empty starts a routine; entries added behind a waiting
    // one are drained by the same loop.
    if (m_InitializeQueue.size() == 1)
      Yield::ZVCoroutineMgr::Instance()->StartCoroutine(CoroutineInitializePool(Singleton<PoolManager>::SharedInstance()));
  }
  return pool.get();
}

// Fills the queued pools in order, one instance per step. The entry shares ownership of its pool,
// so the pool object outlives a RemovePool between two steps.
vd::Routine PoolManager::CoroutineInitializePool(std::weak_ptr<PoolManager> self) {
  for (;;) {
    auto me = self.lock();
    if (!me || me->m_InitializeQueue.empty()) co_return;
    PoolDataEntry entry = std::move(me->m_InitializeQueue.front());
    me->m_InitializeQueue.pop_front();
    // The strong reference is dropped before any pause; held across a yield, it would keep the
    // manager alive for as long as the routine is suspended.
    me.reset();
    for (int32_t i = 0; i < entry.size; ++i) {
      auto live = self.lock();
      if (!live || live->m_IsClearing) co_return;
      entry.pool->Spawn(1);
      live.reset();
      co_yield nullptr;
    }
  }
}

vd::SceneObject* PoolManager::GetObjectFromPool(std::string_view path, int32_t size, Pool::PoolInflateType inflate,
                                                 Pool::PoolRecycleType recycle) {
  if (m_IsClearing) return nullptr;
  SceneObjectPool* pool = FindPool(path);
  // Asks for one less than the held size, leaving room for the object that Get takes right below:
  // a held size of 5 requests 4. The size has no effect once the pool exists.
  if (!pool) pool = InitPool(path, SceneObjectPool::HoldSize(size, std::string(path)) - 1, false, inflate, recycle);
  return pool ? pool->Get() : nullptr;
}

vd::SceneObject* PoolManager::Get(std::string_view path) {
  return GetObjectFromPool(path, 1, Pool::PoolInflateType::INCREMENT, Pool::PoolRecycleType::ACTIVE);
}

// Asks each pool in creation order whether it has this instance in use, so the cost grows with the
// number of pools.
SceneObjectPool* PoolManager::Find(int32_t instanceId) const {
  for (const auto& pool : m_PoolOrder)
    if (pool->IsUsing(instanceId)) return pool.get();
  return nullptr;
}

// Tries three cases in order: an object in use goes back to its pool, one that already lies in a
// pool is left alone so that a second return does no harm, and one no pool knows is destroyed.
void PoolManager::ReturnObjectToPool(vd::SceneObject* go) {
  if (vd::IsNone(go)) return;
  if (m_IsClearing) {
    vd::Object::Destroy(go);
    return;
  }
  if (SceneObjectPool* pool = Find(go->GetInstanceID())) {
    pool->Recycle(go);
    return;
  }
  for (const auto& pool : m_PoolOrder)
    if (pool->IsRecycled(go)) return;
  vd::Object::Destroy(go);
}

void PoolManager::SafeRecycle(vd::SceneObject*& go) {
  ReturnObjectToPool(go);
  go = nullptr;
}

void PoolManager::ReturnTransformToPool(vd::Transform* t) {
  if (vd::IsNone(t)) return;
  if (m_IsClearing) {
    vd::Object::Destroy(t->sceneObject());
    return;
  }
  ReturnObjectToPool(t->sceneObject());
}

void PoolManager::ResizePool(std::string_view name, int32_t size) {
  if (m_IsClearing) return;
  if (SceneObjectPool* pool = FindPool(name)) pool->Resize(SceneObjectPool::HoldSize(size, std::string(name)));
}

// The local shared pointer keeps the pool alive once both containers have let go of it. Destroy
// comes last, so code it triggers can no longer find the pool by name.
void PoolManager::RemovePool(std::string_view name) {
  if (m_IsClearing) return;
  auto it = m_PoolDict.find(std::string(name));
  if (it == m_PoolDict.end()) return;
  PoolPtr pool = it->second;
  m_PoolDict.erase(it);
  m_PoolOrder.erase(std::find(m_PoolOrder.begin(), m_PoolOrder.end(), pool));
  pool->Destroy();
}

// With 5 idle at 50 percent, 250 / 100 = 2.5 rounds to 2; with 7 it is 3.5 and rounds to 4. A
// single idle instance at 50 percent gives 0.5, which rounds to 0, so it stays.
int32_t PoolManager::ShrinkCount(int32_t idle, int32_t percentage) {
  if (idle <= 0) return 0;
  const int64_t product = static_cast<int64_t>(idle) * static_cast<int64_t>(percentage);
  const float n = std::nearbyint(static_cast<float>(product) / 100.0f);
  if (!(n > 0)) return 0;
  // Compared as floats before the cast, since a very large percentage could give a value that does
  // not fit in int32_t.
  if (n >= static_cast<float>(idle)) return idle;
  return static_cast<int32_t>(n);
}

// Picks the expired pools first, then trims them one by one. The list shares ownership, so pools
// removed meanwhile stay valid objects.
vd::Routine PoolManager::ShrinkSteps(std::weak_ptr<PoolManager> self, int32_t percentage) {
  PoolListLease lease;
  {
    auto me = self.lock();
    if (!me || me->m_IsClearing) co_return;
    const float expire = static_cast<float>(me->m_ResourceData.PoolExpireTime());
    for (const auto& pool : me->m_PoolOrder)
      if (pool->ShouldShrink(expire)) lease.list->push_back(pool);
  }
  for (const auto& pool : *lease.list) {
    // Counted when the pool's turn comes, not when it was picked, because objects may be taken or
    // returned during the steps in between.
    const int32_t n = ShrinkCount(pool->GetDetail(Pool::PoolDetailType::Inactive), percentage);
    for (int32_t i = 0; i < n; ++i) {
      {
        auto me = self.lock();
        if (!me || me->m_IsClearing) co_return;
      }
      pool->UnSpawn(1);
      co_yield nullptr;
    }
  }
}

vd::TaskRef PoolManager::CoroutineShrinkPool(int32_t percentage) {
  return ShrinkSteps(Singleton<PoolManager>::SharedInstance(), percentage);
}

void PoolManager::ShrinkPool(int32_t percentage) {
  if (m_IsClearing) return;
  Yield::ZVCoroutineMgr::Instance()->StartCoroutine(CoroutineShrinkPool(percentage));
}

void PoolManager::OnUpdate() {
  if (!AutoShrinkPool) return;
  const float now = Now();
  // The gap must exceed the interval: with 60 and a last shrink at 120, nothing happens at 180 but
  // a later update shrinks. The stamp starts at 0, so the first wait counts from startup.
  if (now - m_LastShrinkedTime <= static_cast<float>(m_ResourceData.PoolShrinkInterval())) return;
  m_LastShrinkedTime = now;
  ShrinkPool(m_ResourceData.ShrinkPercentage());
}

void PoolManager::ForeachPool(const std::function<void(SceneObjectPool*)>& action) {
  if (m_IsClearing || !action) return;
  // Over a copy: the action may add or remove pools.
  std::vector<PoolPtr> pools = m_PoolOrder;
  // The copy shares ownership, so a pool removed by the action stays valid for its turn; pools
  // added meanwhile are not visited.
  for (const auto& pool : pools) action(pool.get());
}

void PoolManager::ClearData() {
  // Raised before any pool is destroyed, so calls made back into the manager from Destroy return
  // early instead of changing the containers.
  m_IsClearing = true;
  m_InitializeQueue.clear();
  std::vector<PoolPtr> pools = m_PoolOrder;
  for (const auto& pool : pools) pool->Destroy();
  m_PoolDict.clear();
  m_PoolOrder.clear();
  m_IsClearing = false;
}

}  // namespace ZV
