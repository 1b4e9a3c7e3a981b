#pragma once
// Game-server frames as the scripts' receive function sees them.
//
// Rules:
// - The transport hands the receive function its pooled byte buffers, valid only until the
//   function returns. The script gets one FrameView per frame over those buffers, without a copy.
// - When the function returns (or fails), every view of that call is invalidated: a script that
//   kept a view and uses it later gets the error "ZV.Network.skynet.FrameView: the frame is no
//   longer valid (frames are valid only during the receive function)", never the bytes of
//   whatever message the pooled buffer carries by then.
// - IsValid answers without raising.
// - Main thread only, like every script call.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/byte_buffer.h"
#include "network/skynet_callbacks.h"
#include "platform/lua/binding.h"

namespace ZV::Script {

class FrameView {
 public:
  explicit FrameView(const Buffer::ByteBuffer* buffer) : buffer_(buffer) {}

  bool IsValid() const { return buffer_ != nullptr; }
  int32_t Length() const { return Get().Length(); }
  // The frame's bytes (Length of them).
  std::string Data() const { return Get().DataAsString(); }
  // The byte at index, 0 outside 0 to Length - 1.
  int32_t DataAtIndex(int32_t index) const { return Get().DataAtIndex(index); }
  // Answers (true, the frame's bytes), like ZV.Buffer.ByteBuffer.
  std::tuple<bool, std::string> DataAsString() const { return {true, Get().DataAsString()}; }

  void Invalidate() { buffer_ = nullptr; }

 private:
  const Buffer::ByteBuffer& Get() const;
  const Buffer::ByteBuffer* buffer_;
};

void BindFrameView(lua_State* L);

// The receive function for a script function: it gets (list of FrameView, count). Empty for nil.
Network::skynet::RecvCallback ReceiveCallback(vd::lua::LuaFunction fn);

}  // namespace ZV::Script
