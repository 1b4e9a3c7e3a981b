/*
 * Turns a binary sproto bundle into a Schema, and also holds the record reader, the encode
 * buffer's memory handling and the zero-packing codec. LoadSchema runs a Loader, which walks
 * nested records with StructReader: the group, then its types with their fields, then its
 * protocols. Only after that are protocols sorted and key fields resolved, because both steps need
 * the full lists. Pack, UnpackedSize and Unpack work on plain bytes and need no schema;
 * UnpackedSize has to come before Unpack.
 */
#include "script_host/sproto_codec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

namespace vd::sproto {

const Type* Schema::FindType(std::string_view name) const {
  for (const Type& t : types)
    if (t.name == name) return &t;
  return nullptr;
}

const Protocol* Schema::FindProtocol(std::string_view name) const {
  for (const Protocol& p : protocols)
    if (p.name == name) return &p;
  return nullptr;
}

// The binary search depends on Load having sorted protocols by tag. Among equal tags it returns
// the one listed first in the bundle, since that sort is stable.
const Protocol* Schema::FindProtocol(int64_t tag) const {
  auto it = std::lower_bound(protocols.begin(), protocols.end(), tag,
                             [](const Protocol& p, int64_t t) { return p.tag < t; });
  return it != protocols.end() && it->tag == tag ? &*it : nullptr;
}

// A record is a 2-byte slot count, 2 bytes per slot, then the data blocks. A refused block leaves
// the reader's earlier state untouched.
bool StructReader::Open(const uint8_t* p, size_t n) {
  if (n < 2) return false;
  uint32_t count = ReadU16(p);
  // Dividing what is left avoids any overflow in the count: with n = 7 and count = 3, (7 - 2) / 2
  // = 2 slots fit, so the record is refused.
  if ((n - 2) / 2 < count) return false;
  begin_ = p;
  slots_ = p + 2;
  data_ = slots_ + 2 * size_t(count);
  left_ = n - 2 - 2 * size_t(count);
  count_ = count;
  next_ = 0;
  tag_ = -1;
  return true;
}

// Returns 1 with a field, 0 after the last slot, -1 when a data block passes the end. An odd slot
// skips tags, zero means the value is the next data block, and other even slots carry the value
// themselves. Slots 4, 3, 0 give tag 0 with inline value 1, a skip of tags 1 and 2, then tag 3
// with a data block.
int StructReader::Next(WireField& f) {
  while (next_ < count_) {
    uint32_t v = ReadU16(slots_ + 2 * size_t(next_++));
    if (v & 1) {
      tag_ += (v + 1) / 2;
      continue;
    }
    ++tag_;
    f.tag = tag_;
    if (v == 0) {
      if (left_ < 4) return -1;
      uint32_t size = ReadU32(data_);
      if (left_ - 4 < size) return -1;
      f.isInline = false;
      f.value = 0;
      // The field points into the caller's block, so it is valid only as long as those bytes are.
      f.data = data_ + 4;
      f.size = size;
      data_ += 4 + size_t(size);
      left_ -= 4 + size_t(size);
    } else {
      f.isInline = true;
      // The offset of one keeps slot 0 free as the data block mark: slot 2 means 0, and the
      // largest inline value is 65534 / 2 - 1 = 32766.
      f.value = v / 2 - 1;
      f.data = nullptr;
      f.size = 0;
    }
    return 1;
  }
  return 0;
}

bool EncodeBuffer::Grow(size_t extra) {
  if (extra > kMaxEncodedSize || size + extra > kMaxEncodedSize) return false;
  size_t need = size + extra;
  // Doubling keeps repeated appends cheap, and need wins when it is larger: capacity 256 becomes
  // 512 for a need of 300 but 2000 for a need of 2000. The clamp below still covers need, which
  // was checked against the same limit.
  size_t cap = std::max<size_t>(capacity < 256 ? 256 : capacity * 2, need);
  if (cap > kMaxEncodedSize) cap = kMaxEncodedSize;
  auto* p = static_cast<uint8_t*>(std::realloc(data, cap));
  // A failed realloc leaves the old block allocated, so data and capacity stay as they were and
  // Release can still free it.
  if (!p) return false;
  data = p;
  capacity = cap;
  return true;
}

void EncodeBuffer::Release() {
  std::free(data);
  data = nullptr;
  size = capacity = 0;
}

namespace {

// The elements of an array block of the bundle: each a 4-byte length and that many bytes.
template <typename F>
bool ForEachRecord(const uint8_t* p, size_t n, F&& each) {
  // An empty block succeeds without calling each. False means either bad framing or a refusal by
  // each, which callers tell apart by whether a reason was set.
  while (n > 0) {
    if (n < 4) return false;
    uint32_t size = ReadU32(p);
    if (n - 4 < size) return false;
    if (!each(p + 4, size_t(size))) return false;
    p += 4 + size_t(size);
    n -= 4 + size_t(size);
  }
  return true;
}

struct Loader {
  std::string* reason;
  bool Fail(const char* why) {
    if (reason) *reason = why;
    return false;
  }

