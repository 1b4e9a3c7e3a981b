#pragma once
// Helpers shared by the class bindings of every subsystem.
//
// Script functions in the system's callback slots:
// - A slot is a std::function; a script function stored in it is wrapped in a ScriptCallback, which
//   keeps the function's reference and calls it through the binding layer (main thread only, in
//   protected mode; a script error is logged there and the call yields nothing).
// - nil, or no argument at all, empties the slot.
// - A slot read back by a script gives the script function stored in it, or nil when the slot is
//   empty or holds a callable set from C++.
// - Arguments reach the script as they convert: texts as strings, records as copies of their own.
//
// Singleton bases are not registered themselves; their members are added to each service class:
// - plain services (ZV::Singleton): `Instance` (static property), `GetInstance` (), `DestroyInstance` ().
//   The script holds the service shared, so a service destroyed while a script still has it stays
//   valid for that script (and is no longer the live one).
// - component services (ZV::SingletonManager): `Instance` (static property, nil after the quit
//   notice) and `DestroyInstance` (); the component is held weakly like every engine object.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/lua/binding.h"

namespace ZV::Script {

// The bytes of a script string, for operations that take byte arrays.
inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::optional<std::span<const uint8_t>> OptionalBytes(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  return Bytes(*s);
}

template <class... A>
struct ScriptCallback {
  vd::lua::LuaFunction fn;
  void operator()(A... args) const { fn.Run(args...); }
};

template <class F>
struct CallbackTraits;
template <class... A>
struct CallbackTraits<std::function<void(A...)>> {
  using Script = ScriptCallback<A...>;
};

// The slot value for a script function (empty for nil).
template <class F>
F ToCallback(vd::lua::LuaFunction fn) {
  if (!fn.Valid()) return F{};
  return typename CallbackTraits<F>::Script{std::move(fn)};
}

// The script function in a slot, or an empty reference.
template <class F>
vd::lua::LuaFunction FromCallback(const F& slot) {
  if (const auto* s = slot.template target<typename CallbackTraits<F>::Script>()) return s->fn;
  return {};
}

// The defaults of a callback setter: a missing function empties the slot.
inline vd::lua::Defaults<vd::lua::LuaFunction> NoFunction() { return vd::lua::Defaults(vd::lua::LuaFunction{}); }

// A script method for a C++ setter taking the slot's std::function.
template <class T, class F>
auto CallbackSetter(void (T::*set)(F)) {
  using Slot = std::remove_cvref_t<F>;
  return [set](T& self, vd::lua::LuaFunction fn) { (self.*set)(ToCallback<Slot>(std::move(fn))); };
}

// A read-write script property over a callback slot that is a data member of T.
template <class C, class T, class F>
C& CallbackField(C& cls, std::string_view name, F T::*slot) {
  return cls.Property(
      name, [slot](T& self) { return FromCallback(self.*slot); },
      [slot](T& self, vd::lua::LuaFunction fn) { self.*slot = ToCallback<F>(std::move(fn)); });
}

// Members of ZV::Singleton<T>: Class<T>(L, name).Include(kSingletonMembers).
struct SingletonMembersFn {
  template <class T, class Base>
  void operator()(vd::lua::Class<T, Base>& cls) const {
    cls.StaticProperty("Instance", [] { return T::SharedInstance(); })
        .Static("GetInstance", [] { return T::SharedInstance(); })
        .Static("DestroyInstance", [] { T::DestroyInstance(); });
  }
};
inline constexpr SingletonMembersFn kSingletonMembers{};

// Members of ZV::SingletonManager<T>: Class<T, Base>(L, name).Include(kServiceMembers).
struct ServiceMembersFn {
  template <class T, class Base>
  void operator()(vd::lua::Class<T, Base>& cls) const {
    cls.StaticProperty("Instance", [] { return T::Instance(); }).Static("DestroyInstance", [] { T::DestroyInstance(); });
  }
};
inline constexpr ServiceMembersFn kServiceMembers{};

}  // namespace ZV::Script
