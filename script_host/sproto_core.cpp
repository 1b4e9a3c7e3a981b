/*
 * Gives Lua a module that loads schema bundles and turns tables into encoded bytes and back.
 * Schemas and types reach Lua as light userdata holding raw addresses, so each function that takes
 * one first looks it up in a process-wide registry under a mutex. Encode and Decode pin the schema
 * while they run, which puts off a deletion from elsewhere until the last unpin. Encoding writes
 * into one buffer shared by the module's functions and runs inside a protected call; decoding
 * reports bad input as a failure value. Either way the pin is dropped before the error is raised.
 */
#include "script_host/sproto_core.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "script_host/sproto_codec.h"

namespace {

using vd::sproto::EncodeBuffer;
using vd::sproto::Field;
using vd::sproto::Kind;
using vd::sproto::Schema;
using vd::sproto::StructReader;
using vd::sproto::Type;
using vd::sproto::WireField;

// Valid slot numbers run from 0 to 15; CheckSlot refuses others before the array is indexed.
constexpr int kSaveSlots = 16;

// ---- the live schemas ----

struct Entry {
  // Owned by the registry from NewProto on; Unpin and DeleteProto erase the entry first and then
  // delete the schema.
  Schema* schema;
  int pins;      // encode/decode calls running on it
  bool dead;     // deleted while pinned: freed at the last unpin
  bool saved;    // shared through saveproto: never freed
};

// One registry serves all Lua states of the process, so a schema saved by one state can be loaded
// by another. The mutex guards the entries, their counts and flags, and the slots.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;
  Schema* slots[kSaveSlots] = {};
};

// Made at start-up, before any state can call in, and never destroyed: states closed at exit
// still find it.
Registry* const g_registry = new Registry;

Registry& Live() { return *g_registry; }

// The caller must hold the mutex, and the answer points into the vector, so it is good only until
// the lock is released or an entry is added or erased. Dead entries are passed over: a deleted
// schema is refused at once, even while a running call still pins it.
Entry* FindLocked(Registry& r, const void* sp) {
  for (Entry& e : r.entries)
    if (e.schema == sp && !e.dead) return &e;
  return nullptr;
}

// Compares addresses only and never reads through the handle, so a stale one just fails to match.
// It answers a bool rather than raising, so that the lock is released before a caller raises a Lua
// error.
bool IsLiveSchema(const void* sp) {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  return FindLocked(r, sp) != nullptr;
}

// The type at `p` when it is a type of a live schema, pinning that schema when asked.
const Type* FindType(const void* p, bool pin) {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  // The handle may point anywhere, and the built-in < gives no dependable order for pointers into
  // different arrays; std::less does.
  std::less<const void*> less;
  for (Entry& e : r.entries) {
    if (e.dead || e.schema->types.empty()) continue;
    const Type* first = e.schema->types.data();
    const Type* end = first + e.schema->types.size();
    if (less(p, first) || !less(p, end)) continue;
    // A type handle is the address of an element in the schema's type vector, so it must lie a
    // whole number of elements from the first. An address inside an element is refused. This also
    // means the vector must not be resized once the schema is registered.
    size_t offset = size_t(static_cast<const char*>(p) - reinterpret_cast<const char*>(first));
    if (offset % sizeof(Type) != 0) return nullptr;
    // Counted under the same lock as the lookup; with a gap between them, another thread could
    // delete the schema after it was found and before it was pinned.
    if (pin) ++e.pins;
    return static_cast<const Type*>(p);
  }
  return nullptr;
}

// Undoes one pin taken by FindType. It matches dead entries too, since the schema may have been
// deleted during the call, and the unpin that brings such an entry to zero frees it.
void Unpin(const Schema* s) {
  Schema* doomed = nullptr;
  {
    Registry& r = Live();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < r.entries.size(); ++i) {
      Entry& e = r.entries[i];
      if (e.schema != s) continue;
      if (--e.pins == 0 && e.dead && !e.saved) {
        doomed = e.schema;
        r.entries.erase(r.entries.begin() + long(i));
      }
      break;
    }
  }
  // Freed after the lock is released, so that tearing down a large schema does not hold up other
  // states. Deleting null does nothing.
  delete doomed;
}

// Building the message can itself run out of memory. The exception is swallowed here because the
// callers have Lua frames above them, which no C++ exception may cross.
void LogFailure(const char* what, std::string_view reason) noexcept {
  try {
    vd::Log::Error(std::string("[sproto.core] ") + what + ": " + std::string(reason));
  } catch (...) {
  }
}

// ---- argument helpers (they raise) ----

Schema* CheckSchema(lua_State* L, int arg) {
  void* p = lua_touserdata(L, arg);
  // lua_touserdata also answers an address for a full userdata, so the kind is tested as well as
  // the address.
  if (!lua_islightuserdata(L, arg) || !IsLiveSchema(p)) luaL_argerror(L, arg, "Need a sproto object");
  return static_cast<Schema*>(p);
}

// nil, none or a NULL handle: no type (null). Otherwise a live type, pinned when asked.
const Type* CheckTypeOrNull(lua_State* L, int arg, bool pin) {
  if (lua_isnoneornil(L, arg)) return nullptr;
  if (!lua_islightuserdata(L, arg)) luaL_argerror(L, arg, "Need a sproto type object");
  const void* p = lua_touserdata(L, arg);
  if (!p) return nullptr;
  // The lock is already released when this returns, and a failed lookup pins nothing, so raising
  // on the next line leaves nothing behind.
  const Type* t = FindType(p, pin);
  if (!t) luaL_argerror(L, arg, "Need a sproto type object");
  return t;
}