  // Opens a record that must use its block exactly and have at most `maxSlots` slots.
  bool OpenRecord(StructReader& r, const uint8_t* p, size_t n, uint32_t maxSlots, const char* what) {
    if (!r.Open(p, n)) return Fail(what);
    if (r.SlotCount() > maxSlots) return Fail(what);
    return true;
  }
  bool CloseRecord(StructReader& r, size_t n, const char* what) {
    // Used() is compared once Next has returned 0, so trailing bytes after the last data block are
    // refused.
    if (r.Used() != n) return Fail(what);
    return true;
  }

  bool ReadField(const uint8_t* p, size_t n, size_t typeCount, Field& f) {
    StructReader r;
    if (!OpenRecord(r, p, n, 7, "bad field record")) return false;
    bool haveName = false, haveTag = false, haveBuildin = false, haveType = false;
    uint32_t buildin = 0, type = 0;
    WireField w;
    int got;
    while ((got = r.Next(w)) == 1) {
      if (w.tag == 0) {
        if (w.isInline) return Fail("field name is not a string");
        f.name.assign(reinterpret_cast<const char*>(w.data), w.size);
        haveName = true;
        continue;
      }
      if (w.tag > 6) return Fail("unknown field attribute");
      if (!w.isInline) return Fail("field attribute is not inline");
      switch (w.tag) {
        case 1: buildin = w.value, haveBuildin = true; break;
        case 2: type = w.value, haveType = true; break;
        case 3: f.tag = int(w.value), haveTag = true; break;
        case 4: f.array = w.value != 0; break;
        case 5: f.keyTag = int(w.value); break;
        case 6: f.map = w.value != 0; break;
      }
    }
    if (got < 0) return Fail("field record passes its end");
    if (!CloseRecord(r, n, "field record does not fill its block")) return false;
    if (!haveName || !haveTag) return Fail("field without name or tag");
    // The type attribute is interpreted only after the loop, as its meaning depends on the
    // built-in one: decimal digits for an integer, 1 for a binary string, and an index into the
    // type array when no built-in type is given.
    if (haveBuildin) {
      if (buildin >= 4) return Fail("unknown built-in type");
      f.kind = Kind(buildin);
      if (haveType && f.kind == Kind::Integer) {
        // 10^18 is the largest power of ten that fits a signed 64-bit integer. A precision of 2
        // multiplies the factor by 100.
        if (type > 18) return Fail("decimal precision too large");
        f.decimals = int(type);
        for (uint32_t i = 0; i < type; ++i) f.multiplier *= 10;
      } else if (haveType && f.kind == Kind::String) {
        f.binary = type == 1;
      }
    } else {
      if (!haveType) return Fail("field without a type");
      if (type >= typeCount) return Fail("field type index out of range");
      f.kind = Kind::Struct;
      f.type = int(type);
    }
    return true;
  }

  bool ReadType(const uint8_t* p, size_t n, size_t typeCount, Type& t) {
    StructReader r;
    if (!OpenRecord(r, p, n, 2, "bad type record")) return false;
    if (r.SlotCount() == 0) return Fail("empty type record");
    bool haveName = false;
    WireField w;
    int got;
    while ((got = r.Next(w)) == 1) {
      if (w.tag > 1 || w.isInline) return Fail("bad type record");
      if (w.tag == 0) {
        t.name.assign(reinterpret_cast<const char*>(w.data), w.size);
        haveName = true;
        continue;
      }
      bool ok = ForEachRecord(w.data, w.size, [&](const uint8_t* fp, size_t fn) {
        Field f;
        if (!ReadField(fp, fn, typeCount, f)) return false;
        // Strictly ascending order also rules out duplicate tags.
        if (!t.fields.empty() && t.fields.back().tag >= f.tag) return Fail("field tags not ascending");
        t.fields.push_back(std::move(f));
        return true;
      });
      // A reason set by ReadField is more exact and is kept; an empty one means the array's
      // framing was bad.
      if (!ok) return reason && !reason->empty() ? false : Fail("bad field array");
    }
    if (got < 0) return Fail("type record passes its end");
    if (!CloseRecord(r, n, "type record does not fill its block")) return false;
    if (!haveName) return Fail("type without a name");
    // The worst case is 2 bytes of count plus, for each field, a skip slot and its own slot: three
    // fields need at most 2 + 4 * 3 = 14 bytes.
    t.maxHeader = 2 + 4 * t.fields.size();
    return true;
  }

