/*
 * Encodes and decodes protocol-buffer messages for scripts, which hold the C++ objects as light
 * userdata. An environment holds the registered schema; readers, writers and patterns keep bare
 * pointers to its message types, so it has to outlive their use. Valid checks a message before
 * NewReader, Fill or PatternUnpack walks it, so their loops need no error path. Allocating C++
 * work runs in Guard, and the Lua error is raised after Guard has returned. A collector userdata
 * owns the patterns, readers and environment given to it.
 */
#include "script_host/protobuf_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script_host/protobuf_schema.h"
#include "script_host/protobuf_wire.h"

namespace ZV::Script::Protobuf {
namespace {

// --- Handles --------------------------------------------------------------------------------

// How deep sub-writers and sub-readers may nest (the message itself is depth 0).
constexpr int kMaxDepth = 100;

// Each handle starts with a tag naming its kind; a deleted handle's tag is cleared.
enum HandleTag : uint32_t {
  kEnvTag = 0x70624501,
  kWriterTag = 0x70625702,
  kReaderTag = 0x70625203,
  kPatternTag = 0x70625004,
};

// No module function deletes an environment directly: it is freed by the collector that
// NewCollector makes for it.
struct EnvHandle {
  static constexpr uint32_t kTag = kEnvTag;
  static constexpr const char* kKind = "environment";
  uint32_t tag = kTag;
  Env env;
  ~EnvHandle() { tag = 0; }
};

// Gathers a message in three stores that Build joins. A writer owns its sub-writers and deletes
// them with itself, so WriterDelete is for writers from WriterNew, and sub-writer handles end with
// their root.
struct Writer {
  static constexpr uint32_t kTag = kWriterTag;
  static constexpr const char* kKind = "writer";
  uint32_t tag = kTag;
  const MessageType* type = nullptr;
  std::string records;               // scalars, strings and unpacked elements, as written
  std::vector<std::string> packed;   // by field ordinal: the elements of packed fields
  std::vector<std::pair<const Field*, Writer*>> subs;  // sub-messages in creation order
  // The last Build result, kept as a member because WriterBuffer hands out a pointer into it.
  std::string out;
  int depth = 0;

  explicit Writer(const MessageType* t, int d = 0) : type(t), depth(d) {}
  ~Writer() {
    tag = 0;
    for (auto& s : subs) delete s.second;
  }
  // Starts from empty each time, so it can run again after more writes. Packed runs follow the
  // plain records whatever their numbers, which the wire format permits. With int32 field 1 = 5
  // and packed field 2 = {1, 2} the bytes are 08 05, then 12 02 01 02.
  const std::string& Build() {
    out.clear();
    out += records;
    // The packed vector stays empty until the first packed write and can be shorter than a type
    // that has gained fields since, hence the size test.
    for (const Field* f : type->byNumber)
      if (static_cast<size_t>(f->ordinal) < packed.size() && !packed[f->ordinal].empty())
        PutBytes(out, f->number, packed[f->ordinal]);
    // A sub-writer with nothing written still gives a key and a zero length, so the reader sees
    // the message as present. The recursion is bounded by the depth limit in WriterMessage.
    for (auto& [f, w] : subs) PutBytes(out, f->number, w->Build());
    return out;
  }
};

struct WireValue {
  // The bits as they came off the wire; zigzag, sign and floating-point decoding wait for IntValue
  // or RealValue.
  uint64_t raw = 0;
  std::string_view bytes;  // into the reader's copy of the input
};

// A parsed snapshot of one message. Sub-readers are made on demand by Child, belong to this reader
// and are freed with it, so ReaderDelete is for readers from ReaderNew.
struct Reader {
  static constexpr uint32_t kTag = kReaderTag;
  static constexpr const char* kKind = "reader";
  uint32_t tag = kTag;
  const MessageType* type = nullptr;
  // Must not change or move once parsed: the views in values point into it, and a short string
  // keeps its characters inside the string object itself.
  std::string data;
  std::vector<std::vector<WireValue>> values;  // by field ordinal
  std::map<std::pair<int, size_t>, std::unique_ptr<Reader>> children;  // (ordinal, index); index -1: absent
  int depth = 0;

  explicit Reader(const MessageType* t) : type(t), values(t->fields.size()) {}
  ~Reader() { tag = 0; }
};

struct PatternEntry {
  const Field* field = nullptr;
  char token = 0;  // the letter after '%'
};

// A format parsed once for many pack and unpack calls. Entry k belongs to letter k of those calls,
// and for packing also to value k.
struct Pattern {
  static constexpr uint32_t kTag = kPatternTag;
  static constexpr const char* kKind = "pattern";
  uint32_t tag = kTag;
  const MessageType* type = nullptr;
  std::vector<PatternEntry> entries;  // in format order
  std::vector<size_t> byNumber;       // entry indices in ascending field number
  std::string out, packed;  // the last output; a packed run being built
  ~Pattern() { tag = 0; }
};

struct Collector {
  std::vector<Pattern*> patterns;
  std::vector<Reader*> readers;
  EnvHandle* env = nullptr;
  // The environment goes last, so no pattern or reader held here outlives the types it points to.
  // Writers cannot be added; they need WriterDelete.
  ~Collector() {
    for (Pattern* p : patterns) delete p;
    for (Reader* r : readers) delete r;
    delete env;
  }
};
constexpr const char* kCollectorMeta = "protobuf.c collector";

template <class T>
T* Check(lua_State* L, int i) {
  // Gives null for a value that is no userdata as well, so a number or a string also reports "is
  // nil".
  void* p = lua_touserdata(L, i);
  if (!p) luaL_error(L, "userdata %d is nil", i);
  // The tag is read through T before the kind is known, so tag has to stay the first data member
  // of each handle struct. Full userdata, such as the collector, is refused before its memory is
  // read as a handle.
  if (!lua_islightuserdata(L, i) || static_cast<T*>(p)->tag != T::kTag)
    luaL_error(L, "userdata %d is not a %s", i, T::kKind);
  return static_cast<T*>(p);
}

// Runs C++ work that may throw (only std::bad_alloc is expected); false when it did.
template <class F>
bool Guard(F&& work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    return false;
  }
}

int OutOfMemory(lua_State* L) { return luaL_error(L, "protobuf.c: out of memory"); }

void SetError(Env& env, const char* text) noexcept {
  // Recording the text is best effort: if the assignment runs out of memory, the caller still
  // reports its failure, just without this text.
  Guard([&] { env.lastError = text; });
}

// A "buf" argument: a string (with an optional length no longer than it), or a pointer and a
// length.
std::string_view CheckBuffer(lua_State* L, int i) {
  // Takes slots i and i + 1. The view borrows the memory, so it holds as long as the Lua string
  // stays referenced or the pointer's owner keeps the block. A pointer needs an explicit length,
  // as nothing else gives one.
  if (lua_islightuserdata(L, i)) {
    void* p = lua_touserdata(L, i);
    lua_Integer n = luaL_checkinteger(L, i + 1);
    if (n < 0) luaL_error(L, "bad argument #%d (length %I is negative)", i + 1, n);
    if (!p && n > 0) luaL_error(L, "bad argument #%d (a null pointer with length %I)", i, n);
    // A null pointer with length 0 counts as an empty message.
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
  }
  size_t size = 0;
  const char* s = luaL_checklstring(L, i, &size);
  // For "abcdef" a length of 4 gives "abcd", nil gives the whole string and 7 raises.
  if (!lua_isnoneornil(L, i + 1)) {
    lua_Integer n = luaL_checkinteger(L, i + 1);
    if (n < 0 || static_cast<size_t>(n) > size)
      luaL_error(L, "bad argument #%d (length %I outside a string of %d bytes)", i + 1, n, static_cast<int>(size));
    size = static_cast<size_t>(n);
  }
  return std::string_view(s, size);
}

// The length comes from Lua, so embedded zero bytes survive. A number is accepted too and is
// turned into a string in its stack slot.
std::string_view CheckName(lua_State* L, int i) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, i, &n);
  return std::string_view(s, n);
}

