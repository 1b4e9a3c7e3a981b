/*
 * Tests the client's connection manager against a server double on loopback, over TCP and over KCP
 * on UDP. The fixture creates the manager for each test, counts its callbacks and destroys it
 * afterwards. PumpUntil repeats a step until a condition holds: Step moves the engine clock and
 * runs ZVUpdate, while an empty step waits for the server or a socket without running the manager.
 * The double echoes the frames it gets, so what a test receives is what it sent. The counters add
 * up over a test, so a second connection is awaited as connected == 2.
 */
#include <gtest/gtest.h>

#include "foundation/object_pool.h"
#include "network/skynet_client_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/network/transport/transport_fixture.h"

using namespace vd::test;
using ZV::Network::SkynetClientManager;
using MODE = SkynetClientManager::MODE;
using USE = SkynetClientManager::USE;
using Status = SkynetClientManager::ConnectStutas;

namespace {

class ClientManagerTest : public ::testing::Test {
 protected:
  // CreateObject has to come before Connect, which is refused otherwise. The fail function
  // collects codes from failed connects, and the second function counts lost connections.
  void SetUp() override {
    mgr = SkynetClientManager::Instance();
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t c) { fails.push_back(c); }, [this] { ++lost; });
  }
  void TearDown() override {
    // The manager's callbacks hold this and write to the fixture's members, so it goes first,
    // while they still exist. The count is read after that and so covers the whole test.
    SkynetClientManager::DestroyInstance();
    EXPECT_EQ(received.offThread, 0);
  }
  // One frame: the engine's clocks advance by dt (reconnection attempts are spaced on them), then
  // the manager's step.
  std::function<void()> Step(float dt = 0.05f) {
    // Returns the step instead of running it, because PumpUntil and PumpFor call it repeatedly. dt
    // is engine time, not elapsed time, so ten steps of 0.05 move the clock by half a second
    // however long they take.
    return [this, dt] {
      vd::Engine::Get().StepFrame(dt);
      mgr->ZVUpdate();
    };
  }
  void Connect(MODE mode, std::uint16_t port, SkynetClientManager::TokenFdFunc reconnect = {}) {
    // A default-constructed reconnect is an empty function, which the tests without a token and fd
    // to check pass on.
    mgr->Connect("127.0.0.1", port, received.Collector(), [this] { ++connected; }, mode, std::move(reconnect),
                 [this] { ++tcpConnected; });
  }
  void Send(const Bytes& body) {
    Bytes f = MakeFrame(body);
    // A length of 0 sends the whole buffer; SendLengthOverBothTransports covers a length that cuts
    // it.
    mgr->Send(f, 0);
  }

  GameServerDouble server;
  SkynetClientManager* mgr = nullptr;
  Received received;
  int connected = 0, tcpConnected = 0, lost = 0;
  std::vector<int32_t> fails;
};

TEST_F(ClientManagerTest, KcpConnectSendsAndReceivesEveryFrame) {
  // Connect takes the TCP port and the manager adds this difference to reach the UDP one. The
  // system picks both of the double's ports, so the difference may be negative: TCP 40010 and UDP
  // 40003 give -7.
  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  mgr->mode = MODE::KCP;
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::INIT);
  // DEFAULT leaves the choice to the manager's mode, set to KCP above; use then tells which
  // transport was taken.
  Connect(MODE::DEFAULT, server.TcpPort());
  EXPECT_EQ(mgr->use, USE::KCP);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::CONNECTING);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  EXPECT_EQ(tcpConnected, 0);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::UP);
  EXPECT_TRUE(mgr->IsConnected());
  // The bodies run from 1 to 40 bytes and differ in their second argument too, so a lost, repeated
  // or swapped echo shows up in the comparison below.
  for (int i = 0; i < 40; ++i) {
    Send(Body(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)));
    mgr->ZVUpdate();
  }
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 40; }));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(received.frames[static_cast<std::size_t>(i)], Body(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)));
  EXPECT_EQ(server.TcpAccepted(), 0);
}

