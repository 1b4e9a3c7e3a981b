// ZV.PoolManager, ZV.Pool.SceneObjectPool and the pool enumerations offered to scripts. Pools reach
// scripts shared, so a pool removed while a script holds it stays a valid, inert object.
#include "foundation/pool_bind.h"

#include <string>

#include "foundation/pool_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

// Registers the enumerations first, then the pool class, then the manager whose methods take or
// hand out both. The C++ default arguments are not part of a member pointer or a lambda's
// signature, so the defaults declared in PoolManager do not carry over to scripts by themselves.
void BindPoolManager(lua_State* L) {
  using ZV::PoolManager;
  using ZV::Pool::PoolDetailType;
  using ZV::Pool::PoolInflateType;
  using ZV::Pool::PoolRecycleType;
  using ZV::Pool::SceneObjectPool;
  using vd::lua::Class;
  // The strings are the names scripts see, independent of the C++ identifiers: renaming an
  // enumerator leaves scripts working, changing a string does not.
  vd::lua::Enum<PoolInflateType>(L, "ZV.Pool.PoolInflateType",
                                 {{"INCREMENT", PoolInflateType::INCREMENT}, {"DOUBLE", PoolInflateType::DOUBLE}});
  vd::lua::Enum<PoolRecycleType>(L, "ZV.Pool.PoolRecycleType",
                                 {{"ACTIVE", PoolRecycleType::ACTIVE}, {"VISIABLE", PoolRecycleType::VISIABLE}});
  vd::lua::Enum<PoolDetailType>(
      L, "ZV.Pool.PoolDetailType",
      {{"Active", PoolDetailType::Active}, {"Inactive", PoolDetailType::Inactive}, {"All", PoolDetailType::All}});
  // Binds the pool's own members directly, so a script that calls these bypasses the manager and
  // its clearing check.
  Class<SceneObjectPool>(L, "ZV.Pool.SceneObjectPool")
      .Field("Name", &SceneObjectPool::Name)
      .Field("Tag", &SceneObjectPool::Tag)
      .Field("Shrinkable", &SceneObjectPool::Shrinkable)
      .Method("Get", &SceneObjectPool::Get)
      .Method("Spawn", &SceneObjectPool::Spawn)
      .Method("Recycle", &SceneObjectPool::Recycle)
      .Method("UnSpawn", &SceneObjectPool::UnSpawn)
      .Method("Resize", &SceneObjectPool::Resize)
      .Method("IsUsing", &SceneObjectPool::IsUsing)
      .Method("IsRecycled", &SceneObjectPool::IsRecycled)
      .Method("GetDetail", &SceneObjectPool::GetDetail)
      .Method("ShouldShrink", &SceneObjectPool::ShouldShrink)
      .Method("Destroy", &SceneObjectPool::Destroy);
  // Trades the manager's raw pointer for the shared one by looking the pool up again under its
  // name; a null pool stays null. InitPool's lambda captures this helper by value because the
  // local is gone when a script calls it.
  const auto shared = [](PoolManager& m, SceneObjectPool* pool) { return pool ? m.SharedPool(pool->Name) : nullptr; };
  // Of the manager members bound here, only InitPool and ForeachPool hand out pools, and both go
  // through SharedPool so that the script shares ownership.
  Class<PoolManager>(L, "ZV.PoolManager")
      .StaticProperty("Instance", [] { return PoolManager::SharedInstance(); })
      .Static("GetInstance", [] { return PoolManager::SharedInstance(); })
      .Static("DestroyInstance", [] { PoolManager::DestroyInstance(); })
      .Method("InitPool",
              [shared](PoolManager& m, std::string path, int32_t size, bool sync, PoolInflateType inflate,
                       PoolRecycleType recycle) { return shared(m, m.InitPool(path, size, sync, inflate, recycle)); })
      .Method("GetObjectFromPool", &PoolManager::GetObjectFromPool)
      .Method("Get", &PoolManager::Get)
      .Method("ReturnObjectToPool", &PoolManager::ReturnObjectToPool)
      .Method("Recycle", &PoolManager::Recycle)
      // No variable to clear from a script: the object is given back and nil is answered.
      .Method("SafeRecycle",
              [](PoolManager& m, vd::SceneObject* go) {
                // SafeRecycle takes its argument by reference and nulls this lambda's own
                // parameter, so the return below yields null.
                m.SafeRecycle(go);
                return go;
              })
      .Method("ReturnTransformToPool", &PoolManager::ReturnTransformToPool)
      .Method("ResizePool", &PoolManager::ResizePool)
      .Method("RemovePool", &PoolManager::RemovePool)
      .Method("ShrinkPool", &PoolManager::ShrinkPool)
      .Method("OnUpdate", &PoolManager::OnUpdate)
      .Method("ForeachPool",
              [](PoolManager& m, vd::lua::LuaFunction action) {
                if (!action.Valid()) return;
                // The walk goes over a copy, so a pool removed by an earlier callback is still
                // visited; SharedPool no longer finds its name, and the callback then receives
                // null.
                m.ForeachPool([&](SceneObjectPool* pool) { action.Run(m.SharedPool(pool->Name)); });
              })
      .Method("ContainsPool", &PoolManager::ContainsPool)
      .Method("ClearData", &PoolManager::ClearData)
      .Field("AutoShrinkPool", &PoolManager::AutoShrinkPool);
}

}  // namespace ZV::Script
