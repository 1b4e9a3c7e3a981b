#pragma once
// Host classes in the script state.
//
// A class is registered by one small binding function beside the class (its own file), which
// only names the members; the conversions and checks are the layer's:
//
//   void BindTimerData(lua_State* L) {
//     lua::Class<TimerData>(L, "ZV.TimerData")
//         .Constructor<float, bool>(lua::Defaults(false))
//         .Method("Reset", &TimerData::Reset)
//         .Property("Remaining", &TimerData::Remaining)
//         .Field("loop", &TimerData::loop);
//   }
//
// Rules:
// - The class table stands at its dotted name: a nested table per namespace part, created when
//   missing and merged when present, so a class table can also hold nested types and the two
//   may be registered in either order ("ZV.Bundle.BundleData" and "ZV.Bundle").
// - Class<T, Base> names the registered base; the instance metatable's metatable is then the
//   base's instance metatable, and members are looked up through the base chain. The base must
//   be registered first. Members of generic bases that are not registered (a singleton base's
//   Instance, DestroyInstance) are added to the class itself, e.g. by an Include() helper beside
//   that base.
// - Static members are fields of the class table; instance members are reached with method
//   syntax (obj:Method()). Instance methods are also reachable from the class table
//   (Class.Method(obj)).
// - Properties and fields are table fields: obj.Name reads, obj.Name = v writes. Reading a
//   write-only one, writing a read-only one, or writing a name the class does not have raises an
//   error naming the member and the class.
// - Constructors: Class(...) and Class.New(...); the object is held shared by the state.
// - Adding a member of a name already registered with another kind is an Error.
// - Enum() makes a table of integers at a dotted name.
#include <lua.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/core/object.h"
#include "platform/lua/function.h"

namespace vd::lua {

enum class MemberKind { Constructor, Method, StaticFunction, Property, StaticProperty, Field, Constant };

namespace detail {
struct PropertyEntry {
  std::string name;  // the qualified script name
  std::unique_ptr<Overload> get, set;
  const ClassInfo* owner = nullptr;
  bool isStatic = false;
};
}  // namespace detail

struct MemberInfo {
  std::string name;
  MemberKind kind;
  const detail::FunctionEntry* function = nullptr;  // constructors, methods, static functions
  const detail::PropertyEntry* property = nullptr;  // properties and fields
  std::string valueType;                            // constants
};

struct ClassInfo {
  std::string name;
  std::type_index type = typeid(void);
  ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;          // pointer to this class -> pointer to base
  void* (*fromObject)(vd::Object*) = nullptr;  // engine classes: dynamic cast from Object
  int classTable = LUA_NOREF;
  int instanceMeta = LUA_NOREF;
  int members = LUA_NOREF;  // instance members: name -> function or property
  int statics = LUA_NOREF;  // static properties: name -> property
  detail::FunctionEntry* constructor = nullptr;
  std::vector<MemberInfo> docs;  // in registration order
};

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, int64_t>> values;
};

namespace detail {
ClassInfo* BeginClass(lua_State* L, std::string_view name, std::type_index type, ClassInfo** slot, ClassInfo* base,
                      void* (*toBase)(void*), void* (*fromObject)(vd::Object*));
void AddFunction(lua_State* L, ClassInfo* c, std::string_view name, MemberKind kind, std::unique_ptr<Overload> o);
void AddProperty(lua_State* L, ClassInfo* c, std::string_view name, MemberKind kind, std::unique_ptr<Overload> get,
                 std::unique_ptr<Overload> set);
// The value on top of the stack becomes the constant (popped).
void AddConstant(lua_State* L, ClassInfo* c, std::string_view name, std::string typeName);
void RegisterEnum(lua_State* L, std::string_view name, std::vector<std::pair<std::string, int64_t>> values);
const std::vector<std::unique_ptr<ClassInfo>>& Classes();
const std::vector<EnumInfo>& Enums();

template <class T, class M, class U>
auto FieldGetter(M U::*field) {
  return [field](T& self) -> M { return self.*field; };
}
template <class T, class M, class U>
auto FieldSetter(M U::*field) {
  return [field](T& self, const M& v) { self.*field = v; };
}
}  // namespace detail

template <class T, class Base = void>
class Class {
 public:
  Class(lua_State* L, std::string_view name) : L_(L) {
    ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
      base = ClassSlot<Base>();
      if (!base) throw Error(std::string(name) + ": its base class is not registered");
      toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    void* (*fromObject)(vd::Object*) = nullptr;
    if constexpr (std::is_base_of_v<vd::Object, T>)
      fromObject = [](vd::Object* o) -> void* { return dynamic_cast<T*>(o); };
    info_ = detail::BeginClass(L, name, typeid(T), &ClassSlot<T>(), base, toBase, fromObject);
  }