TEST_F(ClientManagerTest, FallsBackToTcpWhenUdpIsSilent) {
  // The double still reads the datagrams but answers none, so the handshake cannot complete.
  server.SetUdpSilent(true);
  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  mgr->mode = MODE::KCP;
  auto start = vd::net::MonotonicMs64();
  Connect(MODE::DEFAULT, server.TcpPort());
  // The fall-back comes no sooner than 3000 ms after Connect, measured on the monotonic clock and
  // not on the engine's, so the limit of 6000 has to stay well above that.
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }, 6000));
  EXPECT_GE(vd::net::MonotonicMs64() - start, 3000u);
  // The fall-back changes mode itself, not just use, which is why the later DEFAULT connect picks
  // TCP without trying UDP again.
  EXPECT_EQ(mgr->mode, MODE::TCP);
  EXPECT_EQ(mgr->use, USE::TCP);
  EXPECT_EQ(tcpConnected, 0);  // the fall-back connect carries no TCP callbacks
  EXPECT_TRUE(fails.empty());
  EXPECT_FALSE(mgr->kcpSocket->runningReceive());
  Send({1, 2, 3});
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  // The next DEFAULT connect goes straight to TCP, which is connected: onConnect at once.
  Connect(MODE::DEFAULT, server.TcpPort());
  EXPECT_EQ(connected, 2);
  EXPECT_EQ(server.TcpAccepted(), 1);
}

TEST_F(ClientManagerTest, TcpStatusAndResults) {
  std::uint16_t refusing = RefusingPort();
  Connect(MODE::TCP, refusing);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::CONNECTING);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return !fails.empty(); }));
  // The refused connect is reported once, through the fail function, and leaves the manager usable
  // for the next Connect.
  EXPECT_EQ(fails, std::vector<int32_t>{-2});
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::DOWN);

  Connect(MODE::TCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  EXPECT_EQ(tcpConnected, 1);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::UP);
  Connect(MODE::TCP, server.TcpPort());  // already connected
  // No step runs between Connect and this check, so the connect function was called inside
  // Connect.
  EXPECT_EQ(connected, 2);
  // The server's thread may count the accept after the client saw its connect complete.
  EXPECT_TRUE(PumpUntil([] {}, [&] { return server.TcpAccepted() >= 1; }));
  // Gives a mistaken second connection time to reach the server before the accepts are counted.
  PumpFor(Step(), 20);
  EXPECT_EQ(server.TcpAccepted(), 1);

  mgr->Disconnect();  // a live TCP connection stays open
  EXPECT_TRUE(mgr->IsConnected());
  mgr->CloseSocket();
  EXPECT_FALSE(mgr->IsConnected());
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::DOWN);
  // Neither the refused connect nor closing the socket on purpose counts as a lost connection.
  EXPECT_EQ(lost, 0);

  vd::ScopedLogCapture log;
  // 7 is no value the manager has a transport for, so it logs the failure.
  Connect(static_cast<MODE>(7), server.TcpPort());
  EXPECT_TRUE(log->Contains("Connect failure: no available network"));
}

TEST_F(ClientManagerTest, SendLengthOverBothTransports) {
  // The buffer holds two frames behind their 2-byte lengths: 2 + 3 bytes, then 2 + 1, 8 in all.
  // Sending with length 5 passes on just the first frame, and with 0 both, which makes 3 echoes
  // per transport.
  Bytes two = MakeFrame({1, 2, 3});
  Bytes extra = MakeFrame({8});
  two.insert(two.end(), extra.begin(), extra.end());
  Connect(MODE::TCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  mgr->Send(two, 5);
  mgr->Send(two, 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 3; }));
  mgr->CloseSocket();

  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  Connect(MODE::KCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 2; }));
  mgr->Send(two, 5);
  mgr->Send(two, 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 6; }));
  EXPECT_EQ(received.frames, (std::vector<Bytes>{{1, 2, 3}, {1, 2, 3}, {8}, {1, 2, 3}, {1, 2, 3}, {8}}));
}

