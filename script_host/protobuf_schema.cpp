/*
 * Parses a serialized FileDescriptorSet into plain descriptor structs and builds from them the
 * message, enum and field types that an Env looks up by name and number. Register parses the whole
 * input before it touches the Env; AddFiles then adds files in dependency order, AddFile adds one
 * file's types and extensions or none of them, and Resolve links fields to the types they name.
 * The constructor sends a hand-built descriptor.proto down the same path. Types are owned through
 * unique_ptr, while the lookup tables and unresolved_ hold raw pointers to their fields, so a type
 * may be erased only together with its entries in unresolved_. A failing step leaves its reason in
 * lastError and returns false.
 */
#include "script_host/protobuf_schema.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "script_host/protobuf_wire.h"

namespace ZV::Script::Protobuf {

namespace {

// How deep message types may nest in a descriptor set (outer types count too).
constexpr int kMaxNesting = 64;
// Numbers below this are found through a table instead of a search.
constexpr uint32_t kDenseNumbers = 64;

using FieldDesc = Env::FieldDesc;
using EnumDesc = Env::EnumDesc;
using MessageDesc = Env::MessageDesc;
using FileDesc = Env::FileDesc;

// --- Reading a descriptor set ---------------------------------------------------------------

bool Text(const WireRecord& r, std::string& out) {
  // A known field with the wrong wire type fails the parse instead of being skipped; the false
  // travels up through each reader to ReadSet.
  if (r.wireType != kLengthDelimited) return false;
  out.assign(r.bytes.data(), r.bytes.size());
  return true;
}
bool Int(const WireRecord& r, int64_t& out) {
  if (r.wireType != kVarint) return false;
  // Negative numbers arrive as 64-bit two's complement, so the varint 18446744073709551615 becomes
  // -1 here. Range checks are left to the code that uses the number.
  out = static_cast<int64_t>(r.value);
  return true;
}

bool ReadFieldOptions(std::string_view bytes, bool& packed) {
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    // Field 2 of FieldOptions is `packed`. Other options are framed, so that the reader can step
    // over them, and then ignored; if `packed` occurs twice the last one wins.
    if (r.number == 2) {
      if (r.wireType != kVarint) return false;
      packed = r.value != 0;
    }
  }
  return true;
}

// Fills one FieldDescriptorProto, used for plain fields and extensions alike. Parts that are
// absent keep the initial values of FieldDesc, and nothing is checked for sense here: number,
// label and type go through CheckField later.
bool ReadField(std::string_view bytes, FieldDesc& f) {
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    bool ok = true;
    switch (r.number) {
      case 1: ok = Text(r, f.name); break;
      case 2: ok = Text(r, f.extendee); break;
      case 3: ok = Int(r, f.number); break;
      case 4: ok = Int(r, f.label); break;
      case 5: ok = Int(r, f.type); break;
      case 6: ok = Text(r, f.typeName); break;
      // Presence is kept apart from the text because an explicit empty default is not the same as
      // no default.
      case 7: ok = Text(r, f.defaultValue); f.hasDefault = true; break;
      case 8: ok = r.wireType == kLengthDelimited && ReadFieldOptions(r.bytes, f.packed); break;
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadEnum(std::string_view bytes, EnumDesc& e) {
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    if (r.number == 1) {
      if (!Text(r, e.name)) return false;
    } else if (r.number == 2) {
      if (r.wireType != kLengthDelimited) return false;
      // Starts at number 0, so a value record that leaves its number out still yields a complete
      // entry.
      std::pair<std::string, int32_t> value{"", 0};
      WireReader v(r.bytes);
      WireRecord vr;
      while (!v.AtEnd()) {
        if (!v.Record(vr)) return false;
        int64_t n = 0;
        if (vr.number == 1 && !Text(vr, value.first)) return false;
        if (vr.number == 2) {
          if (!Int(vr, n)) return false;
          // Narrowing to 32 bits brings negative values back: -1 is sent as a ten-byte varint,
          // read as int64 -1, and stays -1 here.
          value.second = static_cast<int32_t>(n);
        }
      }
      e.values.push_back(std::move(value));
    }
  }
  return true;
}

// Recurses once per level of nested types, so the input decides the stack depth. ReadFile starts
// at depth 1: 64 levels are accepted, and a 65th makes the whole set unreadable.
bool ReadMessage(std::string_view bytes, MessageDesc& m, int depth) {
  if (depth > kMaxNesting) return false;
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    // Checked once up front because the cases below use r.bytes without looking at the wire type.
    // Field 5, the extension ranges, is exempt since no case reads it.
    if (r.number >= 1 && r.number <= 6 && r.number != 5 && r.wireType != kLengthDelimited) return false;
    switch (r.number) {
      case 1: m.name.assign(r.bytes); break;
      case 2: if (!ReadField(r.bytes, m.fields.emplace_back())) return false; break;
      // The reference from emplace_back stays valid during the recursion, because the inner call
      // appends only to the child's own vectors, not to m.nested.
      case 3: if (!ReadMessage(r.bytes, m.nested.emplace_back(), depth + 1)) return false; break;
      case 4: if (!ReadEnum(r.bytes, m.enums.emplace_back())) return false; break;
      case 6: if (!ReadField(r.bytes, m.extensions.emplace_back())) return false; break;
      default: break;
    }
  }
  return true;
}

bool ReadFile(std::string_view bytes, FileDesc& f) {
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    // Same up-front check as in ReadMessage; field 6 holds the services, which are not read.
    if (r.number >= 1 && r.number <= 7 && r.number != 6 && r.wireType != kLengthDelimited) return false;
    switch (r.number) {
      case 1: f.name.assign(r.bytes); break;
      case 2: f.package.assign(r.bytes); break;
      case 3: f.dependencies.emplace_back(r.bytes); break;
      // Outermost messages count as nesting level 1.
      case 4: if (!ReadMessage(r.bytes, f.messages.emplace_back(), 1)) return false; break;
      case 5: if (!ReadEnum(r.bytes, f.enums.emplace_back())) return false; break;
      case 7: if (!ReadField(r.bytes, f.extensions.emplace_back())) return false; break;
      default: break;
    }
  }
  return true;
}