void PushView(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// --- Values ---------------------------------------------------------------------------------

bool IntegerLike(const Field& f) {
  switch (f.code) {
    case kCodeInt: case kCodeBool: case kCodeEnum: case kCodeFixed64: case kCodeFixed32: case kCodeInt64:
    case kCodeUint: return true;
    default: return false;
  }
}

// The integer a decoded element stands for.
int64_t IntValue(const Field& f, uint64_t raw) {
  switch (f.type) {
    case kTypeInt32: case kTypeFixed32: case kTypeSfixed32: case kTypeEnum:
      // A negative int32 travels sign-extended to 64 bits, so the low half is what counts: raw
      // 0xFFFFFFFFFFFFFFFF gives -1. A fixed32 of 0xFFFFFFFF also gives -1, while the uint32 case
      // below gives 4294967295.
      return static_cast<int32_t>(static_cast<uint32_t>(raw));
    case kTypeUint32: return static_cast<uint32_t>(raw);
    // Zigzag puts the sign in the lowest bit: raw 3 is -2, raw 4 is 2.
    case kTypeSint32: return UnZigZag32(static_cast<uint32_t>(raw));
    case kTypeSint64: return UnZigZag64(raw);
    case kTypeBool: return raw != 0;
    case kTypeDouble: {
      double d = std::bit_cast<double>(raw);
      // Converting a double outside the int64 range is undefined, so the limit stays a little
      // below 2^63 and NaN, infinities and larger values become 0. 3.7 becomes 3.
      return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    case kTypeFloat: {
      float d = std::bit_cast<float>(static_cast<uint32_t>(raw));
      return std::isfinite(d) && std::fabs(d) < 9.2e18f ? static_cast<int64_t>(d) : 0;
    }
    // 64-bit integers keep their bits, so an unsigned value from 2^63 up reaches Lua as a negative
    // integer.
    default: return static_cast<int64_t>(raw);
  }
}

double RealValue(const Field& f, uint64_t raw) {
  if (f.type == kTypeDouble) return std::bit_cast<double>(raw);
  if (f.type == kTypeFloat) return std::bit_cast<float>(static_cast<uint32_t>(raw));
  // Goes through IntValue so that sign and zigzag are undone first: a sint32 with raw 3 gives
  // -2.0.
  return static_cast<double>(IntValue(f, raw));
}

int64_t Truncate(double d) {
  // 2^63 is exactly representable as a double but does not fit int64, so the upper bound is
  // exclusive; the lower one is too. -2.9 gives -2, while 1e19 and NaN give 0.
  return std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d) : 0;
}

// An integer to write, cut to the field's width the way a decoder reads it back.
int64_t Normalize(const Field& f, int64_t v) {
  // Serves the comparison with the default, where both sides are cut alike: 4294967295 given for
  // an int32 whose default is -1 becomes -1 and counts as the default. PutInt does its own
  // cutting.
  switch (f.type) {
    case kTypeInt32: case kTypeSint32: case kTypeSfixed32: case kTypeFixed32: case kTypeEnum:
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    case kTypeUint32: return static_cast<uint32_t>(v);
    case kTypeBool: return v != 0;
    default: return v;
  }
}

// One element's bytes, without its key.
void PutInt(std::string& out, const Field& f, int64_t v) {
  switch (f.type) {
    case kTypeSint32: PutVarint(out, ZigZag32(static_cast<int32_t>(v))); break;
    case kTypeSint64: PutVarint(out, ZigZag64(v)); break;
    case kTypeUint32: PutVarint(out, static_cast<uint32_t>(v)); break;
    case kTypeBool: PutVarint(out, v != 0); break;
    // Widened back to 64 bits with its sign, as the format asks: -1 takes ten bytes, nine of FF
    // and a final 01.
    case kTypeInt32: case kTypeEnum: PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))); break;
    case kTypeFixed32: case kTypeSfixed32: PutFixed32(out, static_cast<uint32_t>(v)); break;
    case kTypeFixed64: case kTypeSfixed64: PutFixed64(out, static_cast<uint64_t>(v)); break;
    case kTypeFloat: PutFixed32(out, std::bit_cast<uint32_t>(static_cast<float>(v))); break;
    case kTypeDouble: PutFixed64(out, std::bit_cast<uint64_t>(static_cast<double>(v))); break;
    default: PutVarint(out, static_cast<uint64_t>(v)); break;
  }
}
void PutReal(std::string& out, const Field& f, double d) {
  if (f.type == kTypeFloat)
    PutFixed32(out, std::bit_cast<uint32_t>(static_cast<float>(d)));
  else if (f.type == kTypeDouble)
    PutFixed64(out, std::bit_cast<uint64_t>(d));
  else
    PutInt(out, f, Truncate(d));
}

// Where an element of f goes: the packed collection, or a new record.
std::string& Target(Writer& w, const Field& f) {
  // For an unpacked field the key is appended at once, so the caller must follow with exactly one
  // element, and a default has to be ruled out before the call. Packed elements carry no key;
  // Build writes one for the whole run.
  if (f.packed) {
    // Sized for the whole type in one go, since ordinals index its fields; runs already gathered
    // are kept.
    if (w.packed.size() <= static_cast<size_t>(f.ordinal)) w.packed.resize(w.type->fields.size());
    return w.packed[f.ordinal];
  }
  PutKey(w.records, f.number, f.ElementWireType());
  return w.records;
}

// Only optional fields may drop a value equal to the default, because the reader supplies it
// again. Dropping it from an array would shift the rest: {0, 5} would be read back as {5}.
bool SkipsDefault(const Field& f) { return f.label == kOptional; }