  bool ReadProtocol(const uint8_t* p, size_t n, size_t typeCount, Protocol& pr) {
    StructReader r;
    if (!OpenRecord(r, p, n, 5, "bad protocol record")) return false;
    bool haveName = false, haveTag = false;
    WireField w;
    int got;
    while ((got = r.Next(w)) == 1) {
      if (w.tag == 0) {
        if (w.isInline) return Fail("protocol name is not a string");
        pr.name.assign(reinterpret_cast<const char*>(w.data), w.size);
        haveName = true;
        continue;
      }
      if (w.tag > 4) return Fail("unknown protocol attribute");
      if (!w.isInline) return Fail("protocol attribute is not inline");
      switch (w.tag) {
        case 1: pr.tag = int(w.value), haveTag = true; break;
        case 2:
          if (w.value >= typeCount) return Fail("request type index out of range");
          pr.request = int(w.value);
          break;
        case 3:
          if (w.value >= typeCount) return Fail("response type index out of range");
          pr.response = int(w.value);
          break;
        case 4: pr.confirm = w.value != 0; break;
      }
    }
    if (got < 0) return Fail("protocol record passes its end");
    if (!CloseRecord(r, n, "protocol record does not fill its block")) return false;
    if (!haveName || !haveTag) return Fail("protocol without name or tag");
    return true;
  }

  // Main indexes and map fields, once every type is known.
  static void Resolve(Schema& s) {
    for (Type& t : s.types) {
      for (Field& f : t.fields) {
        // Keys and maps apply only to arrays of structs, so these attributes are cleared on other
        // fields.
        if (f.kind != Kind::Struct || !f.array) {
          f.keyTag = -1;
          f.map = false;
          continue;
        }
        const Type& elem = s.types[size_t(f.type)];
        if (f.map) {
          // A map element must have exactly two fields, the key first and the value second; with
          // another count both indexes keep their defaults.
          if (elem.fields.size() == 2) f.keyField = 0, f.valueField = 1;
          continue;
        }
        if (f.keyTag < 0) continue;
        // Converts the key's tag to a position: with element tags 0, 3, 7 and key tag 3, keyField
        // becomes 1. Without a match it is left alone.
        for (size_t i = 0; i < elem.fields.size(); ++i)
          if (elem.fields[i].tag == f.keyTag) f.keyField = int(i);
      }
    }
  }

