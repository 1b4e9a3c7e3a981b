#pragma once
// The registration of ZV.PoolManager, ZV.Pool.SceneObjectPool and the pool enumerations for scripts.
struct lua_State;

namespace ZV::Script {
void BindPoolManager(lua_State* L);
}  // namespace ZV::Script