void WriteInt(Writer& w, const Field& f, int64_t v) {
  if (f.code == kCodeReal) {
    double d = static_cast<double>(v);
    if (SkipsDefault(f) && d == f.defaultReal) return;
    PutReal(Target(w, f), f, d);
    return;
  }
  if (SkipsDefault(f) && Normalize(f, v) == Normalize(f, f.defaultInt)) return;
  PutInt(Target(w, f), f, v);
}
void WriteReal(Writer& w, const Field& f, double d) {
  // An integer field given 2.9 stores 2.
  if (f.code != kCodeReal) return WriteInt(w, f, Truncate(d));
  // -0.0 equals 0.0 in a comparison, so the sign is compared too and a negative zero is still
  // written over a default of 0.0. NaN equals nothing and is written as well.
  if (SkipsDefault(f) && (d == f.defaultReal && std::signbit(d) == std::signbit(f.defaultReal))) return;
  PutReal(Target(w, f), f, d);
}
void WriteBytes(Writer& w, const Field& f, std::string_view s) {
  // A bytes field is left out when it is empty, a string field when it equals its default.
  if (SkipsDefault(f) && (f.code == kCodeBytes ? s.empty() : s == f.defaultString)) return;
  // Bypasses Target because PutBytes writes key and length itself and strings are not packed.
  PutBytes(w.records, f.number, s);
}

// --- Reading messages -----------------------------------------------------------------------

// Whether record r is a value of f: of its element wire type, or a packed run of
// numeric elements for a repeated field.
bool Fits(const Field& f, const WireRecord& r) {
  // The packed flag in the schema is not consulted: a repeated numeric field is accepted packed or
  // element by element, so writer and reader may differ on it.
  if (r.wireType == f.ElementWireType()) return true;
  return r.wireType == kLengthDelimited && f.Repeated() && f.Numeric();
}

bool PackedValid(const Field& f, std::string_view payload) {
  // Fixed-width runs must divide evenly: 10 bytes of fixed32 leave 2 over and are refused. A
  // varint run must end exactly where a varint ends. An empty run is valid and holds no elements.
  switch (f.ElementWireType()) {
    case kFixed32: return payload.size() % 4 == 0;
    case kFixed64: return payload.size() % 8 == 0;
    default: {
      WireReader in(payload);
      uint64_t v = 0;
      while (!in.AtEnd())
        if (!in.Varint(v)) return false;
      return true;
    }
  }
}

// The elements of a packed run (checked by PackedValid), one call per element.
template <class F>
void ForEachPacked(const Field& f, std::string_view payload, F&& each) {
  // Each loop ends at the first failed read. After PackedValid that can only be the end of the
  // run; unchecked input would lose its tail without notice.
  WireReader in(payload);
  uint64_t v = 0;
  switch (f.ElementWireType()) {
    case kFixed32: {
      uint32_t x = 0;
      while (in.Fixed32(x)) each(static_cast<uint64_t>(x));
      break;
    }
    case kFixed64:
      while (in.Fixed64(v)) each(v);
      break;
    default:
      while (in.Varint(v)) each(v);
      break;
  }
}

// Whether bytes frame as a message of type m whose known fields have fitting wire types.
bool Valid(const MessageType& m, std::string_view bytes) noexcept {
  // Looks at one level only: the bytes of a sub-message are not opened here but checked when Child
  // builds its reader or when they are passed to Decode in turn.
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    const Field* f = m.FindNumber(r.number);
    // Unknown numbers are passed over, so data from a newer schema still reads. NewReader and Fill
    // skip the same fields, which keeps the three walks in step.
    if (!f || f->code == kCodeNone) continue;
    if (!Fits(*f, r)) return false;
    if (r.wireType == kLengthDelimited && f->Numeric() && !PackedValid(*f, r.bytes)) return false;
  }
  return true;
}

Reader* NewReader(const MessageType* m, std::string_view bytes) {
  // Null means unreadable bytes; running out of memory throws instead.
  if (!Valid(*m, bytes)) return nullptr;
  auto r = std::make_unique<Reader>(m);
  // The caller's buffer may be gone after this call, so the input is copied first and parsed from
  // the copy, where the stored views will point.
  r->data.assign(bytes.data(), bytes.size());
  WireReader in(r->data);
  WireRecord rec;
  while (in.Record(rec)) {
    const Field* f = m->FindNumber(rec.number);
    if (!f || f->code == kCodeNone) continue;
    std::vector<WireValue>& vs = r->values[f->ordinal];
    // When a singular field occurs more than once, the last record wins; sub-messages are
    // replaced, not merged.
    if (!f->Repeated()) vs.clear();
    // Packed runs are spread out, so an index means the same in both encodings: a packed {1, 2}
    // followed by a single 3 gives three values.
    if (rec.wireType == kLengthDelimited && f->Numeric())
      ForEachPacked(*f, rec.bytes, [&](uint64_t v) { vs.push_back({v, {}}); });
    else
      vs.push_back({rec.value, rec.bytes});
  }
  return r.release();
}

// The sub-reader of field f at index (an empty message when absent or unreadable).
Reader* Child(Reader& r, const Field& f, size_t index) {
  // values was sized when the reader was made; a field the type has gained since lies beyond it
  // and counts as absent.
  static const std::vector<WireValue> none;
  const std::vector<WireValue>& vs = static_cast<size_t>(f.ordinal) < r.values.size() ? r.values[f.ordinal] : none;
  // All indices out of range share one key, so asking for element 5 and element 9 of a two-element
  // field returns the same empty sub-reader.
  size_t key = index < vs.size() ? index : static_cast<size_t>(-1);
  // The map keeps each sub-reader, so asking again returns the same handle. If building it throws,
  // the slot stays null and the next call tries again.
  auto& slot = r.children[{f.ordinal, key}];
  if (!slot) {
    Reader* c = key != static_cast<size_t>(-1) ? NewReader(f.message, vs[key].bytes) : nullptr;
    // Empty input passes Valid, so the fallback is not null. Unreadable bytes thus look like a
    // message with nothing set.
    slot.reset(c ? c : NewReader(f.message, {}));
    // Carries the nesting level that ReaderMessage tests.
    slot->depth = r.depth + 1;
  }
  return slot.get();
}

// --- Decoding into a table ------------------------------------------------------------------

// Pushes one decoded element (nil for an enum number that has no name).
void PushElement(lua_State* L, const Field& f, uint64_t raw) {
  switch (f.code) {
    case kCodeReal: lua_pushnumber(L, RealValue(f, raw)); break;
    case kCodeBool: lua_pushboolean(L, raw != 0); break;
    case kCodeEnum:
      if (const std::string* n = f.enumType->NameOf(static_cast<int32_t>(IntValue(f, raw))))
        lua_pushlstring(L, n->data(), n->size());
      else
        lua_pushnil(L);
      break;
    default: lua_pushinteger(L, IntValue(f, raw)); break;
  }
}

// Where repeated fields' arrays stand on the stack during one decode.
struct ArraySlot {
  // 0 means no array yet, which works because absolute stack indices start at 1.
  int index;
  lua_Integer count;
};

void Append(lua_State* L, ArraySlot& slot) {
  // A nil is dropped without being counted, so the array has no holes: enum numbers 1, 99, 2 with
  // no name for 99 give two entries.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_rawseti(L, slot.index, ++slot.count);
}

