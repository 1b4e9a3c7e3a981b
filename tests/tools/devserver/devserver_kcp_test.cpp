// vddev's game server over the UDP handshake and KCP, driven by the client's own connection manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver_support.h"
#include "network/skynet_client_manager.h"
#include "platform/core/engine.h"
#include "tests/network/transport/transport_fixture.h"

namespace {

using namespace devserver_test;
using vd::test::Body;
using vd::test::MakeFrame;
using vd::test::PumpUntil;
using ZV::Network::SkynetClientManager;
using ZV::Network::skynet::UdpMessage;
using MODE = SkynetClientManager::MODE;
using USE = SkynetClientManager::USE;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class DevServerKcp : public testing::Test {
 protected:
  static void SetUpTestSuite() { content = new std::string(MakeContent("kcp")); }
  static void TearDownTestSuite() { delete content; }
  static inline std::string* content = nullptr;

  void SetUp() override {
    mgr = SkynetClientManager::Instance();
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t code) { fails.push_back(code); }, [this] { ++lost; });
  }
  void TearDown() override {
    SkynetClientManager::DestroyInstance();
    UdpMessage::SetClientGreeting(UdpMessage::DEFAULT_GREETING);
    EXPECT_EQ(received.offThread, 0);
  }

  void Connect(const DevServerProcess& server, MODE mode) {
    mgr->Connect("127.0.0.1", server.gamePort(), received.Collector(), [this] { ++connected; }, mode);
  }
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    // The engine's clocks advance with each step: the manager spaces its reconnections on them.
    return vd::test::PumpUntil(
        [this] {
          vd::Engine::Get().StepFrame(0.05f);
          mgr->ZVUpdate();
        },
        done, timeoutMs);
  }
  void Send(const Bytes& body) { mgr->Send(MakeFrame(body), 0); }
  // Sends the bodies and waits for them to come back, in order.
  void ExpectEchoes(const std::vector<Bytes>& bodies) {
    const std::size_t before = received.frames.size();
    for (const Bytes& b : bodies) {
      Send(b);
      mgr->ZVUpdate();
    }
    ASSERT_TRUE(PumpUntil([&] { return received.frames.size() >= before + bodies.size(); }));
    EXPECT_EQ(std::vector<Bytes>(received.frames.begin() + static_cast<std::ptrdiff_t>(before), received.frames.end()), bodies);
  }

  SkynetClientManager* mgr = nullptr;
  vd::test::Received received;
  int connected = 0, lost = 0;
  std::vector<int32_t> fails;
};

TEST_F(DevServerKcp, ManagerPlaysTheScriptThenGetsEveryFrameEchoed) {
  const std::string dir = ScratchDir("kcp_script");
  // The largest frame, more than a KCP message can hold, on its way to the client ...
  const std::string largest(65535, 'z');
  WriteText(dir + "/play.txt", "send text hello\nexpect text login\nsend hex 00 ff 10\nsend text " + largest + "\n");
  // ... and a large one on the way back (the client sends each frame as one message).
  std::vector<Bytes> bodies = {{}, Body(40000, 3)};
  for (int i = 0; i < 30; ++i) bodies.push_back(Body(static_cast<std::size_t>(i * 97 + 1), static_cast<std::uint8_t>(i)));

  // Without --kcp-port the UDP port is the one the client derives with its default difference;
  // with it, the client is told the difference.
  for (bool ownPort : {false, true}) {
    SCOPED_TRACE(ownPort ? "--kcp-port 0" : "default UDP port");
    std::vector<std::string> options = {"--content", *content, "--game-script", dir + "/play.txt"};
    if (ownPort) options.insert(options.end(), {"--kcp-port", "0"});
    DevServerProcess server(options);
    ASSERT_TRUE(server.started());
    if (!ownPort) {
      EXPECT_EQ(server.kcpPort(), server.gamePort() + SkynetClientManager::DEFAULT_KCP_PORT_DIFF);
    }
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t code) { fails.push_back(code); }, [this] { ++lost; });
    mgr->SetKcpPortDiff(server.kcpPort() - server.gamePort());
    received.frames.clear();
    connected = lost = 0;

    Connect(server, MODE::KCP);
    ASSERT_TRUE(PumpUntil([&] { return connected == 1 && received.frames.size() == 1; }));
    EXPECT_EQ(mgr->use, USE::KCP);
    EXPECT_EQ(received.frames[0], Text("hello"));
    Send(Text("login"));
    ASSERT_TRUE(PumpUntil([&] { return received.frames.size() == 3; }));
    EXPECT_EQ(received.frames[1], (Bytes{0x00, 0xff, 0x10}));
    EXPECT_EQ(received.frames[2], Text(largest));
    ExpectEchoes(bodies);

    auto counts = server.Stop();
    EXPECT_EQ(counts["game_connections"], 1);
    EXPECT_EQ(counts["game_frames_received"], 1 + bodies.size());
    EXPECT_EQ(counts["game_frames_sent"], 3 + bodies.size());
    EXPECT_EQ(counts["game_script_mismatches"], 0);
    // The server's stop resets the conversation, which the script hears of.
    ASSERT_TRUE(PumpUntil([&] { return lost == 1; }));
    EXPECT_FALSE(mgr->IsConnected());
    EXPECT_TRUE(fails.empty());
  }
}

