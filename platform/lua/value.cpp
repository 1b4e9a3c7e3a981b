/*
 * Moves values between Lua and C++: LuaRef keeps one alive through the registry, LuaTable and
 * LuaFunction work through such a reference, and Value copies simple types and holds references
 * for the rest. Table reads and writes and global lookups run in small C thunks under a protected
 * call, so a script error surfaces as an Error exception. Function calls share a stack layout with
 * the detail helpers: message handler, function, arguments; afterwards the handler and one result
 * or message remain, and TakeResult or ReportCallError removes both.
 */
#include "platform/lua/value.h"

#include "platform/core/log.h"
#include "platform/lua/convert.h"

namespace vd::lua {

// luaL_ref pops what it stores, so a copy is pushed first and the caller's stack stays as it was.
// Nil gives a reference with no slot. The slot records the current generation for Valid() to
// compare later.
LuaRef LuaRef::FromStack(lua_State* L, int idx) {
  LuaRef r;
  int type = lua_type(L, idx);
  if (type == LUA_TNIL || type == LUA_TNONE) return r;
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  r.slot_ = std::make_shared<Slot>(ref, type, detail::Generation());
  return r;
}

void LuaRef::Push(lua_State* L) const {
  if (Valid())
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  else
    lua_pushnil(L);
}

// Two references taken separately to one table have different slots, so the values themselves are
// compared, without __eq. Off the main thread, different slots count as unequal. Invalid
// references push nil, so an empty and a stale one compare equal here.
bool LuaRef::operator==(const LuaRef& other) const {
  if (slot_ == other.slot_) return true;
  lua_State* L = MainState();
  if (!L || !IsMainThread()) return false;
  Push(L);
  other.Push(L);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

namespace {

// Runs in protected mode: (table, key) -> table[key], through metamethods.
int GetThunk(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}
// (table, key, value): table[key] = value.
int SetThunk(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

// The thunk is pushed before the table and key because a protected call expects the function below
// its arguments. An error raised by __index comes back as text in error and is thrown from here.
// Without a state, or with an invalid table, the answer is nil.
template <class PushKey>
Value TableGet(const LuaTable& t, PushKey pushKey) {
  lua_State* L = detail::MainStateFor("table read");
  if (!L || !t.Valid()) return Value();
  StackCheck check(L);
  lua_pushcfunction(L, GetThunk);
  t.Push(L);
  pushKey(L);
  std::string error;
  if (!detail::ProtectedCall(L, 2, 1, &error)) throw Error(error);
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

template <class PushKey>
void TableSet(const LuaTable& t, PushKey pushKey, const Value& value) {
  lua_State* L = detail::MainStateFor("table write");
  if (!L || !t.Valid()) return;
  StackCheck check(L);
  lua_pushcfunction(L, SetThunk);
  t.Push(L);
  pushKey(L);
  value.Push(L);
  std::string error;
  if (!detail::ProtectedCall(L, 3, 0, &error)) throw Error(error);
}

}  // namespace

Value LuaTable::Get(std::string_view key) const {
  return TableGet(*this, [key](lua_State* L) { lua_pushlstring(L, key.data(), key.size()); });
}
Value LuaTable::Get(int64_t index) const {
  return TableGet(*this, [index](lua_State* L) { lua_pushinteger(L, index); });
}
void LuaTable::Set(std::string_view key, const Value& value) const {
  TableSet(*this, [key](lua_State* L) { lua_pushlstring(L, key.data(), key.size()); }, value);
}
void LuaTable::Set(int64_t index, const Value& value) const {
  TableSet(*this, [index](lua_State* L) { lua_pushinteger(L, index); }, value);
}

// lua_rawlen runs no metamethod, so unlike Get and Set this needs no protected call.
int64_t LuaTable::Length() const {
  lua_State* L = detail::MainStateFor("table length");
  if (!L || !Valid()) return 0;
  Push(L);
  int64_t n = static_cast<int64_t>(lua_rawlen(L, -1));
  lua_pop(L, 1);
  return n;
}

std::optional<Value> LuaFunction::CallWith(std::span<const Value> args) const {
  lua_State* L = detail::BeginCall(*this);
  if (!L) return std::nullopt;
  int n = static_cast<int>(args.size());
  if (!lua_checkstack(L, n)) {
    // BeginCall has left the handler and the function on the stack; both must go before the throw.
    lua_pop(L, 2);
    throw Error("too many arguments for the script stack");
  }
  for (const Value& v : args) v.Push(L);
  // With n arguments the function sits at -(n + 1) and the handler right below it: for n = 2, at
  // -3 and -4. Counting from the top works at whatever depth the call starts.
  if (lua_pcall(L, n, 1, -(n + 2)) != LUA_OK) return detail::ReportCallError(L), std::nullopt;
  return detail::TakeResult(L);
}

Value Value::FromStack(lua_State* L, int idx) {
  Value v;
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TBOOLEAN:
      v.v_ = lua_toboolean(L, idx) != 0;
      break;
    case LUA_TNUMBER:
      // Keeps Lua's two number forms apart: 3 is held as an int64_t and 3.0 as a double.
      if (lua_isinteger(L, idx))
        v.v_ = static_cast<int64_t>(lua_tointeger(L, idx));
      else
        v.v_ = static_cast<double>(lua_tonumber(L, idx));
      break;
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      v.v_ = std::string(s, len);
      break;
    }
    case LUA_TTABLE:
      v.v_ = LuaTable(LuaRef::FromStack(L, idx));
      break;
    case LUA_TFUNCTION:
      v.v_ = LuaFunction(LuaRef::FromStack(L, idx));
      break;
    default:
      v.v_ = LuaRef::FromStack(L, idx);
      break;
  }
  return v;
}

// The case numbers are positions in the v_ variant, used by kind() as well; inserting an
// alternative shifts them in both.
void Value::Push(lua_State* L) const {
  switch (v_.index()) {
    case 0:
      lua_pushnil(L);
      break;
    case 1:
      lua_pushboolean(L, std::get<bool>(v_));
      break;
    case 2:
      lua_pushinteger(L, std::get<int64_t>(v_));
      break;
    case 3:
      lua_pushnumber(L, std::get<double>(v_));
      break;
    case 4: {
      const std::string& s = std::get<std::string>(v_);
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case 5:
      std::get<LuaTable>(v_).Push(L);
      break;
    case 6:
      std::get<LuaFunction>(v_).Push(L);
      break;
    default:
      std::get<LuaRef>(v_).Push(L);
      break;
  }
}

Value::Kind Value::kind() const {
  switch (v_.index()) {
    case 0:
      return Kind::Nil;
    case 1:
      return Kind::Boolean;
    case 2:
      return Kind::Integer;
    case 3:
      return Kind::Number;
    case 4:
      return Kind::String;
    // A stale reference reports Nil, matching the nil that Push gives for it.
    case 5:
      return std::get<LuaTable>(v_).Valid() ? Kind::Table : Kind::Nil;
    case 6:
      return std::get<LuaFunction>(v_).Valid() ? Kind::Function : Kind::Nil;
    default:
      return std::get<LuaRef>(v_).Valid() ? Kind::Other : Kind::Nil;
  }
}

const char* Value::TypeName() const {
  switch (kind()) {
    case Kind::Nil:
      return "nil";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Table:
      return "table";
    case Kind::Function:
      return "function";
    case Kind::Other:
      break;
  }
  int t = std::get<LuaRef>(v_).Type();
  return t == LUA_TLIGHTUSERDATA ? "userdata" : lua_typename(MainState(), t);
}

namespace {
// (path) -> the value at the dotted global path, or nil.
int GetPathThunk(lua_State* L) {
  size_t len = 0;
  const char* path = lua_tolstring(L, 1, &len);
  lua_pushglobaltable(L);
  size_t start = 0;
  // Takes one name per pass. "ui.LoginPanel" has length 13: the first pass looks up ui and sets
  // start to 3, the second looks up LoginPanel and sets start to 14, which ends the loop. A value
  // on the way that is not a table ends the walk with nil.
  while (start <= len) {
    size_t dot = start;
    while (dot < len && path[dot] != '.') ++dot;
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushlstring(L, path + start, dot - start);
    lua_gettable(L, -2);
    // Drops the parent, so the value just found is on top for the next pass or for the return.
    lua_remove(L, -2);
    start = dot + 1;
  }
  return 1;
}
}  // namespace

Value GetGlobal(std::string_view path) {
  lua_State* L = detail::MainStateFor("global read");
  if (!L || path.empty()) return Value();
  StackCheck check(L);
  lua_pushcfunction(L, GetPathThunk);
  lua_pushlstring(L, path.data(), path.size());
  std::string error;
  if (!detail::ProtectedCall(L, 1, 1, &error)) throw Error(error);
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

namespace detail {

std::string NameOfValue(lua_State* L, int idx) {
  if (Box* b = ToBox(L, idx)) return b->Alive() ? ClassName(b->cls) : "destroyed " + ClassName(b->cls);
  if (ClassOfTable(L, idx)) return "class " + ClassName(ClassOfTable(L, idx));
  return luaL_typename(L, idx);
}

lua_State* PushForConversion(const Value& v) {
  lua_State* L = MainStateFor("value conversion");
  if (!L) throw Error("value conversion outside the main thread");
  v.Push(L);
  return L;
}

// The value left by PushForConversion must be named before it is popped, and popped before the
// throw.
void ThrowConversion(lua_State* L, const std::string& expected) {
  std::string message = expected + " expected, got " + NameOfValue(L, -1);
  lua_pop(L, 1);
  throw Error(message);
}

// Validity is tested first because Type() answers LUA_TNIL for an empty or stale reference, which
// would otherwise be reported as a call of a nil value.
void ThrowNotCallable(const LuaRef& fn) {
  if (!fn.Valid()) throw Error("script call through an empty or stale reference");
  throw Error(std::string("script call of a ") + lua_typename(MainState(), fn.Type()) + " value, not a function");
}

bool ReportCallError(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  Log::Error(std::string("[Lua] ") + (msg ? msg : "(error without a message)"));
  lua_pop(L, 2);
  return false;
}

// The optional is engaged with a nil Value at once, so a function that returned nil stays distinct
// from the nullopt of a failed call.
std::optional<Value> TakeResult(lua_State* L) {
  std::optional<Value> result(std::in_place);
  if (lua_type(L, -1) != LUA_TNIL) *result = Value::FromStack(L, -1);
  lua_pop(L, 2);
  return result;
}

}  // namespace detail
}  // namespace vd::lua