// The bytes of a string, or of an address and a size; answers the index after them.
int CheckBytes(lua_State* L, int arg, const uint8_t** data, size_t* size) {
  // lua_type is used because lua_isstring would also accept numbers. The pointer belongs to the
  // Lua string and stays good while the argument is on the stack.
  if (lua_type(L, arg) == LUA_TSTRING) {
    *data = reinterpret_cast<const uint8_t*>(lua_tolstring(L, arg, size));
    return arg + 1;
  }
  if (!lua_isuserdata(L, arg)) luaL_argerror(L, arg, "Need a string or userdata");
  lua_Integer n = luaL_checkinteger(L, arg + 1);
  if (n < 0) luaL_argerror(L, arg + 1, "size must not be negative");
  // The sign is tested first: as a size_t, a negative size would turn into a huge one. A full
  // userdata knows its length, so the size is held against it.
  if (lua_type(L, arg) == LUA_TUSERDATA && size_t(n) > lua_rawlen(L, arg))
    luaL_argerror(L, arg + 1, "size passes the end of the userdata");
  // Keeps later sums on the size, such as the one in PackBound, far from 64-bit overflow.
  if (uint64_t(n) > (uint64_t(1) << 40)) luaL_argerror(L, arg + 1, "size too large");
  *data = static_cast<const uint8_t*>(lua_touserdata(L, arg));
  if (!*data && n > 0) luaL_argerror(L, arg, "null address");
  *size = size_t(n);
  // An address takes two arguments where a string takes one. Decode uses the answer to tell a
  // target table from the arguments that describe the bytes.
  return arg + 2;
}

// ---- encoding ----

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
// The low half goes first, which keeps the whole value little-endian, as ReadU64 expects.
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}
// Decides between the 4-byte and 8-byte forms of an integer; the decoder sign-extends the short
// one, so negative values down to INT32_MIN fit.
bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Where an encoded struct takes its field values from: a table, or a map entry's key and value.
struct Source {
  // Stack indexes. They must be absolute, because Struct pushes values before it uses them again;
  // 0 is never a valid index and so marks the unused ones.
  int table;  // 0 for a map entry
  int key;
  int value;
};

// Appends to the buffer and raises a Lua error on a bad value, from any depth. It holds just a
// pointer and a reference, so a frame left by such an error has nothing to clean up. Any Reserve
// may move the block, so positions are kept as offsets, and pointers are taken anew after each
// write that can grow it.
class Encoder {
 public:
  Encoder(lua_State* L, EncodeBuffer* b) : L(L), b(*b) {}

