#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "network/skynet_kcp_socket.h"
#include "platform/core/log.h"
#include "tests/network/transport/transport_fixture.h"

using namespace vd::test;
using ZV::Network::skynet::KcpSocket;
using ZV::Network::skynet::UdpMessage;

namespace {

class KcpTransportTest : public ::testing::Test {
 protected:
  void Init(bool autoCall = true) {
    kcp.Init("127.0.0.1", server.UdpPort(), received.Collector(), results.OnDisconnect(), autoCall);
  }
  bool Connect(int timeoutMs = 2000, bool autoCall = true) {
    Init(autoCall);
    kcp.Connect(timeoutMs, results.OnConnect());
    return PumpUntil(Step(), [&] { return !results.codes.empty(); }, timeoutMs + 1000) && results.codes.back() == 0;
  }
  std::function<void()> Step() {
    return [this] { kcp.ZVUpdate(); };
  }
  bool Echo(const Bytes& body) {
    std::size_t before = received.frames.size();
    kcp.KcpSend(MakeFrame(body));
    return PumpUntil(Step(), [&] { return received.frames.size() > before; }) && received.frames.back() == body;
  }
  void TearDown() override {
    EXPECT_EQ(received.offThread, 0);
    EXPECT_EQ(results.offThread, 0);
    EXPECT_EQ(received.badCounts, 0);
  }

  GameServerDouble server;
  Received received;
  Results results;
  KcpSocket kcp;
};

TEST_F(KcpTransportTest, HandshakeThenFramesBothWays) {
  ASSERT_TRUE(server.Ok());
  ASSERT_TRUE(Connect());
  EXPECT_EQ(kcp.kcpState(), KcpSocket::KCP_STATE::UP);
  EXPECT_EQ(kcp.state(), KcpSocket::ModuleState::NORMAL);
  EXPECT_TRUE(kcp.IsConnected());
  EXPECT_EQ(kcp.fd(), server.Fd());
  EXPECT_EQ(server.BadGreetings(), 0);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Echo(Body(static_cast<std::size_t>(i * 97), static_cast<std::uint8_t>(i))));
  EXPECT_EQ(server.KcpDatagramsWithBadFd(), 0u);  // every datagram carried the fd
  // The first ping goes out at once, the next not before 3 s.
  EXPECT_TRUE(PumpUntil(Step(), [&] { return server.Pings() >= 1; }));
  PumpFor(Step(), 200);
  EXPECT_EQ(server.Pings(), 1);
}

TEST_F(KcpTransportTest, SendTakesTheFirstLengthBytes) {
  ASSERT_TRUE(Connect());
  Bytes two = MakeFrame({1, 2, 3});
  Bytes extra = MakeFrame({8});
  two.insert(two.end(), extra.begin(), extra.end());
  kcp.KcpSend(two, 5);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  PumpFor(Step(), 50);
  EXPECT_EQ(server.KcpFrames(), std::vector<Bytes>{(Bytes{1, 2, 3})});
}

TEST_F(KcpTransportTest, FramesCutAcrossMessagesAtEveryByte) {
  ASSERT_TRUE(Connect());
  std::vector<Bytes> bodies{Body(5, 1), {}, Body(300, 2), Body(1, 3)};
  Bytes stream;
  for (auto& b : bodies) {
    Bytes f = MakeFrame(b);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::uint8_t byte : stream) ASSERT_TRUE(server.KcpSend(Bytes{byte}));
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == bodies.size(); }));
  EXPECT_EQ(received.frames, bodies);
}

TEST_F(KcpTransportTest, MessageLargerThanTheReceiveBuffer) {
  ASSERT_TRUE(Connect());
  // One KCP message of two frames, 20 KB in all: more than the 4096-byte buffer.
  Bytes msg = MakeFrame(Body(12000, 4));
  Bytes second = MakeFrame(Body(8000, 5));
  msg.insert(msg.end(), second.begin(), second.end());
  ASSERT_TRUE(server.KcpSend(msg));
  ASSERT_TRUE(server.KcpSend(MakeFrame({6})));  // and it does not hold the next one back
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 3; }));
  EXPECT_EQ(received.frames[0], Body(12000, 4));
  EXPECT_EQ(received.frames[1], Body(8000, 5));
  EXPECT_EQ(received.frames[2], Bytes{6});
  EXPECT_TRUE(kcp.IsConnected());
}

