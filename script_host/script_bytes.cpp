/*
 * Holds the out-of-line half of ScriptBytes: the position check, the one Write template that the
 * eight typed writers share, and the Lua binding. Both mutators keep 0 <= position_ <= length_ <=
 * storage_.size().
 */
#include "script_host/script_bytes.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/lua/binding.h"
#include "script_host/bytes_helper.h"

namespace ZV::Script {

void ScriptBytes::SetPosition(int32_t p) {
  if (p < 0 || p > length_)
    throw std::out_of_range("[ScriptBytes] position " + std::to_string(p) + " outside 0.." + std::to_string(length_));
  position_ = p;
}

template <class T>
void ScriptBytes::Write(T v) {
  constexpr size_t width = sizeof(T);
  const size_t end = static_cast<size_t>(position_) + width;
  if (end > storage_.size()) {
    // An int32 written to a new array gives 0 + 4 + 1024 = 1028 bytes, so the next 256 such writes
    // need no resize.
    size_t grown = storage_.size() + width + kGrowthSlack;
    if (grown > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw std::length_error("[ScriptBytes] a write at " + std::to_string(position_) + " would pass 2^31 - 1 bytes");
    storage_.resize(grown);
  }
  BytesHelper::MoveToBytes(storage_, position_, v);
  position_ = static_cast<int32_t>(end);
  // Filling in 4 bytes at 0 of a 12-byte array leaves position_ at 4 and length_ at 12.
  length_ = std::max(length_, position_);
}

void BindScriptBytes(lua_State* L) {
  vd::lua::Class<ScriptBytes>(L, "vd.ScriptBytes")
      .Constructor<>()
      .Property("Length", &ScriptBytes::Length)
      .Property("Position", &ScriptBytes::Position, &ScriptBytes::SetPosition)
      .Property("Bytes", &ScriptBytes::Bytes)
      .Method("WriteInt64", &ScriptBytes::WriteInt64)
      .Method("WriteInt32", &ScriptBytes::WriteInt32)
      .Method("WriteUInt32", &ScriptBytes::WriteUInt32)
      .Method("WriteFloat", &ScriptBytes::WriteFloat)
      .Method("WriteDouble", &ScriptBytes::WriteDouble)
      .Method("WriteInt16", &ScriptBytes::WriteInt16)
      .Method("WriteUInt16", &ScriptBytes::WriteUInt16)
      .Method("WriteInt8", &ScriptBytes::WriteInt8);
}

}  // namespace ZV::Script