// Fills the table at tableIndex from bytes already checked by Valid. Only plain values live in
// this frame: the callback may raise.
void Fill(lua_State* L, const MessageType& m, std::string_view bytes, int cbIndex, int tableIndex) {
  const size_t nfields = m.fields.size();
  // Types of up to 32 fields use this frame, larger ones a userdata that Lua collects. A
  // std::vector could be leaked when the callback raises and Lua jumps out of this function.
  ArraySlot local[32];
  ArraySlot* slots = local;
  if (nfields > 32) slots = static_cast<ArraySlot*>(lua_newuserdata(L, nfields * sizeof(ArraySlot)));
  for (size_t i = 0; i < nfields; ++i) slots[i] = {0, 0};

  WireReader in(bytes);
  WireRecord r;
  while (in.Record(r)) {
    const Field* f = m.FindNumber(r.number);
    if (!f || f->code == kCodeNone) continue;
    // The array of each repeated field met so far stays on the stack, so room is asked for on
    // every record and not once at the start.
    luaL_checkstack(L, 6, "protobuf.c: message too deep");
    if (f->Repeated()) {
      ArraySlot& slot = slots[f->ordinal];
      // Made at the first record of the field, so a repeated field missing from the input leaves
      // no key in the table, while an empty packed run leaves an empty array.
      if (!slot.index) {
        lua_createtable(L, 4, 0);
        lua_pushlstring(L, f->name.data(), f->name.size());
        // One reference goes into the result table straight away; the other stays on the stack,
        // where Append finds it by index.
        lua_pushvalue(L, -2);
        lua_rawset(L, tableIndex);
        slot.index = lua_gettop(L);
      }
      if (r.wireType == kLengthDelimited && f->Numeric()) {
        ForEachPacked(*f, r.bytes, [&](uint64_t v) {
          PushElement(L, *f, v);
          Append(L, slot);
        });
        continue;
      }
    } else {
      // The key goes below the value for the lua_rawset at the end of the loop. A repeated
      // singular field overwrites the earlier value, and a nil from an unnamed enum number clears
      // the key.
      lua_pushlstring(L, f->name.data(), f->name.size());
    }
    if (f->code == kCodeMessage) {
      // cbIndex and tableIndex must be absolute, as the stack grows during the loop. The callback
      // gets the type name and the encoded bytes, and what it returns is stored as the value.
      lua_pushvalue(L, cbIndex);
      lua_pushlstring(L, f->message->name.data(), f->message->name.size());
      lua_pushlstring(L, r.bytes.data(), r.bytes.size());
      lua_call(L, 2, 1);
    } else if (f->code == kCodeString || f->code == kCodeBytes) {
      lua_pushlstring(L, r.bytes.data(), r.bytes.size());
    } else {
      PushElement(L, *f, r.value);
    }
    if (f->Repeated())
      Append(L, slots[f->ordinal]);
    else
      lua_rawset(L, tableIndex);
  }
}

// --- Module functions: environments ---------------------------------------------------------

int EnvNew(lua_State* L) {
  EnvHandle* e = nullptr;
  if (!Guard([&] { e = new EnvHandle(); })) return OutOfMemory(L);
  lua_pushlightuserdata(L, e);
  return 1;
}

int EnvRegister(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  std::string_view bytes = CheckBuffer(L, 2);
  bool ok = false;
  // A refusal and an exception both leave ok false, so one raise serves both, after Guard has
  // unwound.
  if (!Guard([&] { ok = e->env.Register(bytes); })) SetError(e->env, "register out of memory");
  if (!ok) return luaL_error(L, "register fail");
  return 0;
}

int EnvType(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  std::string_view type = CheckName(L, 2);
  const MessageType* m = e->env.MessageInterned(type);
  // Without a field name the answer is a boolean: whether the type is known.
  if (lua_isnoneornil(L, 3)) {
    lua_pushboolean(L, m != nullptr);
    return 1;
  }
  std::string_view name = CheckName(L, 3);
  const Field* f = m ? m->FindInterned(name) : nullptr;
  if (!f || f->code == kCodeNone) {
    lua_pushinteger(L, 0);
    return 1;
  }
  // The code with kCodeRepeated added for arrays; 0 above stands for an unknown type or field.
  // Message and enum fields return their type's name as a second result.
  lua_pushinteger(L, f->code + (f->Repeated() ? kCodeRepeated : 0));
  if (f->code == kCodeMessage) {
    PushView(L, f->message->name);
    return 2;
  }
  if (f->code == kCodeEnum) {
    PushView(L, f->enumType->name);
    return 2;
  }
  return 1;
}

int EnvEnumId(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  const EnumType* t = e->env.Enum(CheckName(L, 2));
  std::string_view name = CheckName(L, 3);
  const int32_t* n = t ? t->NumberOf(name) : nullptr;
  // An unknown enum and an unknown name both return no value.
  if (!n) return 0;
  lua_pushinteger(L, *n);
  return 1;
}

int LastError(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  PushView(L, e->env.lastError);
  // Reading clears the text, so a second call gives an empty string. Lua already has its own copy
  // by now.
  e->env.lastError.clear();
  return 1;
}

// --- Module functions: readers --------------------------------------------------------------

int ReaderNew(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  const MessageType* m = e->env.Message(CheckName(L, 2));
  std::string_view bytes = CheckBuffer(L, 3);
  if (!m) {
    SetError(e->env, "Proto not found");
    return 0;
  }
  Reader* r = nullptr;
  if (!Guard([&] { r = NewReader(m, bytes); })) return OutOfMemory(L);
  // Unknown types and unreadable bytes return nothing and leave the reason for LastError; bad
  // arguments and lack of memory raise.
  if (!r) {
    SetError(e->env, "decode context error");
    return 0;
  }
  lua_pushlightuserdata(L, r);
  return 1;
}

int ReaderDelete(lua_State* L) {
  // Nil and a null pointer are accepted as nothing to delete.
  if (lua_touserdata(L, 1) == nullptr) return 0;
  delete Check<Reader>(L, 1);
  return 0;
}

// The field and index arguments of a reader function; f is null for an unknown field.
struct ReaderAt {
  Reader* r;
  const Field* f;
  size_t index;
  bool present;
  const WireValue* value;
};
// Separates three cases for the readers below: f null for an unknown field, present false when the
// default applies, and value set otherwise. Indices count from 0, so two elements answer to 0 and
// 1, and a negative or larger index is absent. value points into the reader, whose values do not
// change after parsing.
ReaderAt CheckReaderAt(lua_State* L, bool withIndex = true) {
  ReaderAt a{Check<Reader>(L, 1), nullptr, 0, false, nullptr};
  std::string_view name = CheckName(L, 2);
  lua_Integer index = withIndex ? luaL_optinteger(L, 3, 0) : 0;
  a.f = a.r->type->Find(name);
  if (!a.f || a.f->code == kCodeNone) {
    a.f = nullptr;
    return a;
  }
  if (static_cast<size_t>(a.f->ordinal) >= a.r->values.size()) return a;  // added after the read
  const std::vector<WireValue>& vs = a.r->values[a.f->ordinal];
  if (index >= 0 && static_cast<size_t>(index) < vs.size()) {
    a.index = static_cast<size_t>(index);
    a.present = true;
    a.value = &vs[a.index];
  }
  return a;
}