// May leave files partly filled when it fails, so the caller has to drop the vector then, as
// Register does.
bool ReadSet(std::string_view bytes, std::vector<FileDesc>& files) {
  WireReader in(bytes);
  WireRecord r;
  while (!in.AtEnd()) {
    if (!in.Record(r)) return false;
    if (r.number != 1) continue;
    if (r.wireType != kLengthDelimited || !ReadFile(r.bytes, files.emplace_back())) return false;
  }
  return true;
}

// --- Field types ----------------------------------------------------------------------------

int CodeOf(int type) {
  // Several types share one code: sint32 with int32, uint32 with uint64, sfixed32 with fixed32.
  // Code that must tell them apart, by signedness, width or zigzag, has to look at the type
  // instead. A type without a case, such as 0, gets kCodeNone.
  switch (type) {
    case kTypeDouble: case kTypeFloat: return kCodeReal;
    case kTypeInt64: case kTypeSint64: return kCodeInt64;
    case kTypeUint64: case kTypeUint32: return kCodeUint;
    case kTypeInt32: case kTypeSint32: return kCodeInt;
    case kTypeFixed64: case kTypeSfixed64: return kCodeFixed64;
    case kTypeFixed32: case kTypeSfixed32: return kCodeFixed32;
    case kTypeBool: return kCodeBool;
    case kTypeString: return kCodeString;
    case kTypeBytes: return kCodeBytes;
    case kTypeEnum: return kCodeEnum;
    case kTypeMessage: return kCodeMessage;
    default: return kCodeNone;
  }
}