// A message must stay under the 32 fragments of a receive window (1376 bytes each): a larger frame
// is refused with a line, ends the connection and reaches the scripts through the disconnect
// callback before the send returns, whether or not server resets are reported.
TEST_F(KcpTransportTest, FrameOfAWholeWindowIsRefusedAndReportedAsADisconnect) {
  struct Case {
    const char* name;
    std::size_t body;  // the frame is 2 bytes more
    bool autoCall;
    bool refused;
  };
  const Case cases[] = {
      {"31 fragments", 31 * 1376 - 2, true, false},
      {"32 fragments", 31 * 1376 - 1, true, true},
      {"44 fragments", 60000, true, true},
      {"32 fragments, server resets not reported", 31 * 1376 - 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameServerDouble s;
    KcpSocket k;
    Results r;
    Received got;
    k.Init("127.0.0.1", s.UdpPort(), got.Collector(), r.OnDisconnect(), c.autoCall);
    k.Connect(2000, r.OnConnect());
    ASSERT_TRUE(PumpUntil([&] { k.ZVUpdate(); }, [&] { return !r.codes.empty(); }));
    ASSERT_EQ(r.codes, std::vector<int32_t>{0});
    vd::ScopedLogCapture log;
    const Bytes frame = MakeFrame(Body(c.body, 3));
    k.KcpSend(frame);
    if (!c.refused) {
      EXPECT_EQ(r.disconnects, 0);
      ASSERT_TRUE(PumpUntil([&] { k.ZVUpdate(); }, [&] { return !got.frames.empty(); }));
      EXPECT_EQ(got.frames.back(), Body(c.body, 3));
      EXPECT_TRUE(k.IsConnected());
      continue;
    }
    EXPECT_EQ(r.disconnects, 1);  // at once, not at the next step
    EXPECT_EQ(log->Count("[KcpSocket] a message of " + std::to_string(frame.size()) + " bytes was refused by the engine"), 1u);
    EXPECT_EQ(k.state(), KcpSocket::ModuleState::CLOSE);
    EXPECT_FALSE(k.IsConnected());
    PumpFor([&] { k.ZVUpdate(); }, 20);
    EXPECT_EQ(r.disconnects, 1);
    EXPECT_EQ(r.codes, std::vector<int32_t>{0});
    EXPECT_TRUE(s.KcpFrames().empty());
  }
}

TEST_F(KcpTransportTest, SilentServerGetsTheResendScheduleThenTimeout) {
  server.SetUdpSilent(true);
  Init();
  const std::uint32_t before = vd::net::MonotonicMs();  // the server stamps on the same clock
  kcp.Connect(700, results.OnConnect());
  auto start = vd::net::MonotonicMs64();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return !results.codes.empty(); }, 3000));
  auto took = vd::net::MonotonicMs64() - start;
  EXPECT_EQ(results.codes, std::vector<int32_t>{-1});
  EXPECT_GE(took, 700u);
  EXPECT_LT(took, 1500u);  // generous: the suite runs many programs at once
  EXPECT_EQ(kcp.kcpState(), KcpSocket::KCP_STATE::DOWN);
  EXPECT_EQ(kcp.state(), KcpSocket::ModuleState::CLOSE);
  auto times = server.SynTimes();
  // Sent at 0, then in the first steps after 50, 125, 237, 405 and 657 ms.
  const std::uint32_t thresholds[] = {50, 125, 237, 405, 657};
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Never early: the schedule starts after `before`, and a resend arrives after it is sent.
    EXPECT_GE(times[i + 1] - before, thresholds[i]) << i;
    EXPECT_LT(times[i + 1] - times[0], thresholds[i] + 150) << i;  // due at its time, not much later
  }
}