// A present real is truncated, so 2.9 gives 2, and a present string or message gives 0. An unknown
// field gives 0 and not an error, unlike in the writer functions.
int ReaderInt(lua_State* L) {
  ReaderAt a = CheckReaderAt(L);
  lua_Integer v = 0;
  if (a.f && a.present && a.f->code != kCodeString && a.f->code != kCodeBytes && a.f->code != kCodeMessage)
    v = IntValue(*a.f, a.value->raw);
  else if (a.f && !a.present)
    v = a.f->code == kCodeReal ? Truncate(a.f->defaultReal) : a.f->defaultInt;
  lua_pushinteger(L, v);
  return 1;
}

int ReaderReal(lua_State* L) {
  ReaderAt a = CheckReaderAt(L);
  double v = 0;
  if (a.f && a.present && a.f->Numeric())
    v = RealValue(*a.f, a.value->raw);
  else if (a.f && !a.present)
    v = a.f->code == kCodeReal ? a.f->defaultReal : static_cast<double>(a.f->defaultInt);
  lua_pushnumber(L, v);
  return 1;
}

// A present enum gives its name, or an empty string for a number without one. Other present
// numeric fields give an empty string; they are not formatted.
int ReaderString(lua_State* L) {
  ReaderAt a = CheckReaderAt(L);
  if (!a.f) {
    lua_pushliteral(L, "");
  } else if (!a.present) {
    PushView(L, a.f->defaultString);
  } else if (a.f->code == kCodeString || a.f->code == kCodeBytes) {
    PushView(L, a.value->bytes);
  } else if (a.f->code == kCodeEnum) {
    const std::string* n = a.f->enumType->NameOf(static_cast<int32_t>(IntValue(*a.f, a.value->raw)));
    PushView(L, n ? std::string_view(*n) : std::string_view());
  } else {
    lua_pushliteral(L, "");
  }
  return 1;
}