// Builds the full names that key messages_ and enums_, without a leading dot: "a.b" and "C" give
// "a.b.C", and a file without a package gives plain "C".
std::string Join(const std::string& scope, const std::string& name) { return scope.empty() ? name : scope + "." + name; }

// --- The built-in types: descriptor.proto -----------------------------------------------------

FieldDesc F(const char* name, int number, int label, int type, const char* typeName = "", const char* def = nullptr,
            bool packed = false) {
  FieldDesc f;
  f.name = name;
  f.number = number;
  f.label = label;
  f.type = type;
  f.typeName = typeName;
  // A null def means no default at all, while "" would record an explicit empty one.
  if (def) {
    f.hasDefault = true;
    f.defaultValue = def;
  }
  f.packed = packed;
  return f;
}

MessageDesc M(const char* name, std::vector<FieldDesc> fields, std::vector<MessageDesc> nested = {},
              std::vector<EnumDesc> enums = {}) {
  MessageDesc m;
  m.name = name;
  m.fields = std::move(fields);
  m.nested = std::move(nested);
  m.enums = std::move(enums);
  return m;
}

// Spells out descriptor.proto in the form ReadFile would produce, so it needs no special handling
// later: type names carry the leading dot that AddField strips. The order of fields in each list
// matters, since AddField takes a field's ordinal from it; the numbers need not ascend, because
// AddField sorts them into byNumber itself.
FileDesc DescriptorFile() {
  constexpr int O = kOptional, R = kRequired, N = kRepeated;
  constexpr int S = kTypeString, I = kTypeInt32, B = kTypeBool, Msg = kTypeMessage, E = kTypeEnum;
  // Shared by the option messages. Number 999 lies above the dense table's limit of 64, so it is
  // found by binary search only.
  auto uninterpreted = [] { return F("uninterpreted_option", 999, N, Msg, ".google.protobuf.UninterpretedOption"); };
  FileDesc f;
  f.name = "google/protobuf/descriptor.proto";
  f.package = "google.protobuf";
  f.messages = {
      M("FileDescriptorSet", {F("file", 1, N, Msg, ".google.protobuf.FileDescriptorProto")}),
      M("FileDescriptorProto",
        {F("name", 1, O, S), F("package", 2, O, S), F("dependency", 3, N, S), F("public_dependency", 10, N, I),
         F("weak_dependency", 11, N, I), F("message_type", 4, N, Msg, ".google.protobuf.DescriptorProto"),
         F("enum_type", 5, N, Msg, ".google.protobuf.EnumDescriptorProto"),
         F("service", 6, N, Msg, ".google.protobuf.ServiceDescriptorProto"),
         F("extension", 7, N, Msg, ".google.protobuf.FieldDescriptorProto"),
         F("options", 8, O, Msg, ".google.protobuf.FileOptions"),
         F("source_code_info", 9, O, Msg, ".google.protobuf.SourceCodeInfo")}),
      M("DescriptorProto",
        {F("name", 1, O, S), F("field", 2, N, Msg, ".google.protobuf.FieldDescriptorProto"),
         F("extension", 6, N, Msg, ".google.protobuf.FieldDescriptorProto"),
         F("nested_type", 3, N, Msg, ".google.protobuf.DescriptorProto"),
         F("enum_type", 4, N, Msg, ".google.protobuf.EnumDescriptorProto"),
         F("extension_range", 5, N, Msg, ".google.protobuf.DescriptorProto.ExtensionRange"),
         F("options", 7, O, Msg, ".google.protobuf.MessageOptions")},
        {M("ExtensionRange", {F("start", 1, O, I), F("end", 2, O, I)})}),
      M("FieldDescriptorProto",
        {F("name", 1, O, S), F("number", 3, O, I), F("label", 4, O, E, ".google.protobuf.FieldDescriptorProto.Label"),
         F("type", 5, O, E, ".google.protobuf.FieldDescriptorProto.Type"), F("type_name", 6, O, S),
         F("extendee", 2, O, S), F("default_value", 7, O, S),
         F("options", 8, O, Msg, ".google.protobuf.FieldOptions")},
        {},
        {EnumDesc{"Type",
                  {{"TYPE_DOUBLE", 1}, {"TYPE_FLOAT", 2}, {"TYPE_INT64", 3}, {"TYPE_UINT64", 4}, {"TYPE_INT32", 5},
                   {"TYPE_FIXED64", 6}, {"TYPE_FIXED32", 7}, {"TYPE_BOOL", 8}, {"TYPE_STRING", 9}, {"TYPE_GROUP", 10},
                   {"TYPE_MESSAGE", 11}, {"TYPE_BYTES", 12}, {"TYPE_UINT32", 13}, {"TYPE_ENUM", 14},
                   {"TYPE_SFIXED32", 15}, {"TYPE_SFIXED64", 16}, {"TYPE_SINT32", 17}, {"TYPE_SINT64", 18}}},
         EnumDesc{"Label", {{"LABEL_OPTIONAL", 1}, {"LABEL_REQUIRED", 2}, {"LABEL_REPEATED", 3}}}}),
      M("EnumDescriptorProto", {F("name", 1, O, S), F("value", 2, N, Msg, ".google.protobuf.EnumValueDescriptorProto"),
                                F("options", 3, O, Msg, ".google.protobuf.EnumOptions")}),
      M("EnumValueDescriptorProto",
        {F("name", 1, O, S), F("number", 2, O, I), F("options", 3, O, Msg, ".google.protobuf.EnumValueOptions")}),
      M("ServiceDescriptorProto", {F("name", 1, O, S), F("method", 2, N, Msg, ".google.protobuf.MethodDescriptorProto"),
                                   F("options", 3, O, Msg, ".google.protobuf.ServiceOptions")}),
      M("MethodDescriptorProto", {F("name", 1, O, S), F("input_type", 2, O, S), F("output_type", 3, O, S),
                                  F("options", 4, O, Msg, ".google.protobuf.MethodOptions")}),
      M("FileOptions",
        {F("java_package", 1, O, S), F("java_outer_classname", 8, O, S), F("java_multiple_files", 10, O, B, "", "false"),
         F("java_generate_equals_and_hash", 20, O, B, "", "false"),
         F("optimize_for", 9, O, E, ".google.protobuf.FileOptions.OptimizeMode", "SPEED"), F("go_package", 11, O, S),
         F("cc_generic_services", 16, O, B, "", "false"), F("java_generic_services", 17, O, B, "", "false"),
         F("py_generic_services", 18, O, B, "", "false"), uninterpreted()},
        {}, {EnumDesc{"OptimizeMode", {{"SPEED", 1}, {"CODE_SIZE", 2}, {"LITE_RUNTIME", 3}}}}),
      M("MessageOptions", {F("message_set_wire_format", 1, O, B, "", "false"),
                           F("no_standard_descriptor_accessor", 2, O, B, "", "false"), uninterpreted()}),
      M("FieldOptions",
        {F("ctype", 1, O, E, ".google.protobuf.FieldOptions.CType", "STRING"), F("packed", 2, O, B),
         F("lazy", 5, O, B, "", "false"), F("deprecated", 3, O, B, "", "false"), F("experimental_map_key", 9, O, S),
         F("weak", 10, O, B, "", "false"), uninterpreted()},
        {}, {EnumDesc{"CType", {{"STRING", 0}, {"CORD", 1}, {"STRING_PIECE", 2}}}}),
      M("EnumOptions", {F("allow_alias", 2, O, B, "", "true"), uninterpreted()}),
      M("EnumValueOptions", {uninterpreted()}),
      M("ServiceOptions", {uninterpreted()}),
      M("MethodOptions", {uninterpreted()}),
      M("UninterpretedOption",
        {F("name", 2, N, Msg, ".google.protobuf.UninterpretedOption.NamePart"), F("identifier_value", 3, O, S),
         F("positive_int_value", 4, O, kTypeUint64), F("negative_int_value", 5, O, kTypeInt64),
         F("double_value", 6, O, kTypeDouble), F("string_value", 7, O, kTypeBytes), F("aggregate_value", 8, O, S)},
        {M("NamePart", {F("name_part", 1, R, S), F("is_extension", 2, R, B)})}),
      M("SourceCodeInfo", {F("location", 1, N, Msg, ".google.protobuf.SourceCodeInfo.Location")},
        {M("Location", {F("path", 1, N, I, "", nullptr, true), F("span", 2, N, I, "", nullptr, true),
                        F("leading_comments", 3, O, S), F("trailing_comments", 4, O, S)})}),
  };
  return f;
}

}  // namespace

