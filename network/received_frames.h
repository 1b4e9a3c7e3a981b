#pragma once
// Game-server frames as the scripts' receive function sees them.
//
// Rules:
// - The transport hands the receive function its pooled byte buffers, valid only until the
//   function returns. The script gets them as ZV.Buffer.ByteBuffer objects, without a copy, with
//   every member of the class (Data, Length, NativePtr, DataAtIndex, NativePtrWithOffset,
//   FreeNativePtr, DataAsString).
// - They are lent for the call: when the function returns (or fails), every one of them turns
//   invalid before the buffers go back to the pool. A script that kept one and uses it later gets
//   the error "ZV.Buffer.ByteBuffer: the object is no longer valid (...)", never the bytes of
//   whatever message the pooled buffer carries by then; passed to the host it reads as nil.
// - Main thread only, like every script call.
#include <lua.hpp>

#include "network/skynet_callbacks.h"
#include "platform/lua/function.h"

namespace ZV::Script {

// The receive function for a script function: it gets (list of ZV.Buffer.ByteBuffer, count).
// Empty for nil.
Network::skynet::RecvCallback ReceiveCallback(vd::lua::LuaFunction fn);

}  // namespace ZV::Script
