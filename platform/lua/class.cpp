/*
 * Keeps the registered classes in C++ and mirrors them in Lua tables that the metamethods search.
 * Registration stores a function for a method and a bare pointer (light userdata) for a property,
 * so the type of a found entry tells the metamethods whether to return it or run an accessor.
 * Pushed objects become boxes carrying their class's metatable, and a cache finds the existing box
 * of an object pushed again. A failed call returns a negative count with its message on the stack,
 * and the C function Lua called then raises it, once the C++ frames below have returned.
 */
#include "platform/lua/class.h"

#include <cassert>
#include <new>
#include <unordered_map>

#include "platform/lua/state.h"

namespace vd::lua {

namespace {

// Lua closures and tables hold raw pointers to the classes, functions and properties, so these are
// allocated one by one: their addresses stay the same while the vectors grow.
struct Registry {
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::type_index, ClassInfo*> byType;
  // Addresses of the per-type ClassSlot statics, kept so that ResetClasses can null them.
  std::vector<ClassInfo**> slots;
  std::vector<std::unique_ptr<detail::FunctionEntry>> functions;
  std::vector<std::unique_ptr<detail::PropertyEntry>> properties;
  std::vector<EnumInfo> enums;
  int objects = LUA_NOREF;  // weak-valued: instance id or address -> box
};

Registry& R() {
  static Registry r;
  return r;
}

// Key of the class marker in a class table's metatable.
const char kClassKey = 0;

// Only real strings are converted, because lua_tostring would change a number key in place; other
// keys are shown by their type name.
const char* KeyText(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : luaL_typename(L, idx);
}

// ---- raising helpers: no C++ object with a destructor lives in these frames ----

// How a box that is not alive reads in messages.
const char* GoneText(const Box* b) { return b && b->LeaseEnded() ? "is no longer valid" : "has been destroyed"; }

int RaiseDestroyed(lua_State* L, const Box* b, const ClassInfo* c, int keyIdx) {
  lua_pushfstring(L, "%s: the object %s (accessing '%s')", ClassName(c).c_str(), GoneText(b), KeyText(L, keyIdx));
  return lua_error(L);
}

// The format must take exactly two strings, the key first and the class name second.
int RaiseMember(lua_State* L, const char* fmt, const ClassInfo* c, int keyIdx) {
  lua_pushfstring(L, fmt, KeyText(L, keyIdx), ClassName(c).c_str());
  return lua_error(L);
}

// Pushes t[key] for the registry table `ref` and returns its type; pushes nothing for nil.
int RawLookup(lua_State* L, int ref, int keyIdx) {
  // Raw access matters here: a normal read of a class table would run its __index, StaticIndex,
  // which itself calls this lookup.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushvalue(L, keyIdx);
  int t = lua_rawget(L, -2);
  lua_remove(L, -2);
  if (t == LUA_TNIL) lua_pop(L, 1);
  return t;
}

// Looks `key` (at keyIdx) up in the members of c and its bases; pushes the entry or nil. With
// `ownMembers`, c's members table is at that index already.
int LookupMember(lua_State* L, const ClassInfo* c, int keyIdx, int ownMembers = 0) {
  // The members table comes as an upvalue pseudo-index, which pushes do not shift. It saves a
  // registry read for the object's own class, and the walk below then starts at the base.
  if (ownMembers) {
    lua_pushvalue(L, keyIdx);
    int t = lua_rawget(L, ownMembers);
    if (t != LUA_TNIL) return t;
    lua_pop(L, 1);
    c = c->base;
  }
  // Going from derived to base lets a derived member hide a base member of the same name.
  for (; c; c = c->base)
    if (int t = RawLookup(L, c->members, keyIdx); t != LUA_TNIL) return t;
  lua_pushnil(L);
  return LUA_TNIL;
}

// Looks `key` up as a static member of c and its bases (class table fields, static properties).
int LookupStatic(lua_State* L, const ClassInfo* c, int keyIdx, bool skipOwnTable) {
  // Lua calls __index and __newindex only when the key is absent from the class table itself, so
  // those callers skip that table and begin with the class's static properties.
  for (const ClassInfo* k = c; k; k = k->base) {
    if (k != c || !skipOwnTable)
      if (int t = RawLookup(L, k->classTable, keyIdx); t != LUA_TNIL) return t;
    if (int t = RawLookup(L, k->statics, keyIdx); t != LUA_TNIL) return t;
  }
  lua_pushnil(L);
  return LUA_TNIL;
}

// Runs a property accessor with the stack holding exactly its arguments from `base`.
int RunAccessor(lua_State* L, const detail::Overload* o, int base) {
  // On a negative count the message is on top of the stack, and lua_error raises it without
  // returning.
  int n = o->Invoke(L, base);
  return n < 0 ? lua_error(L) : n;
}

// For the instance metamethods, (obj, key, ...). Upvalue 1: the ClassInfo, upvalue 2: its members
// table. Raises for a destroyed object; otherwise pushes the member (or nil), returns its type and
// sets *cls to the object's class.
int FindInstanceMember(lua_State* L, const ClassInfo** cls) {
  const ClassInfo* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  Box* b = detail::ToBox(L, 1);
  // This test precedes the lookup, so a destroyed object raises even for names its class does not
  // have. A value that is not a box is reported under the class of the metatable.
  if (!b || !b->Alive()) return RaiseDestroyed(L, b, b ? b->cls : info, 2);
  *cls = b->cls;
  return LookupMember(L, info, 2, lua_upvalueindex(2));
}

const detail::PropertyEntry* PropertyOnTop(lua_State* L) {
  return static_cast<const detail::PropertyEntry*>(lua_touserdata(L, -1));
}

// Reads a member: a property runs its getter, a method is returned as a function, and an unknown
// name gives nil, whereas assigning to an unknown name raises.
int InstanceIndex(lua_State* L) {
  const ClassInfo* cls = nullptr;
  if (FindInstanceMember(L, &cls) == LUA_TLIGHTUSERDATA) {
    const detail::PropertyEntry* p = PropertyOnTop(L);
    if (!p->get) return RaiseMember(L, "property '%s' of %s is write-only", cls, 2);
    // Drops the key and the property pointer, leaving the object as the getter's one argument.
    lua_settop(L, 1);
    return RunAccessor(L, p->get.get(), 1);
  }
  return 1;
}

int InstanceNewIndex(lua_State* L) {
  const ClassInfo* cls = nullptr;
  int t = FindInstanceMember(L, &cls);
  if (t == LUA_TLIGHTUSERDATA) {
    const detail::PropertyEntry* p = PropertyOnTop(L);
    if (!p->set) return RaiseMember(L, "property '%s' of %s is read-only", cls, 2);
    // The stack is object, key, value, property pointer. Popping the pointer and removing index 2
    // leaves object and value, as the setter expects them.
    lua_pop(L, 1);
    lua_remove(L, 2);
    return RunAccessor(L, p->set.get(), 1), 0;
  }
  // Members tables hold properties and functions, so what is found here and is not a property is a
  // method.
  if (t != LUA_TNIL) return RaiseMember(L, "method '%s' of %s cannot be assigned", cls, 2);
  return RaiseMember(L, "'%s' is not a member of %s", cls, 2);
}

// __index of class tables: (class, key). Upvalue 1: the ClassInfo.
int StaticIndex(lua_State* L) {
  const ClassInfo* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  int t = LookupStatic(L, info, 2, true);
  if (t == LUA_TLIGHTUSERDATA) {
    const detail::PropertyEntry* p = PropertyOnTop(L);
    if (!p->get) return RaiseMember(L, "property '%s' of %s is write-only", info, 2);
    // A static getter has no self, so the class table and the key are dropped as well.
    lua_settop(L, 0);
    return RunAccessor(L, p->get.get(), 1);
  }
  if (t == LUA_TNIL) {
    // Instance methods called as Class.Method(obj, ...).
    lua_pop(L, 1);
    t = LookupMember(L, info, 2);
    // An instance property found through the class reads as nil, which keeps its raw pointer out
    // of the script's hands.
    if (t != LUA_TFUNCTION) {
      lua_pop(L, 1);
      lua_pushnil(L);
    }
  }
  return 1;
}

// __newindex of class tables: static properties are set through their setter; other names are
// plain fields of the table.
int StaticNewIndex(lua_State* L) {
  const ClassInfo* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  int t = LookupStatic(L, info, 2, true);
  if (t == LUA_TLIGHTUSERDATA) {
    const detail::PropertyEntry* p = PropertyOnTop(L);
    if (!p->set) return RaiseMember(L, "property '%s' of %s is read-only", info, 2);
    lua_pop(L, 1);
    // Removing index 1 twice drops the class table and the key, leaving the value alone for the
    // setter.
    lua_remove(L, 1);
    lua_remove(L, 1);
    return RunAccessor(L, p->set.get(), 1), 0;
  }
  // LookupStatic leaves one value even when it finds nothing, so this pop is needed in both cases.
  // The raw store then writes to this class only: a base's static of the same name is hidden, not
  // changed.
  lua_pop(L, 1);
  lua_rawset(L, 1);
  return 0;
}

int BoxGc(lua_State* L) {
  if (Box* b = detail::ToBox(L, 1)) {
    // The box was built by placement new in memory that Lua frees without running destructors, so
    // the shared holders are released here.
    b->~Box();
    b->magic = 0;
  }
  return 0;
}

// Unlike member access this does not raise for a destroyed object, so such a box can still be
// printed.
int BoxToString(lua_State* L) {
  Box* b = detail::ToBox(L, 1);
  if (!b) return luaL_error(L, "not a host object");
  if (!b->Alive()) {
    lua_pushfstring(L, "%s (%s)", ClassName(b->cls).c_str(), b->LeaseEnded() ? "no longer valid" : "destroyed");
  } else if (b->anchor) {
    lua_pushfstring(L, "%s: %s", ClassName(b->cls).c_str(), b->anchor->object->name().c_str());
  } else {
    lua_pushfstring(L, "%s: %p", ClassName(b->cls).c_str(), b->ptr);
  }
  return 1;
}

int FunctionThunk(lua_State* L) {
  auto* entry = static_cast<const detail::FunctionEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
#ifndef NDEBUG
  // Only the assert below reads this, and NDEBUG removes that.
  int before = lua_gettop(L);
#endif
  int n = entry->overloads.size() == 1 ? entry->overloads.front()->Invoke(L, 1) : entry->Call(L, 1);
  if (n < 0) return lua_error(L);
  // A binding leaves its arguments and pushes exactly its results.
  assert(lua_gettop(L) == before + n);
  return n;
}

// "vd.Camera" gives "Camera"; a name without a dot is returned whole.
std::string_view LastPart(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Pushes the table at the dotted path (globals for an empty one), creating missing parts.
void PushPath(lua_State* L, std::string_view path) {
  // One table is kept on the stack at a time: each round replaces the parent by its child.
  lua_pushglobaltable(L);
  size_t start = 0;
  while (start < path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    std::string_view part = path.substr(start, dot - start);
    // Two dots in a row, as in "a..b", produce an empty part. The table is popped before the throw
    // so that the stack is left as it was found.
    if (part.empty()) {
      lua_pop(L, 1);
      throw Error("'" + std::string(path) + "' is not a valid dotted name");
    }
    lua_pushlstring(L, part.data(), part.size());
    int t = lua_rawget(L, -2);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      // The stack is parent, new table, key, new table, so -4 is the parent.
      lua_rawset(L, -4);
    } else if (t != LUA_TTABLE) {
      lua_pop(L, 2);
      // The message names the path up to the part that failed: for "a.b.c" with a number at b it
      // quotes 'a.b'.
      throw Error("'" + std::string(path.substr(0, dot)) + "' is already a " + lua_typename(L, t) + ", not a table");
    }
    lua_remove(L, -2);
    start = dot + 1;
  }
}

// Pops the top value and stores it in the Lua registry, which keeps it from being collected;
// lua_rawgeti with the returned number pushes it again.
int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

// With withMembers, c->members must already hold its reference, which is why BeginClass makes that
// table before the instance metatable.
void PushClosureWithInfo(lua_State* L, lua_CFunction fn, const ClassInfo* c, bool withMembers = false) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(c));
  if (withMembers) lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
  lua_pushcclosure(L, fn, withMembers ? 2 : 1);
}