TEST_F(ClientManagerTest, TcpLossWithAutoReconnect) {
  mgr->SetAutoReconnect(true);
  // These are the values the manager hands to the reconnect function once the connection is back.
  mgr->token = 1234;
  mgr->fd = 56;
  std::vector<std::pair<int32_t, int32_t>> reconnects;
  Connect(MODE::TCP, server.TcpPort(), [&](int32_t token, int32_t fd) { reconnects.emplace_back(token, fd); });
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  // TcpReset does nothing while the server has no client, so the accept must be seen first or the
  // reset would be lost.
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  server.TcpReset();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return reconnects.size() == 1; }));
  EXPECT_EQ(reconnects[0], std::make_pair(1234, 56));
  EXPECT_EQ(lost, 0);
  // The client's connect can complete before the server's thread has counted the accept.
  EXPECT_TRUE(PumpUntil([] {}, [&] { return server.TcpAccepted() == 2; }));
  Send({9});
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));

  // Sends while the reconnection is pending start no other connect.
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  server.TcpReset();
  // Waits without stepping the manager, so the sends below meet a socket that is already off while
  // the reconnection has yet to finish.
  ASSERT_TRUE(PumpUntil([] {}, [&] { return mgr->tcpSocket->IsOffConnected(); }));
  for (int i = 0; i < 5; ++i) Send({1});
  ASSERT_TRUE(PumpUntil(Step(), [&] { return reconnects.size() == 2; }));
  PumpFor(Step(), 50);
  // One accept for the first connection and one for each of the two resets; a send that started
  // its own connect would make it 4.
  EXPECT_EQ(server.TcpAccepted(), 3);
  EXPECT_EQ(reconnects.size(), 2u);
  EXPECT_EQ(lost, 0);
}

TEST_F(ClientManagerTest, TcpLossWithoutAutoReconnectIsOneNotice) {
  Connect(MODE::TCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  server.TcpClose();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return lost == 1; }));
  // Runs on after the first notice so that a repeated notice or an unwanted reconnection would be
  // counted.
  PumpFor(Step(), 50);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(server.TcpAccepted(), 1);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::DOWN);
}

TEST_F(ClientManagerTest, KcpReconnectsAfterServerReset) {
  mgr->SetAutoReconnect(true);
  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  Connect(MODE::KCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  // The double gives out a new token for each handshake it answers, so a changed token proves a
  // new conversation and not the old one carried on.
  std::int32_t firstToken = server.Token();
  server.SendRst();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 2; }));
  EXPECT_NE(server.Token(), firstToken);
  EXPECT_EQ(mgr->use, USE::KCP);
  EXPECT_EQ(lost, 0);
  Send({5, 5});
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));

  // ForceReconnect closes and runs the same path: a third handshake.
  mgr->ForceReconnect();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 3; }));
  // ReConnect does nothing while connected.
  mgr->ReConnect();
  PumpFor(Step(), 30);
  EXPECT_EQ(connected, 3);
}