int ReaderMessage(lua_State* L) {
  ReaderAt a = CheckReaderAt(L);
  if (!a.f || a.f->code != kCodeMessage) {
    // A null pointer and not nil: passing it on to another reader function raises in Check.
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  // A type may contain itself, and absent sub-messages are created on request, so a script could
  // descend without end. The root has depth 0 and 100 levels below it can be opened.
  if (a.r->depth >= kMaxDepth) return luaL_error(L, "%s: messages nested deeper than %d", a.r->type->name.c_str(), kMaxDepth);
  Reader* c = nullptr;
  if (!Guard([&] { c = Child(*a.r, *a.f, a.present ? a.index : static_cast<size_t>(-1)); })) return OutOfMemory(L);
  // Still owned by the parent reader, so the handle is valid only as long as that reader.
  lua_pushlightuserdata(L, c);
  return 1;
}

// Counts elements, packed or not; a singular field gives 0 or 1. No index argument is read here.
int ReaderSize(lua_State* L) {
  ReaderAt a = CheckReaderAt(L, false);
  bool known = a.f && static_cast<size_t>(a.f->ordinal) < a.r->values.size();
  lua_pushinteger(L, known ? static_cast<lua_Integer>(a.r->values[a.f->ordinal].size()) : 0);
  return 1;
}

// --- Module functions: writers --------------------------------------------------------------

int WriterNew(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  const MessageType* m = e->env.Message(CheckName(L, 2));
  if (!m) {
    SetError(e->env, "Proto not found");
    return 0;
  }
  Writer* w = nullptr;
  // A root writer has depth 0, from which WriterMessage counts.
  if (!Guard([&] { w = new Writer(m); })) return OutOfMemory(L);
  lua_pushlightuserdata(L, w);
  return 1;
}

int WriterDelete(lua_State* L) {
  if (lua_touserdata(L, 1) == nullptr) return 0;
  delete Check<Writer>(L, 1);
  return 0;
}

// The writer and field arguments; raises for an unknown field.
std::pair<Writer*, const Field*> CheckWriterField(lua_State* L) {
  Writer* w = Check<Writer>(L, 1);
  std::string_view name = CheckName(L, 2);
  const Field* f = w->type->FindInterned(name);
  // Writers raise on an unknown name, so a misspelt field is not lost without notice.
  if (!f || f->code == kCodeNone) luaL_error(L, "%s has no field %s", w->type->name.c_str(), lua_tostring(L, 2));
  return {w, f};
}

int WrongKind(lua_State* L, const Field& f, const char* what) {
  return luaL_error(L, "field %s (type %d) does not take %s", f.name.c_str(), f.type, what);
}

int WriterInt(lua_State* L) {
  auto [w, f] = CheckWriterField(L);
  if (!IntegerLike(*f) && f->code != kCodeReal) return WrongKind(L, *f, "an integer");
  int64_t v = 0;
  // A float is truncated toward zero. A value that is not of type number, such as nil or "12",
  // leaves v at 0.
  if (lua_isinteger(L, 3))
    v = lua_tointeger(L, 3);
  else if (lua_type(L, 3) == LUA_TNUMBER)
    v = Truncate(lua_tonumber(L, 3));
  Writer& wr = *w;
  const Field& fr = *f;
  if (!Guard([&] { WriteInt(wr, fr, v); })) return OutOfMemory(L);
  return 0;
}

int WriterReal(lua_State* L) {
  auto [w, f] = CheckWriterField(L);
  // Numeric strings pass here, as luaL_checknumber converts them. WriteReal truncates the number
  // when the field holds integers.
  double d = luaL_checknumber(L, 3);
  if (!f->Numeric()) return WrongKind(L, *f, "a number");
  Writer& wr = *w;
  const Field& fr = *f;
  if (!Guard([&] { WriteReal(wr, fr, d); })) return OutOfMemory(L);
  return 0;
}

int WriterString(lua_State* L) {
  auto [w, f] = CheckWriterField(L);
  std::string_view s = CheckName(L, 3);
  Writer& wr = *w;
  const Field& fr = *f;
  bool ok = true;
  if (f->code == kCodeEnum) {
    // An enum is given by name and written as its number; a name the enum lacks raises.
    const int32_t* n = f->enumType->NumberOf(s);
    if (!n) return luaL_error(L, "Write string error : %s", lua_tostring(L, 3));
    ok = Guard([&] { WriteInt(wr, fr, *n); });
  } else if (f->code == kCodeString || f->code == kCodeBytes) {
    ok = Guard([&] { WriteBytes(wr, fr, s); });
  } else {
    return WrongKind(L, *f, "a string");
  }
  if (!ok) return OutOfMemory(L);
  return 0;
}

int WriterMessage(lua_State* L) {
  auto [w, f] = CheckWriterField(L);
  if (f->code != kCodeMessage) return WrongKind(L, *f, "a message");
  if (w->depth >= kMaxDepth) return luaL_error(L, "%s: messages nested deeper than %d", w->type->name.c_str(), kMaxDepth);
  Writer* sub = nullptr;
  Writer& wr = *w;
  const Field* fp = f;
  if (!Guard([&] {
        // Held by the unique_ptr until it is in subs, so a failure while the vector grows frees
        // it; then subs is the owner. Each call adds one more record, which is how a repeated
        // field gets its elements.
        auto owned = std::make_unique<Writer>(fp->message, wr.depth + 1);
        wr.subs.emplace_back(fp, owned.get());
        sub = owned.release();
      }))
    return OutOfMemory(L);
  lua_pushlightuserdata(L, sub);
  return 1;
}

int WriterBuffer(lua_State* L) {
  Writer* w = Check<Writer>(L, 1);
  const std::string* out = nullptr;
  if (!Guard([&] { out = &w->Build(); })) return OutOfMemory(L);
  // Points into the writer's own string: it holds until this writer or one of its parents is built
  // again, or the writer is deleted. Pointer and length fit CheckBuffer and the table form of
  // MessageBytes.
  lua_pushlightuserdata(L, const_cast<char*>(out->data()));
  lua_pushinteger(L, static_cast<lua_Integer>(out->size()));
  return 2;
}

int WriterBufferString(lua_State* L) {
  Writer* w = Check<Writer>(L, 1);
  const std::string* out = nullptr;
  if (!Guard([&] { out = &w->Build(); })) return OutOfMemory(L);
  // Lua makes its own copy, so this result does not change with the writer.
  PushView(L, *out);
  return 1;
}

// --- Module functions: decoding into a table ------------------------------------------------

int Decode(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checktype(L, 3, LUA_TTABLE);
  const MessageType* m = e->env.Message(CheckName(L, 4));
  std::string_view bytes = CheckBuffer(L, 5);
  if (!m) {
    SetError(e->env, "Proto not found");
    lua_pushboolean(L, 0);
    return 1;
  }
  // The whole input is checked before Fill, so a false result means the table was not touched. A
  // callback that raises can still leave it partly filled.
  if (!Valid(*m, bytes)) {
    SetError(e->env, "decode context error");
    lua_pushboolean(L, 0);
    return 1;
  }
  Fill(L, *m, bytes, 2, 3);
  lua_pushboolean(L, 1);
  return 1;
}

// --- Module functions: patterns -------------------------------------------------------------

bool TokenFits(const Field& f, char token) {
  // An array takes 'a' whatever its element type. The integer tokens are interchangeable, since
  // the letters of each call decide the conversion.
  if (f.Repeated()) return token == 'a';
  switch (f.code) {
    case kCodeString: case kCodeBytes: case kCodeMessage: return token == 's';
    case kCodeReal: return token == 'F' || token == 'f';
    default: return token == 'd' || token == 'D' || token == 'b' || token == 'h' || token == 'c';
  }
}

// Parses "@name %x name %x ..." into p; false for a format that does not fit the type.
bool ParsePattern(Pattern& p, std::string_view format) {
  size_t i = 0;
  // Separators may also hold '@', so the leading sign needs no case of its own.
  auto skip = [&] {
    while (i < format.size() && (format[i] == ' ' || format[i] == '\t' || format[i] == '\n' || format[i] == '@')) ++i;
  };
  skip();
  while (i < format.size()) {
    size_t start = i;
    while (i < format.size() && format[i] != ' ' && format[i] != '\t' && format[i] != '\n' && format[i] != '%') ++i;
    std::string_view name = format.substr(start, i - start);
    while (i < format.size() && (format[i] == ' ' || format[i] == '\t' || format[i] == '\n')) ++i;
    // For "@id %d tags %a" the loop yields the entries id with 'd' and tags with 'a'. A missing
    // name, '%' or token letter fails; a format with no fields at all succeeds with no entries.
    if (name.empty() || i + 1 >= format.size() || format[i] != '%') return false;
    char token = format[i + 1];
    i += 2;
    const Field* f = p.type->Find(name);
    if (!f || f->code == kCodeNone || !TokenFits(*f, token)) return false;
    p.entries.push_back({f, token});
    skip();
  }
  for (size_t k = 0; k < p.entries.size(); ++k) p.byNumber.push_back(k);
  // Entries with numbers 5, 1, 3 give the order 1, 2, 0. The stable sort keeps a field listed
  // twice in format order.
  std::stable_sort(p.byNumber.begin(), p.byNumber.end(), [&](size_t a, size_t b) {
    return p.entries[a].field->number < p.entries[b].field->number;
  });
  return true;
}

int PatternNew(lua_State* L) {
  EnvHandle* e = Check<EnvHandle>(L, 1);
  std::string_view type = CheckName(L, 2);
  std::string_view format = CheckName(L, 3);
  const MessageType* m = e->env.Message(type);
  Pattern* p = nullptr;
  bool ok = Guard([&] {
    // Leaves p null, so an unknown type and a bad format end in the same error below. A
    // half-filled pattern is freed by its unique_ptr.
    if (!m) return;
    auto made = std::make_unique<Pattern>();
    made->type = m;
    if (ParsePattern(*made, format)) p = made.release();
  });
  if (!ok) return OutOfMemory(L);
  if (!p) return luaL_error(L, "create patten %s (%s) failed", lua_tostring(L, 2), lua_tostring(L, 3));
  lua_pushlightuserdata(L, p);
  return 1;
}

int PatternDelete(lua_State* L) {
  if (lua_touserdata(L, 1) == nullptr) return 0;
  delete Check<Pattern>(L, 1);
  return 0;
}

int LetterSize(char c) {
  switch (c) {
    case 'b': case 'i': return 4;
    case 'r': case 'd': return 8;
    case 's': case 'm': return 16;
    case 'B': case 'I': case 'R': case 'D': case 'S': case 'M': return 64;
    default: return -1;
  }
}

// Adds up fixed sizes per letter: "irS" gives 4 + 8 + 64 = 76. Packing and unpacking do not use
// the result.
int PatternSize(lua_State* L) {
  std::string_view letters = CheckName(L, 1);
  lua_Integer size = 0;
  for (char c : letters) {
    int n = LetterSize(c);
    if (n < 0) return luaL_error(L, "bad pattern letter '%c'", c);
    size += n;
  }
  lua_pushinteger(L, size);
  return 1;
}

// Whether a Lua letter can stand for field f.
bool LetterFits(const Field& f, char c) {
  // Upper case marks an array, so the case must agree with the field before the letter is looked
  // at.
  bool upper = c >= 'A' && c <= 'Z';
  if (upper != f.Repeated()) return false;
  // Setting bit 0x20 lowers an ASCII letter, 'I' (0x49) to 'i' (0x69), so one case serves scalar
  // and array.
  switch (c | 0x20) {
    case 'i': case 'd': case 'b': return IntegerLike(f);
    case 'r': return f.code == kCodeReal;
    case 's': return f.code == kCodeString || f.code == kCodeBytes;
    case 'm': return f.code == kCodeMessage;
    default: return false;
  }
}

// The bytes of an "m" value at the top of the stack: a string, or a {pointer, length} table.
// Raises when it is neither.
std::string_view MessageBytes(lua_State* L, int i) {
  // i must be absolute, because the pushes below would shift a relative index. The returned view
  // borrows the string or the pointed-to block.
  if (lua_type(L, i) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return {s, n};
  }
  if (lua_type(L, i) == LUA_TTABLE) {
    lua_rawgeti(L, i, 1);
    lua_rawgeti(L, i, 2);
    void* p = lua_touserdata(L, -2);
    int isnum = 0;
    lua_Integer n = lua_tointegerx(L, -1, &isnum);
    bool light = lua_islightuserdata(L, -2);
    lua_pop(L, 2);
    // Length 0 is accepted whatever the first element is.
    if (isnum && n == 0) return {};
    if (light && p && isnum && n > 0) return {static_cast<const char*>(p), static_cast<size_t>(n)};
  }
  luaL_error(L, "a sub-message must be an encoded string or a {pointer, length} table");
  return {};
}

// Checks one value (or array element) of letter c at stack index i; raises when it does not fit.
void CheckValue(lua_State* L, char c, int i, int arg) {
  switch (c | 0x20) {
    case 'i': case 'd':
      // 3 and 3.0 pass, 3.5 and NaN raise. lua_type keeps numeric strings out.
      if (!lua_isinteger(L, i) && !(lua_type(L, i) == LUA_TNUMBER && lua_tonumber(L, i) == std::floor(lua_tonumber(L, i))))
        luaL_error(L, "bad argument #%d (integer expected, got %s)", arg, luaL_typename(L, i));
      break;
    case 'r':
      if (lua_type(L, i) != LUA_TNUMBER) luaL_error(L, "bad argument #%d (number expected, got %s)", arg, luaL_typename(L, i));
      break;
    case 's':
      // Numbers are refused, although Lua could convert them, so the lua_tolstring in PackValue
      // has nothing to convert.
      if (lua_type(L, i) != LUA_TSTRING) luaL_error(L, "bad argument #%d (string expected, got %s)", arg, luaL_typename(L, i));
      break;
    case 'm': MessageBytes(L, i); break;
    default: break;  // 'b': any value
  }
}

int64_t IntegerAt(lua_State* L, int i) {
  int isint = 0;
  lua_Integer v = lua_tointegerx(L, i, &isint);
  // Reached by whole floats beyond the integer range, such as 1e300, which are written as 0.
  return isint ? v : Truncate(lua_tonumber(L, i));
}

// Appends the value of letter c at stack index i as field f (records of the pattern's output).
void PackValue(lua_State* L, std::string& out, const Field& f, char c, int i) {
  switch (c | 0x20) {
    case 'i': case 'd': case 'b': {
      // 'b' follows Lua's truth rule, so the number 0 counts as true and is written as 1.
      int64_t v = (c | 0x20) == 'b' ? lua_toboolean(L, i) : IntegerAt(L, i);
      // Cuts to 32 bits even for a 64-bit field: 4294967301 becomes 5.
      if ((c | 0x20) == 'i') v = static_cast<int32_t>(static_cast<uint32_t>(v));
      if (!f.Repeated() && SkipsDefault(f) && Normalize(f, v) == Normalize(f, f.defaultInt)) return;
      // In a packed run out is the scratch string, and PatternPack writes the single key for the
      // run.
      if (!f.packed) PutKey(out, f.number, f.ElementWireType());
      PutInt(out, f, v);
      return;
    }
    case 'r': {
      double d = lua_tonumber(L, i);
      if (!f.Repeated() && SkipsDefault(f) && d == f.defaultReal && std::signbit(d) == std::signbit(f.defaultReal)) return;
      if (!f.packed) PutKey(out, f.number, f.ElementWireType());
      PutReal(out, f, d);
      return;
    }
    case 's': {
      size_t n = 0;
      const char* s = lua_tolstring(L, i, &n);
      std::string_view v(s, n);
      if (!f.Repeated() && SkipsDefault(f) && (f.code == kCodeBytes ? v.empty() : v == f.defaultString)) return;
      PutBytes(out, f.number, v);
      return;
    }
    case 'm': PutBytes(out, f.number, MessageBytes(L, i)); return;
    default: return;
  }
}

int PatternPack(lua_State* L) {
  Pattern* p = Check<Pattern>(L, 1);
  std::string_view letters = CheckName(L, 2);
  // Letter k describes argument 4 + k. Argument 3 is not read here, nor in PatternUnpack.
  constexpr int kFirst = 4;
  if (letters.size() != p->entries.size())
    return luaL_error(L, "pattern of %d fields given %d letters", static_cast<int>(p->entries.size()),
                      static_cast<int>(letters.size()));
  luaL_checkstack(L, 4, nullptr);
  // Every value is checked before anything is written.
  for (size_t k = 0; k < letters.size(); ++k) {
    char c = letters[k];
    int arg = kFirst + static_cast<int>(k);
    if (!LetterFits(*p->entries[k].field, c))
      return luaL_error(L, "pattern letter '%c' does not fit field %s", c, p->entries[k].field->name.c_str());
    if (c >= 'A' && c <= 'Z') {
      if (!lua_istable(L, arg)) return luaL_error(L, "need table for array type");
      lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, arg));
      for (lua_Integer j = 1; j <= n; ++j) {
        lua_rawgeti(L, arg, j);
        CheckValue(L, c, lua_gettop(L), arg);
        lua_pop(L, 1);
      }
    } else {
      // An explicit nil is a false value for 'b', while a missing argument raises.
      if (lua_isnone(L, arg)) return luaL_error(L, "bad argument #%d (value expected)", arg);
      CheckValue(L, c, arg, arg);
    }
  }
  Pattern& pr = *p;
  bool ok = Guard([&] {
    std::string& out = pr.out;
    out.clear();
    // Records come out in ascending field number, while k still selects the letter and argument:
    // numbers 5, 1, 3 take arguments 5, 6, 4 in turn.
    for (size_t k : pr.byNumber) {
      const Field& f = *pr.entries[k].field;
      char c = letters[k];
      int arg = kFirst + static_cast<int>(k);
      if (!f.Repeated()) {
        PackValue(L, out, f, c, arg);
        continue;
      }
      // A packed run needs its length before its bytes, so it is gathered aside first. One scratch
      // string is enough, as fields are finished one at a time.
      std::string& target = f.packed ? pr.packed : out;
      if (f.packed) target.clear();
      lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, arg));
      for (lua_Integer j = 1; j <= n; ++j) {
        lua_rawgeti(L, arg, j);
        PackValue(L, target, f, c, lua_gettop(L));
        lua_pop(L, 1);
      }
      // An empty array writes no record.
      if (f.packed && !pr.packed.empty()) PutBytes(out, f.number, pr.packed);
    }
  });
  if (!ok) return OutOfMemory(L);
  PushView(L, p->out);
  return 1;
}