TEST_F(KcpTransportTest, WrongGreetingIsNeverAnswered) {
  ASSERT_EQ(UdpMessage::ClientGreeting(), GameServerDouble::kDefaultGreeting);
  EXPECT_FALSE(UdpMessage::SetClientGreeting("short"));
  EXPECT_FALSE(UdpMessage::SetClientGreeting("ten\nchars!"));
  ASSERT_TRUE(UdpMessage::SetClientGreeting("OTHER-TEXT"));
  Init();
  kcp.Connect(300, results.OnConnect());
  PumpUntil(Step(), [&] { return !results.codes.empty(); });
  ASSERT_TRUE(UdpMessage::SetClientGreeting(GameServerDouble::kDefaultGreeting));
  EXPECT_EQ(results.codes, std::vector<int32_t>{-1});
  EXPECT_GE(server.BadGreetings(), 1);
  // A new handshake with the right greeting works on the same transport.
  results.codes.clear();
  ASSERT_TRUE(Connect());
}

TEST_F(KcpTransportTest, ConnectWhileUpOrDuringTheHandshake) {
  ASSERT_TRUE(Connect());
  int32_t code = 1;
  kcp.Connect(2000, [&](int32_t c) { code = c; });
  EXPECT_EQ(code, -2);

  KcpSocket other;
  other.Init("127.0.0.1", server.UdpPort(), nullptr, nullptr, false);
  std::vector<int32_t> first, second;
  other.Connect(2000, [&](int32_t c) { first.push_back(c); });
  other.Connect(2000, [&](int32_t c) { second.push_back(c); });  // only replaces the callback
  ASSERT_TRUE(PumpUntil([&] { other.ZVUpdate(); }, [&] { return !second.empty(); }));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector<int32_t>{0});
}

TEST_F(KcpTransportTest, ServerResetMustCarryTheCurrentFdAndToken) {
  ASSERT_TRUE(Connect());
  std::int32_t token = server.Token();
  server.SendRst(server.Fd() + 1, token);
  server.SendRst(server.Fd(), token + 1);
  PumpFor(Step(), 50);
  EXPECT_TRUE(kcp.IsConnected());
  // The right fd and token from another address: ignored too.
  {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = server.ClientUdpAddress();
    Bytes rst;
    PutI32(rst, 0);
    PutI32(rst, server.Fd());
    PutI32(rst, token);
    ::sendto(s, rst.data(), rst.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
  }
  PumpFor(Step(), 50);
  EXPECT_TRUE(kcp.IsConnected());
  EXPECT_EQ(results.disconnects, 0);
  server.SendRst();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return results.disconnects == 1; }));
  EXPECT_EQ(kcp.state(), KcpSocket::ModuleState::CLOSE);
  EXPECT_EQ(kcp.kcpState(), KcpSocket::KCP_STATE::DOWN);
  EXPECT_EQ(results.codes, std::vector<int32_t>{0});
}

TEST_F(KcpTransportTest, ServerResetWithoutAutoCallGivesNoNotice) {
  ASSERT_TRUE(Connect(2000, false));
  server.SendRst();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return kcp.state() == KcpSocket::ModuleState::CLOSE; }));
  PumpFor(Step(), 30);
  EXPECT_EQ(results.disconnects, 0);
  // A new handshake gets a new token and works.
  results.codes.clear();
  ASSERT_TRUE(Connect(2000, false));
  ASSERT_TRUE(Echo({1, 2}));
}

TEST_F(KcpTransportTest, ResetDuringThePendingHandshakeReportsTimeout) {
  server.SetWithholdAck(true);
  Init();
  kcp.Connect(3000, results.OnConnect());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return kcp.kcpState() == KcpSocket::KCP_STATE::ACK_SEND; }));
  server.SendRst();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return !results.codes.empty(); }, 1000));
  EXPECT_EQ(results.codes, std::vector<int32_t>{-1});
  EXPECT_EQ(results.disconnects, 0);
  // The same by a local reset.
  results.codes.clear();
  kcp.Connect(3000, results.OnConnect());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return kcp.kcpState() == KcpSocket::KCP_STATE::ACK_SEND; }));
  kcp.SocketReset(false);
  kcp.ZVUpdate();
  EXPECT_EQ(results.codes, std::vector<int32_t>{-1});
}

