// Feeds arbitrary datagrams to the KCP transport from a loopback UDP "server": the transport
// connects, its SYN is read, and the input's datagrams are sent back from the server's address
// while the transport's per-frame step runs. Byte 0 chooses: bit 0 answers the SYN properly first
// (a server SYN with the fd and token of bytes 1 to 8, then the ACK), so that the rest reaches the
// KCP engine with the right conversation id patched in when bit 1 is set. The handshake, resets,
// pings and the engine's input must never crash, over-read or hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/skynet_framing.h"
#include "network/skynet_kcp_socket.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {

using namespace ZV::Network::skynet;

struct Server {
  int fd = -1;
  uint16_t port = 0;
  Server() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The next datagram within the wait, and where it came from; false when none came.
  bool Receive(sockaddr_in& from, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    uint8_t buf[2048];
    socklen_t len = sizeof from;
    return ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) >= 0;
  }
  void Drop() {
    sockaddr_in from{};
    while (Receive(from, 0)) {
    }
  }
  void Send(const sockaddr_in& to, const uint8_t* p, size_t n) {
    ::sendto(fd, p, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

void Put32(uint8_t* p, int32_t v) { LittleEndian::encode32u(p, 0, static_cast<uint32_t>(v)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  static KcpSocket* kcp = new KcpSocket;
  if (size < 9) return 0;
  server.Drop();
  kcp->Init("127.0.0.1", server.port, [](const MessageList&, int32_t) {}, [] {}, true);
  kcp->Connect(200, [](int32_t) {});
  sockaddr_in client{};
  if (!server.Receive(client, 200)) {
    kcp->SocketClose(false);
    return 0;
  }
  int32_t fd, token;
  std::memcpy(&fd, data + 1, 4);
  std::memcpy(&token, data + 5, 4);
  if (data[0] & 1) {
    uint8_t syn[12];
    Put32(syn, UdpMessage::S2C_SYN);
    Put32(syn + 4, fd);
    Put32(syn + 8, token);
    server.Send(client, syn, sizeof syn);
    for (int i = 0; i < 5; ++i) kcp->ZVUpdate();
    uint8_t ack[4];
    Put32(ack, UdpMessage::S2C_ACK);
    server.Send(client, ack, sizeof ack);
    for (int i = 0; i < 5; ++i) kcp->ZVUpdate();
  }
  // The rest: datagrams of [length byte][bytes].
  size_t at = 9;
  while (at < size) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    std::vector<uint8_t> d(data + at, data + at + n);
    at += n;
    if ((data[0] & 2) && d.size() >= 4) Put32(d.data(), token);
    server.Send(client, d.data(), d.size());
    kcp->ZVUpdate();
  }
  for (int i = 0; i < 3; ++i) kcp->ZVUpdate();
  kcp->SocketClose(false);
  kcp->ZVUpdate();
  return 0;
}