// A server that resets every conversation: the attempts' spacing starts at 0.5 s and doubles
// (within the jitter), and starts over once a connection has stayed up for 10 s.
TEST_F(ClientManagerTest, ReconnectionAttemptsAfterLossesAreSpaced) {
  struct Case {
    const char* name;
    MODE mode;
  };
  // Each case sets the manager up again with its own server, so attempts and ports of one
  // transport do not reach the other. The counters belong to the fixture and are put back by hand.
  for (const Case& c : {Case{"KCP", MODE::KCP}, Case{"TCP", MODE::TCP}}) {
    SCOPED_TRACE(c.name);
    GameServerDouble peer;
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t code) { fails.push_back(code); }, [this] { ++lost; });
    mgr->SetAutoReconnect(true);
    mgr->SetKcpPortDiff(peer.UdpPort() - peer.TcpPort());
    connected = lost = 0;
    int reconnects = 0;
    const bool kcp = c.mode == MODE::KCP;
    auto attempts = [&] { return kcp ? peer.Syns() : peer.TcpAccepted(); };
    // A KCP reconnection calls the connect function again, while a TCP one is counted through the
    // reconnect function. For TCP the 1 stands for the first connection and is there from the
    // start, so the wait in lose for the server's client is what makes sure it exists.
    auto ups = [&] { return kcp ? connected : 1 + reconnects; };
    mgr->Connect("127.0.0.1", peer.TcpPort(), received.Collector(), [this] { ++connected; }, c.mode,
                 [&](int32_t, int32_t) { ++reconnects; });
    auto now = [] { return vd::Time::unscaledTimeAsDouble(); };
    const auto step = Step(0.01f);
    ASSERT_TRUE(PumpUntil(step, [&] { return ups() == 1; }));
    // Resets the connection once it is up, and answers when the server saw the next attempt.
    auto lose = [&](int upsBefore) {
      if (!kcp) {
        EXPECT_TRUE(PumpUntil([] {}, [&] { return peer.TcpClientConnected(); }));
      }
      int before = attempts();
      if (kcp) {
        peer.SendRst();
      } else {
        peer.TcpReset();
      }
      // The time is taken when the attempt reaches the server, before the connection is up, so the
      // gaps measure the spacing of attempts and not the length of a handshake.
      EXPECT_TRUE(PumpUntil(step, [&] { return attempts() > before; }, 20000));
      double at = now();
      EXPECT_TRUE(PumpUntil(step, [&] { return ups() == upsBefore + 1; }, 20000));
      return at;
    };
    std::vector<double> times;
    // Six losses give five gaps. With a first spacing of 0.5 s they are about 0.5, 1, 2, 4 and 8 s
    // of engine time. Each loss follows soon after the connection is up, so the stable time is not
    // reached in between.
    for (int i = 0; i < 6; ++i) times.push_back(lose(ups()));
    for (size_t k = 0; k + 1 < times.size(); ++k) {
      double spacing = SkynetClientManager::RECONNECT_FIRST_SPACING * static_cast<double>(1 << k);
      double gap = times[k + 1] - times[k];
      // The jitter scales with the spacing, while 0.02 and 0.1 are fixed slack: two and ten steps
      // of 0.01 s, since an attempt is noticed between steps.
      EXPECT_GE(gap, spacing * (1 - SkynetClientManager::RECONNECT_JITTER) - 0.02) << k;
      EXPECT_LE(gap, spacing * (1 + SkynetClientManager::RECONNECT_JITTER) + 0.1) << k;
    }
    // Up for the stable time: the next loss is retried at once and the spacing is back at 0.5 s.
    const auto longStep = Step(0.1f);
    // 110 steps of 0.1 s make 11 s of engine time, past the 10 s that count as stable, without
    // waiting that long.
    for (int i = 0; i < 110; ++i) longStep();
    ASSERT_TRUE(mgr->IsConnected());
    double lostAt = now();
    double first = lose(ups());
    EXPECT_LE(first - lostAt, 0.05);
    double second = lose(ups());
    EXPECT_GE(second - first, 0.5 * (1 - SkynetClientManager::RECONNECT_JITTER) - 0.02);
    EXPECT_LE(second - first, 0.5 * (1 + SkynetClientManager::RECONNECT_JITTER) + 0.1);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(fails.empty());
    // Quits while peer and reconnects still exist, as the reconnect function given to Connect
    // refers to this iteration's variables.
    mgr->OnApplicationQuit();
  }
}

TEST_F(ClientManagerTest, KcpResetWithoutAutoReconnectReachesTheScript) {
  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  Connect(MODE::KCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  server.SendRst();
  ASSERT_TRUE(PumpUntil(Step(), [&] { return lost == 1; }));
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::DOWN);
  EXPECT_FALSE(mgr->IsConnected());
}

// A frame too large for one KCP message reaches the scripts as a lost connection: the disconnect
// function, or with automatic reconnection a new handshake.
TEST_F(ClientManagerTest, KcpFrameTooLargeRunsTheDisconnectPath) {
  for (bool autoReconnect : {false, true}) {
    SCOPED_TRACE(autoReconnect ? "automatic reconnection" : "no automatic reconnection");
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t c) { fails.push_back(c); }, [this] { ++lost; });
    mgr->SetAutoReconnect(autoReconnect);
    mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
    connected = lost = 0;
    Connect(MODE::KCP, server.TcpPort());
    ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
    // 50000 still fits the 16-bit length of a frame, so it is the KCP message that cannot take it.
    // No step runs before the next check: the disconnect function is called within Send.
    Send(Body(50000, 1));
    EXPECT_EQ(lost, autoReconnect ? 0 : 1);
    if (autoReconnect) {
      ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 2; }));
      EXPECT_TRUE(mgr->IsConnected());
    } else {
      EXPECT_EQ(mgr->getCurSocketStatus(), Status::DOWN);
    }
    EXPECT_EQ(mgr->use, USE::KCP);
    mgr->OnApplicationQuit();
  }
}