// A reset from the receive thread may come at any moment of the handshake. Whatever the order, the
// state never reads UP without a socket, and every handshake ends with exactly one result. The
// resetter's delay tracks the moment at which the outcome flips (reset first: -1, answer first: 0),
// which is where the main thread handles the server's answer.
TEST_F(KcpTransportTest, ResetFromAnotherThreadDuringTheHandshakeNeverLeavesItHalfOpen) {
  server.SetWithholdAck(true);  // the test sends the server's ACK itself
  Init();
  Bytes ack;
  PutI32(ack, 4);
  PutI32(ack, 0);
  PutI32(ack, 0);
  int up = 0, reset = 0;
  std::int64_t delayNs = 3000;
  std::int64_t step = 50;
  bool lastAnswerFirst = true;
  auto pumpUntilAckSend = [&] {  // quicker steps than PumpUntil's: many rounds are needed
    for (int i = 0; i < 40000; ++i) {
      if (kcp.kcpState() == KcpSocket::KCP_STATE::ACK_SEND) return true;
      kcp.ZVUpdate();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  };
  for (int round = 0; round < 2000; ++round) {
    results.codes.clear();
    kcp.Connect(2000, results.OnConnect());
    ASSERT_TRUE(pumpUntilAckSend()) << round;
    server.UdpSendRaw(ack);
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the ACK waits in the socket or the queue
    // A positive delay holds the reset back, a negative one the main thread's step, so that the two
    // meet whichever of them is the quicker to start on this machine.
    std::atomic<bool> go{false};
    std::thread resetter([&] {
      while (!go.load()) {
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<std::int64_t>(0, delayNs));
      while (std::chrono::steady_clock::now() < until) {
      }
      kcp.SocketReset(false);
    });
    go = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<std::int64_t>(0, -delayNs));
    while (std::chrono::steady_clock::now() < until) {
    }
    kcp.ZVUpdate();
    resetter.join();
    kcp.ZVUpdate();
    ASSERT_EQ(kcp.state(), KcpSocket::ModuleState::CLOSE) << round;
    ASSERT_EQ(kcp.kcpState(), KcpSocket::KCP_STATE::DOWN) << round;
    ASSERT_FALSE(kcp.IsConnected()) << round;
    ASSERT_EQ(results.codes.size(), 1u) << round;
    bool answerFirst = results.codes[0] == 0;
    (answerFirst ? up : reset)++;
    // The step doubles while the outcome repeats, so that a machine where one thread starts late
    // (a loaded one) is still met within a few rounds, and falls back to 50 ns once it flips.
    step = answerFirst == lastAnswerFirst ? std::min<std::int64_t>(step * 2, 1000000) : 50;
    lastAnswerFirst = answerFirst;
    delayNs = std::clamp<std::int64_t>(delayNs + (answerFirst ? -step : step), -20000000, 20000000);
  }
  // Both orders were tried, so the rounds met at the moment that matters.
  EXPECT_GT(up, 0);
  EXPECT_GT(reset, 0);
}

