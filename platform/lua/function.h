#pragma once
// Host functions called from scripts: argument checks, overloads, default arguments, results.
//
// Rules:
// - A binding thunk never lets a Lua error unwind a C++ frame: the C++ work runs in a noexcept
//   function that catches every exception, pushes its message and returns; lua_error is raised by
//   the thunk only after that scope has closed, so every destructor has run.
// - A C++ exception becomes a Lua error whose message is what() exactly.
// - Argument errors name the function and the argument: "bad argument #2 to 'ZV.Foo.Bar'
//   (number expected, got string)". Arguments are counted after self.
// - A call must give at least the parameters without defaults and at most all of them; the
//   missing trailing ones take their defaults (nil is a value, not a missing argument).
// - Overloads of one name are told apart by the number and the types of the arguments: the one
//   whose arguments all convert with the highest score wins, the first registered on a tie.
// - No heap allocation on the way of a call with numbers, booleans, objects or string_views.
#include <lua.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lua/convert.h"

namespace vd::lua {

// Default values of the trailing parameters of a bound function: Defaults(1, std::string("a")).
template <class... D>
struct Defaults {
  std::tuple<D...> values;
  Defaults() = default;
  template <class... V>
    requires(sizeof...(V) == sizeof...(D) && sizeof...(D) > 0)
  explicit Defaults(V&&... d) : values(std::forward<V>(d)...) {}
};
template <class... D>
Defaults(D...) -> Defaults<D...>;

namespace detail {

template <class A>
using Bare = std::remove_cvref_t<A>;
template <class A>
using Stored = typename Convert<Bare<A>>::Type;

class Overload {
 public:
  virtual ~Overload() = default;
  // Runs the call with the arguments at base..top: the result count, or -1 with the error
  // message pushed.
  virtual int Invoke(lua_State* L, int base) const noexcept = 0;
  // The score of the arguments at base..top for this overload; -1 when they do not fit.
  virtual int Score(lua_State* L, int base) const noexcept = 0;
  // "(integer, [string]) -> number", for error texts and the API reference.
  virtual std::string Signature() const = 0;

  std::string name;  // the qualified script name
  bool hasSelf = false;
};

// Error texts; each pushes the message and returns -1.
int CountError(lua_State* L, const Overload& o, int given, int min, int max);
int ArgError(lua_State* L, const Overload& o, int base, int index, const std::string& expected);
std::string MakeSignature(const std::vector<std::string>& params, int optional, bool hasSelf, const std::string& result);

template <class A, class S>
decltype(auto) Pass(S& s) {
  if constexpr (std::is_pointer_v<S> && !std::is_pointer_v<Bare<A>>)
    return (*s);
  else if constexpr (std::is_lvalue_reference_v<A>)
    return (s);
  else
    return std::move(s);
}

template <class R, class V>
int PushResult(lua_State* L, V&& v) {
  using B = Bare<R>;
  if constexpr (kIsTuple<B>) {
    std::apply([L](const auto&... e) { (PushValue(L, e), ...); }, v);
    return static_cast<int>(std::tuple_size_v<B>);
  } else if constexpr (HostClass<B> && std::is_lvalue_reference_v<R>) {
    PushObject(L, &v);
    return 1;
  } else {
    PushValue(L, v);
    return 1;
  }
}

template <class... E>
std::string TupleNames(std::tuple<E...>*) {
  std::string s;
  ((s += (s.empty() ? "" : ", ") + Convert<Bare<E>>::Name()), ...);
  return s;
}

template <class R>
std::string ResultName() {
  using B = Bare<R>;
  if constexpr (std::is_void_v<R>) {
    return "";
  } else if constexpr (kIsTuple<B>) {
    return TupleNames(static_cast<B*>(nullptr));
  } else {
    return Convert<B>::Name();
  }
}

template <class F, class Sig, class Defs>
class Callable;

template <class F, class R, class... A, class... D>
class Callable<F, R(A...), std::tuple<D...>> final : public Overload {
  static constexpr int kArity = static_cast<int>(sizeof...(A));
  static constexpr int kOptional = static_cast<int>(sizeof...(D));
  static constexpr int kRequired = kArity - kOptional;
  static_assert(kOptional <= kArity, "more defaults than parameters");
  using Args = std::tuple<A...>;
  template <size_t I>
  using Arg = std::tuple_element_t<I, Args>;

 public:
  Callable(F f, std::tuple<D...> defs) : f_(std::move(f)), defs_(std::move(defs)) {}

  int Invoke(lua_State* L, int base) const noexcept override {
    try {
      return Run(L, base, std::index_sequence_for<A...>{});
    } catch (const std::exception& e) {
      lua_pushstring(L, e.what());
    } catch (...) {
      lua_pushfstring(L, "%s: unknown C++ exception", name.c_str());
    }
    return -1;
  }

  int Score(lua_State* L, int base) const noexcept override {
    int n = lua_gettop(L) - base + 1;
    if (n < kRequired || n > kArity) return -1;
    return ScoreArgs(L, base, n, std::index_sequence_for<A...>{});
  }

  std::string Signature() const override {
    return MakeSignature({Convert<Bare<A>>::Name()...}, kOptional, hasSelf, ResultName<R>());
  }

