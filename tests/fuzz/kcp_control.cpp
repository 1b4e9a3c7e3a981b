// Feeds arbitrary bytes as the KCP transport's control datagrams (the handshake's SYN and ACK
// answers, resets, ping answers): each datagram is read as the transport reads it, and what it
// reads answers again through the client's own datagrams. Nothing may over-read or crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "network/skynet_framing.h"
#include "network/skynet_kcp_socket.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZV::Network::skynet;
  // Datagrams of 0 to 31 bytes, each length taken from the byte before it.
  size_t at = 0;
  while (at < size) {
    size_t n = data[at++] % 32;
    if (n > size - at) n = size - at;
    std::span<const uint8_t> datagram(data + at, n);
    at += n;
    UdpMessage::KcpStruct m = UdpMessage::clientUnpack(datagram);
    if (n < 12 && m.oper != -1) __builtin_trap();
    int32_t a = 0, b = 0, c = 0;
    bool ok = StructConverter::Unpack(datagram, a, b, c, true);
    if (ok != (n >= 12)) __builtin_trap();
    if (m.oper == UdpMessage::S2C_SYN || m.oper == UdpMessage::S2C_RST) {
      auto ack = UdpMessage::c2sAck(m.fd, m.token);
      auto ping = UdpMessage::c2sPing(m.fd, m.token);
      if (ack.empty() || ping.empty()) __builtin_trap();
    }
  }
  return 0;
}