// Gives the wire type of a single element. A packed field as a whole travels length-delimited
// whatever this returns, so a reader has to allow for both.
uint32_t Field::ElementWireType() const {
  switch (type) {
    case kTypeDouble: case kTypeFixed64: case kTypeSfixed64: return kFixed64;
    case kTypeFloat: case kTypeFixed32: case kTypeSfixed32: return kFixed32;
    case kTypeString: case kTypeBytes: case kTypeMessage: return kLengthDelimited;
    default: return kVarint;
  }
}

const Field* MessageType::FindNumber(uint32_t number) const {
  // Relies on AddField putting each number below 64 into dense, so a null slot is a final answer.
  // With fields 1, 5 and 999 the table has 6 slots: 3 hits a null slot, while 7 goes to the
  // search, lands on 999, does not match and gives nullptr.
  if (number < dense.size()) return dense[number];
  auto it = std::lower_bound(byNumber.begin(), byNumber.end(), number,
                             [](const Field* f, uint32_t n) { return f->number < n; });
  return it != byNumber.end() && (*it)->number == number ? *it : nullptr;
}

Env::Env() {
  std::vector<FileDesc> files;
  files.push_back(DescriptorFile());
  AddFiles(files);
}

// Returns false so that callers can write `return Fail(...)`. Only the latest reason is kept, and
// a later success does not clear it.
bool Env::Fail(std::string reason) {
  lastError = std::move(reason);
  return false;
}