TEST_F(ClientManagerTest, OperationsWithoutTheirCallbacksLogAndDoNothing) {
  vd::ScopedLogCapture log;
  // No Connect has run and no login function is set, so these calls have nothing to work with;
  // they leave a log line and do not call the disconnect function.
  mgr->ForceReconnect();
  mgr->ReConnect();
  mgr->ReLogin();
  EXPECT_TRUE(log->Contains("[SkynetClientManager] ForceReconnect"));
  EXPECT_TRUE(log->Contains("[SkynetClientManager] ReConnect"));
  EXPECT_TRUE(log->Contains("[SkynetClientManager] ReLogin"));
  EXPECT_EQ(lost, 0);
  mgr->token = 3;
  mgr->fd = 4;
  std::pair<int32_t, int32_t> got{0, 0};
  mgr->setLoginCallBack([&](int32_t t, int32_t f) { got = {t, f}; });
  // With a login function set, the same call passes it the token and fd held by the manager.
  mgr->ReLogin();
  EXPECT_EQ(got, std::make_pair(3, 4));
}

TEST_F(ClientManagerTest, ConnectBeforeCreateObjectIsRefused) {
  // SetUp already called CreateObject, so a fresh instance is needed. mgr must be fetched again
  // because the old pointer is dead; TearDown destroys the new instance.
  SkynetClientManager::DestroyInstance();
  mgr = SkynetClientManager::Instance();
  vd::ScopedLogCapture log;
  Connect(MODE::TCP, server.TcpPort());
  EXPECT_TRUE(log->Contains("[SkynetClientManager] Connect before CreateObject"));
  // Stepping and sending must also cope with a manager that has no object yet, and leave its
  // status at INIT.
  mgr->ZVUpdate();
  mgr->Send(Bytes{0, 0}, 0);
  EXPECT_EQ(mgr->getCurSocketStatus(), Status::INIT);
}

TEST_F(ClientManagerTest, ReceivedBuffersGoBackToThePoolAfterTheCall) {
  Connect(MODE::TCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  // Holds bare addresses for comparison; the buffers belong to the message list and must not be
  // read through these pointers after the call.
  std::vector<const ZV::Buffer::ByteBuffer*> seen;
  // The connection is already up, so this Connect opens no other one and just puts the new receive
  // function in place.
  mgr->Connect("127.0.0.1", server.TcpPort(),
               [&](const ZV::Network::skynet::MessageList& l, int32_t) {
                 for (auto& b : l) seen.push_back(b.get());
               },
               [] {}, MODE::TCP);
  Send({1});
  ASSERT_TRUE(PumpUntil(Step(), [&] { return seen.size() == 1; }));
  // The pool hands the same buffer out next: it went back right after the receive function.
  std::unique_ptr<ZV::Buffer::ByteBuffer> next;
  {
    // The pool's Get and Release are called with poolLock held, since the pool is shared.
    std::lock_guard lock(ZV::Pool::ByteBufferPool::poolLock);
    next = ZV::Pool::ByteBufferPool::Get();
  }
  EXPECT_EQ(next.get(), seen[0]);
  std::lock_guard lock(ZV::Pool::ByteBufferPool::poolLock);
  // Gives the buffer back so that the test does not keep it out of the pool.
  ZV::Pool::ByteBufferPool::Release(std::move(next));
}

}  // namespace

namespace {

TEST_F(ClientManagerTest, WrapperForwardsDestroyToTheTransports) {
  Connect(MODE::TCP, server.TcpPort());
  ASSERT_TRUE(PumpUntil(Step(), [&] { return connected == 1; }));
  ASSERT_TRUE(mgr->tcpSocket->runningReceive());
  auto* wrapper = ZV::Network::SkynetManagerWrapper::Instance();
  ASSERT_NE(wrapper, nullptr);
  wrapper->ZVUpdate();
  wrapper->OnApplicationPause(true);
  // The pause goes from the wrapper through the manager to the socket; it is lifted again before
  // the destroy so that the transport is stopped from its running state.
  EXPECT_EQ(mgr->tcpSocket->state(), ZV::Network::skynet::TcpSocket::ModuleState::PAUSE);
  wrapper->OnApplicationPause(false);
  ZV::Network::SkynetManagerWrapper::DestroyInstance();
  // Destroying the wrapper stops both transports but leaves the manager itself alive, so mgr and
  // its sockets can still be read here and TearDown destroys them.
  EXPECT_FALSE(mgr->tcpSocket->runningReceive());
  EXPECT_FALSE(mgr->IsConnected());
  EXPECT_FALSE(mgr->kcpSocket->runningReceive());
}

}  // namespace
