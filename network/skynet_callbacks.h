#pragma once
// Callbacks between the game-server transports, their owner and the scripts.
//
// Every callback runs on the main thread, from a transport's per-frame step or from the operation
// that decided it, and never while a transport lock is held.
//
// A receive function gets the frames received since the last step, in arrival order, and their
// count. The buffers belong to the transport: they are valid only until the function returns and
// go back to the byte-buffer pool right after it. Whoever hands them on (the script binding) must
// make its views unusable once the call has returned.
#include <cstdint>
#include <functional>

#include "network/skynet_framing.h"

namespace ZV::Network::skynet {

using RecvCallback = std::function<void(const MessageList& frames, int32_t count)>;
using ConnectCallback = std::function<void(int32_t code)>;
using DisconnectCallback = std::function<void()>;

}  // namespace ZV::Network::skynet
