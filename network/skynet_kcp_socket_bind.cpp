// The handshake datagrams of the KCP transport offered to scripts.
#include <string_view>

#include "network/network_bind.h"
#include "network/skynet_kcp_socket.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;

}  // namespace

// The operation codes are registered from the C++ constants themselves, so scripts compare oper
// with the same numbers that the transport uses.
void BindUdpMessage(lua_State* L) {
  using U = Network::skynet::UdpMessage;
  // clientUnpack needs a lambda because a script string arrives as a string_view, while the C++
  // function takes a span of bytes.
  Class<U>(L, "ZV.Network.skynet.UdpMessage")
      .Constant("S2C_RST", U::S2C_RST)
      .Constant("C2S_SYN", U::C2S_SYN)
      .Constant("C2S_ACK", U::C2S_ACK)
      .Constant("S2C_SYN", U::S2C_SYN)
      .Constant("S2C_ACK", U::S2C_ACK)
      .Constant("C2S_RESET", U::C2S_RESET)
      .Constant("C2S_PING", U::C2S_PING)
      .Constant("S2C_PING_ACK", U::S2C_PING_ACK)
      .Static("c2sSyn", &U::c2sSyn)
      .Static("c2sAck", &U::c2sAck)
      .Static("c2sPing", &U::c2sPing)
      .Static("clientUnpack", [](std::string_view bytes) { return U::clientUnpack(Bytes(bytes)); });
  // With the argument left out, oper is 0, which equals S2C_RST; set it before treating the struct
  // as a message.
  Class<U::KcpStruct>(L, "ZV.Network.skynet.UdpMessage.KcpStruct")
      .Constructor<int32_t>(Defaults(0))
      .Field("fd", &U::KcpStruct::fd)
      .Field("oper", &U::KcpStruct::oper)
      .Field("token", &U::KcpStruct::token);
}

}  // namespace ZV::Script
