#pragma once
// Script values held on the host side: references, tables, functions and the dynamic Value.
//
// Rules:
// - A LuaRef holds one registry reference of the main state. Copies share it; the last copy to
//   go releases it. Released on the main thread, it is given back at once; released on any other
//   thread, it is queued and given back on the main thread at the next Step().
// - A reference taken before the state was reset is stale: it tests as invalid and pushes nil.
// - Calls and table access are main-thread only. From another thread they write one "[Lua]" error
//   line and yield nothing.
// - LuaFunction::Call runs the function in protected mode with a traceback handler. A script
//   error is logged (the message with its traceback) and the call yields nullopt; calling a
//   reference that is not a function throws Error.
// - Table access goes through the script's metamethods (in protected mode); an error raised by a
//   metamethod throws Error with the script's message.
// - A Value holds nil, a boolean, an integer, a float, a text, or a reference to anything else
//   (table, function, userdata, thread). Integers stay integers; a text may hold any bytes.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/lua/error.h"
#include "platform/lua/state.h"

namespace vd::lua {

class Value;
class LuaRef;

namespace detail {
lua_State* BeginCall(const LuaRef& fn);
}

class LuaRef {
 public:
  LuaRef() = default;
  // References the value at `idx` of L (main thread; nil gives an empty reference).
  static LuaRef FromStack(lua_State* L, int idx);

  // True when a reference is held and the state it was taken in still exists.
  bool Valid() const { return slot_ && slot_->generation == detail::Generation() && MainState(); }
  explicit operator bool() const { return Valid(); }
  // The Lua type of the referenced value (LUA_TNIL when invalid).
  int Type() const { return Valid() ? slot_->type : LUA_TNIL; }
  // Pushes the value, or nil when the reference is invalid.
  void Push(lua_State* L) const;
  // Gives the reference back and forgets it.
  void Release() { slot_.reset(); }
  // Same referenced value (raw equality). Main thread.
  bool operator==(const LuaRef& other) const;

 protected:
  friend lua_State* detail::BeginCall(const LuaRef& fn);
  struct Slot {
    Slot(int r, int t, uint64_t g) : ref(r), type(t), generation(g) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { detail::ReleaseRef(generation, ref); }
    int ref;
    int type;  // a registry value never changes its type
    uint64_t generation;
  };
  std::shared_ptr<Slot> slot_;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}

  Value Get(std::string_view key) const;
  Value Get(int64_t index) const;
  void Set(std::string_view key, const Value& value) const;
  void Set(int64_t index, const Value& value) const;
  // The raw length (#t without __len).
  int64_t Length() const;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}

  // Calls the function with the arguments; the first result (nil when none), or nullopt after a
  // script error or when refused.
  template <class... A>
  std::optional<Value> Call(const A&... args) const;
  std::optional<Value> CallWith(std::span<const Value> args) const;
  // Calls the function and drops its results; false after a script error or when refused.
  template <class... A>
  bool Run(const A&... args) const;
};

class Value {
 public:
  enum class Kind { Nil, Boolean, Integer, Number, String, Table, Function, Other };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) : v_(static_cast<int64_t>(i)) {}
  template <class F>
    requires std::is_floating_point_v<F>
  Value(F f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(LuaTable t) : v_(std::move(t)) {}
  Value(LuaFunction f) : v_(std::move(f)) {}

  // Any host value, through its conversion (host objects, engine values...). Main thread.
  template <class T>
  static Value Of(const T& value);
  // Takes the value at `idx` of L.
  static Value FromStack(lua_State* L, int idx);
  void Push(lua_State* L) const;

  Kind kind() const;
  bool IsNil() const { return kind() == Kind::Nil; }
  // Lua's name of the value's type ("nil", "number", "string"...).
  const char* TypeName() const;
  // The value as a T; throws Error when it does not convert. Main thread for references.
  template <class T>
  T As() const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, LuaTable, LuaFunction, LuaRef> v_;
};

// The value at a dotted global path ("ui.LoginPanel"); nil when a part is missing or not a
// table. Main thread.
Value GetGlobal(std::string_view path);
// Calls the global function at `path`; throws Error when it is not a function.
template <class... A>
std::optional<Value> CallGlobal(std::string_view path, const A&... args);

}  // namespace vd::lua