TEST_F(KcpTransportTest, CountsEveryDatagramSentAndEveryOneOfTwelveBytesOrMoreReceived) {
  server.SetWithholdAck(true);
  Init();
  kcp.Connect(3000, results.OnConnect());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return kcp.kcpState() == KcpSocket::KCP_STATE::ACK_SEND; }));
  Bytes control;  // an operation the client does not expect: logged, counted
  PutI32(control, 5);
  PutI32(control, 0);
  PutI32(control, 0);
  server.UdpSendRaw(Bytes(11, 200));  // too short: not counted
  server.UdpSendRaw(control);
  server.UdpSendRaw(Bytes(30, 200));  // KCP data before the connection is up: dropped, counted
  auto& c = kcp.counter();
  // Every SYN of the client is answered with a 12-byte SYN.
  ASSERT_TRUE(PumpUntil(Step(), [&] { return c.receivePacketCounter.load() == server.Syns() + 2; }));
  EXPECT_EQ(c.receiveByteCounter.load(), 12 * server.Syns() + 42);
  kcp.OnApplicationPause(true);
  EXPECT_EQ(c.lastSendByteCounter.load(), c.sendByteCounter.load());
  EXPECT_EQ(c.lastReceiveByteCounter.load(), c.receiveByteCounter.load());
  kcp.OnApplicationPause(false);
  kcp.SocketClose(false);
  auto sent = [&] { return server.Syns() + static_cast<int>(server.AckTimes().size()); };
  ASSERT_TRUE(PumpUntil([] {}, [&] { return c.sendPacketCounter.load() == sent(); }));
  EXPECT_EQ(c.sendByteCounter.load(), 14 * server.Syns() + 12 * static_cast<int>(server.AckTimes().size()));
  EXPECT_GE(server.AckTimes().size(), 1u);
}

TEST_F(KcpTransportTest, AckIsResentUntilTheServerConfirms) {
  server.SetWithholdAck(true);
  Init();
  const std::uint32_t before = vd::net::MonotonicMs();  // the server stamps on the same clock
  kcp.Connect(600, results.OnConnect());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return !results.codes.empty(); }));
  EXPECT_EQ(results.codes, std::vector<int32_t>{-1});
  auto acks = server.AckTimes();
  auto syns = server.SynTimes();
  ASSERT_FALSE(syns.empty());
  // The ACK goes at once, then once per threshold passed: 50, 125, 237, 405 ms after the connect began.
  ASSERT_EQ(acks.size(), 5u);
  const std::uint32_t thresholds[] = {50, 125, 237, 405};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(acks[i + 1] - before, thresholds[i]) << i;
}