bool Env::Register(std::string_view bytes) {
  std::vector<FileDesc> files;
  if (!ReadSet(bytes, files)) return Fail("register open google.protobuf.FileDescriptorSet fail");
  // Input that parses but holds no file, such as an empty string, gets its own reason instead of
  // passing as a success.
  if (files.empty()) return Fail("register empty");
  return AddFiles(files);
}

// Adds files in repeated passes, taking those whose dependencies are already registered, so the
// order within a set does not matter. If C needs B and B needs A, and they arrive as C, B, A, the
// first pass adds A, the second B and the third C. Files added before a failure stay registered.
bool Env::AddFiles(std::vector<FileDesc>& files) {
  std::vector<const FileDesc*> waiting;
  for (const FileDesc& f : files) waiting.push_back(&f);
  bool ok = true;
  while (ok && !waiting.empty()) {
    std::vector<const FileDesc*> later;
    for (const FileDesc* f : waiting) {
      // A name already registered counts as done and its contents are not compared, so registering
      // the same set again succeeds and changes nothing.
      if (files_.count(f->name)) continue;
      bool ready = std::all_of(f->dependencies.begin(), f->dependencies.end(),
                               [this](const std::string& d) { return files_.count(d) > 0; });
      if (!ready) {
        later.push_back(f);
        continue;
      }
      if (!AddFile(*f)) {
        ok = false;
        break;
      }
    }
    // A pass in which each file was put off can never be followed by a better one: a dependency is
    // absent or the files depend on each other in a circle. Without this test the loop would not
    // end.
    if (ok && later.size() == waiting.size()) ok = Fail("register dependency error");
    waiting = std::move(later);
  }
  // Runs after a failure too, because files added earlier in the call remain and their fields
  // still need their types, codes and defaults.
  Resolve();
  return ok;
}