// The result points into the docs vector, so it is good only until the next member is added.
MemberInfo* FindDoc(ClassInfo* c, std::string_view name) {
  for (MemberInfo& m : c->docs)
    if (m.name == name) return &m;
  return nullptr;
}

// The same name with the same kind passes, which is how a function gets further overloads.
void CheckKind(ClassInfo* c, std::string_view name, MemberKind kind) {
  MemberInfo* doc = FindDoc(c, name);
  if (doc && doc->kind != kind)
    throw Error(c->name + ": member '" + std::string(name) + "' is already registered with another kind");
}

void PushObjectCache(lua_State* L) {
  Registry& r = R();
  if (r.objects == LUA_NOREF) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak values let a box be collected although it is cached. Lua clears such entries before it
    // runs the finalizer, so the cache does not hand out a finalized box.
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    r.objects = NewRef(L);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, r.objects);
}

// Makes a box with its class's metatable; leaves it on the stack.
Box* NewBox(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<vd::detail::Anchor> anchor,
            std::shared_ptr<void> keep) {
  void* mem = lua_newuserdata(L, sizeof(Box));
  // The box is constructed before its metatable is set, so __gc cannot run on raw memory.
  Box* b = new (mem) Box();
  b->cls = cls;
  b->ptr = ptr;
  b->anchor = std::move(anchor);
  b->keep = std::move(keep);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->instanceMeta);
  lua_setmetatable(L, -2);
  return b;
}

}  // namespace