 private:
  template <size_t... I>
  int ScoreArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, [[maybe_unused]] int n,
                std::index_sequence<I...>) const {
    int total = 0;
    bool ok = true;
    ((ok = ok && (static_cast<int>(I) >= n || Add(total, Convert<Bare<Arg<I>>>::Match(L, base + static_cast<int>(I))))),
     ...);
    return ok ? total : -1;
  }
  static bool Add(int& total, int score) {
    total += score;
    return score > 0;
  }

  template <size_t I>
  bool Fetch(lua_State* L, int base, int n, Stored<Arg<I>>& out) const {
    if (static_cast<int>(I) < n) return Convert<Bare<Arg<I>>>::TryGet(L, base + static_cast<int>(I), out);
    if constexpr (static_cast<int>(I) >= kRequired) {
      out = std::get<I - kRequired>(defs_);
      return true;
    } else {
      return false;
    }
  }

  template <size_t... I>
  int Run(lua_State* L, int base, std::index_sequence<I...>) const {
    int n = lua_gettop(L) - base + 1;
    if (n < kRequired || n > kArity) {
      if constexpr (kArity > 0) {
        // obj.Method(...) instead of obj:Method(...): say so rather than count.
        if (hasSelf && n > 0 && Convert<Bare<Arg<0>>>::Match(L, base) == 0)
          return ArgError(L, *this, base, 0, Convert<Bare<Arg<0>>>::Name());
      }
      return CountError(L, *this, n, kRequired, kArity);
    }
    std::tuple<Stored<A>...> args;
    int bad = -1;
    (void)((Fetch<I>(L, base, n, std::get<I>(args)) || (bad = static_cast<int>(I), false)) && ...);
    if constexpr (kArity > 0) {
      if (bad >= 0) {
        static const std::array<std::string (*)(), sizeof...(A)> names = {&Convert<Bare<A>>::Name...};
        return ArgError(L, *this, base, bad, names[static_cast<size_t>(bad)]());
      }
    }
    if constexpr (std::is_void_v<R>) {
      std::invoke(f_, Pass<A>(std::get<I>(args))...);
      return 0;
    } else {
      return PushResult<R>(L, std::invoke(f_, Pass<A>(std::get<I>(args))...));
    }
  }

  F f_;
  std::tuple<D...> defs_;
};

// The plain signature of a callable: function pointers, lambdas and other function objects.
template <class F>
struct FunctionSig : FunctionSig<decltype(&F::operator())> {};
template <class R, class... A>
struct FunctionSig<R (*)(A...)> {
  using type = R(A...);
};
template <class R, class... A>
struct FunctionSig<R (*)(A...) noexcept> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FunctionSig<R (C::*)(A...)> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FunctionSig<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FunctionSig<R (C::*)(A...) noexcept> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FunctionSig<R (C::*)(A...) const noexcept> {
  using type = R(A...);
};

// A member function of T or of one of its bases, called with the object first.
template <class T, class PM>
struct MemberFn;
template <class T, class R, class U, class... A>
struct MemberFn<T, R (U::*)(A...)> {
  R (U::*pm)(A...);
  R operator()(T& self, A... a) const { return (self.*pm)(std::forward<A>(a)...); }
};
template <class T, class R, class U, class... A>
struct MemberFn<T, R (U::*)(A...) const> {
  R (U::*pm)(A...) const;
  R operator()(T& self, A... a) const { return (self.*pm)(std::forward<A>(a)...); }
};
template <class T, class R, class U, class... A>
struct MemberFn<T, R (U::*)(A...) noexcept> {
  R (U::*pm)(A...) noexcept;
  R operator()(T& self, A... a) const { return (self.*pm)(std::forward<A>(a)...); }
};
template <class T, class R, class U, class... A>
struct MemberFn<T, R (U::*)(A...) const noexcept> {
  R (U::*pm)(A...) const noexcept;
  R operator()(T& self, A... a) const { return (self.*pm)(std::forward<A>(a)...); }
};

// Member functions become callables taking the object first; everything else stays.
template <class T, class F>
auto AsCallable(F f) {
  if constexpr (std::is_member_function_pointer_v<F>)
    return MemberFn<T, F>{f};
  else
    return f;
}

template <class T, class F, class... D>
std::unique_ptr<Overload> MakeOverload(F f, Defaults<D...> defs, bool hasSelf) {
  auto c = AsCallable<T>(std::move(f));
  using C = decltype(c);
  using Sig = typename FunctionSig<C>::type;
  auto o = std::make_unique<Callable<C, Sig, std::tuple<D...>>>(std::move(c), std::move(defs.values));
  o->hasSelf = hasSelf;
  return o;
}

// A script-visible function: one name with its overloads.
struct FunctionEntry {
  std::string name;
  std::vector<std::unique_ptr<Overload>> overloads;
  // Calls the best overload for the arguments at base..top; -1 with the message pushed on failure.
  int Call(lua_State* L, int base) const noexcept;
};

// Pushes the C closure that calls the entry (the entry must outlive the state).
void PushFunction(lua_State* L, FunctionEntry* entry);
// __call of a class table: the constructor without the class table argument.
int ConstructorThunk(lua_State* L);

}  // namespace detail
}  // namespace vd::lua
