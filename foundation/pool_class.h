#pragma once
// Pools of objects that take part in their pooling (ZV::Pool), and their registry.
//
// TPoolClass<T>: one static stack of idle T per type. Get pops one (or makes one and runs its
// OnCreate), then runs OnGet; Recycle runs OnRecycle, pushes it and registers the type's Clear
// with TPoolClassMgr; Clear runs OnDestroy on every idle object and drops it.
// TPoolClassMgr::ClearPool clears every registered type in order of registration and forgets
// them all, so each type registers again on its next Recycle.
// Main thread only; no locks.
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace ZV::Pool {

class IPoolClass {
 public:
  virtual ~IPoolClass() = default;
  virtual void OnCreate() = 0;
  virtual void OnGet() = 0;
  virtual void OnRecycle() = 0;
  virtual void OnDestroy() = 0;
};

class TPoolClassMgr {
 public:
  static void RegisterPool(std::type_index type, std::function<void()> clear);
  static void ClearPool();

 private:
  static std::vector<std::pair<std::type_index, std::function<void()>>> s_PoolDict;
};

template <class T>
class TPoolClass {
  static_assert(std::is_base_of_v<IPoolClass, T>);

 public:
  static int CacheCount() { return static_cast<int>(s_Stack.size()); }

  static std::unique_ptr<T> Get() {
    std::unique_ptr<T> obj;
    if (s_Stack.empty()) {
      obj = std::make_unique<T>();
      obj->OnCreate();
    } else {
      obj = std::move(s_Stack.back());
      s_Stack.pop_back();
    }
    obj->OnGet();
    return obj;
  }

  static void Recycle(std::unique_ptr<T> obj) {
    if (!obj) return;
    obj->OnRecycle();
    s_Stack.push_back(std::move(obj));
    TPoolClassMgr::RegisterPool(typeid(T), &TPoolClass::Clear);
  }

  static void Clear() {
    while (!s_Stack.empty()) {
      std::unique_ptr<T> obj = std::move(s_Stack.back());
      s_Stack.pop_back();
      obj->OnDestroy();
    }
  }

 private:
  static inline std::vector<std::unique_ptr<T>> s_Stack;
};

}  // namespace ZV::Pool