const std::string& ClassName(const ClassInfo* info) {
  // Static, so that the returned reference, and the c_str() taken from it, outlive the call.
  static const std::string unknown = "?";
  return info ? info->name : unknown;
}

namespace detail {

void ResetClasses() {
  Registry& r = R();
  // The slots are nulled first because the assignment below frees the classes they point to.
  // Closures left in the Lua state keep their raw pointers, so no bound function or member access
  // may run there afterwards.
  for (ClassInfo** slot : r.slots) *slot = nullptr;
  r = Registry();
}

const std::vector<std::unique_ptr<ClassInfo>>& Classes() { return R().classes; }
const std::vector<EnumInfo>& Enums() { return R().enums; }

// ---- boxes ----

Box* ToBox(lua_State* L, int idx) {
  // Light userdata has a raw length of 0, so the size test keeps only full userdata of our size.
  void* p = lua_touserdata(L, idx);
  if (!p || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
  Box* b = static_cast<Box*>(p);
  // Userdata of another library may happen to have the same size; the magic number tells it apart.
  return b->magic == Box::kMagic ? b : nullptr;
}

// A class counts as derived from itself, and nothing derives from null.
bool DerivesFrom(const ClassInfo* c, const ClassInfo* base) {
  if (!base) return false;
  for (; c; c = c->base)
    if (c == base) return true;
  return false;
}

// The pointer is converted one base at a time, since a base part may lie at another address than
// the whole object. Life is not tested here; ToObject does that first.
void* CastBox(const Box* box, const ClassInfo* target) {
  if (!target) return nullptr;
  void* p = box->ptr;
  for (const ClassInfo* c = box->cls; c; c = c->base) {
    if (c == target) return p;
    if (!c->toBase) return nullptr;
    p = c->toBase(p);
  }
  return nullptr;
}

int MatchObject(lua_State* L, int idx, const ClassInfo* target, bool nullable) {
  if (lua_isnoneornil(L, idx)) return nullable ? 1 : 0;
  Box* b = ToBox(L, idx);
  // The class is tested before life, so a destroyed object of an unrelated class gives 0 even when
  // nullable.
  if (!b || !DerivesFrom(b->cls, target)) return 0;
  if (!b->Alive()) return nullable ? 1 : 0;
  return b->cls == target ? 2 : 1;
}

void* ToObject(lua_State* L, int idx, const ClassInfo* target) {
  Box* b = ToBox(L, idx);
  if (!b || !b->Alive()) return nullptr;
  return CastBox(b, target);
}

// The holder is returned without a life test, and is null for lent objects and for those pushed
// without one.
std::shared_ptr<void> KeepOf(lua_State* L, int idx) {
  Box* b = ToBox(L, idx);
  return b ? b->keep : nullptr;
}

void ThrowUnregistered(const char* typeName) {
  throw Error(std::string("host type ") + typeName + " is not registered for scripts");
}

void PushEngineObject(lua_State* L, vd::Object* obj, const ClassInfo* cls, void* ptr, std::shared_ptr<void> keep) {
  if (obj->IsDestroyed()) {
    lua_pushnil(L);
    return;
  }
  PushObjectCache(L);
  // The integer id is the key; plain objects use their address as light userdata, so the two kinds
  // share one table without clashing.
  if (lua_rawgeti(L, -1, obj->GetInstanceID()) == LUA_TUSERDATA) {
    Box* b = ToBox(L, -1);
    // An object first pushed without a holder and later as a shared pointer gains the holder in
    // its existing box; a holder already there stays.
    if (b && !b->keep && keep) b->keep = std::move(keep);
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  // The most derived registered class of the object.
  auto found = R().byType.find(std::type_index(typeid(*obj)));
  // byType matches the exact dynamic type. When that type is not registered, the class the object
  // was pushed as is kept.
  if (found != R().byType.end() && found->second->fromObject && found->second != cls) {
    if (void* p = found->second->fromObject(obj)) {
      cls = found->second;
      ptr = p;
    }
  }
  if (!cls) {
    lua_pop(L, 1);
    ThrowUnregistered(typeid(*obj).name());
  }
  NewBox(L, cls, ptr, obj->anchor(), std::move(keep));
  lua_pushvalue(L, -1);
  // The stack is cache, box, box: this stores the upper copy under the id, and the removal of the
  // cache then leaves just the box.
  lua_rawseti(L, -3, obj->GetInstanceID());
  lua_remove(L, -2);
}

void PushPlainObject(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<void> keep) {
  PushObjectCache(L);
  if (lua_rawgetp(L, -1, ptr) == LUA_TUSERDATA) {
    Box* b = ToBox(L, -1);
    // An object at the address of another one (a first member) is not the same object.
    if (b && (DerivesFrom(b->cls, cls) || DerivesFrom(cls, b->cls))) {
      // The box found keeps the class it was made with, even when the object is now pushed as a
      // related class.
      if (!b->keep && keep) b->keep = std::move(keep);
      lua_remove(L, -2);
      return;
    }
  }
  // A box of an unrelated class at this address loses its cache entry to the new one below, but
  // stays usable for scripts that hold it.
  lua_pop(L, 1);
  NewBox(L, cls, ptr, nullptr, std::move(keep));
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, ptr);
  lua_remove(L, -2);
}

void PushValueBox(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<void> keep) {
  NewBox(L, cls, ptr, nullptr, std::move(keep));
}

void PushLentBox(lua_State* L, void* ptr, const ClassInfo* cls, std::shared_ptr<const bool> lease) {
  NewBox(L, cls, ptr, nullptr, nullptr)->lease = std::move(lease);
}

const ClassInfo* ClassOfTable(lua_State* L, int idx) {
  // lua_getmetatable pushes nothing when there is no metatable, so this early return leaves the
  // stack even.
  if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return nullptr;
  lua_rawgetp(L, -1, &kClassKey);
  auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return c;
}

void PushClassTable(lua_State* L, const ClassInfo* info) {
  if (info)
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->classTable);
  else
    lua_pushnil(L);
}

// ---- functions ----

int FunctionEntry::Call(lua_State* L, int base) const noexcept {
  if (overloads.size() == 1) return overloads.front()->Invoke(L, base);
  const Overload* best = nullptr;
  // A score of 0 is enough to be chosen, and a negative one rejects the overload. The strict
  // comparison gives a tie to the earlier registration: scores 2, 3, 3 pick the second.
  int bestScore = -1;
  for (const auto& o : overloads) {
    int s = o->Score(L, base);
    if (s > bestScore) {
      bestScore = s;
      best = o.get();
    }
  }
  if (best) return best->Invoke(L, base);
  // Building the text may throw, and an exception leaving a noexcept function would end the
  // process, so a fixed message stands in.
  try {
    std::string given;
    for (int i = base; i <= lua_gettop(L); ++i) given += (given.empty() ? "" : ", ") + NameOfValue(L, i);
    std::string message = "no overload of '" + name + "' takes (" + given + "); candidates:";
    for (const auto& o : overloads) message += " " + o->Signature();
    lua_pushlstring(L, message.data(), message.size());
  } catch (...) {
    lua_pushstring(L, "no overload matches the arguments");
  }
  return -1;
}

// The closure holds the entry and not an overload, so overloads added later are reached through
// the same Lua function.
void PushFunction(lua_State* L, FunctionEntry* entry) {
  lua_pushlightuserdata(L, entry);
  lua_pushcclosure(L, FunctionThunk, 1);
}

int ConstructorThunk(lua_State* L) {
  auto* entry = static_cast<const FunctionEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Lua passes the called class table as argument 1 of __call, so the constructor's own arguments
  // start at 2.
  int n = entry->Call(L, 2);
  return n < 0 ? lua_error(L) : n;
}

// The counts include self for methods and are reported without it: min and max 3 with 2 given
// reads "2 expected, got 1".
int CountError(lua_State* L, const Overload& o, int given, int min, int max) {
  int self = o.hasSelf ? 1 : 0;
  if (o.hasSelf && given == 0) {
    lua_pushfstring(L, "'%s' is a method: call it with ':'", o.name.c_str());
  } else if (min == max) {
    lua_pushfstring(L, "wrong number of arguments to '%s' (%d expected, got %d)", o.name.c_str(), min - self, given - self);
  } else {
    lua_pushfstring(L, "wrong number of arguments to '%s' (%d to %d expected, got %d)", o.name.c_str(), min - self,
                    max - self, given - self);
  }
  return -1;
}

// The index counts from 0 and includes self. For a method index 1 is therefore argument #1, while
// for a plain function index 0 is.
int ArgError(lua_State* L, const Overload& o, int base, int index, const std::string& expected) {
  int idx = base + index;
  if (o.hasSelf && index == 0) {
    Box* b = ToBox(L, idx);
    if (b && !b->Alive())
      lua_pushfstring(L, "%s: the object %s (calling '%s')", ClassName(b->cls).c_str(), GoneText(b), o.name.c_str());
    else
      lua_pushfstring(L, "calling '%s' on bad self (%s expected, got %s)", o.name.c_str(), expected.c_str(),
                      NameOfValue(L, idx).c_str());
    return -1;
  }
  lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got %s)", index + (o.hasSelf ? 0 : 1), o.name.c_str(),
                  expected.c_str(), NameOfValue(L, idx).c_str());
  return -1;
}

