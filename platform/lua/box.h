#pragma once
// Host objects in the script state: one userdata (a Box) per object.
//
// Rules:
// - Engine objects (vd::Object) are held weakly, through the object's anchor: a destroyed object's
//   userdata stays valid, reads as null when passed back to C++, and any member access on it
//   raises "<Class>: the object has been destroyed (...)" naming its class.
// - Objects given as shared_ptr (assets, plain services) are held strongly until the userdata is
//   collected. A shared engine object still reads as null once it is destroyed.
// - Objects given as raw pointers or references that are not engine objects are not owned: they
//   must outlive the state (process-lifetime singletons).
// - The same object is always the same userdata while the userdata lives: boxes are cached in a
//   weak-valued registry table keyed by instance id (engine objects) or by address (others).
// - An engine object gets the metatable of its most derived registered class (looked up by its
//   dynamic type); other objects the one of the type they were pushed as.
// - Registered values that are copied into the state (a class returned by value) get a box of
//   their own each time, without identity.
// - Objects lent to scripts for one call (PushLentObject) get a box of their own each time, not
//   cached by address (the address carries another object later), and read as gone, like a
//   destroyed object, once their lease has ended.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/core/object.h"
#include "platform/lua/error.h"

namespace vd::lua {

struct ClassInfo;

// The registered class of T, or null when T is not registered in the current state.
template <class T>
ClassInfo*& ClassSlot() {
  static ClassInfo* slot = nullptr;
  return slot;
}
template <class T>
const ClassInfo* ClassOf() {
  return ClassSlot<std::remove_cv_t<T>>();
}

// The dotted name of a registered class ("?" for null).
const std::string& ClassName(const ClassInfo* info);

struct Box {
  static constexpr uint64_t kMagic = 0x76642e6c75612e42ull;
  uint64_t magic = kMagic;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;  // the object as a pointer to cls's C++ type
  std::shared_ptr<vd::detail::Anchor> anchor;  // engine objects: tests as destroyed
  std::shared_ptr<void> keep;                  // shared holders
  std::shared_ptr<const bool> lease;           // lent objects: false once the loan has ended

  bool Alive() const { return ptr && (!anchor || anchor->object) && (!lease || *lease); }
  bool LeaseEnded() const { return lease && !*lease; }
};

namespace detail {

// The layer's box at `idx`, or null for any other value (other libraries' userdata included).
Box* ToBox(lua_State* L, int idx);
// The box's object as a pointer to `target`'s type, or null when the box's class is not
// `target` or derived from it.
void* CastBox(const Box* box, const ClassInfo* target);
// 2 when `idx` holds a live object of `target` itself, 1 for a derived class (or nil/destroyed
// when `nullable`), 0 otherwise.
int MatchObject(lua_State* L, int idx, const ClassInfo* target, bool nullable);
// The object at `idx` as a pointer to `target`'s type; null for nil, destroyed or unrelated.
void* ToObject(lua_State* L, int idx, const ClassInfo* target);
// The box's holder, when it has one.
std::shared_ptr<void> KeepOf(lua_State* L, int idx);

void PushEngineObject(lua_State* L, vd::Object* obj, const ClassInfo* cls, void* ptr, std::shared_ptr<void> keep);
void PushPlainObject(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<void> keep);
void PushValueBox(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<void> keep);
void PushLentBox(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<const bool> lease);
[[noreturn]] void ThrowUnregistered(const char* typeName);

template <class T>
const ClassInfo* RequireClass() {
  const ClassInfo* c = ClassOf<T>();
  if (!c) ThrowUnregistered(typeid(T).name());
  return c;
}

}  // namespace detail

// Pushes a host object (nil for null or a destroyed engine object).
template <class T>
void PushObject(lua_State* L, T* p, std::shared_ptr<void> keep = {}) {
  using U = std::remove_cv_t<T>;
  U* obj = const_cast<U*>(p);
  if (!obj) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<vd::Object, U>) {
    detail::PushEngineObject(L, obj, ClassOf<U>(), obj, std::move(keep));
  } else {
    detail::PushPlainObject(L, obj, detail::RequireClass<U>(), std::move(keep));
  }
}

// Pushes a host object that the caller lends to scripts while *lease is true (nil for null). The
// caller keeps the object alive until it sets *lease to false; every use after that raises.
template <class T>
void PushLentObject(lua_State* L, T* p, std::shared_ptr<const bool> lease) {
  static_assert(!std::is_base_of_v<vd::Object, std::remove_cv_t<T>>, "engine objects are held through their anchor");
  if (!p) {
    lua_pushnil(L);
    return;
  }
  detail::PushLentBox(L, const_cast<std::remove_cv_t<T>*>(p), detail::RequireClass<std::remove_cv_t<T>>(), std::move(lease));
}

template <class T>
void PushObject(lua_State* L, const std::shared_ptr<T>& p) {
  PushObject(L, p.get(), std::shared_ptr<void>(p, const_cast<std::remove_cv_t<T>*>(p.get())));
}

}  // namespace vd::lua
