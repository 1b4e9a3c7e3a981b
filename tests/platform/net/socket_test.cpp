// Sockets, addresses and clocks on loopback.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/clock.h"
#include "platform/net/socket.h"

namespace {

using namespace vd::net;

// A plain listening socket for the tests' server side.
class Listener {
 public:
  // Binds to port 0, so the kernel picks a free port that Where reads back. A failed step leaves
  // ok_ false and skips the later ones; tests use this to skip a family the machine lacks.
  explicit Listener(int family, int backlog = 16) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    Address any = family == AF_INET6 ? Address::Loopback6(0) : Address::Loopback4(0);
    ok_ = fd_ >= 0 && ::bind(fd_, any.Raw(), any.Length()) == 0 && ::listen(fd_, backlog) == 0;
  }
  ~Listener() {
    for (int c : accepted_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }
  // Asks the kernel for the bound address, so it needs an open, bound descriptor: call it before
  // CloseListening. sockaddr_storage has room for both families.
  Address Where() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    return *Address::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len);
  }
  // Blocks until a connection is waiting. The descriptor is remembered here, and the caller gets
  // the plain number.
  int Accept() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) accepted_.push_back(c);
    return c;
  }
  void CloseListening() {
    ::close(fd_);
    // Marks the descriptor as gone, so the destructor does not close the number a second time.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::vector<int> accepted_;
};

