#pragma once
// The sproto wire format without Lua: the schema model and its loader, the reader of one encoded
// struct, the growable output buffer of the encoder, and the zero-packing of messages.
//
// Rules:
// - Everything here reads outside input: every count, length and offset is checked against the
//   bytes left before it is used; a malformed input is a failure result, never a read past the end.
// - Nothing here throws except std::bad_alloc from the schema loader, which LoadSchema catches.
// - StructReader and EncodeBuffer are trivially destructible, so that the Lua glue can keep them
//   in frames that a Lua error may leave.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::sproto {

enum class Kind : uint8_t { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

// Encodings above this size are refused by the encoder.
inline constexpr size_t kMaxEncodedSize = 16 * 1024 * 1024;
// Deepest nesting of structs the encoder and decoder follow.
inline constexpr int kMaxDepth = 64;

struct Field {
  std::string name;
  int tag = 0;
  Kind kind = Kind::Integer;
  bool array = false;
  bool binary = false;
  int decimals = 0;            // n of integer(n); 0 for a plain integer
  int64_t multiplier = 1;      // 10^decimals
  int type = -1;               // element type (index into Schema::types) of a struct field
  int keyTag = -1;             // tag of the main index, or of a map's key field
  bool map = false;            // a two-field map
  // Resolved once every type is read: indexes into the element type's fields, -1 when missing.
  int keyField = -1;
  int valueField = -1;
};

struct Schema;

struct Type {
  const Schema* owner = nullptr;
  std::string name;
  std::vector<Field> fields;  // ascending tags
  size_t maxHeader = 2;       // header plus the most slots an encoding of this type can use
};

struct Protocol {
  std::string name;
  int tag = 0;
  int request = -1;   // type index or -1
  int response = -1;  // type index or -1
  bool confirm = false;
};

struct Schema {
  std::vector<Type> types;
  std::vector<Protocol> protocols;  // ascending tags

  const Type* FindType(std::string_view name) const;
  const Protocol* FindProtocol(std::string_view name) const;
  const Protocol* FindProtocol(int64_t tag) const;
};

// Reads a schema bundle. Null when it is malformed; `reason` then says why.
std::unique_ptr<Schema> LoadSchema(std::span<const uint8_t> bundle, std::string* reason = nullptr);

// Little-endian reads of unaligned bytes.
inline uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32; }

// One present field of an encoded struct.
struct WireField {
  int64_t tag;
  bool isInline;
  uint32_t value;       // inline value
  const uint8_t* data;  // data block
  uint32_t size;
};

// Walks the fields of one encoded struct in wire order (tags ascending).
class StructReader {
 public:
  // False when the header or the slots pass the end.
  bool Open(const uint8_t* p, size_t n);
  // 1 with the next present field, 0 at the end, -1 when a data block passes the end.
  int Next(WireField& f);
  // Bytes the struct used (header, slots and data blocks); valid once Next answered 0.
  size_t Used() const { return size_t(data_ - begin_); }
  uint32_t SlotCount() const { return count_; }

 private:
  const uint8_t* begin_ = nullptr;
  const uint8_t* slots_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t left_ = 0;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  int64_t tag_ = -1;
};

// The encoder's output: a malloc'd block that only grows, up to kMaxEncodedSize.
struct EncodeBuffer {
  uint8_t* data;
  size_t size;
  size_t capacity;

  // Room for `extra` more bytes; false when that passes the limit or memory runs out.
  bool Reserve(size_t extra) {
    if (extra <= capacity - size) return true;
    return Grow(extra);
  }
  bool Grow(size_t extra);
  void Release();
};

// The largest output Pack can give for n input bytes.
inline size_t PackBound(size_t n) { return (n + 2047) / 2048 * 2 + n + 2; }
// Zero-packs `in` into `out` (at least PackBound(in.size()) bytes); answers the bytes written.
size_t Pack(std::span<const uint8_t> in, uint8_t* out);
// The size Unpack gives for `in`, or -1 when `in` is not a valid packed stream.
int64_t UnpackedSize(std::span<const uint8_t> in);
// Unpacks a stream that UnpackedSize accepted into `out` (UnpackedSize bytes).
void Unpack(std::span<const uint8_t> in, uint8_t* out);

}  // namespace vd::sproto
