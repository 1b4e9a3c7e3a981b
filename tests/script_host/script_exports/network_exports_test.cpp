// Members of the networking classes that scripts run themselves: the KCP disconnect path of the
// connection manager and the chat client's Init.
#include <string>

#include "exports_fixture.h"
#include "network/chat_manager.h"
#include "network/skynet_client_manager.h"
#include "tests/network/transport/game_server_double.h"
#include "tests/network/transport/transport_fixture.h"

namespace ZV::Script::test {
namespace {

using ZV::Network::SkynetClientManager;

// Drives two process-wide singletons, the connection manager and the chat client, from Lua. No
// engine frame is stepped here: the KCP test moves the connection by calling the manager's update
// through Step, and the other tests check state as soon as the script call returns.
class NetworkExports : public ExportsTest {
 protected:
  // The singletons go before the base fixture does, because they may still hold Lua functions that
  // a script handed them as callbacks. The guard skips the quit when a test made no connection
  // manager.
  void TearDown() override {
    if (SkynetClientManager::HasInstance()) SkynetClientManager::Instance()->OnApplicationQuit();
    SkynetClientManager::DestroyInstance();
    ZV::Chat::ChatManager::DestroyInstance();
    ExportsTest::TearDown();
  }
  static void Step() { SkynetClientManager::Instance()->ZVUpdate(); }
};

// A script connects over KCP, closes the socket and runs the KCP disconnect path itself.
TEST_F(NetworkExports, ScriptsRunTheKcpDisconnectPath) {
  struct Case {
    const char* name;
    bool autoReconnect;
    const char* path;        // the script's call
    int connects, reconnects, disconnects;  // onConnectFunc, the given function, disconnectFunc
  };
  // The counters tell the outcomes apart. The first Connect brings connects to 1 in each row, so
  // the 2 in the last row is that call plus one more after the loss, while the middle row stays at
  // 1 and counts its new handshake in reconnects.
  const Case cases[] = {
      {"no automatic reconnection: the loss is reported", false, "net:OnKcpDisconnect(function() reconnects = reconnects + 1 end)", 1, 0, 1},
      {"a new handshake that calls the given function", true, "net:OnKcpDisconnect(function() reconnects = reconnects + 1 end)", 1, 1, 0},
      {"without a function, the connect's own is called again", true, "net:OnKcpDisconnect()", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vd::test::GameServerDouble server;
    ASSERT_TRUE(server.Ok());
    SetGlobal("port", static_cast<int>(server.TcpPort()));
    // Connect is given the TCP port alone, so the manager needs the distance to the UDP port: TCP
    // 40000 and UDP 40007 would give 7. The system may hand out the lower number to UDP, which
    // makes it negative.
    SetGlobal("diff", static_cast<int>(server.UdpPort()) - static_cast<int>(server.TcpPort()));
    SetGlobal("auto", c.autoReconnect);
    Run(R"(
      local M = ZV.Network.SkynetClientManager
      net = M.Instance
      net:CreateObject()
      connects, reconnects, disconnects = 0, 0, 0
      net:SetFailCallback(nil, function() disconnects = disconnects + 1 end)
      net:SetAutoReconnect(auto)
      net:SetKcpPortDiff(diff)
      net:Connect("127.0.0.1", port, nil, function() connects = connects + 1 end, M.MODE.KCP)
    )");
    // The first handshake has to be complete before the socket is closed, or its callback could
    // still arrive later and blur the counts.
    ASSERT_TRUE(vd::test::PumpUntil(Step, [&] { return Eval("connects").As<int>() == 1; }));
    Run("assert(net.use == ZV.Network.SkynetClientManager.USE.KCP); net:CloseSocket(); assert(not net:IsConnected())");
    Run(c.path);
    // Without automatic reconnection no connection comes back, so waiting for one would run into
    // the time limit and fail the first row.
    if (c.autoReconnect)
      ASSERT_TRUE(vd::test::PumpUntil(Step, [&] { return Eval("net:IsConnected()").As<bool>(); }));
    // Pumping on after the expected event gives a surplus callback the chance to show up in the
    // exact counts below.
    vd::test::PumpFor(Step, 30);
    EXPECT_EQ(Eval("connects").As<int>(), c.connects);
    EXPECT_EQ(Eval("reconnects").As<int>(), c.reconnects);
    EXPECT_EQ(Eval("disconnects").As<int>(), c.disconnects);
    // This holds in the first row too, where nothing reconnects: losing the connection does not
    // put use back to NONE.
    EXPECT_EQ(Eval("net.use").As<int>(), static_cast<int>(SkynetClientManager::USE::KCP));
    // The manager instance is carried over to the next row, while the server double dies with this
    // one, so the connection is shut first.
    SkynetClientManager::Instance()->OnApplicationQuit();
  }
}

// With no earlier KCP connect there is nothing to go back to, even though automatic reconnection
// is on: the call logs and leaves use at NONE.
TEST_F(NetworkExports, KcpDisconnectPathBeforeAnyKcpConnectLogs) {
  Run("net = ZV.Network.SkynetClientManager.Instance; net:CreateObject(); net:SetAutoReconnect(true); net:OnKcpDisconnect()");
  EXPECT_TRUE(LogHas("[SkynetClientManager] OnKcpDisconnect before any KCP connect"));
  EXPECT_EQ(Eval("net.use").As<int>(), static_cast<int>(SkynetClientManager::USE::NONE));
}

TEST_F(NetworkExports, ChatInitStartsTheClientOver) {
  Run(R"(
    chat = ZV.Chat.ChatManager.Instance
    chat:SetLoginCallLuaCallback(function() end)
    chat.mReceiveMessageCallBack = function() end
    chat:Login("127.0.0.1", 9, "s1", "u1", "name", 3, "c1")
  )");
  auto* chat = ZV::Chat::ChatManager::Instance();
  // Login changes the status before it returns, so no server has to answer. Without this check the
  // Logout expected after Init could hold simply because the login was never taken.
  ASSERT_EQ(chat->UserStatus(), ZV::Chat::EUserStatus::Login);
  Run("chat:Init()");
  EXPECT_EQ(chat->UserStatus(), ZV::Chat::EUserStatus::Logout);
  EXPECT_EQ(chat->ConnectedStatus(), ZV::Chat::EConnectStatus::Disconnected);
  EXPECT_TRUE(Eval("chat.mLoginCallBack == nil and chat.mReceiveMessageCallBack == nil").As<bool>());
  // Logged out again, so a new login is taken.
  Run(R"(chat:Login("127.0.0.1", 9, "s1", "u1", "name", 3, "c1"))");
  EXPECT_EQ(chat->UserStatus(), ZV::Chat::EUserStatus::Login);
  Run("chat:Logout()");
}

}  // namespace
}  // namespace ZV::Script::test