TEST_F(DevServerKcp, AutoFallsBackToTcpWhenTheUdpPortStaysSilent) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* greeting;  // the client's
    USE use;               // the transport that carries the echo
  } cases[] = {
      {"every datagram dropped", {"--fault", "kcp=drop"}, UdpMessage::DEFAULT_GREETING, USE::TCP},
      {"another greeting", {}, "OTHER-TEXT", USE::TCP},
      {"the first three SYNs dropped", {"--fault", "kcp=drop:3"}, UdpMessage::DEFAULT_GREETING, USE::KCP},
  };
  const std::string dir = ScratchDir("kcp_silent");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"--content", *content};
    options.insert(options.end(), c.options.begin(), c.options.end());
    DevServerProcess server(options, dir + "/errors.txt");
    ASSERT_TRUE(server.started());
    mgr->CreateObject();
    mgr->SetFailCallback([this](int32_t code) { fails.push_back(code); }, [this] { ++lost; });
    connected = 0;
    ASSERT_TRUE(UdpMessage::SetClientGreeting(c.greeting));

    Connect(server, MODE::AUTO);
    ASSERT_TRUE(PumpUntil([&] { return connected == 1; }, 8000));
    EXPECT_EQ(mgr->use, c.use);
    ExpectEchoes({Text("through"), Body(5000, 7)});
    auto counts = server.Stop();
    EXPECT_EQ(counts["game_connections"], 1);
    if (c.use == USE::KCP) {
      EXPECT_EQ(counts["faults"], 3);
    }
    EXPECT_TRUE(fails.empty());
    // What the server writes never holds the greeting it was sent.
    const Bytes errors = ReadFile(dir + "/errors.txt");
    EXPECT_EQ(std::string(errors.begin(), errors.end()).find(c.greeting), std::string::npos);
  }
}

TEST_F(DevServerKcp, ServerResetsLeadToReconnection) {
  const std::string dir = ScratchDir("kcp_reset");
  WriteText(dir + "/play.txt", "send text hello\n");
  // The first conversation is reset right after its handshake.
  DevServerProcess server({"--content", *content, "--game-script", dir + "/play.txt", "--fault", "game=close:1"});
  ASSERT_TRUE(server.started());
  mgr->SetAutoReconnect(true);
  Connect(server, MODE::KCP);
  ASSERT_TRUE(PumpUntil([&] { return connected == 2 && received.frames.size() == 1; }));
  EXPECT_EQ(received.frames[0], Text("hello"));
  ExpectEchoes({Text("one")});

  // The control endpoint resets every conversation: the client shakes hands again and the script
  // plays on the new conversation.
  EXPECT_EQ(Fetch(server.UpdateUrl("/control/game-reset"), "now=1")->responseCode(), 200);
  ASSERT_TRUE(PumpUntil([&] { return connected == 3 && received.frames.size() == 3; }));
  EXPECT_EQ(received.frames[2], Text("hello"));
  ExpectEchoes({Text("two")});
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(mgr->use, USE::KCP);

  // Without reconnection the reset reaches the script's disconnect function.
  mgr->SetAutoReconnect(false);
  EXPECT_EQ(Fetch(server.UpdateUrl("/control/game-reset"), "now=1")->responseCode(), 200);
  ASSERT_TRUE(PumpUntil([&] { return lost == 1; }));
  EXPECT_FALSE(mgr->IsConnected());

  auto counts = server.Stop();
  EXPECT_EQ(counts["game_connections"], 3);
  EXPECT_EQ(counts["faults"], 1);
  EXPECT_EQ(counts["game_frames_received"], 2);
  EXPECT_EQ(counts["game_frames_sent"], 4);
  EXPECT_TRUE(fails.empty());
}

}  // namespace