// The optional count covers the last parameters and must not exceed their number. With self,
// parameters {Camera, number, string}, optional 1 and result "bool" the text is "(number,
// [string]) -> bool".
std::string MakeSignature(const std::vector<std::string>& params, int optional, bool hasSelf, const std::string& result) {
  std::string s = "(";
  size_t first = hasSelf ? 1 : 0;
  size_t firstOptional = params.size() - static_cast<size_t>(optional);
  for (size_t i = first; i < params.size(); ++i) {
    if (i > first) s += ", ";
    s += i >= firstOptional ? "[" + params[i] + "]" : params[i];
  }
  s += ")";
  if (!result.empty()) s += " -> " + result;
  return s;
}

// ---- registration ----

ClassInfo* BeginClass(lua_State* L, std::string_view name, std::type_index type, ClassInfo** slot, ClassInfo* base,
                      void* (*toBase)(void*), void* (*fromObject)(vd::Object*)) {
  StackCheck check(L);
  Registry& r = R();
  // Registering a type again under the same name returns the existing class, so its members can be
  // added in several steps.
  if (*slot) {
    if ((*slot)->name != name)
      throw Error(std::string(name) + ": the type is already registered as " + (*slot)->name);
    return *slot;
  }
  // For "vd.Camera" the first 3 characters, "vd.", are kept and the dot is cut, giving "vd". A
  // name without a dot leaves an empty path, which means the globals.
  std::string_view parent = name.substr(0, name.size() - LastPart(name).size());
  if (!parent.empty()) parent.remove_suffix(1);
  std::string_view last = LastPart(name);
  PushPath(L, parent);
  lua_pushlstring(L, last.data(), last.size());
  int t = lua_rawget(L, -2);
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlstring(L, last.data(), last.size());
    lua_pushvalue(L, -2);
    // A plain table already at this name, such as one PushPath made for a longer name, is adopted
    // with its fields; a table that carries the class marker is refused.
    lua_rawset(L, -4);
  } else if (t != LUA_TTABLE || ClassOfTable(L, -1)) {
    lua_pop(L, 2);
    throw Error(std::string(name) + ": the name is already taken");
  }
  lua_remove(L, -2);  // the class table is on top

  auto owned = std::make_unique<ClassInfo>();
  ClassInfo* c = owned.get();
  c->name = std::string(name);
  c->type = type;
  c->base = base;
  c->toBase = toBase;
  c->fromObject = fromObject;

  // The class table's metatable: statics, constructor, class marker.
  lua_createtable(L, 0, 5);
  PushClosureWithInfo(L, StaticIndex, c);
  lua_setfield(L, -2, "__index");
  PushClosureWithInfo(L, StaticNewIndex, c);
  lua_setfield(L, -2, "__newindex");
  lua_pushstring(L, c->name.c_str());
  lua_setfield(L, -2, "__name");
  lua_pushlightuserdata(L, c);
  lua_rawsetp(L, -2, &kClassKey);
  lua_setmetatable(L, -2);
  c->classTable = NewRef(L);

  lua_newtable(L);
  c->members = NewRef(L);
  lua_newtable(L);
  c->statics = NewRef(L);

  // The instance metatable, whose metatable is the base's.
  lua_createtable(L, 0, 5);
  PushClosureWithInfo(L, InstanceIndex, c, true);
  lua_setfield(L, -2, "__index");
  PushClosureWithInfo(L, InstanceNewIndex, c, true);
  lua_setfield(L, -2, "__newindex");
  // Lua marks a userdata for finalization when its metatable is set, and only if __gc is there by
  // then, so it is filled in before any box exists.
  lua_pushcfunction(L, BoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, BoxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushstring(L, c->name.c_str());
  lua_setfield(L, -2, "__name");
  // The base's instance metatable must exist by now, so the base is registered first.
  if (base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, base->instanceMeta);
    lua_setmetatable(L, -2);
  }
  c->instanceMeta = NewRef(L);

  // Moving the owner does not move the ClassInfo, so c stays valid here and in the closures above.
  r.classes.push_back(std::move(owned));
  r.byType[type] = c;
  *slot = c;
  r.slots.push_back(slot);
  return c;
}