  // Reserves the largest header the type can need, writes the data blocks after it, then closes
  // the gap once the real number of slots is known. Field order matters: the slots rely on
  // ascending tags, and the data blocks follow in the same order.
  void Struct(const Type& t, Source src, int depth) {
    if (depth > vd::sproto::kMaxDepth) luaL_error(L, "The table is too deep");
    // A C function starts with a limited stack, and each level of nesting leaves values on it, so
    // room is asked for at every level.
    luaL_checkstack(L, 8, "sproto nesting");
    const size_t start = b.size;
    Need(t.maxHeader);
    b.size += t.maxHeader;
    const size_t dataStart = b.size;
    uint32_t slots = 0;
    int64_t lastTag = -1;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const Field& f = t.fields[i];
      // lua_getfield honours __index, so this can run Lua code, which may raise an error or call
      // encode again. For a map entry, the field with the lowest tag takes the key and the other
      // takes the value.
      if (src.table)
        lua_getfield(L, src.table, f.name.c_str());
      else
        lua_pushvalue(L, int(i) == 0 ? src.key : src.value);
      // A nil field is left out altogether; the next present field records the hole in the tags.
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        continue;
      }
      // An array always lives in a data block, so its slot is 0. An empty one still gets a slot
      // and a block of length 0, and thus decodes as an empty table rather than a missing field.
      uint32_t slot = f.array ? (Array(t, f, lua_gettop(L), depth), 0) : Value(t, f, lua_gettop(L), 0, depth);
      lua_pop(L, 1);
      // Taken after the value was written, since writing it may have moved the block.
      uint8_t* header = b.data + start + 2;
      int64_t gap = f.tag - lastTag - 1;
      if (gap > 0) {
        // An odd slot stands for skipped tags. After tag 0, a field with tag 3 gives a gap of 2
        // and the slot 3. The first field counts from -1, so tag 0 needs no such slot.
        WriteSlot(header, slots++, uint32_t(2 * gap - 1));
      }
      WriteSlot(header, slots++, slot);
      lastTag = f.tag;
    }
    size_t header = 2 + 2 * size_t(slots);
    if (header < t.maxHeader) {
      // Moves the data down over the unused slots. With a maxHeader of 8 and one slot used, the
      // header is 4 bytes and the data moves down by 4. The ranges may overlap, hence memmove;
      // nested blocks survive the move because they store lengths, not positions.
      std::memmove(b.data + start + header, b.data + dataStart, b.size - dataStart);
      b.size -= t.maxHeader - header;
    }
    b.data[start] = uint8_t(slots);
    b.data[start + 1] = uint8_t(slots >> 8);
  }

 private:
  static void WriteSlot(uint8_t* header, uint32_t i, uint32_t v) {
    header[2 * i] = uint8_t(v);
    header[2 * i + 1] = uint8_t(v >> 8);
  }

  // On failure this leaves through a Lua error, so the code after a Need can write without another
  // check.
  void Need(size_t n) {
    if (!b.Reserve(n)) luaL_error(L, "object is too large (>%d)", int(vd::sproto::kMaxEncodedSize));
  }

  // An index above 0 names the element of an array in the message; 0 means the field itself.
  [[noreturn]] void NotA(const Type& t, const Field& f, int index, const char* what, int value) {
    if (index > 0)
      luaL_error(L, "%s.%s[%d] is not %s (Is a %s)", t.name.c_str(), f.name.c_str(), index, what,
                 luaL_typename(L, value));
    else
      luaL_error(L, "%s.%s is not %s (Is a %s)", t.name.c_str(), f.name.c_str(), what, luaL_typename(L, value));
    std::abort();  // luaL_error does not return
  }

  int64_t Integer(const Type& t, const Field& f, int value, int index) {
    if (f.decimals > 0) {
      // Scales to a whole number: with two decimals the multiplier is 100, and 3.14 becomes 314.
      // Rounding is needed because the product of two doubles may fall just beside the whole
      // number.
      double scaled = std::round(lua_tonumber(L, value) * double(f.multiplier));
      // Written as a negated test so that NaN, which fails both comparisons, is refused too. The
      // upper bound is exclusive because 2^63 is a double but not an int64_t, and converting it
      // would be undefined.
      if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        luaL_error(L, "%s.%s is out of range for integer(%d)", t.name.c_str(), f.name.c_str(), f.decimals);
      return int64_t(scaled);
    }
    int isInteger = 0;
    lua_Integer v = lua_tointegerx(L, value, &isInteger);
    if (!isInteger) NotA(t, f, index, "an integer", value);
    return v;
  }

  // 4-byte length, then the bytes.
  void Block(const void* data, size_t n) {
    Need(4 + n);
    Put32(b.data + b.size, uint32_t(n));
    // The guard keeps memcpy from being called for an empty value.
    if (n) std::memcpy(b.data + b.size + 4, data, n);
    b.size += 4 + n;
  }

  void IntegerBlock(int64_t v) {
    // Asks for the longer form, 4 bytes of length and 8 of value, so that one check covers both
    // branches.
    Need(12);
    uint8_t* p = b.data + b.size;
    if (Fits32(v)) {
      Put32(p, 4);
      Put32(p + 4, uint32_t(v));
      b.size += 8;
    } else {
      Put32(p, 8);
      Put64(p + 4, uint64_t(v));
      b.size += 12;
    }
  }

  void NestedStruct(const Type& t, const Field& f, int value, int index, int depth) {
    if (!lua_istable(L, value)) NotA(t, f, index, "a table", value);
    Need(4);
    // The length is known only after the struct is written and compacted, so its 4 bytes are held
    // open here and filled in last. It does not count itself: a length at 100 and an end at 110
    // give 6.
    size_t lengthAt = b.size;
    b.size += 4;
    Struct(t.owner->types[size_t(f.type)], Source{value, 0, 0}, depth + 1);
    Put32(b.data + lengthAt, uint32_t(b.size - lengthAt - 4));
  }

  // A field that is not an array: the slot value, 0 when a data block was written.
  uint32_t Value(const Type& t, const Field& f, int value, int index, int depth) {
    switch (f.kind) {
      case Kind::Integer: {
        int64_t v = Integer(t, f, value, index);
        // Small values go straight into the slot as an even number above 0: 0 gives 2, 5 gives 12,
        // and 32766 gives 65534, the largest that fits 16 bits. The +1 keeps zero apart from the
        // slot 0, which announces a data block.
        if (v >= 0 && v <= 32766) return uint32_t(v + 1) * 2;
        IntegerBlock(v);
        return 0;
      }
      case Kind::Boolean:
        if (!lua_isboolean(L, value)) NotA(t, f, index, "a boolean", value);
        // The same form as the integers 1 and 0: (1 + 1) * 2 is 4 and (0 + 1) * 2 is 2.
        return lua_toboolean(L, value) ? 4 : 2;
      case Kind::Double: {
        double d = lua_tonumber(L, value);
        uint8_t bytes[8];
        std::memcpy(bytes, &d, 8);
        Block(bytes, 8);
        return 0;
      }
      case Kind::String: {
        if (lua_type(L, value) != LUA_TSTRING) NotA(t, f, index, "a string", value);
        size_t n = 0;
        const char* s = lua_tolstring(L, value, &n);
        Block(s, n);
        return 0;
      }
      case Kind::Struct:
        NestedStruct(t, f, value, index, depth);
        return 0;
    }
    return 0;
  }

  // Calls each(valueIndex) for every value of the table (or userdata with __pairs) at `value`.
  template <typename F>
  void ForEachPair(int value, F&& each) {
    // A __pairs metamethod goes first, even for a plain table. The callback gets the stack indexes
    // of the key and the value, and must leave the stack as it found it.
    if (luaL_getmetafield(L, value, "__pairs") != LUA_TNIL) {
      lua_pushvalue(L, value);
      lua_call(L, 1, 3);  // iterator, state, control
      int base = lua_gettop(L) - 2;
      for (;;) {
        lua_pushvalue(L, base);
        lua_pushvalue(L, base + 1);
        lua_pushvalue(L, base + 2);
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2)) {
          lua_pop(L, 2);
          break;
        }
        // The key becomes the control value of the next step before the callback runs, as in a
        // generic for loop.
        lua_copy(L, -2, base + 2);
        each(lua_gettop(L) - 1, lua_gettop(L));
        lua_pop(L, 2);
      }
      lua_pop(L, 3);
      return;
    }
    if (!lua_istable(L, value)) luaL_error(L, "cannot iterate a %s without __pairs", luaL_typename(L, value));
    lua_pushnil(L);
    while (lua_next(L, value)) {
      each(lua_gettop(L) - 1, lua_gettop(L));
      // Drops only the value; lua_next needs the key to find the next pair.
      lua_pop(L, 1);
    }
  }

  void Array(const Type& t, const Field& f, int value, int depth) {
    int vt = lua_type(L, value);
    // A userdata needs just a metatable here; whether it can be indexed or iterated shows when its
    // elements are read.
    if (vt != LUA_TTABLE && !(vt == LUA_TUSERDATA && lua_getmetatable(L, value) && (lua_pop(L, 1), true)))
      luaL_error(L, "%s.%s(%d) should be a table or an userdata with metamethods (Is a %s)", t.name.c_str(),
                 f.name.c_str(), f.tag, luaL_typename(L, value));
    luaL_checkstack(L, 8, "sproto nesting");
    Need(4);
    const size_t lengthAt = b.size;
    b.size += 4;
    // Maps and arrays with a main index are keyed tables in Lua, so they are walked by pairs, in
    // no fixed order. Other arrays are read by position in Sequence.
    if (f.kind == Kind::Struct && (f.map || f.keyTag >= 0)) {
      const Type& elem = t.owner->types[size_t(f.type)];
      if (f.map && f.keyField < 0) luaL_error(L, "Can't find key field in [%s]", f.name.c_str());
      if (f.map && f.valueField < 0) luaL_error(L, "Can't find value field in [%s]", f.name.c_str());
      int index = 0;
      ForEachPair(value, [&](int key, int v) {
        ++index;
        Need(4);
        size_t at = b.size;
        b.size += 4;
        // A map entry has no table of its own in Lua, so a two-field struct is made from its key
        // and value: for a = 7, the first field gets "a" and the second gets 7.
        if (f.map) {
          Struct(elem, Source{0, key, v}, depth + 1);
        } else {
          if (!lua_istable(L, v)) NotA(t, f, index, "a table", v);
          Struct(elem, Source{v, 0, 0}, depth + 1);
        }
        Put32(b.data + at, uint32_t(b.size - at - 4));
      });
    } else {
      Sequence(t, f, value, depth);
    }
    Put32(b.data + lengthAt, uint32_t(b.size - lengthAt - 4));
  }

  // Reads elements 1, 2, 3 and so on up to the first nil, honouring __index. Numbers share one
  // width byte in front of them; booleans take a byte each; strings and structs carry their own
  // lengths.
  void Sequence(const Type& t, const Field& f, int value, int depth) {
    const bool numeric = f.kind == Kind::Integer || f.kind == Kind::Double;
    size_t base = 0;
    // Integers start out in 4 bytes and widen only when a value asks for it.
    int width = f.kind == Kind::Double ? 8 : 4;
    if (numeric) {
      Need(1);
      b.data[b.size++] = uint8_t(width);
      base = b.size;
    }
    int count = 0;
    for (int i = 1;; ++i) {
      if (lua_geti(L, value, i) == LUA_TNIL) {
        lua_pop(L, 1);
        break;
      }
      int e = lua_gettop(L);
      switch (f.kind) {
        case Kind::Integer: {
          int64_t v = Integer(t, f, e, i);
          if (width == 4 && !Fits32(v)) {
            // The first integer that does not fit 32 bits widens those already written. With 1 and
            // 2 stored, 8 bytes become 16, so room for 2 * 4 more is needed.
            Need(size_t(count) * 4);
            // Runs from the last element to the first: element k moves from 4k to 8k, so going
            // upwards would overwrite elements not yet read. The int32_t cast keeps the sign of
            // negative values.
            for (int k = count - 1; k >= 0; --k) {
              int64_t old = int32_t(vd::sproto::ReadU32(b.data + base + 4 * size_t(k)));
              Put64(b.data + base + 8 * size_t(k), uint64_t(old));
            }
            b.size = base + 8 * size_t(count);
            width = 8;
            b.data[base - 1] = 8;
          }
          // Asks for 8 bytes for either width; only the width actually used is added to the size.
          Need(8);
          if (width == 4)
            Put32(b.data + b.size, uint32_t(v));
          else
            Put64(b.data + b.size, uint64_t(v));
          b.size += size_t(width);
          break;
        }
        case Kind::Double: {
          double d = lua_tonumber(L, e);
          Need(8);
          std::memcpy(b.data + b.size, &d, 8);
          b.size += 8;
          break;
        }
        case Kind::Boolean:
          if (!lua_isboolean(L, e)) NotA(t, f, i, "a boolean", e);
          Need(1);
          b.data[b.size++] = lua_toboolean(L, e) ? 1 : 0;
          break;
        case Kind::String: {
          if (lua_type(L, e) != LUA_TSTRING) NotA(t, f, i, "a string", e);
          size_t n = 0;
          const char* s = lua_tolstring(L, e, &n);
          Block(s, n);
          break;
        }
        case Kind::Struct:
          NestedStruct(t, f, e, i, depth);
          break;
      }
      lua_pop(L, 1);
      ++count;
    }
    if (numeric && count == 0) --b.size;  // an empty array has no width byte
  }

  lua_State* L;
  EncodeBuffer& b;
};