// Goes through enums, then messages, then extensions, since an extension may extend a message of
// the same file. Unknown field types are no failure here; they wait in unresolved_ for Resolve.
bool Env::AddFile(const FileDesc& file) {
  // A file registers whole or not at all: the types it added are taken back on a failure.
  const size_t unresolvedBefore = unresolved_.size();
  added_.clear();
  // Erasing a message frees its fields, and unresolved_ still points at them, so its tail has to
  // be cut before Resolve runs again. Cutting back to the old size is enough because AddField only
  // appends. A name sits in just one of the two maps, so the other erase does nothing.
  auto undo = [&] {
    for (const std::string& name : added_) {
      messages_.erase(name);
      enums_.erase(name);
    }
    unresolved_.resize(unresolvedBefore);
    added_.clear();
    return false;
  };
  std::vector<std::pair<std::string, const FieldDesc*>> exts;  // scope, extension
  for (const EnumDesc& e : file.enums)
    if (!AddEnum(file.package, e)) return undo();
  for (const MessageDesc& m : file.messages)
    if (!AddMessage(file.package, m, exts)) return undo();
  for (const FieldDesc& x : file.extensions) exts.emplace_back(file.package, &x);

  // Extensions are checked before any joins its type, so that a failure leaves those types as
  // they were.
  struct Extension {
    // Stays valid while messages_ changes, because the map holds each type through a unique_ptr.
    MessageType* type;
    const FieldDesc* field;
    std::string name;
  };
  std::vector<Extension> joins;
  // Needed because CheckField sees only fields that have already joined the type. Two extensions
  // of a.M numbered 100 in one file would both pass it; here the first inserts "a.M #100" and the
  // second finds it taken.
  std::unordered_set<std::string> seen;  // "type name" and "type #number" of the extensions
  for (const auto& [scope, x] : exts) {
    // Descriptors write full names with a leading dot, while the map keys have none.
    std::string target = x->extendee.starts_with('.') ? x->extendee.substr(1) : x->extendee;
    auto it = messages_.find(target);
    if (it == messages_.end()) continue;  // extends a type this codec does not know
    // An extension is known in its target by its full name, so `x` declared in package a.b becomes
    // field "a.b.x" and does not clash with a plain field `x`.
    std::string name = Join(scope, x->name);
    if (!CheckField(*it->second, *x, name)) return undo();
    if (!seen.insert(target + " " + name).second || !seen.insert(target + " #" + std::to_string(x->number)).second) {
      Fail("register extension " + name + " of " + target + " twice");
      return undo();
    }
    joins.push_back({it->second.get(), x, std::move(name)});
  }
  for (Extension& j : joins) AddField(*j.type, *j.field, std::move(j.name));
  // Recorded last, so a file that failed neither satisfies another file's dependency nor is
  // skipped when it is registered again.
  files_.insert(file.name);
  added_.clear();
  return true;
}

bool Env::AddEnum(const std::string& scope, const EnumDesc& e) {
  std::string name = Join(scope, e.name);
  if (e.name.empty()) return Fail("register enum without a name in " + scope);
  // Messages and enums share one namespace, so both maps are searched.
  if (enums_.count(name) || messages_.count(name)) return Fail("register type " + name + " twice");
  auto t = std::make_unique<EnumType>();
  t->name = name;
  t->values = e.values;
  for (size_t i = 0; i < t->values.size(); ++i) {
    t->byName.emplace(t->values[i].first, t->values[i].second);
    // emplace keeps the first entry for a number. With aliases A = 1 and B = 1, both names give 1,
    // but 1 leads back to A.
    t->byNumber.emplace(t->values[i].second, i);
  }
  // Has to come before the next line, which moves the name away.
  added_.push_back(name);
  enums_.emplace(std::move(name), std::move(t));
  return true;
}

