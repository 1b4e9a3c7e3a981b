#pragma once
// ZV::Script::ScriptBytes: the binding layer's own byte array for scripts ("vd.ScriptBytes"), a
// growable array that scripts fill with little-endian values.
//
// Rules:
// - Each Write* stores its value at Position through BytesHelper::MoveToBytes and advances
//   Position by the value's width. Before the store, when Position plus the width would pass the
//   end of the storage, the storage grows to its size plus the width plus 1024 bytes, keeping its
//   contents. A new array has no storage.
// - Length is the end of the furthest write; Bytes() is the first Length bytes.
// - Position may be set anywhere from 0 to Length (to go back and fill in a value); outside that
//   range is refused with std::out_of_range. The array never grows past 2^31 - 1 bytes: a write
//   that would is refused with std::length_error and writes nothing.
// - Scripts see: vd.ScriptBytes() and the members Length, Position (settable), Bytes and
//   WriteInt64, WriteInt32, WriteUInt32, WriteFloat, WriteDouble, WriteInt16, WriteUInt16,
//   WriteInt8; a value out of its type's range is an argument error.
#include <lua.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ZV::Script {

class ScriptBytes {
 public:
  static constexpr size_t kGrowthSlack = 1024;

  int32_t Length() const { return length_; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t p);
  size_t Capacity() const { return storage_.size(); }
  std::string_view Bytes() const {
    return std::string_view(reinterpret_cast<const char*>(storage_.data()), static_cast<size_t>(length_));
  }

  void WriteInt64(int64_t v) { Write(v); }
  void WriteInt32(int32_t v) { Write(v); }
  void WriteUInt32(uint32_t v) { Write(v); }
  void WriteFloat(float v) { Write(v); }
  void WriteDouble(double v) { Write(v); }
  void WriteInt16(int16_t v) { Write(v); }
  void WriteUInt16(uint16_t v) { Write(v); }
  void WriteInt8(int8_t v) { Write(v); }

 private:
  template <class T>
  void Write(T v);

  std::vector<uint8_t> storage_;
  int32_t position_ = 0;
  int32_t length_ = 0;
};

// Registers vd.ScriptBytes in the script state (with the base library).
void BindScriptBytes(lua_State* L);

}  // namespace ZV::Script
