#pragma once
// Conversions between host values and script values: the Convert<T> trait.
//
// A conversion is a specialisation of Convert<T> with:
//   using Type = ...;                              what a call receives (a pointer for objects)
//   static std::string Name();                     the script-side type name, for errors and docs
//   static int Match(lua_State*, int idx);         2 exact, 1 with conversion, 0 not convertible
//   static bool TryGet(lua_State*, int idx, Type&) false when not convertible; never raises
//   static void Push(lua_State*, const T&);        never raises
// Engine values (vectors, colours) are added the same way, as a table or a small userdata of
// their own; a registered class without a specialisation is a host object (see box.h).
//
// Rules:
// - Integers stay integers: an integer parameter takes a script integer exactly and a float only
//   when it has an exact integer value in range; a float parameter takes both.
// - Texts are Lua strings only (numbers are not turned into texts). std::optional<T> reads nil
//   as nullopt and pushes nullopt as nil, so a missing text is distinct from "".
// - Byte data (std::vector<uint8_t>) is a Lua string of raw bytes, zeros included.
// - std::vector<T> of other types is a sequence table; a std::tuple result is several results.
// - Host objects: T* and Ref<T> read nil and destroyed objects as null; T& needs a live object;
//   std::shared_ptr<T> needs an object that the state holds shared.
// - LuaTable and LuaFunction read nil as an empty reference; Value takes anything.
// - ClassArg takes a registered class table (a type argument such as Load(path, SomeClass)).
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/core/object.h"
#include "platform/lua/box.h"
#include "platform/lua/value.h"