// Adds a message and, recursively, the types nested in it, using its own full name as their scope:
// N inside M of package a becomes "a.M.N". Extensions are only collected in exts, since the type
// they extend may not have been added yet.
bool Env::AddMessage(const std::string& scope, const MessageDesc& m,
                     std::vector<std::pair<std::string, const FieldDesc*>>& exts) {
  std::string name = Join(scope, m.name);
  if (m.name.empty()) return Fail("register message without a name in " + scope);
  if (enums_.count(name) || messages_.count(name)) return Fail("register type " + name + " twice");
  MessageType& t = *messages_.emplace(name, std::make_unique<MessageType>()).first->second;
  // Noted before any field is added, so that a failure further down lets AddFile's undo remove the
  // half-built message as well.
  added_.push_back(name);
  t.name = name;
  for (const FieldDesc& f : m.fields)
    if (!AddField(t, f, f.name)) return false;
  for (const EnumDesc& e : m.enums)
    if (!AddEnum(name, e)) return false;
  for (const MessageDesc& n : m.nested)
    if (!AddMessage(name, n, exts)) return false;
  for (const FieldDesc& x : m.extensions) exts.emplace_back(name, &x);
  return true;
}

// Changes nothing in the message, which lets AddFile test all extensions before the first one
// joins. AddField calls it again for its own sake.
bool Env::CheckField(const MessageType& m, const FieldDesc& f, const std::string& name) {
  if (name.empty()) return Fail("register field without a name in " + m.name);
  // Compared while still 64 bits wide: 4294967297 is refused here, whereas after narrowing to
  // uint32_t it would pass as 1.
  if (f.number < 1 || f.number > kMaxFieldNumber) return Fail("register field " + m.name + "." + name + ": bad number");
  if (f.label < kOptional || f.label > kRepeated) return Fail("register field " + m.name + "." + name + ": bad label");
  // Type 0 is let through and stands for an absent type, which AddField and Resolve settle.
  if (f.type < 0 || f.type > kTypeSint64) return Fail("register field " + m.name + "." + name + ": bad type");
  if (m.byName.count(name)) return Fail("register field " + m.name + "." + name + " twice");
  if (m.FindNumber(static_cast<uint32_t>(f.number)))
    return Fail("register field number " + std::to_string(f.number) + " of " + m.name + " twice");
  return true;
}

bool Env::AddField(MessageType& m, const FieldDesc& f, std::string name) {
  if (!CheckField(m, f, name)) return false;
  const uint32_t number = static_cast<uint32_t>(f.number);
  // Finds the place that keeps byNumber sorted, as the binary search in FindNumber requires.
  auto at = std::lower_bound(m.byNumber.begin(), m.byNumber.end(), number,
                             [](const Field* g, uint32_t n) { return g->number < n; });
  // Allocated on its own so that the pointers in byName, byNumber, dense and unresolved_ survive
  // when m.fields grows.
  auto field = std::make_unique<Field>();
  Field& x = *field;
  x.name = std::move(name);
  x.number = static_cast<uint32_t>(f.number);
  x.label = static_cast<int>(f.label);
  // An absent type is the descriptor's default (double) unless a type name says what it is.
  x.type = f.type == 0 && f.typeName.empty() ? kTypeDouble : static_cast<int>(f.type);
  x.typeName = f.typeName.starts_with('.') ? f.typeName.substr(1) : f.typeName;
  x.packed = f.packed;
  x.hasDefaultText = f.hasDefault;
  x.defaultText = f.defaultValue;
  // Position in m.fields, so extensions that join later are numbered after the message's own
  // fields.
  x.ordinal = static_cast<int>(m.fields.size());
  m.fields.push_back(std::move(field));
  m.byName.emplace(x.name, &x);
  m.byNumber.insert(at, &x);
  if (x.number < kDenseNumbers) {
    // Number 5 in an empty table makes 6 slots, with 0 to 4 null. Larger numbers stay out so that
    // one high field number does not cost a huge table.
    if (m.dense.size() <= x.number) m.dense.resize(x.number + 1, nullptr);
    m.dense[x.number] = &x;
  }
  // Scalar fields are queued as well, because Resolve also sets the code and the parsed default.
  unresolved_.push_back(&x);
  return true;
}