TEST_F(KcpTransportTest, ControlDatagramSizesAndUnknownOperations) {
  struct Case {
    const char* name;
    Bytes answer;
    int32_t expected;
    const char* logged;
  };
  auto make = [](std::initializer_list<std::int32_t> v, std::size_t size) {
    Bytes b;
    for (auto x : v) PutI32(b, x);
    b.resize(size);
    return b;
  };
  const Case cases[] = {
      {"11 bytes", make({3, 7, 500}, 11), -1, nullptr},
      {"12 bytes", make({3, 7, 500}, 12), 0, nullptr},
      {"20 bytes", make({3, 7, 501}, 20), 0, nullptr},
      {"ping answer", make({7, 7, 500}, 12), -1, "[UdpMessage] oper 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameServerDouble s;
    s.SetSynAnswer(c.answer);
    KcpSocket k;
    Results r;
    k.Init("127.0.0.1", s.UdpPort(), nullptr, nullptr, false);
    vd::ScopedLogCapture log;
    k.Connect(300, r.OnConnect());
    // The double confirms any ACK only for its own token: answer the ACK by hand.
    ASSERT_TRUE(PumpUntil([&] {
      k.ZVUpdate();
      if (k.kcpState() == KcpSocket::KCP_STATE::ACK_SEND) s.UdpSendRaw(make({4, 0, 0}, 12));
    }, [&] { return !r.codes.empty(); }));
    EXPECT_EQ(r.codes, std::vector<int32_t>{c.expected});
    if (c.logged) {
      EXPECT_TRUE(log->Contains(c.logged));
    }
  }
}

TEST_F(KcpTransportTest, GarbageDatagramsAreHarmless) {
  ASSERT_TRUE(Connect());
  std::int32_t token = server.Token();
  std::mt19937 rng(7);
  std::vector<Bytes> junk;
  for (std::size_t size : {0u, 1u, 4u, 11u, 12u, 23u, 24u, 25u, 100u, 1400u, 4095u, 4096u, 4097u, 5000u}) {
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    junk.push_back(b);
    // The same size with our conversation id in front: a KCP header with nonsense behind it.
    if (size >= 4) {
      Bytes k = b;
      k[0] = static_cast<std::uint8_t>(token);
      k[1] = static_cast<std::uint8_t>(token >> 8);
      k[2] = k[3] = 0;
      junk.push_back(k);
    }
  }
  // A well-formed header whose length runs past the datagram.
  Bytes trunc;
  PutI32(trunc, token);
  trunc.insert(trunc.end(), {81, 0, 32, 0});
  PutI32(trunc, 0);
  PutI32(trunc, 0);
  PutI32(trunc, 0);
  PutI32(trunc, 1000);
  trunc.resize(40);
  junk.push_back(trunc);
  vd::ScopedLogCapture log;
  for (int round = 0; round < 5; ++round)
    for (auto& b : junk) server.UdpSendRaw(b);
  PumpFor(Step(), 50);
  EXPECT_TRUE(kcp.IsConnected());
  ASSERT_TRUE(Echo(Body(2000, 9)));
}

TEST_F(KcpTransportTest, BacklogWatchdog) {
  // Steady at 200: never trips (only the first look, from 0, counts as growth); above 120 and
  // growing: trips on the 31st growing look.
  KcpSocket k;
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(k.isWaitLarge(200));
  for (int i = 1; i <= 29; ++i) EXPECT_FALSE(k.isWaitLarge(200 + i)) << i;
  EXPECT_FALSE(k.isWaitLarge(229));  // equal: no change
  EXPECT_TRUE(k.isWaitLarge(230));
  // A shrink starts the count over; growth at or below 120 never counts.
  KcpSocket k2;
  for (int i = 1; i <= 30; ++i) EXPECT_FALSE(k2.isWaitLarge(120 + i));
  EXPECT_FALSE(k2.isWaitLarge(100));
  for (int i = 1; i <= 30; ++i) EXPECT_FALSE(k2.isWaitLarge(120 + i));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(KcpSocket().isWaitLarge(i));

  // End to end: a server that stops acknowledging while the client keeps sending.
  ASSERT_TRUE(Connect());
  server.SetStopAcking(true);
  vd::ScopedLogCapture log;
  ASSERT_TRUE(PumpUntil([&] {
    for (int i = 0; i < 3; ++i) kcp.KcpSend(MakeFrame({1, 2, 3}));
    kcp.ZVUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }, [&] { return kcp.state() == KcpSocket::ModuleState::CLOSE; }, 10000));
  EXPECT_TRUE(log->Contains("[KcpSocket] the send backlog keeps growing"));
  PumpFor(Step(), 20);
  EXPECT_EQ(results.disconnects, 0);
}

TEST_F(KcpTransportTest, ReceiveThreadIsNeverLostBetweenStopAndStart) {
  ASSERT_TRUE(Connect());
  kcp.SocketClose(true);
  EXPECT_FALSE(kcp.runningReceive());
  results.codes.clear();
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(kcp.runningReceive());
  ASSERT_TRUE(Echo({4, 4}));
}

TEST_F(KcpTransportTest, TokenIsNeverLogged) {
  vd::ScopedLogCapture log;
  GameServerDouble::Options o;
  o.firstToken = 987654;
  GameServerDouble s(o);
  KcpSocket k;
  Results r;
  k.Init("127.0.0.1", s.UdpPort(), nullptr, r.OnDisconnect(), true);
  k.Connect(2000, r.OnConnect());
  ASSERT_TRUE(PumpUntil([&] { k.ZVUpdate(); }, [&] { return !r.codes.empty(); }));
  s.UdpSendRaw(Bytes{7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  s.SendRst();
  ASSERT_TRUE(PumpUntil([&] { k.ZVUpdate(); }, [&] { return r.disconnects == 1; }));
  for (const auto& line : log->Texts()) {
    EXPECT_EQ(line.find("987654"), std::string::npos) << line;
    EXPECT_EQ(line.find(GameServerDouble::kDefaultGreeting), std::string::npos) << line;
  }
}

}  // namespace
