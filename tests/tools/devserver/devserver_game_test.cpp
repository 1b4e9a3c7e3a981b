// vddev's game server over TCP, with plain sockets: frames of a 16-bit little-endian length.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devserver_support.h"

namespace {

using namespace devserver_test;

// The body size is split low byte first, so a 3-byte body gets the prefix 03 00 and one of 65535
// bytes gets ff ff. The prefix has no room for more: a longer body would lose the high bits of its
// size.
Bytes Frame(const Bytes& body) {
  Bytes f = {static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
Bytes Frame(const std::string& text) { return Frame(Bytes(text.begin(), text.end())); }

// The content directory is made once for the suite and shared by path. The tests only hand it to
// the servers they start, so each test can run its own server process on it.
class DevServerGame : public testing::Test {
 protected:
  static void SetUpTestSuite() { content = new std::string(MakeContent("game")); }
  static void TearDownTestSuite() { delete content; }
  static inline std::string* content = nullptr;
};

TEST_F(DevServerGame, EchoesEveryFrameWhateverTheChunking) {
  DevServerProcess server({"--content", *content});
  ASSERT_TRUE(server.started());
  SocketClient client(server.gamePort());
  // 65535 is the most a 16-bit prefix can state. Because 13 is odd, the byte pattern runs through
  // all 256 values before it repeats, so lost or shifted bytes show up in the comparison.
  Bytes largest(65535);
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 13);
  // Three frames in one write (an empty one, a short one, the largest one) ...
  Bytes burst = Frame(Bytes{});
  // The burst comes to 2 + 5 + 65537 = 65544 bytes. The reply is compared as one run of bytes,
  // which checks the order of the frames and their prefixes as well as the bodies.
  for (const Bytes& f : {Frame("abc"), Frame(largest)}) burst.insert(burst.end(), f.begin(), f.end());
  client.Send(burst);
  EXPECT_EQ(client.Receive(burst.size()), burst);
  // ... and one sent a byte at a time, the prefix split too.
  const Bytes slow = Frame("slowly");
  // The pause between the 8 bytes gives the server time to read them separately, so it has to keep
  // a partial prefix and a partial body between reads.
  for (std::uint8_t b : slow) {
    client.Send({b});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(client.Receive(slow.size()), slow);
  auto counts = server.Stop();
  EXPECT_EQ(counts["game_connections"], 1);
  // The empty frame counts like the others: three from the burst and the slow one make 4.
  EXPECT_EQ(counts["game_frames_received"], 4);
  EXPECT_EQ(counts["game_frames_sent"], 4);
}

TEST_F(DevServerGame, ScriptPlaysOnEveryConnectionBeforeTheEcho) {
  const std::string dir = ScratchDir("game_script");
  // After the greeting the script waits for input three times: for "login", for "other", and with
  // a bare "expect" that takes whatever frame comes. Echoing starts only once the last line has
  // been played.
  WriteText(dir + "/play.txt",
            "# greeting, then the login answer\n"
            "send text hello world\n"
            "expect text login\n"
            "send hex 00 ff 10\n"
            "expect text other\n"
            "sleep 20\n"
            "expect\n"
            "send text bye\n");
  WriteText(dir + "/short.txt", "send text go away\nclose\n");
  DevServerProcess server({"--content", *content, "--game-script", dir + "/play.txt"});
  ASSERT_TRUE(server.started());
  // The second round uses a new connection to the same server, so it passes only if the script
  // starts again from its first line for that connection.
  for (int round = 0; round < 2; ++round) {
    SocketClient client(server.gamePort());
    // The sizes passed to Receive include the 2-byte prefix: 11 characters of text make 13 bytes
    // here, and the three hex bytes below make 5.
    EXPECT_EQ(client.Receive(13), Frame("hello world"));
    client.Send(Frame("login"));
    EXPECT_EQ(client.Receive(5), Frame(Bytes{0x00, 0xff, 0x10}));
    client.Send(Frame("not the other"));  // counted as a mismatch; the script goes on
    // This frame satisfies the bare "expect". Without it the script would not reach "bye", and the
    // ping below would be taken as script input instead of being echoed.
    client.Send(Frame("anything"));
    EXPECT_EQ(client.Receive(5), Frame("bye"));
    client.Send(Frame("ping"));
    EXPECT_EQ(client.Receive(6), Frame("ping"));
  }
  auto counts = server.Stop();
  // Each round has one mismatch. It also has four frames in (login, the mismatch, anything, ping)
  // and four out (two script frames, bye, the echoed ping), hence 8 and 8 for two rounds.
  EXPECT_EQ(counts["game_script_mismatches"], 2);
  EXPECT_EQ(counts["game_frames_received"], 8);
  EXPECT_EQ(counts["game_frames_sent"], 8);

  DevServerProcess closing({"--content", *content, "--game-script", dir + "/short.txt"});
  ASSERT_TRUE(closing.started());
  SocketClient client(closing.gamePort());
  EXPECT_EQ(client.Receive(9), Frame("go away"));
  EXPECT_TRUE(client.ClosedByPeer());
}

TEST_F(DevServerGame, ResetAndCloseFaultEndConnectionsButNotTheServer) {
  // The count of 1 limits the fault to the first connection; the later ones are served normally.
  DevServerProcess server({"--content", *content, "--fault", "game=close:1"});
  ASSERT_TRUE(server.started());
  SocketClient refused(server.gamePort());
  EXPECT_TRUE(refused.ClosedByPeer());

  SocketClient first(server.gamePort()), second(server.gamePort());
  // The echoes prove that the server has accepted both connections before the reset is asked for.
  // A connect alone would not show that, as the system can complete it before the server accepts.
  for (SocketClient* c : {&first, &second}) {
    c->Send(Frame("x"));
    EXPECT_EQ(c->Receive(3), Frame("x"));
  }
  auto reset = Fetch(server.UpdateUrl("/control/game-reset"), "now=1");
  EXPECT_EQ(reset->responseCode(), 200);
  EXPECT_TRUE(first.ClosedByPeer());
  EXPECT_TRUE(second.ClosedByPeer());
  SocketClient later(server.gamePort());
  later.Send(Frame("y"));
  EXPECT_EQ(later.Receive(3), Frame("y"));
  auto counts = server.Stop();
  // The refused connection is counted along with first, second and later. The reset by the control
  // endpoint does not count as a fault, so faults stays at 1.
  EXPECT_EQ(counts["game_connections"], 4);
  EXPECT_EQ(counts["faults"], 1);
}

TEST_F(DevServerGame, CommandLineAndContentErrorsStopTheStart) {
  const std::string dir = ScratchDir("game_errors");
  WriteText(dir + "/bad.txt", "send text ok\nexpect hex 0g\n");
  WriteText(dir + "/empty/readme.txt", "no manifest here");
  // A UDP port that is taken.
  const int taken = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string takenPort = std::to_string(ntohs(a.sin_port));
  // Status 2 stands for a command line that cannot be read, such as a port above 65535 or a fault
  // without "=". Status 1 stands for options that read well but do not fit the content, the
  // servers or the files they name.
  struct Case {
    std::vector<std::string> options;
    int status;
  } cases[] = {
      {{}, 2},                                                        // no --content
      {{"--content", *content, "--update-port", "70000"}, 2},
      {{"--content", *content, "--fault", "host0"}, 2},
      {{"--content", *content, "--bogus", "1"}, 2},
      {{"--content", *content, "--kcp-port", "70000"}, 2},
      {{"--content", dir + "/empty"}, 1},                             // no manifest
      {{"--content", *content, "--fault", "host1=404"}, 1},           // one host only
      {{"--content", *content, "--fault", "chat=cut"}, 1},            // not a fault of a TCP server
      {{"--content", *content, "--fault", "kcp=close"}, 1},           // the UDP port has no connections
      {{"--content", *content, "--fault", "game=drop"}, 1},
      {{"--content", *content, "--kcp-port", takenPort}, 1},
      {{"--content", *content, "--game-script", dir + "/bad.txt"}, 1},
      {{"--content", *content, "--game-script", dir + "/missing.txt"}, 1},
      {{"--content", *content, "--index-name", "../x"}, 1},
  };
  for (const auto& c : cases) {
    DevServerProcess server(c.options);
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.exitStatus(), c.status) << testing::PrintToString(c.options);
  }
  close(taken);
}

}  // namespace

// The flood fault: the game server writes 3-byte frames and the chat server (after its greeting)
// messages of a 409600-byte body, without end, until the switch leaves flood; then the connection
// ends.
TEST_F(DevServerGame, FloodFaultsWriteUntilSwitchedOff) {
  struct Case {
    const char* target;
    bool chat;
  };
  for (const Case& c : {Case{"game", false}, Case{"chat", true}}) {
    SCOPED_TRACE(c.target);
    DevServerProcess server({"--content", *content, "--fault", std::string(c.target) + "=flood"});
    ASSERT_TRUE(server.started());
    SocketClient client(c.chat ? server.chatPort() : server.gamePort());
    if (c.chat) {
      auto head = client.Receive(4);
      ASSERT_TRUE(head);
      // The greeting's length is taken from the last two bytes of its 4-byte head, high byte
      // first: 01 2c would mean 300 bytes.
      const std::size_t greeting = std::size_t{(*head)[2]} << 8 | (*head)[3];
      ASSERT_TRUE(client.Receive(greeting));
    }
    // Reading this many in a row shows that the flood goes on: 10000 game frames are 50000 bytes
    // with their prefixes, and three chat messages are over 1.2 million.
    for (int i = 0; i < (c.chat ? 3 : 10000); ++i) {
      auto head = client.Receive(c.chat ? 4 : 2);
      ASSERT_TRUE(head) << i;
      // The chat length is 4 bytes, high byte first, so 00 06 40 00 is 6 * 65536 + 64 * 256 =
      // 409600. The game prefix is the other way round, and 03 00 is 3.
      const std::size_t body = c.chat ? (std::size_t{(*head)[0]} << 24 | std::size_t{(*head)[1]} << 16 |
                                         std::size_t{(*head)[2]} << 8 | (*head)[3])
                                      : (std::size_t{(*head)[0]} | std::size_t{(*head)[1]} << 8);
      ASSERT_EQ(body, c.chat ? 409600u : 3u) << i;
      ASSERT_TRUE(client.Receive(body)) << i;
    }
    ASSERT_EQ(Fetch(server.UpdateUrl("/control/fault"), std::string("target=") + c.target + "&fault=none")->responseCode(), 200);
    // What was written before the switch still arrives; then the stream ends.
    bool ended = false;
    // The first Receive that does not deliver its 65536 bytes counts as the end. The limit on the
    // rounds makes a flood that never stops fail the test rather than hang it.
    for (int i = 0; i < 10000 && !ended; ++i) ended = !client.Receive(65536, std::chrono::milliseconds(2000));
    EXPECT_TRUE(ended);
    auto counts = server.Stop();
    EXPECT_GE(counts["faults"], 1);
  }
}