// The module's encode buffer, an upvalue of every function.
struct SharedBuffer {
  // Kept between calls so that its memory is reused. While busy is set, an encode further up the
  // stack is still writing to it.
  EncodeBuffer buffer;
  bool busy;
};

int BufferGc(lua_State* L) {
  static_cast<SharedBuffer*>(lua_touserdata(L, 1))->buffer.Release();
  return 0;
}

SharedBuffer* NewBuffer(lua_State* L) {
  auto* sb = static_cast<SharedBuffer*>(lua_newuserdata(L, sizeof(SharedBuffer)));
  // The fields are set before the metatable is attached, so the finalizer cannot meet an
  // uninitialised pointer.
  sb->buffer = EncodeBuffer{nullptr, 0, 0};
  sb->busy = false;
  // True only the first time in a Lua state; later calls push the metatable already registered.
  if (luaL_newmetatable(L, "sproto.core buffer")) {
    lua_pushcfunction(L, BufferGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  return sb;
}

// (type, table, buffer) inside a protected call.
int EncodeProtected(lua_State* L) {
  const Type* t = static_cast<const Type*>(lua_touserdata(L, 1));
  auto* b = static_cast<EncodeBuffer*>(lua_touserdata(L, 3));
  // The type was checked and pinned by Encode. Depth starts at 1, so kMaxDepth counts the
  // outermost struct.
  Encoder(L, b).Struct(*t, Source{2, 0, 0}, 1);
  return 0;
}

int Encode(lua_State* L) {
  // This first look takes no pin, because the checks below and NewBuffer can raise, and a pin held
  // at that point would never be given back.
  const Type* t = CheckTypeOrNull(L, 1, false);
  if (!t) {
    if (!lua_isnoneornil(L, 2)) luaL_argerror(L, 2, "nil expected for no type");
    lua_pushliteral(L, "");
    return 1;
  }
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  auto* shared = static_cast<SharedBuffer*>(lua_touserdata(L, lua_upvalueindex(1)));
  // A buffer made here stays on the stack, which keeps it from being collected until this call
  // returns.
  SharedBuffer* sb = shared->busy ? NewBuffer(L) : shared;  // an encode from inside a metamethod
  // Looked up again, now with a pin: allocating a buffer may run finalizers, and another state may
  // have deleted the schema in the meantime.
  t = CheckTypeOrNull(L, 1, true);
  sb->busy = true;
  sb->buffer.size = 0;
  lua_pushcfunction(L, EncodeProtected);
  lua_pushlightuserdata(L, const_cast<Type*>(t));
  lua_pushvalue(L, 2);
  lua_pushlightuserdata(L, &sb->buffer);
  // Protected so that an error from a bad value or a metamethod comes back here, where the busy
  // flag and the pin can be undone before it is passed on.
  int status = lua_pcall(L, 3, 0, 0);
  sb->busy = false;
  Unpin(t->owner);
  if (status != LUA_OK) return lua_error(L);
  lua_pushlstring(L, reinterpret_cast<const char*>(sb->buffer.data), sb->buffer.size);
  if (sb->buffer.capacity > (1u << 20)) sb->buffer.Release();  // keep no huge block around
  return 1;
}

// ---- decoding ----

// A table size hint for `n` elements read from the bytes: capped, the table grows past it.
int SizeHint(size_t n) { return n < (1u << 16) ? int(n) : 1 << 16; }

// The reason travels up as a value, so that Decode can unpin before it turns the reason into a Lua
// error.
enum class DecodeFailure { None, Malformed, TooDeep, NoMainIndex, NoKeyField, NoValueField };

// Fills tables with raw access, so metamethods do not run. After a failure the stack is left as it
// stands, since Decode then raises an error.
struct Decoder {
  lua_State* L;
  DecodeFailure failure = DecodeFailure::None;
  const Field* failedField = nullptr;

  bool Fail(DecodeFailure why, const Field* f = nullptr) {
    failure = why;
    failedField = f;
    return false;
  }

  // Fills the table on top of the stack; `used` gets the bytes the struct took.
  bool Struct(const Type& t, const uint8_t* p, size_t n, size_t* used, int depth) {
    if (depth > vd::sproto::kMaxDepth) return Fail(DecodeFailure::TooDeep);
    if (!lua_checkstack(L, 8)) return Fail(DecodeFailure::TooDeep);
    StructReader r;
    if (!r.Open(p, n)) return Fail(DecodeFailure::Malformed);
    const int table = lua_gettop(L);
    size_t next = 0;
    WireField w;
    int got;
    // Both the wire fields and the schema fields have ascending tags, so one pass over each is
    // enough. With schema tags 0, 2, 5 and wire tags 1, 2, 7, only 2 is stored; the others are
    // skipped, which lets a message carry fields this schema does not know.
    while ((got = r.Next(w)) == 1) {
      while (next < t.fields.size() && t.fields[next].tag < w.tag) ++next;
      if (next == t.fields.size() || t.fields[next].tag != w.tag) continue;  // not in this schema
      const Field& f = t.fields[next];
      lua_pushstring(L, f.name.c_str());
      if (!(f.array ? Array(t, f, w, depth) : Value(t, f, w, depth))) return false;
      lua_rawset(L, table);
    }
    if (got < 0) return Fail(DecodeFailure::Malformed);
    *used = r.Used();
    return true;
  }

  // A nested struct must fill its block to the last byte. The outermost one may be followed by
  // other bytes, and reports how many it used instead.
  bool Exact(const Type& t, const uint8_t* p, size_t n, int depth) {
    size_t used = 0;
    if (!Struct(t, p, n, &used, depth)) return false;
    return used == n || Fail(DecodeFailure::Malformed);
  }

  // The 4-byte form is sign-extended through int32_t; without that cast, -1 would read as
  // 4294967295. The caller has checked that the width is 4 or 8.
  static int64_t Integer(const uint8_t* p, uint32_t width) {
    return width == 4 ? int64_t(int32_t(vd::sproto::ReadU32(p))) : int64_t(vd::sproto::ReadU64(p));
  }

  void PushInteger(const Field& f, int64_t v) {
    // Undoes the scaling of the encoder: with two decimals, 314 becomes 3.14. Such a field always
    // gives a float, even for a whole number.
    if (f.decimals > 0)
      lua_pushnumber(L, double(v) / double(f.multiplier));
    else
      lua_pushinteger(L, v);
  }

  bool NewStruct(const Type& t, const Field& f, const uint8_t* p, size_t n, int depth) {
    const Type& elem = t.owner->types[size_t(f.type)];
    lua_createtable(L, 0, int(elem.fields.size()));
    // Leaves the new table on top of the stack, where Struct expects the table it fills.
    return Exact(elem, p, n, depth + 1);
  }

  bool Value(const Type& t, const Field& f, const WireField& w, int depth) {
    switch (f.kind) {
      case Kind::Integer:
        if (w.isInline) {
          PushInteger(f, w.value);
          return true;
        }
        if (w.size != 4 && w.size != 8) return Fail(DecodeFailure::Malformed);
        PushInteger(f, Integer(w.data, w.size));
        return true;
      case Kind::Boolean:
        if (!w.isInline) return Fail(DecodeFailure::Malformed);
        lua_pushboolean(L, w.value != 0);
        return true;
      case Kind::Double: {
        if (w.isInline || w.size != 8) return Fail(DecodeFailure::Malformed);
        double d;
        std::memcpy(&d, w.data, 8);
        lua_pushnumber(L, d);
        return true;
      }
      case Kind::String:
        if (w.isInline) return Fail(DecodeFailure::Malformed);
        lua_pushlstring(L, reinterpret_cast<const char*>(w.data), w.size);
        return true;
      case Kind::Struct:
        if (w.isInline) return Fail(DecodeFailure::Malformed);
        return NewStruct(t, f, w.data, w.size, depth);
    }
    return Fail(DecodeFailure::Malformed);
  }

  bool Array(const Type& t, const Field& f, const WireField& w, int depth) {
    if (w.isInline) return Fail(DecodeFailure::Malformed);
    const uint8_t* p = w.data;
    size_t n = w.size;
    switch (f.kind) {
      case Kind::Integer:
      case Kind::Double: {
        // An empty numeric array has no width byte, so p[0] may be read only after this test.
        if (n == 0) {
          lua_newtable(L);
          return true;
        }
        uint32_t width = p[0];
        // The bytes after the width must divide evenly: a block of 9 bytes with width 4 holds two
        // elements. Integers may come in either width, doubles only in 8 bytes.
        if ((width != 4 && width != 8) || (f.kind == Kind::Double && width != 8) || (n - 1) % width != 0)
          return Fail(DecodeFailure::Malformed);
        size_t count = (n - 1) / width;
        lua_createtable(L, SizeHint(count), 0);
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* e = p + 1 + i * width;
          if (f.kind == Kind::Double) {
            double d;
            std::memcpy(&d, e, 8);
            lua_pushnumber(L, d);
          } else {
            PushInteger(f, Integer(e, width));
          }
          lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return true;
      }
      case Kind::Boolean:
        lua_createtable(L, SizeHint(n), 0);
        for (size_t i = 0; i < n; ++i) {
          lua_pushboolean(L, p[i] != 0);
          lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return true;
      case Kind::String:
      case Kind::Struct:
        break;
    }
    const bool keyed = f.kind == Kind::Struct && (f.map || f.keyTag >= 0);
    // The missing field is reported before the loop, since an index of -1 must never reach
    // elem.fields.
    if (keyed && f.map && f.keyField < 0) return Fail(DecodeFailure::NoKeyField, &f);
    if (keyed && f.map && f.valueField < 0) return Fail(DecodeFailure::NoValueField, &f);
    if (keyed && !f.map && f.keyField < 0) return Fail(DecodeFailure::NoMainIndex, &f);
    lua_newtable(L);
    const int result = lua_gettop(L);
    lua_Integer index = 0;
    while (n > 0) {
      // Tested first, so that n - 4 below cannot wrap around. The length is then compared with
      // what is left before the position moves past the element.
      if (n < 4) return Fail(DecodeFailure::Malformed);
      uint32_t size = vd::sproto::ReadU32(p);
      if (n - 4 < size) return Fail(DecodeFailure::Malformed);
      const uint8_t* e = p + 4;
      p += 4 + size_t(size);
      n -= 4 + size_t(size);
      if (f.kind == Kind::String) {
        lua_pushlstring(L, reinterpret_cast<const char*>(e), size);
        lua_rawseti(L, result, ++index);
        continue;
      }
      if (!NewStruct(t, f, e, size, depth)) return false;
      if (!keyed) {
        lua_rawseti(L, result, ++index);
        continue;
      }
      const Type& elem = t.owner->types[size_t(f.type)];
      // The decoded element is on top of the stack; its key is read back from it by name.
      lua_pushstring(L, elem.fields[size_t(f.keyField)].name.c_str());
      lua_rawget(L, -2);
      // Lua raises an error when nil or NaN is used as a table key. Caught here, it becomes an
      // ordinary failure, and Decode still gets to drop the pin.
      if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1))))
        return Fail(DecodeFailure::Malformed);
      if (f.map) {  // result[key] = element.value
        // The stack holds the element and its key. The value goes on top, rawset takes the key and
        // the value, and the pop drops the element. An entry with key "a" and value 7 thus gives
        // result.a = 7; a repeated key keeps its last value.
        lua_pushstring(L, elem.fields[size_t(f.valueField)].name.c_str());
        lua_rawget(L, -3);
        lua_rawset(L, result);
        lua_pop(L, 1);
      } else {  // result[key] = element
        // Swaps key and element, because rawset expects the key below the value.
        lua_insert(L, -2);
        lua_rawset(L, result);
      }
    }
    return true;
  }
};

