// vddev's chat server, with the client's chat manager and a plain socket peer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver_support.h"
#include "network/chat_manager.h"
#include "platform/core/engine.h"

namespace {

using namespace devserver_test;
using ZV::Chat::ChannelTarget;
using ZV::Chat::ChatManager;
using ZV::Chat::MessageInfo;

// A client frame: the length counts its own 4 bytes.
Bytes ClientFrame(const std::string& body, std::int64_t length = -1) {
  // A negative length asks for the true one: a body of "{}" gives 2 + 4 = 6. A length given by the
  // test goes out unchanged, so the frame may lie about its size; the 64-bit parameter has room
  // for both 0xffffffff and the -1 that marks a missing one.
  const auto n = static_cast<std::uint32_t>(length < 0 ? body.size() + 4 : length);
  // Highest byte first: 409601 is sent as 00 06 40 01.
  Bytes f = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// The next server frame (its length counts the body alone) as JSON; null when none came.
nlohmann::json NextMessage(SocketClient& peer) {
  auto head = peer.Receive(4);
  // Indexing the returned null with "type" gives null again, so a frame that never came fails the
  // caller's comparison instead of crashing the test.
  if (!head) return nullptr;
  // Each byte is widened before its shift; a plain byte would become an int, and a shift by 24
  // could reach its sign bit. Nothing is taken off n, unlike the sum in ClientFrame.
  const std::uint32_t n = std::uint32_t{(*head)[0]} << 24 | std::uint32_t{(*head)[1]} << 16 | std::uint32_t{(*head)[2]} << 8 | (*head)[3];
  auto body = peer.Receive(n);
  if (!body) return nullptr;
  return nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
}

// The manager's callbacks append to the vectors below, and a test pumps frames until the vector it
// waits for has grown. The callbacks hold `this`, so TearDown destroys the manager while the
// fixture still exists.
class DevServerChat : public testing::Test {
 protected:
  static void SetUpTestSuite() { content = new std::string(MakeContent("chat")); }
  static void TearDownTestSuite() { delete content; }
  void SetUp() override {
    vd::Engine::Reset();
    ChatManager::DestroyInstance();
    chat = ChatManager::Instance();
    chat->SetLoginCallLuaCallback([this](const std::string& m) { logins.push_back(nlohmann::json::parse(m, nullptr, false)); });
    chat->SetJoinCallLuaCallback([this](const ChannelTarget& t) { joins.push_back(t); });
    chat->SetReceiveCallLuaCallback([this](const MessageInfo& m) { group.push_back(m); });
    chat->SetReceiveMsgFriendCallBack([this](const MessageInfo& m) { friends.push_back(m); });
  }
  void TearDown() override { ChatManager::DestroyInstance(); }

  // Client frames (on the virtual clock, no time passing) until done() holds; at most 10 s.
  bool FramesUntil(const std::function<bool()>& done) {
    // The limit is real time, because steps of 0 would never bring the engine's clock to a
    // deadline, and the server needs real time to answer.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < deadline) {
      vd::Engine::Get().StepFrame(0);
      chat->OnUpdate();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more, so that a condition met in the last pass before the deadline still counts.
    return done();
  }

  static inline std::string* content = nullptr;
  ChatManager* chat = nullptr;
  std::vector<nlohmann::json> logins;
  std::vector<ChannelTarget> joins;
  std::vector<MessageInfo> group, friends;
};

TEST_F(DevServerChat, GreetsLogsInAndRelaysGroupAndFriendMessages) {
  DevServerProcess server({"--content", *content});
  ASSERT_TRUE(server.started());
  chat->Login("127.0.0.1", server.chatPort(), "s1", "u1", "Ann", 3, "de");
  ASSERT_TRUE(FramesUntil([&] { return !logins.empty(); }));
  EXPECT_EQ(logins[0]["type"], 200);
  EXPECT_EQ(logins[0]["data"]["user_id"], "u1");
  // The level went in as the number 3 and comes back in the login reply as text; the sender info
  // of a group message has it as a number again.
  EXPECT_EQ(logins[0]["data"]["user_vip_level"], "3");
  chat->JoinGroup("g1");
  ASSERT_TRUE(FramesUntil([&] { return !joins.empty(); }));
  EXPECT_EQ(joins[0].client_group_id, "g1");
  EXPECT_EQ(joins[0].server_group_id, "g1");

  // A second player, on a plain socket, in the same group.
  SocketClient peer(server.chatPort());
  // The server speaks first on a new connection. The peer has to read every frame in turn, or a
  // later check would see an older one.
  EXPECT_EQ(NextMessage(peer)["type"], 100);
  peer.Send(ClientFrame(R"({"c":"chat", "a":"login", "server_id":"s1", "user_id":"u2", "user_name":"Bo", "user_vip_level":"0", "country_id":"fr"})"));
  EXPECT_EQ(NextMessage(peer)["type"], 200);
  peer.Send(ClientFrame(R"({"c":"chat", "a":"JoinGroup", "group":"g1"})"));
  // Reading this reply also settles the order between the two connections: the peer is in the
  // group before the client sends its message.
  EXPECT_EQ(NextMessage(peer)["type"], 201);

  chat->SendMessageToGroup("g1", "hello \"all\"", "x1");
  ASSERT_TRUE(FramesUntil([&] { return !group.empty(); }));  // the sender gets its own message back
  EXPECT_EQ(group[0].getTextMessage(), "hello \"all\"");
  EXPECT_EQ(group[0].ExtraData, "x1");
  EXPECT_EQ(group[0].getChannelId(), "g1");
  EXPECT_EQ(group[0].getSenderInfo().UserName, "Ann");
  EXPECT_EQ(group[0].getSenderInfo().VipLevel, 3);
  auto relayed = NextMessage(peer);
  EXPECT_EQ(relayed["type"], 204);
  EXPECT_EQ(relayed["data"]["send_user_info"]["user_id"], "u1");
  EXPECT_EQ(relayed["data"]["message"]["text"], "hello \"all\"");

  // The peer writes to u1 on s1: delivered to the client, echoed to the peer.
  peer.Send(ClientFrame(R"({"c":"chat", "a":"SendToFriend", "server_id":"s1", "friend_id":"u1", "message":{"text":"psst", "extra_data":""}})"));
  ASSERT_TRUE(FramesUntil([&] { return !friends.empty(); }));
  EXPECT_EQ(friends[0].getTextMessage(), "psst");
  EXPECT_EQ(friends[0].ReceiverId, "u1");
  EXPECT_EQ(friends[0].getSenderInfo().UserId, "u2");
  EXPECT_GT(friends[0].getData(), 1600000000);
  EXPECT_EQ(NextMessage(peer)["type"], 205);

  // After leaving, the peer no longer gets the group's messages; a heartbeat is answered.
  peer.Send(ClientFrame(R"({"c":"chat", "a":"leaveGroup", "group":"g1"})"));
  EXPECT_EQ(NextMessage(peer)["type"], 202);
  chat->SendMessageToGroup("g1", "second", "");
  // The client's own copy shows that the server has handled the message. A copy relayed to the
  // peer by mistake would then come ahead of the heartbeat's answer, and the type read below would
  // be 204 instead of 10.
  ASSERT_TRUE(FramesUntil([&] { return group.size() == 2; }));
  peer.Send(ClientFrame(R"({"c":"chat", "a":"sendHeartbeatData", "message":"ok"})"));
  EXPECT_EQ(NextMessage(peer)["type"], 10);

  chat->Logout();
  auto counts = server.Stop();
  EXPECT_EQ(counts["chat_connections"], 2);
  EXPECT_EQ(counts["chat_logins"], 2);
  // Two group messages and one friend message; joins, leaves and the heartbeat are not in this
  // number.
  EXPECT_EQ(counts["chat_messages_received"], 3);
  EXPECT_EQ(counts["chat_messages_sent"], 5);  // 2 + 2 for the first two messages, 1 for the last
}

TEST_F(DevServerChat, BadLengthsEndTheConnectionAndUnloggedMessagesAreIgnored) {
  // The fault closes one chat connection, the first, so the socket that expects it must be opened
  // before the others.
  DevServerProcess server({"--content", *content, "--fault", "chat=close:1"});
  ASSERT_TRUE(server.started());
  {
    SocketClient closed(server.chatPort());
    EXPECT_TRUE(closed.ClosedByPeer());
  }
  {
    SocketClient early(server.chatPort());
    EXPECT_EQ(NextMessage(early)["type"], 100);
    early.Send(ClientFrame(R"({"c":"chat", "a":"JoinGroup", "group":"g"})"));
    // Text that is not JSON gets no answer either, and the connection stays open for the heartbeat
    // after it.
    early.Send(ClientFrame("not json"));
    early.Send(ClientFrame(R"({"c":"chat", "a":"sendHeartbeatData", "message":"ok"})"));
    EXPECT_EQ(NextMessage(early)["type"], 10);  // the join before a login got no answer
  }
  // 0 and 3 are shorter than the length field itself, 409601 is one above the largest length, and
  // 0xffffffff would be -1 in a signed 32-bit number.
  for (std::int64_t length : {std::int64_t{0}, std::int64_t{3}, std::int64_t{409601}, std::int64_t{0xffffffff}}) {
    SocketClient client(server.chatPort());
    EXPECT_EQ(NextMessage(client)["type"], 100);
    client.Send(ClientFrame("{}", length));
    EXPECT_TRUE(client.ClosedByPeer()) << length;
  }
  // The largest client frame is taken.
  SocketClient large(server.chatPort());
  EXPECT_EQ(NextMessage(large)["type"], 100);
  const std::string prefix = R"({"c":"chat", "a":"sendHeartbeatData", "message":")";
  // The prefix, the filler and the two closing characters make a body of 409596 bytes; with the 4
  // of the length field the frame announces exactly 409600.
  large.Send(ClientFrame(prefix + std::string(409596 - prefix.size() - 2, 'k') + "\"}"));
  EXPECT_EQ(NextMessage(large)["type"], 10);
  // The forced close alone is counted; the four connections ended for a bad length add nothing.
  EXPECT_EQ(server.Stop()["faults"], 1);
}

}  // namespace
