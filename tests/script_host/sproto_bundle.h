#pragma once
// Builds sproto schema bundles for tests, benchmarks and fuzz seeds: records written slot by slot
// (Record), and whole bundles from type and protocol lists given in bundle order.
#include <cstdint>
#include <string>
#include <vector>

namespace vd::sproto::testing {

inline void PutLE(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// 4-byte length, then the bytes.
inline std::string Block(const std::string& bytes) {
  std::string s;
  PutLE(s, bytes.size(), 4);
  return s + bytes;
}

// An array block's content: each element as a Block.
inline std::string Elements(const std::vector<std::string>& elements) {
  std::string s;
  for (const std::string& e : elements) s += Block(e);
  return s;
}

// One struct, fields added in ascending tag order.
class Record {
 public:
  Record& Inline(int tag, uint32_t value) { return Add(tag, true, value, {}); }
  Record& Data(int tag, std::string bytes) { return Add(tag, false, 0, std::move(bytes)); }
  // A raw slot value, for malformed records.
  Record& Slot(uint16_t raw) {
    slots_.push_back(raw);
    return *this;
  }
  std::string Encode() const {
    std::string s;
    PutLE(s, slots_.size(), 2);
    for (uint16_t v : slots_) PutLE(s, v, 2);
    return s + data_;
  }

 private:
  Record& Add(int tag, bool isInline, uint32_t value, std::string bytes) {
    if (int gap = tag - last_ - 1; gap > 0) slots_.push_back(uint16_t(2 * gap - 1));
    last_ = tag;
    if (isInline) {
      slots_.push_back(uint16_t((value + 1) * 2));
    } else {
      slots_.push_back(0);
      data_ += Block(bytes);
    }
    return *this;
  }
  std::vector<uint16_t> slots_;
  std::string data_;
  int last_ = -1;
};

struct FieldDef {
  std::string name;
  int tag;
  int buildin = -1;  // 0 integer, 1 boolean, 2 string, 3 double; -1 for a struct
  int type = -1;     // struct: type index; integer: decimals; string: 1 for binary
  bool array = false;
  int key = -1;
  bool map = false;
};
struct TypeDef {
  std::string name;
  std::vector<FieldDef> fields;
};
struct ProtocolDef {
  std::string name;
  int tag;
  int request = -1;
  int response = -1;
  bool confirm = false;
};

inline std::string FieldRecord(const FieldDef& f) {
  Record r;
  r.Data(0, f.name);
  if (f.buildin >= 0) r.Inline(1, uint32_t(f.buildin));
  if (f.type >= 0) r.Inline(2, uint32_t(f.type));
  r.Inline(3, uint32_t(f.tag));
  if (f.array) r.Inline(4, 1);
  if (f.key >= 0) r.Inline(5, uint32_t(f.key));
  if (f.map) r.Inline(6, 1);
  return r.Encode();
}

inline std::string TypeRecord(const TypeDef& t) {
  Record r;
  r.Data(0, t.name);
  if (!t.fields.empty()) {
    std::vector<std::string> fields;
    for (const FieldDef& f : t.fields) fields.push_back(FieldRecord(f));
    r.Data(1, Elements(fields));
  }
  return r.Encode();
}

inline std::string ProtocolRecord(const ProtocolDef& p) {
  Record r;
  r.Data(0, p.name).Inline(1, uint32_t(p.tag));
  if (p.request >= 0) r.Inline(2, uint32_t(p.request));
  if (p.response >= 0) r.Inline(3, uint32_t(p.response));
  if (p.confirm) r.Inline(4, 1);
  return r.Encode();
}

inline std::string Bundle(const std::vector<TypeDef>& types, const std::vector<ProtocolDef>& protocols = {}) {
  Record group;
  if (!types.empty()) {
    std::vector<std::string> records;
    for (const TypeDef& t : types) records.push_back(TypeRecord(t));
    group.Data(0, Elements(records));
  }
  if (!protocols.empty()) {
    std::vector<std::string> records;
    for (const ProtocolDef& p : protocols) records.push_back(ProtocolRecord(p));
    group.Data(1, Elements(records));
  }
  return group.Encode();
}

// A Lua string literal holding `bytes` exactly.
inline std::string LuaLiteral(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string s = "\"";
  for (unsigned char c : bytes) {
    s += "\\x";
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s + "\"";
}

// Bytes from text such as "07 00 10 00".
inline std::string Hex(const std::string& text) {
  std::string s;
  int nibbles = 0, value = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) continue;
    value = value * 16 + d;
    if (++nibbles == 2) s.push_back(char(value)), nibbles = 0, value = 0;
  }
  return s;
}

}  // namespace vd::sproto::testing