int Decode(lua_State* L) {
  const Type* t = CheckTypeOrNull(L, 1, false);
  if (!t) return 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  int after = CheckBytes(L, 2, &data, &size);
  int top = lua_gettop(L);
  // A table given as the last argument, after the bytes, is filled in place. It is not cleared, so
  // keys the message does not carry keep their old values.
  if (top >= after && lua_istable(L, top))
    lua_pushvalue(L, top);
  else
    lua_newtable(L);
  // The pin is taken after the argument checks and the new table, which may raise; the handle is
  // looked up again because the schema may have gone since the first look.
  t = CheckTypeOrNull(L, 1, true);
  Decoder d{L};
  size_t used = 0;
  bool ok = d.Struct(*t, data, size, &used, 1);
  Unpin(t->owner);
  if (!ok) {
    switch (d.failure) {
      case DecodeFailure::TooDeep: return luaL_error(L, "The table is too deep");
      case DecodeFailure::NoMainIndex:
        return luaL_error(L, "Can't find main index (tag=%d) in [%s]", d.failedField->keyTag,
                          d.failedField->name.c_str());
      case DecodeFailure::NoKeyField: return luaL_error(L, "Can't find key field in [%s]", d.failedField->name.c_str());
      case DecodeFailure::NoValueField:
        return luaL_error(L, "Can't find value field in [%s]", d.failedField->name.c_str());
      default: return luaL_error(L, "decode error");
    }
  }
  // Leaves the filled table on top, so the results are the table and the number of bytes used.
  lua_settop(L, top + 1);
  lua_pushinteger(L, lua_Integer(used));
  return 2;
}

