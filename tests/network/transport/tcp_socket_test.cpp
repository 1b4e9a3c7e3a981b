/*
 * Drives a TcpSocket against an in-process server double and checks connecting, framing,
 * disconnect notices, counters and restart. A test calls Init with a port and callbacks, then
 * Connect, and then pumps ZVUpdate until the result code arrives. Bytes come in on a receive
 * thread, while frames and connect results are handed over when the main thread steps. Many tests
 * therefore pump with an empty step, which lets the receive thread run while nothing is delivered.
 * A frame here is a two-byte length, low byte first, followed by the body.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "foundation/object_pool.h"
#include "network/skynet_tcp_socket.h"
#include "platform/core/log.h"
#include "tests/network/transport/transport_fixture.h"

using namespace vd::test;
using ZV::Network::skynet::TcpSocket;

namespace {

class TcpTransportTest : public ::testing::Test {
 protected:
  // Only sets the endpoint and the callbacks; a Send after Init alone still finds the socket down.
  // Tests call it again before connecting to another port.
  void Init(std::uint16_t port, const char* host = "127.0.0.1") {
    tcp.Init(host, port, received.Collector(), results.OnDisconnect());
  }
  // Waits for any entry in results.codes and then looks at the last one, so a caller that connects
  // a second time must clear the codes first, or an old 0 passes as the new result. The extra 1000
  // ms lets the socket report its own timeout before the pump gives up.
  bool ConnectTo(std::uint16_t port, int timeoutMs = 2000) {
    Init(port);
    tcp.Connect(timeoutMs, results.OnConnect());
    return PumpUntil(Step(), [&] { return !results.codes.empty(); }, timeoutMs + 1000) && results.codes.back() == 0;
  }
  // The returned function captures this, so it must not outlive the fixture.
  std::function<void()> Step() {
    return [this] { tcp.ZVUpdate(); };
  }
  // Runs after each test, but covers only the fixture's own received and results, not the local
  // ones that some tests build.
  void TearDown() override {
    EXPECT_EQ(received.offThread, 0);
    EXPECT_EQ(results.offThread, 0);
    EXPECT_EQ(received.badCounts, 0);
  }

  // The order matters: members are destroyed in reverse, so tcp goes first, while the collectors
  // its callbacks write to and the server it talks to still exist.
  GameServerDouble server;
  Received received;
  Results results;
  TcpSocket tcp;
};

TEST_F(TcpTransportTest, ConnectsSendsAndReceivesEchoEveryFrame) {
  ASSERT_TRUE(server.Ok());
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  EXPECT_TRUE(tcp.IsConnected());
  EXPECT_EQ(tcp.connState(), TcpSocket::ConnState::UP);
  EXPECT_EQ(tcp.state(), TcpSocket::ModuleState::NORMAL);
  // Bodies grow from 0 to 950 bytes, so the first round covers a frame that is only a prefix. Each
  // echo is awaited before the next send, which ties frame i to round i.
  for (int i = 0; i < 20; ++i) {
    Bytes frame = MakeFrame(Body(static_cast<std::size_t>(i * 50), static_cast<std::uint8_t>(i)));
    tcp.Send(frame, 0);
    ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == static_cast<std::size_t>(i + 1); }));
    EXPECT_EQ(received.frames.back(), Body(static_cast<std::size_t>(i * 50), static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(server.TcpFrames().size(), 20u);
}

// A server that floods 3-byte frames while the main thread is busy: the waiting frames keep
// within the list's byte and frame bounds with one error line, the pool's idle buffers within
// theirs, and a few seconds after the flood the pool has freed every idle buffer.
TEST_F(TcpTransportTest, TinyFrameFloodIsBoundedAndLeavesNothingBehind) {
  using ZV::Network::skynet::UnpackTool;
  using ZV::Pool::ByteBufferPool;
  // The pool is shared with the receive thread, so its idle count is read under the pool's lock.
  auto idleBytes = [] {
    std::lock_guard lock(ByteBufferPool::poolLock);
    return ByteBufferPool::IdleBytes();
  };
  vd::ScopedLogCapture log;
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  Bytes flood;
  for (int i = 0; i < 200000; ++i) {
    Bytes f = MakeFrame({1, 2, static_cast<std::uint8_t>(i)});
    flood.insert(flood.end(), f.begin(), f.end());
  }
  // The flood is 200000 frames of 5 bytes, 1000000 bytes in all. Sending it from a second thread
  // leaves this one free to sample the held bytes while they rise.
  std::thread sender([&] { server.TcpSend(flood); });
  size_t peakHeld = 0;
  // No per-frame step while the flood arrives: the list overflows.
  EXPECT_TRUE(PumpUntil([&] { peakHeld = std::max(peakHeld, tcp.HeldFrameBytes()); },
                        [&] { return tcp.counter().receiveByteCounter.load() >= static_cast<int32_t>(flood.size()); },
                        20000));
  sender.join();
  // One more sample, for frames that came in after the last one in the loop.
  peakHeld = std::max(peakHeld, tcp.HeldFrameBytes());
  EXPECT_LE(peakHeld, UnpackTool::DefaultMaxBytes);
  EXPECT_EQ(log->Count("[UnpackTool] Message list is full"), 1u);
  // The single step hands over all that the list still holds; the buffers it gives back are what
  // makes the idle count below rise above zero.
  tcp.ZVUpdate();
  EXPECT_GT(received.frames.size(), 1u);
  EXPECT_LE(received.frames.size(), static_cast<size_t>(TcpSocket::QUEUE_SIZE));
  EXPECT_EQ(received.frames.back(), (Bytes{1, 2, static_cast<std::uint8_t>(199999)}));
  EXPECT_LE(idleBytes(), ByteBufferPool::DefaultMaxIdleBytes);
  EXPECT_GT(idleBytes(), 0u);
  PumpFor(Step(), static_cast<int>(2 * ByteBufferPool::ShrinkPeriodMs + 200));
  EXPECT_EQ(idleBytes(), 0u);
  EXPECT_EQ(tcp.HeldFrameBytes(), 0u);
}

TEST_F(TcpTransportTest, SendLengthPicksTheFirstBytes) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  // Two frames in one array: length 5 sends only the first (3-byte body); 0 sends both.
  Bytes two = MakeFrame({1, 2, 3});
  Bytes second = MakeFrame({9, 9});
  two.insert(two.end(), second.begin(), second.end());
  tcp.Send(two, 5);
  tcp.Send(two, 0);
  tcp.Send(two, 1000);  // beyond the data: the whole array, nothing read past it
  // The three sends carry 1, 2 and 2 frames, five together, so got[3] and got[4] come from the
  // last one.
  ASSERT_TRUE(PumpUntil(Step(), [&] { return server.TcpFrames().size() == 5; }));
  auto got = server.TcpFrames();
  EXPECT_EQ(got[0], (Bytes{1, 2, 3}));
  EXPECT_EQ(got[1], (Bytes{1, 2, 3}));
  EXPECT_EQ(got[2], (Bytes{9, 9}));
  EXPECT_EQ(got[4], (Bytes{9, 9}));
}

TEST_F(TcpTransportTest, ConnectResultCodes) {
  // Already connected: -3 at once, nothing changes.
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  // Starts at 1, a value no result here uses, and nothing is stepped before the check: it passes
  // only if the callback ran inside Connect.
  int32_t code = 1;
  tcp.Connect(2000, [&](int32_t c) { code = c; });
  EXPECT_EQ(code, TcpSocket::CALLBACK_FLAG_DO_NOTHING);
  EXPECT_TRUE(tcp.IsConnected());

  struct Case {
    const char* name;
    const char* host;
    std::uint16_t port;
    int timeoutMs;
    int32_t expected;
    // True if the result comes inside Connect itself, false if it waits for a later ZVUpdate.
    bool synchronous;
  };
  TcpBlackHole hole;
  const Case cases[] = {
      {"refused", "127.0.0.1", RefusingPort(), 2000, TcpSocket::CALLBACK_FLAG_CONN_EXCEPTION, false},
      {"unresolvable", "no-such-host.invalid", 80, 2000, TcpSocket::CALLBACK_FLAG_CONN_EXCEPTION, true},
      {"never answers", "127.0.0.1", hole.Port(), 300, TcpSocket::CALLBACK_FLAG_TIMEOUT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpSocket t;
    Results r;
    t.Init(c.host, c.port, nullptr, r.OnDisconnect());
    vd::ScopedLogCapture log;
    auto started = vd::net::MonotonicMs64();
    t.Connect(c.timeoutMs, r.OnConnect());
    // Must stay ahead of the first step, since afterwards both kinds of case have one code.
    EXPECT_EQ(r.codes.size(), c.synchronous ? 1u : 0u);
    ASSERT_TRUE(PumpUntil([&] { t.ZVUpdate(); }, [&] { return !r.codes.empty(); }, c.timeoutMs + 2000));
    EXPECT_EQ(r.codes, std::vector<int32_t>{c.expected});
    if (c.expected == TcpSocket::CALLBACK_FLAG_TIMEOUT) {
      // The 300 repeats the timeout of the "never answers" case; change the two together.
      EXPECT_GE(vd::net::MonotonicMs64() - started, 300u);
    }
    if (c.synchronous) {
      EXPECT_TRUE(log->Contains("[TcpSocket] unable to get no-such-host.invalid"));
    }
    EXPECT_FALSE(t.IsConnected());
    EXPECT_EQ(t.connState(), TcpSocket::ConnState::DOWN);
    // A failed attempt is reported through the connect callback alone, not as a disconnect as
    // well.
    EXPECT_EQ(r.disconnects, 0);
  }
}

TEST_F(TcpTransportTest, ConnectFromTheFailureCallbackSurvives) {
  Init(RefusingPort());
  bool retried = false;
  std::vector<int32_t> codes;
  // Runs inside ZVUpdate and calls Init and Connect on the very socket that is calling it, so the
  // socket has to bear its callback being replaced during the call. It refers to itself by
  // reference and must live until the second result.
  std::function<void(int32_t)> cb = [&](int32_t c) {
    codes.push_back(c);
    if (!retried) {
      retried = true;
      Init(server.TcpPort());
      tcp.Connect(2000, cb);
    }
  };
  tcp.Connect(2000, cb);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return codes.size() == 2; }));
  EXPECT_EQ(codes, (std::vector<int32_t>{-2, 0}));
  EXPECT_TRUE(tcp.IsConnected());
  tcp.Send(MakeFrame({42}), 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
}

TEST_F(TcpTransportTest, ServerCloseOrResetIsOneDisconnectInTheNextStep) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    Results r;
    TcpSocket t;
    t.Init("127.0.0.1", server.TcpPort(), nullptr, r.OnDisconnect());
    t.Connect(2000, r.OnConnect());
    ASSERT_TRUE(PumpUntil([&] { t.ZVUpdate(); }, [&] { return !r.codes.empty(); }));
    // A client can be connected before the server has accepted; closing earlier would find no
    // connection to close.
    ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
    if (reset)
      server.TcpReset();
    else
      server.TcpClose();
    // The receive thread notices without any send; the notice waits for the main thread's step.
    ASSERT_TRUE(PumpUntil([] {}, [&] { return t.IsOffConnected(); }));
    EXPECT_EQ(r.disconnects, 0);
    t.ZVUpdate();
    EXPECT_EQ(r.disconnects, 1);
    PumpFor([&] { t.ZVUpdate(); }, 50);
    EXPECT_EQ(r.disconnects, 1);
    EXPECT_FALSE(t.IsConnected());
  }
}

TEST_F(TcpTransportTest, SendWhileDownNotifiesAndDropsTheFrame) {
  Init(server.TcpPort());
  // The notice comes from within Send: no step runs before the count is checked.
  tcp.Send(MakeFrame({1}), 0);
  EXPECT_EQ(results.disconnects, 1);
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  tcp.Send(MakeFrame({2}), 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  EXPECT_EQ(received.frames[0], Bytes{2});  // the first frame was not queued
}

TEST_F(TcpTransportTest, ReplacedSocketIsClosed) {
  GameServerDouble other;
  Init(server.TcpPort());
  tcp.Connect(2000, results.OnConnect());
  // The empty step is essential: a ZVUpdate here would finish the first connect, and the second
  // would get "do nothing" instead of replacing it.
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  Init(other.TcpPort());
  tcp.Connect(2000, results.OnConnect());  // not yet stepped: still CONNECTING, the first is replaced
  ASSERT_TRUE(PumpUntil(Step(), [&] { return !results.codes.empty(); }));
  EXPECT_EQ(results.codes, std::vector<int32_t>{0});
  EXPECT_TRUE(PumpUntil([] {}, [&] { return !server.TcpClientConnected(); }));
  tcp.Send(MakeFrame({5}), 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  EXPECT_EQ(other.TcpFrames().size(), 1u);
  EXPECT_EQ(server.TcpFrames().size(), 0u);
}

TEST_F(TcpTransportTest, ReceiveThreadIsNeverLostBetweenStopAndStart) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  struct Case {
    const char* name;
    std::function<void(TcpSocket&)> stop;
  };
  const Case cases[] = {
      {"SocketClose(true)", [](TcpSocket& t) { t.SocketClose(true); }},
      {"stopThread", [](TcpSocket& t) { t.stopThread(); t.SocketClose(false); }},
      {"OnDestroy", [](TcpSocket& t) { t.OnDestroy(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round ends connected again, so the next stop also meets a live connection. The thread
    // must be gone by the time the stop returns, as nothing waits before the check.
    c.stop(tcp);
    EXPECT_FALSE(tcp.runningReceive());
    // Both lists are cleared because ConnectTo accepts any code present and the wait below expects
    // exactly one frame.
    results.codes.clear();
    received.frames.clear();
    ASSERT_TRUE(ConnectTo(server.TcpPort()));  // Init at once after the stop
    EXPECT_TRUE(tcp.runningReceive());
    tcp.Send(MakeFrame({7, 7}), 0);
    ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  }
}

TEST_F(TcpTransportTest, FramesArriveWhilePaused) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  tcp.OnApplicationPause(true);
  EXPECT_EQ(tcp.state(), TcpSocket::ModuleState::PAUSE);
  tcp.Send(MakeFrame({3}), 0);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 1; }));
  tcp.OnApplicationPause(false);
  EXPECT_EQ(tcp.state(), TcpSocket::ModuleState::NORMAL);
}

TEST_F(TcpTransportTest, CountsEachSendAndEachReadAndSnapshotsOnPause) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  Bytes two = MakeFrame({1, 2, 3});
  Bytes extra = MakeFrame({9});
  two.insert(two.end(), extra.begin(), extra.end());
  tcp.Send(two, 5);                // the length given
  tcp.Send(MakeFrame({4}), 0);     // the whole array
  auto& c = tcp.counter();
  // 5 bytes of the first array plus the 3-byte second frame make 8. No step is needed, as Send
  // counts before it returns.
  EXPECT_EQ(c.sendPacketCounter.load(), 2);
  EXPECT_EQ(c.sendByteCounter.load(), 8);
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == 2; }));  // the echoes
  EXPECT_EQ(c.receiveByteCounter.load(), 8);
  // TCP may join or split the echoes, so only bounds hold: 8 bytes take at least one read and at
  // most eight.
  EXPECT_GE(c.receivePacketCounter.load(), 1);  // one per read
  EXPECT_LE(c.receivePacketCounter.load(), 8);
  EXPECT_EQ(c.lastSendByteCounter.load(), 0);
  tcp.OnApplicationPause(true);
  EXPECT_EQ(c.lastSendByteCounter.load(), 8);
  EXPECT_EQ(c.lastReceiveByteCounter.load(), 8);
  tcp.OnApplicationPause(false);
  tcp.Send(MakeFrame({5}), 0);
  // 8 + 3 = 11, while the snapshot stays at 8 until the next pause.
  EXPECT_EQ(c.sendByteCounter.load(), 11);
  EXPECT_EQ(c.lastSendByteCounter.load(), 8);
}

TEST_F(TcpTransportTest, ScriptedFramesSplitAtEveryByte) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  // 5 + 2 + 3 + 11 = 21 bytes, sent one at a time, so cuts fall inside prefixes as well as bodies.
  // The empty body must still arrive as a frame of its own.
  std::vector<Bytes> bodies{Body(3, 1), {}, Body(1, 2), Body(9, 3)};
  Bytes stream;
  for (auto& b : bodies) {
    Bytes f = MakeFrame(b);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(server.TcpSend(stream, std::vector<std::size_t>(stream.size(), 1), 2));
  ASSERT_TRUE(PumpUntil(Step(), [&] { return received.frames.size() == bodies.size(); }));
  EXPECT_EQ(received.frames, bodies);
}

TEST_F(TcpTransportTest, ServerFasterThanTheClientReads) {
  ASSERT_TRUE(ConnectTo(server.TcpPort()));
  ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
  // More frames than the de-framer keeps, all before the main thread steps once.
  constexpr int kFrames = TcpSocket::QUEUE_SIZE + 500;
  Bytes stream;
  for (int i = 0; i < kFrames; ++i) {
    // The body holds the frame's index, low byte first, so the first and last frames kept show
    // which were dropped. With 500 dropped, the oldest left is index 500, bytes 244 and 1.
    Bytes f = MakeFrame({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  vd::ScopedLogCapture log;
  ASSERT_TRUE(server.TcpSend(stream));
  ASSERT_TRUE(PumpUntil([] {}, [&] {
    return tcp.counter().receiveByteCounter.load() == static_cast<int32_t>(stream.size());
  }, 10000));
  tcp.ZVUpdate();
  ASSERT_EQ(received.frames.size(), static_cast<std::size_t>(TcpSocket::QUEUE_SIZE));
  EXPECT_EQ(received.calls, 1);
  // The newest are kept.
  EXPECT_EQ(received.frames.back(), (Bytes{static_cast<std::uint8_t>(kFrames - 1), static_cast<std::uint8_t>((kFrames - 1) >> 8)}));
  EXPECT_EQ(received.frames.front(), (Bytes{static_cast<std::uint8_t>(500), static_cast<std::uint8_t>(500 >> 8)}));
  EXPECT_EQ(log->Count("[UnpackTool]"), 1u);  // once for the 500 dropped, not once per frame
}

}  // namespace

namespace {

// Streams that end in the middle of a frame, or hold nothing but noise.
TEST_F(TcpTransportTest, TruncatedAndGarbageStreams) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  Bytes noise(20000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  Bytes truncatedBody = MakeFrame(Body(1000, 1));
  // The prefix still promises 1000 bytes, but only 298 of them follow.
  truncatedBody.resize(300);
  Bytes truncatedPrefix = MakeFrame({1, 2});
  truncatedPrefix.push_back(0x05);  // one byte of the next prefix
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t frames;  // complete frames in it
  };
  // Noise is read as frames too: count them the way the framing does.
  std::size_t noiseFrames = 0;
  for (std::size_t at = 0; at + 2 <= noise.size();) {
    std::size_t len = noise[at] | static_cast<std::size_t>(noise[at + 1]) << 8;
    // A length that runs past the end leaves a frame that never completes, and all that follows
    // belongs to it, so the count stops here.
    if (at + 2 + len > noise.size()) break;
    at += 2 + len;
    ++noiseFrames;
  }
  const Case cases[] = {
      {"body cut short", truncatedBody, 0},
      {"prefix cut short", truncatedPrefix, 1},
      {"noise", noise, noiseFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Received got;
    Results res;
    TcpSocket t;
    t.Init("127.0.0.1", server.TcpPort(), got.Collector(), res.OnDisconnect());
    t.Connect(2000, res.OnConnect());
    ASSERT_TRUE(PumpUntil([&] { t.ZVUpdate(); }, [&] { return !res.codes.empty(); }));
    ASSERT_TRUE(PumpUntil([] {}, [&] { return server.TcpClientConnected(); }));
    ASSERT_TRUE(server.TcpSend(c.stream, {1, 2, 3, 5, 8, 13, 100, 1000}, 1));
    ASSERT_TRUE(PumpUntil([&] { t.ZVUpdate(); }, [&] {
      return t.counter().receiveByteCounter.load() == static_cast<int32_t>(c.stream.size());
    }));
    // Closed only after every byte was read, so the frame count cannot fall short because of the
    // close. The wait for the notice also shows that the bad stream alone did not stop the
    // reading.
    server.TcpClose();
    ASSERT_TRUE(PumpUntil([&] { t.ZVUpdate(); }, [&] { return res.disconnects == 1; }));
    EXPECT_EQ(got.frames.size(), c.frames);  // the partial frame is never delivered
  }
}

}  // namespace