  std::unique_ptr<Schema> Load(const uint8_t* p, size_t n) {
    StructReader g;
    if (!g.Open(p, n) || g.SlotCount() > 2) return Fail("bad group header"), nullptr;
    const uint8_t* typesAt = nullptr;
    const uint8_t* protocolsAt = nullptr;
    size_t typesSize = 0, protocolsSize = 0;
    WireField w;
    int got;
    while ((got = g.Next(w)) == 1) {
      if (w.isInline || w.tag > 1) return Fail("bad group slot"), nullptr;
      if (w.tag == 0) typesAt = w.data, typesSize = w.size;
      else protocolsAt = w.data, protocolsSize = w.size;
    }
    if (got < 0) return Fail("group passes its end"), nullptr;

    // The number of types first: fields refer to types by index, forwards too.
    std::vector<std::pair<const uint8_t*, size_t>> typeRecords;
    if (typesAt && !ForEachRecord(typesAt, typesSize, [&](const uint8_t* tp, size_t tn) {
          typeRecords.emplace_back(tp, tn);
          return true;
        }))
      return Fail("bad type array"), nullptr;

    auto schema = std::make_unique<Schema>();
    schema->types.resize(typeRecords.size());
    for (size_t i = 0; i < typeRecords.size(); ++i)
      if (!ReadType(typeRecords[i].first, typeRecords[i].second, typeRecords.size(), schema->types[i])) return nullptr;
    if (protocolsAt && !ForEachRecord(protocolsAt, protocolsSize, [&](const uint8_t* pp, size_t pn) {
          Protocol pr;
          if (!ReadProtocol(pp, pn, typeRecords.size(), pr)) return false;
          schema->protocols.push_back(std::move(pr));
          return true;
        }))
      return (reason && !reason->empty()) ? nullptr : (Fail("bad protocol array"), nullptr);
    std::stable_sort(schema->protocols.begin(), schema->protocols.end(),
                     [](const Protocol& a, const Protocol& b) { return a.tag < b.tag; });
    Resolve(*schema);
    // The Schema lives on the heap, so this back pointer stays good when the unique_ptr is moved.
    for (Type& t : schema->types) t.owner = schema.get();
    return schema;
  }
};

}  // namespace

std::unique_ptr<Schema> LoadSchema(std::span<const uint8_t> bundle, std::string* reason) {
  // Must be empty before loading, because the loader takes a non-empty reason as one already
  // reported.
  if (reason) reason->clear();
  try {
    Loader loader{reason};
    return loader.Load(bundle.data(), bundle.size());
  } catch (const std::bad_alloc&) {
    if (reason) *reason = "out of memory";
    return nullptr;
  }
}

// Each 8-byte group becomes a tag byte, whose bit i marks a nonzero byte i, and its nonzero bytes:
// 5 0 0 7 0 0 0 0 packs to 09 05 07. A group with no zeros starts a raw run: ff, the group count
// minus one, then the groups as they are. The caller's buffer must hold 8 bytes per group, the
// last one padded with zeros, plus 2 for each 256 groups begun.
size_t Pack(std::span<const uint8_t> in, uint8_t* out) {
  const size_t n = in.size();
  uint8_t* o = out;
  uint8_t* runHeader = nullptr;
  int runGroups = 0;
  for (size_t off = 0; off < n; off += 8) {
    uint8_t g[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(g, in.data() + off, std::min<size_t>(8, n - off));
    int nonzero = 0;
    for (uint8_t b : g) nonzero += b != 0;
    if (runGroups > 0) {
      // A group with one or two zeros stays in the run, since leaving it saves at most one byte
      // and a new run costs two. The limit of 256 lets the count minus one fit its byte.
      if (nonzero >= 6 && runGroups < 256) {
        std::memcpy(o, g, 8);
        o += 8;
        ++runGroups;
        continue;
      }
      *runHeader = uint8_t(runGroups - 1);
      runGroups = 0;
    }
    if (nonzero == 8) {
      *o++ = 0xff;
      runHeader = o++;
      std::memcpy(o, g, 8);
      o += 8;
      runGroups = 1;
      continue;
    }
    uint8_t* tag = o++;
    *tag = 0;
    for (int i = 0; i < 8; ++i) {
      if (g[i]) {
        *tag |= uint8_t(1u << i);
        *o++ = g[i];
      }
    }
  }
  // A run that lasts to the end of the input still has its count byte unwritten.
  if (runGroups > 0) *runHeader = uint8_t(runGroups - 1);
  return size_t(o - out);
}

// Walks the tags without writing, and returns -1 if the input stops inside a group or run. The
// size is a multiple of 8, so 13 bytes that were packed come back as 16.
int64_t UnpackedSize(std::span<const uint8_t> in) {
  const uint8_t* p = in.data();
  size_t left = in.size();
  int64_t total = 0;
  while (left > 0) {
    uint8_t tag = *p++;
    --left;
    if (tag == 0xff) {
      if (left < 1) return -1;
      size_t run = (size_t(*p) + 1) * 8;
      ++p, --left;
      if (left < run) return -1;
      p += run, left -= run;
      total += int64_t(run);
    } else {
      size_t bytes = size_t(std::popcount(tag));
      if (left < bytes) return -1;
      p += bytes, left -= bytes;
      total += 8;
    }
  }
  return total;
}

// Does no bounds checks: UnpackedSize must have accepted these same bytes, and out must have room
// for the size it gave.
void Unpack(std::span<const uint8_t> in, uint8_t* out) {
  const uint8_t* p = in.data();
  const uint8_t* end = p + in.size();
  while (p < end) {
    uint8_t tag = *p++;
    if (tag == 0xff) {
      size_t run = (size_t(*p++) + 1) * 8;
      std::memcpy(out, p, run);
      p += run, out += run;
    } else {
      for (int i = 0; i < 8; ++i) *out++ = (tag >> i) & 1 ? *p++ : 0;
    }
  }
}

}  // namespace vd::sproto
