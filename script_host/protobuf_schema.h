#pragma once
// The schema of the protocol-buffer codec: message and enum types registered from serialized
// descriptor sets (the bytes `protoc --descriptor_set_out` writes), looked up by full name.
//
// Rules:
// - Types are named "package.Outer.Inner" (no package: "Outer.Inner"); field type references
//   drop protoc's leading dot. References are resolved after each registration; a field whose
//   type is still unknown has code 0 and is treated as an unknown field.
// - Files are registered in passes: a file waits for every file it depends on. A file whose name
//   is registered already is skipped. Register() returns false with a reason in lastError for
//   empty or unparsable input, a dependency that never comes, or a file that is not a valid
//   schema (bad field number, label or type, a name or number used twice). A file registers
//   whole or not at all; files registered before a failure stay.
// - Extensions become fields of the type they extend, named "<scope>.<name>".
// - Every Env starts with the messages and enums of descriptor.proto.
// - Nothing here throws but std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZV::Script::Protobuf {

// Field types as descriptors number them.
enum DescriptorType : int {
  kTypeDouble = 1, kTypeFloat = 2, kTypeInt64 = 3, kTypeUint64 = 4, kTypeInt32 = 5, kTypeFixed64 = 6,
  kTypeFixed32 = 7, kTypeBool = 8, kTypeString = 9, kTypeGroup = 10, kTypeMessage = 11, kTypeBytes = 12,
  kTypeUint32 = 13, kTypeEnum = 14, kTypeSfixed32 = 15, kTypeSfixed64 = 16, kTypeSint32 = 17, kTypeSint64 = 18,
};
enum Label : int { kOptional = 1, kRequired = 2, kRepeated = 3 };

// The codes scripts see for a field's type (+128 when repeated).
enum FieldCode : int {
  kCodeNone = 0, kCodeInt = 1, kCodeReal = 2, kCodeBool = 3, kCodeEnum = 4, kCodeString = 5, kCodeMessage = 6,
  kCodeFixed64 = 7, kCodeFixed32 = 8, kCodeBytes = 9, kCodeInt64 = 10, kCodeUint = 11,
};
constexpr int kCodeRepeated = 128;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct EnumType {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> values;  // in listed order
  NameMap<int32_t> byName;
  std::unordered_map<int32_t, size_t> byNumber;  // the first value listed with that number

  const std::string* NameOf(int32_t number) const {
    auto it = byNumber.find(number);
    return it == byNumber.end() ? nullptr : &values[it->second].first;
  }
  const int32_t* NumberOf(std::string_view n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : &it->second;
  }
};

struct MessageType;

struct Field {
  std::string name;
  uint32_t number = 0;
  int label = kOptional;
  int type = 0;  // DescriptorType; 0 until a reference is resolved
  std::string typeName;  // message or enum type, without the leading dot
  bool packed = false;
  bool hasDefaultText = false;
  std::string defaultText;
  int ordinal = 0;  // index in MessageType::fields

  // Set by resolution.
  int code = kCodeNone;
  const MessageType* message = nullptr;
  const EnumType* enumType = nullptr;
  int64_t defaultInt = 0;      // integers, bool, enum number
  double defaultReal = 0;
  std::string defaultString;   // strings, bytes, enum value name

  bool Repeated() const { return label == kRepeated; }
  // Wire type of one element (kLengthDelimited for strings, bytes, messages).
  uint32_t ElementWireType() const;
  bool Numeric() const { return code != kCodeNone && code != kCodeString && code != kCodeBytes && code != kCodeMessage; }
};

struct MessageType {
  std::string name;
  std::vector<std::unique_ptr<Field>> fields;
  NameMap<Field*> byName;
  std::vector<Field*> byNumber;  // sorted by number
  std::vector<Field*> dense;     // number -> field for small numbers

  const Field* Find(std::string_view n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : it->second;
  }
  // Find() for names that come back at the same address (interned script strings): a small
  // cache by address answers those without hashing; a hit is confirmed by comparing the name.
  const Field* FindInterned(std::string_view n) const {
    Slot& s = cache_[(reinterpret_cast<uintptr_t>(n.data()) >> 4) % kCacheSlots];
    if (s.at == n.data() && s.field && s.field->name == n) return s.field;
    const Field* f = Find(n);
    if (f) s = {n.data(), f};
    return f;
  }
  const Field* FindNumber(uint32_t number) const;

 private:
  static constexpr size_t kCacheSlots = 64;
  struct Slot {
    const char* at = nullptr;
    const Field* field = nullptr;
  };
  mutable Slot cache_[kCacheSlots];
};

class Env {
 public:
  Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  bool Register(std::string_view bytes);
  const MessageType* Message(std::string_view name) const {
    auto it = messages_.find(name);
    return it == messages_.end() ? nullptr : it->second.get();
  }
  // Message() with the last answer kept by the name's address (see MessageType::FindInterned).
  const MessageType* MessageInterned(std::string_view name) const {
    if (lastAt_ == name.data() && lastMessage_ && lastMessage_->name == name) return lastMessage_;
    const MessageType* m = Message(name);
    if (m) {
      lastAt_ = name.data();
      lastMessage_ = m;
    }
    return m;
  }
  const EnumType* Enum(std::string_view name) const {
    auto it = enums_.find(name);
    return it == enums_.end() ? nullptr : it->second.get();
  }

  std::string lastError;

  // What a descriptor set holds, as read before it is registered.
  struct FieldDesc {
    std::string name, extendee, typeName, defaultValue;
    int64_t number = 0;
    int64_t label = kOptional;
    int64_t type = 0;
    bool hasDefault = false;
    bool packed = false;
  };
  struct EnumDesc {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;
  };
  struct MessageDesc {
    std::string name;
    std::vector<FieldDesc> fields, extensions;
    std::vector<MessageDesc> nested;
    std::vector<EnumDesc> enums;
  };
  struct FileDesc {
    std::string name, package;
    std::vector<std::string> dependencies;
    std::vector<MessageDesc> messages;
    std::vector<EnumDesc> enums;
    std::vector<FieldDesc> extensions;
  };

 private:
  bool AddFiles(std::vector<FileDesc>& files);
  bool AddFile(const FileDesc& file);
  bool AddMessage(const std::string& scope, const MessageDesc& m, std::vector<std::pair<std::string, const FieldDesc*>>& exts);
  bool AddEnum(const std::string& scope, const EnumDesc& e);
  bool CheckField(const MessageType& m, const FieldDesc& f, const std::string& name);
  bool AddField(MessageType& m, const FieldDesc& f, std::string name);
  void Resolve();
  bool Fail(std::string reason);

  NameMap<std::unique_ptr<MessageType>> messages_;
  NameMap<std::unique_ptr<EnumType>> enums_;
  std::unordered_set<std::string> files_;
  std::vector<Field*> unresolved_;
  std::vector<std::string> added_;  // types added by the file being registered
  mutable const char* lastAt_ = nullptr;
  mutable const MessageType* lastMessage_ = nullptr;
};

}  // namespace ZV::Script::Protobuf