// Polls every 2 ms until the connect is decided or the budget is used up. A result of kPending
// therefore means that time ran out. MsDiff keeps the elapsed time right when the 32-bit clock
// wraps.
ConnectState WaitConnect(TcpSocket& s, int budget_ms) {
  std::uint32_t start = MonotonicMs();
  while (s.PollConnect() == ConnectState::kPending && MsDiff(MonotonicMs(), start) < budget_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return s.State();
}

// A connected pair: our socket and the accepted descriptor of the listener.
struct Connected {
  // Declared before the socket, so it is built first and destroyed last.
  Listener listener;
  std::shared_ptr<TcpSocket> socket;
  int peer = -1;
  // Each failed step returns early and leaves peer at -1, which is what Ok reports. The connect
  // can complete before Accept is called, because the kernel finishes the handshake and keeps the
  // connection in the listen queue.
  explicit Connected(int family = AF_INET) : listener(family) {
    if (!listener.Ok()) return;
    socket = TcpSocket::Create(family);
    if (!socket) return;
    socket->StartConnect(listener.Where());
    if (WaitConnect(*socket, 2000) == ConnectState::kConnected) peer = listener.Accept();
  }
  bool Ok() const { return peer >= 0; }
};

class TcpFamilyTest : public ::testing::TestWithParam<int> {};

TEST_P(TcpFamilyTest, ConnectsWithNoDelayAndMovesBytesBothWays) {
  Connected c(GetParam());
  // A missing address family skips the test; a failed connect on a family that exists fails it.
  if (!c.listener.Ok()) GTEST_SKIP() << "no loopback for this family";
  ASSERT_TRUE(c.Ok()) << c.socket->ConnectError();
  EXPECT_TRUE(c.socket->IsConnected());
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  // Asked from the kernel itself. With TCP_NODELAY set, small writes are not held back to be
  // joined with later ones.
  ASSERT_EQ(::getsockopt(c.socket->Fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);

  const std::string msg = "frame";
  ASSERT_TRUE(c.socket->Send(msg.data(), msg.size(), 1000).Ok());
  char buf[16] = {};
  // The peer side uses plain system calls, so TcpSocket is tested against something other than
  // itself.
  ASSERT_EQ(::recv(c.peer, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), msg);
  ASSERT_EQ(::send(c.peer, "reply", 5, 0), 5);
  IoResult r = c.socket->Receive(buf, sizeof buf, 1000);
  ASSERT_TRUE(r.Ok()) << r.ErrorText();
  EXPECT_EQ(std::string(buf, r.bytes), "reply");
}

// The generator names the cases ipv4 and ipv6 in place of an index.
INSTANTIATE_TEST_SUITE_P(Families, TcpFamilyTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "ipv4" : "ipv6"; });

TEST(TcpSocket, RefusedConnectFailsWithTheSystemText) {
  Listener l(AF_INET);
  ASSERT_TRUE(l.Ok());
  // Taken before the listener closes, since the port can be read only from an open descriptor.
  Address where = l.Where();
  l.CloseListening();  // nothing listens on the port now
  auto s = TcpSocket::Create(AF_INET);
  ASSERT_TRUE(s);
  s->StartConnect(where);
  EXPECT_EQ(WaitConnect(*s, 2000), ConnectState::kFailed);
  // Looks for one word of the system's message, not its full text.
  EXPECT_NE(s->ConnectError().find("refused"), std::string::npos) << s->ConnectError();
  EXPECT_FALSE(s->IsConnected());
}

// A listener whose accept queue is full drops further handshakes, so a connect stays pending: the
// caller's time-out is what ends it.
TEST(TcpSocket, ConnectStaysPendingWhileThePeerDoesNotAnswer) {
  // A backlog of 0 asks for the smallest queue, and this test never accepts, so the queue stays
  // full once filled.
  Listener l(AF_INET, 0);
  ASSERT_TRUE(l.Ok());
  std::vector<std::shared_ptr<TcpSocket>> sockets;
  std::shared_ptr<TcpSocket> pending;
  // Connects one socket after another until one is still pending after 150 ms. How many fit in the
  // queue depends on the kernel, hence up to eight tries.
  for (int i = 0; i < 8 && !pending; ++i) {
    auto s = TcpSocket::Create(AF_INET);
    ASSERT_TRUE(s);
    s->StartConnect(l.Where());
    if (WaitConnect(*s, 150) == ConnectState::kPending) pending = s;
    // Keeps the earlier sockets open, so that their connections go on occupying the queue.
    sockets.push_back(s);
  }
  if (!pending) GTEST_SKIP() << "this kernel completes every handshake";
  EXPECT_EQ(pending->PollConnect(), ConnectState::kPending);
  // Pending is not an error yet, so there is no text.
  EXPECT_TRUE(pending->ConnectError().empty());
  // Shutdown decides a pending connect: the next poll reports kFailed and a caller's wait loop
  // ends.
  pending->Shutdown();
  EXPECT_EQ(pending->PollConnect(), ConnectState::kFailed);
}

TEST(TcpSocket, ReceiveReportsTimeoutThenOrderlyClose) {
  Connected c;
  ASSERT_TRUE(c.Ok());
  char buf[8];
  std::uint64_t start = MonotonicMs64();
  EXPECT_EQ(c.socket->Receive(buf, sizeof buf, 50).status, IoStatus::kTimeout);
  // The lower bound is 5 ms under the 50 ms time-out, which leaves room for clock rounding.
  EXPECT_GE(MonotonicMs64() - start, 45u);
  ::shutdown(c.peer, SHUT_WR);
  // The peer closed only its sending side, which the reader sees as an orderly end of the stream,
  // distinct from the time-out above.
  EXPECT_EQ(c.socket->Receive(buf, sizeof buf, 1000).status, IoStatus::kClosed);
}

TEST(TcpSocket, SendGivesUpAtItsTimeoutWhenThePeerDoesNotRead) {
  Connected c;
  ASSERT_TRUE(c.Ok());
  // 64 << 20 is 67,108,864 bytes, meant to exceed what the socket buffers at both ends can hold
  // while nobody reads.
  std::vector<char> big(64 << 20);
  IoResult r = c.socket->Send(big.data(), big.size(), 100);
  EXPECT_EQ(r.status, IoStatus::kTimeout);
  // A time-out still reports how much was handed over, so a caller knows that part of the data has
  // gone out.
  EXPECT_GT(r.bytes, 0u);
  EXPECT_LT(r.bytes, big.size());
}

TEST(TcpSocket, SendToAClosedPeerFailsWithoutSignal) {
  Connected c;
  ASSERT_TRUE(c.Ok());
  ::close(c.peer);
  std::vector<char> chunk(1 << 16);
  IoResult r;
  // The first sends can still succeed, because the peer's reset arrives only in answer to data.
  // The loop goes on until the error shows, for at most 50 chunks of 65,536 bytes.
  for (int i = 0; i < 50 && r.status != IoStatus::kError; ++i) r = c.socket->Send(chunk.data(), chunk.size(), 100);
  EXPECT_EQ(r.status, IoStatus::kError);  // EPIPE or ECONNRESET, and the process is still here
}

// Shutdown from another thread wakes a reader blocked with a long time-out, for both socket kinds.
TEST(Socket, ShutdownWakesABlockedReader) {
  Connected c;
  ASSERT_TRUE(c.Ok());
  auto udp = UdpSocket::Create(AF_INET);
  ASSERT_TRUE(udp && udp->Bind(Address::Loopback4(0)));
  IoStatus tcp_status = IoStatus::kOk, udp_status = IoStatus::kOk;
  // Each reader holds its own shared_ptr copy, so its socket outlives the blocking call.
  std::thread tcp_reader([&, s = c.socket] {
    char b[8];
    tcp_status = s->Receive(b, sizeof b, 20000).status;
  });
  std::thread udp_reader([&, s = udp] {
    char b[8];
    Address from;
    udp_status = s->ReceiveFrom(b, sizeof b, &from, 20000).status;
  });
  // Gives both threads time to enter their waits. The waits last 20 seconds, so a reader that was
  // not woken would end with kTimeout instead of kShutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.socket->Shutdown();
  udp->Shutdown();
  // The status variables are plain, so they are read only after both joins.
  tcp_reader.join();
  udp_reader.join();
  EXPECT_EQ(tcp_status, IoStatus::kShutdown);
  EXPECT_EQ(udp_status, IoStatus::kShutdown);
  char b[8];
  // Shutdown is lasting: later sends on either kind of socket report it too.
  EXPECT_EQ(c.socket->Send("x", 1, 100).status, IoStatus::kShutdown);
  EXPECT_EQ(udp->SendTo(b, 1, Address::Loopback4(9), 100).status, IoStatus::kShutdown);
  EXPECT_FALSE(c.socket->IsConnected());
}

// The owner lets go while a reader still reads: the descriptor stays open and is not handed out again
// until the reader's reference goes too.
TEST(Socket, ReaderKeepsTheDescriptorAfterTheOwnerLetsGo) {
  Connected c;
  ASSERT_TRUE(c.Ok());
  // Kept as a number, because the owner's pointer is reset before the checks that need it.
  const int fd = c.socket->Fd();
  std::atomic<int> got{0};
  std::atomic<bool> closed{false};
  // The captured copy becomes the last reference once the owner resets its own.
  std::thread reader([&got, &closed, s = c.socket] {
    char b[64];
    for (int i = 0; i < 100; ++i) {  // bounded: at most 100 waits of 100 ms
      IoResult r = s->Receive(b, sizeof b, 100);
      // A time-out adds nothing and the loop waits again; the three bytes may come in one read or
      // several.
      if (r.Ok()) got += static_cast<int>(r.bytes);
      if (r.status == IoStatus::kClosed) {
        closed = true;
        return;
      }
    }
  });
  // From here on only the reader's copy keeps the descriptor open.
  c.socket.reset();
  // POSIX gives a new descriptor the lowest free number. Had fd been closed, one of these eight
  // sockets would very likely receive it. They are kept open so that each gets a number of its
  // own.
  std::vector<std::shared_ptr<UdpSocket>> fresh;
  for (int i = 0; i < 8; ++i) {
    fresh.push_back(UdpSocket::Create(AF_INET));
    ASSERT_TRUE(fresh.back());
    EXPECT_NE(fresh.back()->Fd(), fd);
  }
  ASSERT_EQ(::send(c.peer, "abc", 3, 0), 3);
  ::shutdown(c.peer, SHUT_WR);
  reader.join();
  EXPECT_EQ(got.load(), 3);
  EXPECT_TRUE(closed.load());
  // F_GETFD only queries the descriptor; -1 means that the number is no longer open.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with the last reference
}

TEST(UdpSocket, ReceivesOnlyFromThePeerAndDropsOversizedDatagrams) {
  auto server = UdpSocket::Create(AF_INET);
  auto client = UdpSocket::Create(AF_INET);
  auto stranger = UdpSocket::Create(AF_INET);
  ASSERT_TRUE(server && client && stranger);
  ASSERT_TRUE(server->Bind(Address::Loopback4(0)) && client->Bind(Address::Loopback4(0)) &&
              stranger->Bind(Address::Loopback4(0)));
  // The sockets were bound to port 0, so their real ports must be read back before anyone can send
  // to them.
  const Address server_at = *server->LocalAddress();
  const Address client_at = *client->LocalAddress();

  // Sent ahead of the good datagram, so the receive has to discard one before it finds its peer's.
  ASSERT_TRUE(stranger->SendTo("evil", 4, client_at, 100).Ok());
  ASSERT_TRUE(server->SendTo("good", 4, client_at, 100).Ok());
  char buf[16];
  std::uint64_t dropped = 0;
  IoResult r = client->ReceiveFromPeer(buf, sizeof buf, server_at, 1000, &dropped);
  ASSERT_TRUE(r.Ok()) << r.ErrorText();
  EXPECT_EQ(std::string(buf, r.bytes), "good");
  EXPECT_EQ(dropped, 1u);

  std::vector<char> big(100, 'b');
  ASSERT_TRUE(server->SendTo(big.data(), big.size(), client_at, 100).Ok());
  Address from;
  // 100 bytes do not fit the 16-byte buffer. The call reports this, and still gives the sender.
  r = client->ReceiveFrom(buf, sizeof buf, &from, 1000);
  EXPECT_EQ(r.status, IoStatus::kTruncated);
  EXPECT_EQ(from, server_at);
  // A time-out of 0 only looks at what is queued. Finding nothing shows that the rest of the long
  // datagram was discarded, not left for the next read.
  EXPECT_EQ(client->ReceiveFrom(buf, sizeof buf, &from, 0).status, IoStatus::kTimeout);
}

TEST(UdpSocket, Ipv6RoundTripKeepsTheSenderAddress) {
  auto a = UdpSocket::Create(AF_INET6);
  auto b = UdpSocket::Create(AF_INET6);
  // The first socket decides whether IPv6 is available; after that a failure of the second is a
  // real one.
  if (!a || !a->Bind(Address::Loopback6(0))) GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_TRUE(b && b->Bind(Address::Loopback6(0)));
  ASSERT_TRUE(a->SendTo("6", 1, *b->LocalAddress(), 100).Ok());
  char buf[4];
  Address from;
  ASSERT_TRUE(b->ReceiveFrom(buf, sizeof buf, &from, 1000).Ok());
  // The comparison covers the port as well, so a reply could be sent straight to this address.
  EXPECT_EQ(from, *a->LocalAddress());
  EXPECT_EQ(from.Family(), AF_INET6);
}

// One host name and its expected outcome. The family is left open for localhost, which may resolve
// to IPv4, IPv6 or both depending on the machine.
struct ResolveCase {
  const char* host;
  bool ok;
  int family;  // expected family of every address, AF_UNSPEC for any
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, GivesAddressesWithThePortOrAnError) {
  const ResolveCase& c = GetParam();
  ResolveResult r = Resolve(c.host, 4321, SocketKind::kDatagram);
  ASSERT_EQ(r.Ok(), c.ok) << r.error;
  if (!c.ok) {
    // A failure has to explain itself, not just come back without addresses.
    EXPECT_FALSE(r.error.empty());
    return;
  }
  for (const Address& a : r.addresses) {
    EXPECT_EQ(a.Port(), 4321);
    if (c.family != AF_UNSPEC) {
      EXPECT_EQ(a.Family(), c.family);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResolveTest,
                         ::testing::Values(ResolveCase{"localhost", true, AF_UNSPEC},
                                           ResolveCase{"127.0.0.1", true, AF_INET},
                                           ResolveCase{"::1", true, AF_INET6},
                                           ResolveCase{"", false, AF_UNSPEC}));

TEST(Address, PrintsComparesAndRejectsOtherFamilies) {
  EXPECT_EQ(Address::Loopback4(80).ToString(), "127.0.0.1:80");
  // IPv6 text contains colons itself, so the brackets set the port apart.
  EXPECT_EQ(Address::Loopback6(80).ToString(), "[::1]:80");
  EXPECT_EQ(Address::Loopback4(80), *Address::FromNumeric("127.0.0.1", 80));
  EXPECT_NE(Address::Loopback4(80), Address::Loopback4(81));
  EXPECT_NE(Address::Loopback4(80), Address::Loopback6(80));
  // FromNumeric does no name lookup, so even a well-known name is refused.
  EXPECT_FALSE(Address::FromNumeric("localhost", 1));
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // One byte short of a sockaddr_in: the length is checked even though the family is right.
  EXPECT_FALSE(Address::FromSockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1));
  sockaddr unix_like{};
  unix_like.sa_family = AF_UNIX;
  EXPECT_FALSE(Address::FromSockaddr(&unix_like, sizeof unix_like));
}

TEST(Clock, WrappingReadingsCompareByDifference) {
  // 0xfffffffb lies 5 before the wrap and 5 lies 5 after it, so they are 10 ms apart. Comparing
  // the plain values would put them in the wrong order.
  EXPECT_EQ(MsDiff(5u, 0xfffffffbu), 10);
  EXPECT_EQ(MsDiff(0xfffffffbu, 5u), -10);
  // 3 is 19 ms after 0xfffffff0 across the wrap, so the deadline has been reached; the other way
  // round 19 ms are left.
  EXPECT_TRUE(MsReached(3u, 0xfffffff0u));
  EXPECT_FALSE(MsReached(0xfffffff0u, 3u));
  // The wide clock is read first, so the narrow one can only be equal or later. A small difference
  // in the low 32 bits shows that both readings come from the same time base.
  std::uint64_t wide = MonotonicMs64();
  std::uint32_t narrow = MonotonicMs();
  EXPECT_LE(MsDiff(narrow, static_cast<std::uint32_t>(wide)), 1000);
  EXPECT_GE(MsDiff(narrow, static_cast<std::uint32_t>(wide)), 0);
}

}  // namespace