// ---- the other functions ----

int NewProto(lua_State* L) {
  size_t n = 0;
  // Can raise, so it comes before any C++ object with a destructor exists.
  const char* bundle = luaL_checklstring(L, 1, &n);
  Schema* schema = nullptr;
  try {  // nothing may throw through the Lua frames above
    std::string reason;
    std::unique_ptr<Schema> s = vd::sproto::LoadSchema({reinterpret_cast<const uint8_t*>(bundle), n}, &reason);
    if (s) {
      Registry& r = Live();
      std::lock_guard lock(r.mutex);
      // The unique_ptr still owns the schema here: when push_back throws, the schema is freed and
      // nothing has been registered. Ownership passes to the registry only on the next line.
      r.entries.push_back(Entry{s.get(), 0, false, false});
      schema = s.release();
    } else {
      reason = "invalid schema bundle (" + reason + ")";
      LogFailure("newproto", reason);
    }
  } catch (...) {
    LogFailure("newproto", "out of memory");
  }
  // A failure is logged and gives no result instead of an error, so the Lua caller has to test for
  // nil.
  if (!schema) return 0;
  lua_pushlightuserdata(L, schema);
  return 1;
}

int DeleteProto(lua_State* L) {
  if (!lua_isuserdata(L, 1)) luaL_argerror(L, 1, "Need a sproto object");
  void* p = lua_touserdata(L, 1);
  Schema* doomed = nullptr;
  {
    Registry& r = Live();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < r.entries.size(); ++i) {
      Entry& e = r.entries[i];
      // Only addresses are compared, so deleting an unknown or already deleted schema does
      // nothing.
      if (e.schema != p || e.dead) continue;
      if (e.saved) break;
      if (e.pins > 0) {
        // A call is still using it. The entry stays so that Unpin can find it and free the schema;
        // new lookups refuse it from now on.
        e.dead = true;
      } else {
        doomed = e.schema;
        r.entries.erase(r.entries.begin() + long(i));
      }
      break;
    }
  }
  delete doomed;
  return 0;
}