namespace vd::lua {

template <class T, class Enable = void>
struct Convert;

namespace detail {
std::string NameOfValue(lua_State* L, int idx);
template <class T>
constexpr bool kIsTuple = false;
template <class... A>
constexpr bool kIsTuple<std::tuple<A...>> = true;
}  // namespace detail

// Registered host classes (the primary template): passed by reference, copied when returned by value.
template <class T, class Enable>
struct Convert {
  static_assert(std::is_class_v<T>, "no script conversion for this type");
  static constexpr bool kHostClass = true;
  using Type = T*;
  static std::string Name() { return ClassName(ClassOf<T>()); }
  static int Match(lua_State* L, int idx) { return detail::MatchObject(L, idx, ClassOf<T>(), false); }
  static bool TryGet(lua_State* L, int idx, T*& out) {
    out = static_cast<T*>(detail::ToObject(L, idx, ClassOf<T>()));
    return out != nullptr;
  }
  static void Push(lua_State* L, const T& v) {
    if constexpr (std::is_copy_constructible_v<T>) {
      auto copy = std::make_shared<T>(v);
      detail::PushValueBox(L, copy.get(), detail::RequireClass<T>(), copy);
    } else {
      static_assert(std::is_copy_constructible_v<T>, "return a pointer, a Ref or a shared_ptr");
    }
  }
};

template <class T>
concept HostClass = requires { Convert<T>::kHostClass; };

template <>
struct Convert<bool> {
  using Type = bool;
  static std::string Name() { return "boolean"; }
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN ? 2 : 0; }
  static bool TryGet(lua_State* L, int idx, bool& out) {
    if (lua_type(L, idx) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, idx) != 0;
    return true;
  }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  using Type = T;
  static std::string Name() { return "integer"; }
  static int Match(lua_State* L, int idx) {
    T v;
    if (!TryGet(L, idx, v)) return 0;
    return lua_isinteger(L, idx) ? 2 : 1;
  }
  static bool TryGet(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    if (lua_isinteger(L, idx)) {
      lua_Integer i = lua_tointeger(L, idx);
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<T>::max()) return false;
      } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return false;
      }
      out = static_cast<T>(i);
      return true;
    }
    double d = lua_tonumber(L, idx);
    // Exact integer values in range only; the bounds are powers of two, exact as doubles.
    if (!(d == std::floor(d))) return false;
    if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d >= 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2 + 1)))
      return false;
    out = static_cast<T>(d);
    return true;
  }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  using Type = T;
  static std::string Name() { return "number"; }
  static int Match(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    return lua_isinteger(L, idx) ? 1 : 2;
  }
  static bool TryGet(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    out = static_cast<T>(lua_tonumber(L, idx));
    return true;
  }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Type = T;
  using Int = Convert<std::underlying_type_t<T>>;
  static std::string Name() { return "integer"; }
  static int Match(lua_State* L, int idx) { return Int::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, T& out) {
    std::underlying_type_t<T> v;
    if (!Int::TryGet(L, idx, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  static void Push(lua_State* L, T v) { Int::Push(L, static_cast<std::underlying_type_t<T>>(v)); }
};

template <>
struct Convert<std::string_view> {
  using Type = std::string_view;  // valid for the duration of the call
  static std::string Name() { return "string"; }
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? 2 : 0; }
  static bool TryGet(lua_State* L, int idx, std::string_view& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    out = std::string_view(s, len);
    return true;
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Convert<std::string> {
  using Type = std::string;
  static std::string Name() { return "string"; }
  static int Match(lua_State* L, int idx) { return Convert<std::string_view>::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, std::string& out) {
    std::string_view v;
    if (!Convert<std::string_view>::TryGet(L, idx, v)) return false;
    out.assign(v);
    return true;
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Convert<const char*> {
  using Type = const char*;  // valid for the duration of the call
  static std::string Name() { return "string"; }
  static int Match(lua_State* L, int idx) { return Convert<std::string_view>::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, const char*& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    out = lua_tostring(L, idx);
    return true;
  }
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
};

template <>
struct Convert<std::vector<uint8_t>> {
  using Type = std::vector<uint8_t>;
  static std::string Name() { return "bytes"; }
  static int Match(lua_State* L, int idx) { return Convert<std::string_view>::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, std::vector<uint8_t>& out) {
    std::string_view v;
    if (!Convert<std::string_view>::TryGet(L, idx, v)) return false;
    out.assign(v.begin(), v.end());
    return true;
  }
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
};

template <class T>
struct Convert<std::optional<T>> {
  using Inner = Convert<T>;
  using Type = std::optional<T>;
  static std::string Name() { return Inner::Name() + "?"; }
  static int Match(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 2 : Inner::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, std::optional<T>& out) {
    if (lua_isnoneornil(L, idx)) {
      out.reset();
      return true;
    }
    typename Inner::Type v{};
    if (!Inner::TryGet(L, idx, v)) return false;
    if constexpr (std::is_pointer_v<typename Inner::Type> && !std::is_pointer_v<T>)
      out = *v;
    else
      out = std::move(v);
    return true;
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Inner::Push(L, *v);
    else
      lua_pushnil(L);
  }
};

template <class T>
struct Convert<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  using Inner = Convert<T>;
  using Type = std::vector<T>;
  static std::string Name() { return "{" + Inner::Name() + "}"; }
  static int Match(lua_State* L, int idx) {
    Type v;
    return TryGet(L, idx, v) ? 2 : 0;
  }
  static bool TryGet(lua_State* L, int idx, std::vector<T>& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    idx = lua_absindex(L, idx);
    size_t n = lua_rawlen(L, idx);
    out.clear();
    out.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
      typename Inner::Type v{};
      bool ok = Inner::TryGet(L, -1, v);
      lua_pop(L, 1);
      if (!ok) return false;
      if constexpr (std::is_pointer_v<typename Inner::Type> && !std::is_pointer_v<T>)
        out.push_back(*v);
      else
        out.push_back(std::move(v));
    }
    return true;
  }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Inner::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
};

// Host objects by pointer: nil and destroyed objects are null.
template <class T>
struct Convert<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_cv_t<T>;
  using Type = T*;
  static std::string Name() { return ClassName(ClassOf<U>()); }
  static int Match(lua_State* L, int idx) { return detail::MatchObject(L, idx, ClassOf<U>(), true); }
  static bool TryGet(lua_State* L, int idx, T*& out) {
    out = static_cast<T*>(detail::ToObject(L, idx, ClassOf<U>()));
    return out || Match(L, idx) > 0;
  }
  static void Push(lua_State* L, T* v) { PushObject(L, v); }
};

template <class T>
struct Convert<Ref<T>> {
  using Type = Ref<T>;
  static std::string Name() { return ClassName(ClassOf<T>()); }
  static int Match(lua_State* L, int idx) { return Convert<T*>::Match(L, idx); }
  static bool TryGet(lua_State* L, int idx, Ref<T>& out) {
    T* p = nullptr;
    if (!Convert<T*>::TryGet(L, idx, p)) return false;
    out = Ref<T>(p);
    return true;
  }
  static void Push(lua_State* L, const Ref<T>& v) { PushObject(L, v.get()); }
};

template <class T>
struct Convert<std::shared_ptr<T>> {
  using U = std::remove_cv_t<T>;
  using Type = std::shared_ptr<T>;
  static std::string Name() { return ClassName(ClassOf<U>()); }
  static int Match(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return 1;
    return detail::KeepOf(L, idx) ? detail::MatchObject(L, idx, ClassOf<U>(), true) : 0;
  }
  static bool TryGet(lua_State* L, int idx, std::shared_ptr<T>& out) {
    if (lua_isnoneornil(L, idx)) {
      out.reset();
      return true;
    }
    std::shared_ptr<void> keep = detail::KeepOf(L, idx);
    if (!keep) return false;
    T* p = static_cast<T*>(detail::ToObject(L, idx, ClassOf<U>()));
    if (!p) return Match(L, idx) > 0 ? (out.reset(), true) : false;
    out = std::shared_ptr<T>(keep, p);
    return true;
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { PushObject(L, v); }
};

namespace detail {
// Values that take anything: Value and LuaRef.
template <class R>
struct AnyConvert {
  using Type = R;
  static std::string Name() { return "any"; }
  static int Match(lua_State*, int) { return 1; }
  static bool TryGet(lua_State* L, int idx, R& out) {
    out = R::FromStack(L, idx);
    return true;
  }
  static void Push(lua_State* L, const R& v) { v.Push(L); }
};
}  // namespace detail

template <>
struct Convert<Value> : detail::AnyConvert<Value> {};
template <>
struct Convert<LuaRef> : detail::AnyConvert<LuaRef> {};

namespace detail {
template <class R, int kType>
struct RefConvert {
  using Type = R;
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == kType ? 2 : (t == LUA_TNIL || t == LUA_TNONE) ? 1 : 0;
  }
  static bool TryGet(lua_State* L, int idx, R& out) {
    if (!Match(L, idx)) return false;
    out = R(LuaRef::FromStack(L, idx));
    return true;
  }
  static void Push(lua_State* L, const R& v) { v.Push(L); }
};
}  // namespace detail

template <>
struct Convert<LuaTable> : detail::RefConvert<LuaTable, LUA_TTABLE> {
  static std::string Name() { return "table"; }
};
template <>
struct Convert<LuaFunction> : detail::RefConvert<LuaFunction, LUA_TFUNCTION> {
  static std::string Name() { return "function"; }
};

// A registered class given as a value: the class table.
struct ClassArg {
  const ClassInfo* info = nullptr;
  const std::string& Name() const { return ClassName(info); }
  // True when the class is T itself.
  template <class T>
  bool Is() const {
    return info && info == ClassOf<T>();
  }
  // True when the class is T or derived from it.
  template <class T>
  bool IsA() const;
};

namespace detail {
const ClassInfo* ClassOfTable(lua_State* L, int idx);
void PushClassTable(lua_State* L, const ClassInfo* info);
bool DerivesFrom(const ClassInfo* c, const ClassInfo* base);
}  // namespace detail

template <class T>
bool ClassArg::IsA() const {
  return detail::DerivesFrom(info, ClassOf<T>());
}

template <>
struct Convert<ClassArg> {
  using Type = ClassArg;
  static std::string Name() { return "class"; }
  static int Match(lua_State* L, int idx) { return detail::ClassOfTable(L, idx) ? 2 : 0; }
  static bool TryGet(lua_State* L, int idx, ClassArg& out) {
    out.info = detail::ClassOfTable(L, idx);
    return out.info != nullptr;
  }
  static void Push(lua_State* L, const ClassArg& v) { detail::PushClassTable(L, v.info); }
};

// Pushes any host value (string literals included).
template <class T>
void PushValue(lua_State* L, const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>)
    Convert<const char*>::Push(L, v);
  else if constexpr (std::is_pointer_v<D>)
    Convert<D>::Push(L, v);
  else
    Convert<D>::Push(L, v);
}

// ---- value.h templates that need the conversions ----

template <class T>
Value Value::Of(const T& value) {
  lua_State* L = detail::MainStateFor("value conversion");
  if (!L) return Value();
  PushValue(L, value);
  Value v = FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

namespace detail {
// The state with the value pushed; throws Error when there is no state or another thread asks.
lua_State* PushForConversion(const Value& v);
[[noreturn]] void ThrowConversion(lua_State* L, const std::string& expected);
[[noreturn]] void ThrowNotCallable(const LuaRef& fn);
// Logs the error on top of the stack and pops it with the message handler below it.
bool ReportCallError(lua_State* L);
// The first result on top of the stack, popped with the message handler below it.
std::optional<Value> TakeResult(lua_State* L);

// Pushes the message handler and the function; null (logged) when refused.
inline lua_State* BeginCall(const LuaRef& fn) {
  lua_State* L = MainStateFor("script call");
  if (!L) return nullptr;
  if (!fn.Valid() || fn.slot_->type != LUA_TFUNCTION) ThrowNotCallable(fn);
  lua_pushcfunction(L, MessageHandler);
  lua_rawgeti(L, LUA_REGISTRYINDEX, fn.slot_->ref);
  return L;
}

// Pushes the arguments; a conversion that throws leaves the stack as it was before BeginCall.
template <class... A>
void PushArgs(lua_State* L, const A&... args) {
  if constexpr (sizeof...(A) > 0) {
    int top = lua_gettop(L);
    if constexpr (sizeof...(A) > 8) {
      if (!lua_checkstack(L, static_cast<int>(sizeof...(A)))) {
        lua_settop(L, top - 2);
        throw Error("too many arguments for the script stack");
      }
    }
    try {
      (PushValue(L, args), ...);
    } catch (...) {
      lua_settop(L, top - 2);
      throw;
    }
  }
}

// The message handler sits below the function and its n arguments.
template <int N, int Results>
bool ProtectedCallN(lua_State* L) {
  if (lua_pcall(L, N, Results, -(N + 2)) != LUA_OK) return ReportCallError(L);
  return true;
}
}  // namespace detail

template <class T>
T Value::As() const {
  static_assert(!std::is_same_v<T, std::string_view> && !std::is_same_v<T, const char*>,
                "take a std::string: the script value may not outlive the conversion");
  if constexpr (std::is_same_v<T, Value>) {
    return *this;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
  }
  lua_State* L = detail::PushForConversion(*this);
  typename Convert<T>::Type out{};
  if (!Convert<T>::TryGet(L, -1, out)) detail::ThrowConversion(L, Convert<T>::Name());
  lua_pop(L, 1);
  if constexpr (std::is_pointer_v<typename Convert<T>::Type> && !std::is_pointer_v<T>)
    return *out;
  else
    return out;
}

template <class... A>
std::optional<Value> LuaFunction::Call(const A&... args) const {
  lua_State* L = detail::BeginCall(*this);
  if (!L) return std::nullopt;
  detail::PushArgs(L, args...);
  if (!detail::ProtectedCallN<static_cast<int>(sizeof...(A)), 1>(L)) return std::nullopt;
  return detail::TakeResult(L);
}

template <class... A>
bool LuaFunction::Run(const A&... args) const {
  lua_State* L = detail::BeginCall(*this);
  if (!L) return false;
  detail::PushArgs(L, args...);
  if (!detail::ProtectedCallN<static_cast<int>(sizeof...(A)), 0>(L)) return false;
  lua_pop(L, 1);
  return true;
}

template <class... A>
std::optional<Value> CallGlobal(std::string_view path, const A&... args) {
  Value fn = GetGlobal(path);
  if (fn.kind() != Value::Kind::Function) throw Error("global '" + std::string(path) + "' is not a function");
  return fn.As<LuaFunction>().Call(args...);
}

}  // namespace vd::lua

// Engine values (vectors, quaternion, colours, rectangles) convert as tables; seen by every user
// of the conversions so that no binding can take them for host classes.
#include "platform/lua/math_convert.h"