// Completes the queued fields: links message and enum types, then sets the code, packing and
// default. It runs after the files are added because fields may refer to types declared later, or
// to their own message. A completed field leaves the queue and is not visited again.
void Env::Resolve() {
  std::vector<Field*> still;
  for (Field* f : unresolved_) {
    if (f->type == kTypeMessage || f->type == kTypeEnum || f->type == 0) {
      // With type 0 only the type name is known, so both maps are tried and the kind that is found
      // becomes the field's type.
      const MessageType* m = (f->type == kTypeEnum) ? nullptr : Message(f->typeName);
      const EnumType* e = (f->type == kTypeMessage) ? nullptr : Enum(f->typeName);
      if (m) {
        f->type = kTypeMessage;
        f->message = m;
      } else if (e) {
        f->type = kTypeEnum;
        f->enumType = e;
      } else {
        // Kept for the next registration, which may bring the type. Until then the field has no
        // code or default from here.
        still.push_back(f);
        continue;
      }
    }
    f->code = CodeOf(f->type);
    // Packing applies to numeric elements only.
    if (!f->Repeated() || !f->Numeric()) f->packed = false;
    const std::string& d = f->defaultText;
    switch (f->code) {
      case kCodeReal:
        // strtod also understands "inf" and "nan", which descriptors use as float defaults.
        if (f->hasDefaultText) f->defaultReal = std::strtod(d.c_str(), nullptr);
        break;
      case kCodeBool:
        f->defaultInt = f->hasDefaultText && d == "true";
        break;
      case kCodeString:
      case kCodeBytes:
        if (f->hasDefaultText) f->defaultString = d;
        break;
      case kCodeEnum: {
        // Enum defaults are given by name: "SPEED" in FileOptions yields number 1 and keeps the
        // name beside it. Without a default, or with a name the enum lacks, the first declared
        // value is taken, which need not be 0.
        const int32_t* n = f->hasDefaultText ? f->enumType->NumberOf(d) : nullptr;
        if (n) {
          f->defaultInt = *n;
          f->defaultString = d;
        } else if (!f->enumType->values.empty()) {
          f->defaultInt = f->enumType->values.front().second;
          f->defaultString = f->enumType->values.front().first;
        }
        break;
      }
      case kCodeNone:
      case kCodeMessage:
        break;
      default:  // integers
        if (f->hasDefaultText) {
          errno = 0;
          // Unsigned text needs strtoull: strtoll would clamp "18446744073709551615" to
          // 9223372036854775807, whereas here the cast keeps all 64 bits and stores -1.
          if (f->type == kTypeUint64 || f->type == kTypeUint32 || f->type == kTypeFixed32 || f->type == kTypeFixed64)
            f->defaultInt = static_cast<int64_t>(std::strtoull(d.c_str(), nullptr, 10));
          else
            f->defaultInt = std::strtoll(d.c_str(), nullptr, 10);
          // Unsigned 32-bit defaults are stored in two ways: "4294967295" becomes -1 for fixed32
          // but stays 4294967295 for uint32. Code that reads defaultInt has to go by the field's
          // type.
          if (f->type == kTypeInt32 || f->type == kTypeSint32 || f->type == kTypeSfixed32 || f->type == kTypeFixed32)
            f->defaultInt = static_cast<int32_t>(f->defaultInt);
          if (f->type == kTypeUint32) f->defaultInt = static_cast<uint32_t>(f->defaultInt);
        }
        break;
    }
  }
  unresolved_ = std::move(still);
}

}  // namespace ZV::Script::Protobuf