  // A constructor taking A...; the last parameters may have defaults.
  template <class... A, class... D>
  Class& Constructor(Defaults<D...> defs = {}) {
    auto make = [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); };
    detail::AddFunction(L_, info_, "New", MemberKind::Constructor, detail::MakeOverload<T>(make, std::move(defs), false));
    return *this;
  }
  // A constructor given as a function that makes the object, for classes whose objects the state
  // must not own (engine objects made through the engine): Class(...) and Class.New(...) call it.
  template <class F, class... D>
  Class& Factory(F make, Defaults<D...> defs = {}) {
    detail::AddFunction(L_, info_, "New", MemberKind::Constructor, detail::MakeOverload<T>(std::move(make), std::move(defs), false));
    return *this;
  }
  // An instance method: a member function of T or of a base, or a callable taking T& first.
  template <class F, class... D>
  Class& Method(std::string_view name, F f, Defaults<D...> defs = {}) {
    detail::AddFunction(L_, info_, name, MemberKind::Method, detail::MakeOverload<T>(std::move(f), std::move(defs), true));
    return *this;
  }
  // A static function on the class table.
  template <class F, class... D>
  Class& Static(std::string_view name, F f, Defaults<D...> defs = {}) {
    detail::AddFunction(L_, info_, name, MemberKind::StaticFunction,
                        detail::MakeOverload<T>(std::move(f), std::move(defs), false));
    return *this;
  }
  // A read-only property (a getter member function, or a callable taking T&).
  template <class G>
  Class& Property(std::string_view name, G get) {
    detail::AddProperty(L_, info_, name, MemberKind::Property, Getter(std::move(get)), nullptr);
    return *this;
  }
  // A read-write property.
  template <class G, class S>
  Class& Property(std::string_view name, G get, S set) {
    detail::AddProperty(L_, info_, name, MemberKind::Property, Getter(std::move(get)), Setter(std::move(set)));
    return *this;
  }
  template <class S>
  Class& WriteOnlyProperty(std::string_view name, S set) {
    detail::AddProperty(L_, info_, name, MemberKind::Property, nullptr, Setter(std::move(set)));
    return *this;
  }
  // A static property: a callable without arguments, and optionally one taking the value.
  template <class G>
  Class& StaticProperty(std::string_view name, G get) {
    detail::AddProperty(L_, info_, name, MemberKind::StaticProperty,
                        detail::MakeOverload<T>(std::move(get), Defaults<>{}, false), nullptr);
    return *this;
  }
  template <class G, class S>
  Class& StaticProperty(std::string_view name, G get, S set) {
    detail::AddProperty(L_, info_, name, MemberKind::StaticProperty,
                        detail::MakeOverload<T>(std::move(get), Defaults<>{}, false),
                        detail::MakeOverload<T>(std::move(set), Defaults<>{}, false));
    return *this;
  }
  // A data member, read-write or read-only.
  template <class M, class U>
  Class& Field(std::string_view name, M U::*field) {
    detail::AddProperty(L_, info_, name, MemberKind::Field, Getter(detail::FieldGetter<T>(field)),
                        Setter(detail::FieldSetter<T>(field)));
    return *this;
  }
  template <class M, class U>
  Class& ReadOnlyField(std::string_view name, M U::*field) {
    detail::AddProperty(L_, info_, name, MemberKind::Field, Getter(detail::FieldGetter<T>(field)), nullptr);
    return *this;
  }
  // A constant value on the class table.
  template <class V>
  Class& Constant(std::string_view name, const V& value) {
    PushValue(L_, value);
    detail::AddConstant(L_, info_, name, Convert<std::decay_t<V>>::Name());
    return *this;
  }
  // Lets a helper beside a generic base add that base's members: Include(BindSingleton<T>).
  template <class Fn>
  Class& Include(Fn&& fn) {
    fn(*this);
    return *this;
  }

  lua_State* state() const { return L_; }
  const ClassInfo& info() const { return *info_; }

 private:
  template <class G>
  std::unique_ptr<detail::Overload> Getter(G get) {
    return detail::MakeOverload<T>(std::move(get), Defaults<>{}, true);
  }
  template <class S>
  std::unique_ptr<detail::Overload> Setter(S set) {
    return detail::MakeOverload<T>(std::move(set), Defaults<>{}, true);
  }

  lua_State* L_;
  ClassInfo* info_;
};

// A table of integers at a dotted name: Enum<State>(L, "ZV.FTUE.FtueState", {{"Idle", State::Idle}}).
template <class E>
void Enum(lua_State* L, std::string_view name, std::initializer_list<std::pair<const char*, E>> values) {
  std::vector<std::pair<std::string, int64_t>> v;
  for (const auto& [key, value] : values) v.emplace_back(key, static_cast<int64_t>(value));
  detail::RegisterEnum(L, name, std::move(v));
}

}  // namespace vd::lua