void AddFunction(lua_State* L, ClassInfo* c, std::string_view name, MemberKind kind, std::unique_ptr<Overload> o) {
  StackCheck check(L);
  CheckKind(c, name, kind);
  Registry& r = R();
  MemberInfo* doc = FindDoc(c, name);
  if (!doc) {
    auto entry = std::make_unique<FunctionEntry>();
    entry->name = c->name + "." + std::string(name);
    c->docs.push_back(MemberInfo{std::string(name), kind, entry.get(), nullptr, {}});
    doc = &c->docs.back();
    // Taken before the move below, which leaves entry empty.
    FunctionEntry* e = entry.get();
    r.functions.push_back(std::move(entry));
    // Methods go to the members table that boxes search; constructors and static functions go to
    // the class table, where scripts find them without a metamethod.
    if (kind == MemberKind::Method) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
      lua_pushlstring(L, name.data(), name.size());
      PushFunction(L, e);
      lua_rawset(L, -3);
      lua_pop(L, 1);
    } else {
      lua_rawgeti(L, LUA_REGISTRYINDEX, c->classTable);
      lua_pushlstring(L, name.data(), name.size());
      PushFunction(L, e);
      lua_rawset(L, -3);
      if (kind == MemberKind::Constructor) {
        c->constructor = e;
        // The __call set here makes Class(...) construct, next to the constructor's own name in
        // the class table.
        lua_getmetatable(L, -1);
        lua_pushlightuserdata(L, e);
        lua_pushcclosure(L, ConstructorThunk, 1);
        lua_setfield(L, -2, "__call");
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
  }
  o->name = doc->function->name;
  // MemberInfo shows the entry as const to readers, but it was created non-const above, so adding
  // to it through the cast is allowed.
  const_cast<FunctionEntry*>(doc->function)->overloads.push_back(std::move(o));
}

void AddProperty(lua_State* L, ClassInfo* c, std::string_view name, MemberKind kind, std::unique_ptr<Overload> get,
                 std::unique_ptr<Overload> set) {
  StackCheck check(L);
  // Properties have no overloads, so any second use of the name in this class is an error. Bases
  // are not searched: a derived class may define the name again.
  if (FindDoc(c, name)) throw Error(c->name + ": member '" + std::string(name) + "' is already registered");
  auto p = std::make_unique<PropertyEntry>();
  p->name = c->name + "." + std::string(name);
  p->owner = c;
  p->isStatic = kind == MemberKind::StaticProperty;
  if (get) get->name = p->name;
  if (set) set->name = p->name;
  p->get = std::move(get);
  p->set = std::move(set);
  lua_rawgeti(L, LUA_REGISTRYINDEX, p->isStatic ? c->statics : c->members);
  lua_pushlstring(L, name.data(), name.size());
  // Stored as light userdata, the mark by which the metamethods recognise a property.
  lua_pushlightuserdata(L, p.get());
  lua_rawset(L, -3);
  lua_pop(L, 1);
  c->docs.push_back(MemberInfo{std::string(name), kind, nullptr, p.get(), {}});
  R().properties.push_back(std::move(p));
}

// The value to store is on top of the stack and is consumed, on the error path too.
void AddConstant(lua_State* L, ClassInfo* c, std::string_view name, std::string typeName) {
  StackCheck check(L, -1);
  if (FindDoc(c, name)) {
    lua_pop(L, 1);
    throw Error(c->name + ": member '" + std::string(name) + "' is already registered");
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->classTable);
  lua_pushlstring(L, name.data(), name.size());
  // The stack is value, class table, key, so -3 copies the value; the final pop removes the table
  // and the original value.
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
  c->docs.push_back(MemberInfo{std::string(name), MemberKind::Constant, nullptr, nullptr, std::move(typeName)});
}

void RegisterEnum(lua_State* L, std::string_view name, std::vector<std::pair<std::string, int64_t>> values) {
  StackCheck check(L);
  // The whole name is the path here, so the enumeration is itself a table, and one already at that
  // name receives the values.
  PushPath(L, name);
  for (const auto& [key, value] : values) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key.c_str());
  }
  lua_pop(L, 1);
  // The values are moved only now, after the loop has read them.
  R().enums.push_back(EnumInfo{std::string(name), std::move(values)});
}

}  // namespace detail
}  // namespace vd::lua