// Pushes the unpacked value of one record element as letter c.
void PushUnpacked(lua_State* L, const Field& f, char c, const WireRecord& r, uint64_t raw) {
  switch (c | 0x20) {
    case 'i': lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(IntValue(f, raw)))); break;
    case 'd': lua_pushinteger(L, IntValue(f, raw)); break;
    case 'b': lua_pushboolean(L, IntValue(f, raw) != 0); break;
    case 'r': lua_pushnumber(L, RealValue(f, raw)); break;
    case 's': PushView(L, r.bytes); break;
    case 'm':
      lua_createtable(L, 2, 0);
      // The table refers to the caller's input and copies nothing, so the script must keep that
      // input alive while it uses the sub-message.
      lua_pushlightuserdata(L, const_cast<char*>(r.bytes.data()));
      lua_rawseti(L, -2, 1);
      lua_pushinteger(L, static_cast<lua_Integer>(r.bytes.size()));
      lua_rawseti(L, -2, 2);
      break;
    default: lua_pushnil(L); break;
  }
}

void PushDefault(lua_State* L, const Field& f, char c, std::string_view input) {
  switch (c | 0x20) {
    case 'i': case 'd': lua_pushinteger(L, f.defaultInt); break;
    case 'b': lua_pushboolean(L, f.defaultInt != 0); break;
    case 'r': lua_pushnumber(L, f.defaultReal); break;
    case 's': PushView(L, f.defaultString); break;
    case 'm': {
      WireRecord empty;
      // An empty view that keeps the input's pointer, so an absent sub-message has the same
      // {pointer, length} shape, with length 0.
      empty.bytes = input.substr(0, 0);
      PushUnpacked(L, f, c, empty, 0);
      break;
    }
    default: lua_pushnil(L); break;
  }
}