const char* KindName(const Field& f) {
  switch (f.kind) {
    case Kind::Integer: return "integer";
    case Kind::Boolean: return "boolean";
    case Kind::String: return f.binary ? "binary" : "string";
    case Kind::Double: return "double";
    case Kind::Struct: return "struct";
  }
  return "?";
}

int DumpProto(lua_State* L) {
  const Schema* s = CheckSchema(L, 1);
  std::printf("=== %zu types ===\n", s->types.size());
  for (const Type& t : s->types) {
    std::printf("%s\n", t.name.c_str());
    for (const Field& f : t.fields) {
      // A struct field shows the name of its element type, and is the only kind whose type index
      // may be used.
      const char* type = f.kind == Kind::Struct ? s->types[size_t(f.type)].name.c_str() : KindName(f);
      std::printf("\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", type);
      if (f.decimals > 0) std::printf("(%d)", f.decimals);
      if (f.map) std::printf("()");
      else if (f.keyTag >= 0) std::printf("(key tag %d)", f.keyTag);
      std::printf("\n");
    }
  }
  std::printf("=== %zu protocols ===\n", s->protocols.size());
  for (const auto& p : s->protocols) {
    std::printf("\t%s (%d) request: %s response: %s\n", p.name.c_str(), p.tag,
                p.request >= 0 ? s->types[size_t(p.request)].name.c_str() : "-",
                p.response >= 0 ? s->types[size_t(p.response)].name.c_str() : (p.confirm ? "nil" : "-"));
  }
  std::fflush(stdout);
  return 0;
}

int QueryType(lua_State* L) {
  const Schema* s = CheckSchema(L, 1);
  size_t n = 0;
  const char* name = luaL_checklstring(L, 2, &n);
  const Type* t = s->FindType(std::string_view(name, n));
  if (!t) return 0;
  // The handle is the address of the element inside the schema's type vector, the very form
  // FindType accepts.
  lua_pushlightuserdata(L, const_cast<Type*>(t));
  return 1;
}

int PackFn(lua_State* L) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  CheckBytes(L, 1, &data, &size);
  luaL_Buffer b;
  // The buffer gets the worst-case size up front, because Pack is given no limit: 2048 bytes need
  // at most 2 + 2048 + 2 = 2052. Only the bytes written become the result.
  char* out = luaL_buffinitsize(L, &b, vd::sproto::PackBound(size));
  size_t written = vd::sproto::Pack({data, size}, reinterpret_cast<uint8_t*>(out));
  luaL_pushresultsize(&b, written);
  return 1;
}