int PatternUnpack(lua_State* L) {
  Pattern* p = Check<Pattern>(L, 1);
  std::string_view letters = CheckName(L, 2);
  std::string_view bytes = CheckBuffer(L, 4);
  if (letters.size() != p->entries.size())
    return luaL_error(L, "pattern of %d fields given %d letters", static_cast<int>(p->entries.size()),
                      static_cast<int>(letters.size()));
  for (size_t k = 0; k < letters.size(); ++k)
    if (!LetterFits(*p->entries[k].field, letters[k]))
      return luaL_error(L, "pattern letter '%c' does not fit field %s", letters[k], p->entries[k].field->name.c_str());
  // Unreadable input returns no values at all, so it differs from an empty message, which yields
  // defaults.
  if (!Valid(*p->type, bytes)) return 0;
  // One result per letter stays on the stack, with 8 slots to work in.
  luaL_checkstack(L, static_cast<int>(letters.size()) + 8, "protobuf.c: too many pattern fields");
  for (size_t k = 0; k < letters.size(); ++k) {
    const Field& f = *p->entries[k].field;
    char c = letters[k];
    // Each field scans the input from the start, so results come in letter order whatever the
    // order on the wire; the cost is letters times records.
    WireReader in(bytes);
    WireRecord r;
    if (f.Repeated()) {
      lua_newtable(L);
      lua_Integer n = 0;
      while (in.Record(r)) {
        if (r.number != f.number) continue;
        if (r.wireType == kLengthDelimited && f.Numeric()) {
          ForEachPacked(f, r.bytes, [&](uint64_t v) {
            PushUnpacked(L, f, c, r, v);
            lua_rawseti(L, -2, ++n);
          });
        } else {
          PushUnpacked(L, f, c, r, r.value);
          lua_rawseti(L, -2, ++n);
        }
      }
      continue;
    }
    bool found = false;
    WireRecord last;
    while (in.Record(r))
      if (r.number == f.number) {
        // Overwritten by later records, so the last one wins, as in NewReader.
        last = r;
        found = true;
      }
    if (found)
      PushUnpacked(L, f, c, last, last.value);
    else
      PushDefault(L, f, c, bytes);
  }
  return static_cast<int>(letters.size());
}

// --- Module functions: the collector --------------------------------------------------------

int CollectorGc(lua_State* L) {
  auto** slot = static_cast<Collector**>(luaL_checkudata(L, 1, kCollectorMeta));
  // The slot is null when the collector was closed before or was never filled; deleting null does
  // nothing.
  delete *slot;
  *slot = nullptr;
  return 0;
}

int NewCollector(lua_State* L) {
  EnvHandle* e = lua_isnoneornil(L, 1) ? nullptr : Check<EnvHandle>(L, 1);
  auto** slot = static_cast<Collector**>(lua_newuserdata(L, sizeof(Collector*)));
  *slot = nullptr;
  // Pushes the metatable whether new or already registered; __gc is set the first time only.
  if (luaL_newmetatable(L, kCollectorMeta)) {
    lua_pushcfunction(L, CollectorGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  Collector* c = nullptr;
  // The slot already holds null and has its metatable, so if this fails, a later __gc finds
  // nothing to free.
  if (!Guard([&] { c = new Collector(); })) return OutOfMemory(L);
  // Adopted once nothing can fail any more. From here the collector owns the environment, which
  // must not be given to a second one.
  c->env = e;
  *slot = c;
  return 1;
}

Collector* CheckCollector(lua_State* L) {
  auto** slot = static_cast<Collector**>(luaL_checkudata(L, 1, kCollectorMeta));
  if (!*slot) luaL_error(L, "the collector is closed");
  return *slot;
}

int AddPattern(lua_State* L) {
  Collector* c = CheckCollector(L);
  Pattern* p = Check<Pattern>(L, 2);
  // Passes ownership to the collector: add a pattern once and do not call PatternDelete on it
  // afterwards. If this fails, it still belongs to the caller.
  if (!Guard([&] { c->patterns.push_back(p); })) return OutOfMemory(L);
  return 0;
}

int AddReader(lua_State* L) {
  Collector* c = CheckCollector(L);
  Reader* r = Check<Reader>(L, 2);
  // The same transfer as for patterns, meant for readers from ReaderNew; sub-readers already have
  // an owner.
  if (!Guard([&] { c->readers.push_back(r); })) return OutOfMemory(L);
  return 0;
}

// The names scripts call. "_gc" is no metamethod but makes a collector, whose own __gc does the
// freeing.
const luaL_Reg kFunctions[] = {
    {"_env_new", EnvNew},
    {"_env_register", EnvRegister},
    {"_env_type", EnvType},
    {"_env_enum_id", EnvEnumId},
    {"_last_error", LastError},
    {"_rmessage_new", ReaderNew},
    {"_rmessage_delete", ReaderDelete},
    {"_rmessage_int", ReaderInt},
    {"_rmessage_real", ReaderReal},
    {"_rmessage_string", ReaderString},
    {"_rmessage_message", ReaderMessage},
    {"_rmessage_size", ReaderSize},
    {"_wmessage_new", WriterNew},
    {"_wmessage_delete", WriterDelete},
    {"_wmessage_int", WriterInt},
    {"_wmessage_real", WriterReal},
    {"_wmessage_string", WriterString},
    {"_wmessage_message", WriterMessage},
    {"_wmessage_buffer", WriterBuffer},
    {"_wmessage_buffer_string", WriterBufferString},
    {"_decode", Decode},
    {"_pattern_new", PatternNew},
    {"_pattern_delete", PatternDelete},
    {"_pattern_size", PatternSize},
    {"_pattern_pack", PatternPack},
    {"_pattern_unpack", PatternUnpack},
    {"_gc", NewCollector},
    {"_add_pattern", AddPattern},
    {"_add_rmessage", AddReader},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace ZV::Script::Protobuf

extern "C" int luaopen_protobuf_c(lua_State* L) {
  // The functions get no upvalues: what lasts between calls sits behind the handles, apart from
  // the collector's metatable in the registry.
  luaL_newlib(L, ZV::Script::Protobuf::kFunctions);
  return 1;
}