int UnpackFn(lua_State* L) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  CheckBytes(L, 1, &data, &size);
  // The first pass validates the stream and gives the exact size; Unpack must run only on a stream
  // accepted here.
  int64_t n = vd::sproto::UnpackedSize({data, size});
  if (n < 0) return luaL_error(L, "Invalid unpack stream");
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, size_t(n));
  vd::sproto::Unpack({data, size}, reinterpret_cast<uint8_t*>(out));
  luaL_pushresultsize(&b, size_t(n));
  return 1;
}

void PushType(lua_State* L, const Schema& s, int index) {
  if (index < 0)
    lua_pushnil(L);
  else
    lua_pushlightuserdata(L, const_cast<Type*>(&s.types[size_t(index)]));
}

int ProtocolFn(lua_State* L) {
  const Schema* s = CheckSchema(L, 1);
  const vd::sproto::Protocol* p = nullptr;
  // Asks for the actual type, so a string such as "12" is looked up as a name. A number is
  // answered with the name and a name with the tag, each followed by the request and response
  // types.
  switch (lua_type(L, 2)) {
    case LUA_TNUMBER:
      p = s->FindProtocol(int64_t(luaL_checkinteger(L, 2)));
      if (!p) return 0;
      lua_pushstring(L, p->name.c_str());
      break;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* name = lua_tolstring(L, 2, &n);
      p = s->FindProtocol(std::string_view(name, n));
      if (!p) return 0;
      lua_pushinteger(L, p->tag);
      break;
    }
    default: return luaL_error(L, "Should be number or string");
  }
  PushType(L, *s, p->request);
  // A NULL handle sets a response that is confirmed without data apart from nil, which means no
  // response. CheckTypeOrNull reads both as no type, so the handle can be passed on to encode and
  // decode.
  if (p->response < 0 && p->confirm)
    lua_pushlightuserdata(L, nullptr);
  else
    PushType(L, *s, p->response);
  return 3;
}

int CheckSlot(lua_State* L, int arg) {
  lua_Integer slot = luaL_optinteger(L, arg, 0);
  if (slot < 0 || slot >= kSaveSlots) luaL_error(L, "Invalid global slot index %d", int(slot));
  return int(slot);
}

int SaveProto(lua_State* L) {
  Schema* s = CheckSchema(L, 1);
  int slot = CheckSlot(L, 2);
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  // From here on DeleteProto passes the schema over. Storing another schema in the same slot later
  // does not undo this, so handles to the earlier one stay valid.
  if (Entry* e = FindLocked(r, s)) e->saved = true;
  r.slots[slot] = s;
  return 0;
}

int LoadProto(lua_State* L) {
  int slot = CheckSlot(L, 1);
  Schema* s = nullptr;
  {
    Registry& r = Live();
    std::lock_guard lock(r.mutex);
    // Copied under the lock, which is released before the error below can be raised.
    s = r.slots[slot];
  }
  if (!s) return luaL_error(L, "nil sproto at index %d", slot);
  lua_pushlightuserdata(L, s);
  return 1;
}

// The default of one scalar field (the element of an array field).
void PushScalarDefault(lua_State* L, const Schema& s, const Field& f) {
  switch (f.kind) {
    case Kind::Integer:
      // Gives a float or an integer zero, the same number type that decoding such a field gives.
      if (f.decimals > 0)
        lua_pushnumber(L, 0.0);
      else
        lua_pushinteger(L, 0);
      break;
    case Kind::Boolean: lua_pushboolean(L, 0); break;
    case Kind::String: lua_pushliteral(L, ""); break;
    case Kind::Double: lua_pushnumber(L, 0.0); break;
    // A struct is represented by the name of its type and not expanded, so a type that contains
    // itself needs no special care.
    case Kind::Struct: lua_pushstring(L, s.types[size_t(f.type)].name.c_str()); break;
  }
}

int Default(lua_State* L) {
  const Type* t = CheckTypeOrNull(L, 1, false);
  if (!t) luaL_argerror(L, 1, "Need a sproto type object");
  lua_createtable(L, 0, int(t->fields.size()));
  for (const Field& f : t->fields) {
    // Arrays and structs become marker tables: an array of integers gives { __array = 0 }, a
    // struct field of type T gives { __type = "T" }, and an array of T gives { __array = "T" }.
    if (f.array) {
      lua_createtable(L, 0, 1);
      PushScalarDefault(L, *t->owner, f);
      lua_setfield(L, -2, "__array");
    } else if (f.kind == Kind::Struct) {
      lua_createtable(L, 0, 1);
      PushScalarDefault(L, *t->owner, f);
      lua_setfield(L, -2, "__type");
    } else {
      PushScalarDefault(L, *t->owner, f);
    }
    lua_setfield(L, -2, f.name.c_str());
  }
  return 1;
}

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
  luaL_checkversion(L);
  const luaL_Reg functions[] = {
      {"newproto", NewProto},   {"deleteproto", DeleteProto}, {"dumpproto", DumpProto},
      {"querytype", QueryType}, {"encode", Encode},           {"decode", Decode},
      {"pack", PackFn},         {"unpack", UnpackFn},         {"protocol", ProtocolFn},
      {"saveproto", SaveProto}, {"loadproto", LoadProto},     {"default", Default},
      {nullptr, nullptr},
  };
  lua_createtable(L, 0, 12);
  // Leaves the buffer on top of the stack, where luaL_setfuncs takes it as the one upvalue shared
  // by all functions. Encode relies on finding it at upvalue 1.
  NewBuffer(L);
  luaL_setfuncs(L, functions, 1);
  return 1;
}
