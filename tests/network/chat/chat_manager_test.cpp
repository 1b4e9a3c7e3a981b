// The chat client against the chat double of this folder, over loopback, on the virtual clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat_double.h"
#include "network/chat_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/support/log_count.h"

namespace {

using chat_test::ChatDouble;
using chat_test::ClientFrame;
using chat_test::CountOf;
using chat_test::Hex;
using chat_test::ServerFrame;
using ZV::Chat::ChatManager;
using ZV::Chat::EConnectStatus;
using ZV::Chat::EUserStatus;
using ZV::Chat::MessageInfo;

const std::string kHeartbeat = ClientFrame(R"({"c":"chat", "a":"sendHeartbeatData", "message":"ok"})");

// Real time until done() holds, at most 10 s; the last value of done().
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class ChatClient : public testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    ChatManager::DestroyInstance();
    chat = ChatManager::Instance();
    chat->SetLoginCallLuaCallback([this](const std::string& m) { logins.push_back(m); });
    chat->SetReceiveCallLuaCallback([this](const MessageInfo& m) { texts.push_back(m.getTextMessage().value_or("<none>")); });
  }
  void TearDown() override { ChatManager::DestroyInstance(); }

  static double Now() { return vd::Time::realtimeSinceStartupAsDouble(); }
  // One frame of dt seconds on the virtual clock, then the client's per-frame step.
  void Frame(float dt = 0) {
    vd::Engine::Get().StepFrame(dt);
    chat->OnUpdate();
  }
  // Frames of dt seconds until done() holds; at most maxFrames frames and 10 s of real time.
  bool FramesUntil(const std::function<bool()>& done, float dt = 0, int maxFrames = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < maxFrames && !done() && std::chrono::steady_clock::now() < deadline; ++i) {
      Frame(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Login(int port) { chat->Login("127.0.0.1", port, "s1", "u1", "Ann", 3, "de"); }
  // Logs in and steps (without moving the clock) until the login answer has been handled.
  void LoginTo(ChatDouble& server) {
    const std::size_t before = logins.size();
    Login(server.port());
    ASSERT_TRUE(FramesUntil([&] { return logins.size() > before; }));
  }
  // Runs action and waits until the double has received `bytes` more on connection 0.
  std::string SentBy(ChatDouble& server, const std::function<void()>& action, std::size_t bytes) {
    const std::size_t before = server.Received(0).size();
    action();
    std::string got;
    WaitUntil([&] { return (got = server.Received(0)).size() >= before + bytes; });
    return got.substr(before);
  }

  vd::ScopedLogCapture log;
  ChatManager* chat = nullptr;
  std::vector<std::string> logins;
  std::vector<std::string> texts;
};

TEST_F(ChatClient, LoginGoesOutOnTheGreetingByteForByte) {
  ChatDouble server;
  chat->Login("127.0.0.1", server.port(), "s\"1", "u\\1", "Ann \xC3\xA9\x01\n", 3, "d\te");
  EXPECT_EQ(chat->UserStatus(), EUserStatus::Login);
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Disconnected);
  ASSERT_TRUE(FramesUntil([&] { return !logins.empty(); }));
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Connected);

  const std::string login = R"({"c":"chat", "a":"login", "server_id":"s\"1", "user_id":"u\\1", "user_name":"Ann )"
                            "\xC3\xA9" R"(\u0001\n", "user_vip_level":"3", "country_id":"d\te"})";
  EXPECT_EQ(server.Received(0), ClientFrame(login));
  // The login callback gets the server's whole message text.
  const auto answer = nlohmann::json::parse(logins.front());
  EXPECT_EQ(answer["type"], 200);
  EXPECT_EQ(answer["data"]["user_id"], "u\\1");
  EXPECT_EQ(answer["data"]["user_name"], "Ann \xC3\xA9\x01\n");
  EXPECT_EQ(answer["data"]["vip"], "3");
}

TEST_F(ChatClient, MessagesGoOutInTheirExactForm) {
  ChatDouble server;
  LoginTo(server);
  struct Case {
    std::function<void()> send;
    std::vector<std::string> bodies;  // of the frames, in order
  };
  const std::string join = R"({"c":"chat", "a":"JoinGroup", "group":"new"})";
  const std::string leave = R"({"c":"chat", "a":"leaveGroup", "group":"old"})";
  const Case cases[] = {
      {[&] { chat->SendMessageToGroup("g1", "hi \"you\"", "{\"k\":1}"); },
       {R"({"c":"chat", "a":"SendToGroup", "group":"g1", "message":{"text":"hi \"you\"", "extra_data":"{\"k\":1}"}})"}},
      {[&] { chat->SendMessageToFriend("s2", "f9", "yo\x1f\r", ""); },
       {R"({"c":"chat", "a":"SendToFriend", "server_id":"s2", "friend_id":"f9", "message":{"text":"yo\u001f\r", "extra_data":""}})"}},
      {[&] { chat->JoinGroup("new"); }, {join}},
      {[&] { chat->LeaveGroup("old"); }, {leave}},
      {[&] { chat->ChangeLeagueRoom("new", ""); }, {join}},
      {[&] { chat->ChangeLeagueRoom("", "old"); }, {leave}},
      {[&] { chat->ChangeLeagueRoom("new", "old"); }, {leave, join}},
  };
  for (const Case& c : cases) {
    std::string want;
    for (const std::string& body : c.bodies) want += ClientFrame(body);
    EXPECT_EQ(SentBy(server, c.send, want.size()), want) << c.bodies.front();
  }
}

TEST_F(ChatClient, AnswersReachTheCallbacksAsRecords) {
  ChatDouble server;
  LoginTo(server);
  std::vector<ZV::Chat::ChannelTarget> joined;
  std::vector<MessageInfo> group, friends;
  chat->SetJoinCallLuaCallback([&](const ZV::Chat::ChannelTarget& t) { joined.push_back(t); });
  chat->SetReceiveCallLuaCallback([&](const MessageInfo& m) { group.push_back(m); });
  chat->SetReceiveMsgFriendCallBack([&](const MessageInfo& m) { friends.push_back(m); });

  chat->JoinGroup("g1");
  ASSERT_TRUE(FramesUntil([&] { return !joined.empty(); }));
  EXPECT_EQ(joined[0].client_group_id, "c-g1");
  EXPECT_EQ(joined[0].server_group_id, "g1");

  chat->SendMessageToGroup("g1", "hello", "x");
  ASSERT_TRUE(FramesUntil([&] { return !group.empty(); }));
  EXPECT_EQ(group[0].getTextMessage(), "hello");
  EXPECT_EQ(group[0].ExtraData, "x");
  EXPECT_EQ(group[0].getChannelId(), "g1");
  EXPECT_EQ(group[0].getData(), 1700000000);  // sent as text
  EXPECT_EQ(group[0].getSenderInfo().UserId, "u1");
  EXPECT_EQ(group[0].getSenderInfo().UserLevel, 12);
  EXPECT_EQ(group[0].getSenderInfo().VipLevel, 3);
  EXPECT_FALSE(group[0].getSenderInfo().Avatar.has_value());

  chat->SendMessageToFriend("s1", "f7", "psst", "");
  ASSERT_TRUE(FramesUntil([&] { return !friends.empty(); }));
  EXPECT_EQ(friends[0].getTextMessage(), "psst");
  EXPECT_EQ(friends[0].ReceiverId, "f7");
  EXPECT_EQ(friends[0].getData(), 1700000001);  // sent as a number
  EXPECT_EQ(friends[0].getSenderInfo().UserName, "Ann");
  EXPECT_EQ(group.size(), 1u);
  EXPECT_EQ(logins.size(), 1u);
}

TEST_F(ChatClient, ServerFramesAreCutByTheirLength) {
  ChatDouble server;
  LoginTo(server);
  const auto message = [](const std::string& text, const std::string& type = "204") {
    return ServerFrame(R"({"type":)" + type + R"(,"data":{"message":{"text":")" + text + R"("}}})");
  };
  // Several frames in one write: a zero-length frame delivers nothing and the stream goes on;
  // a body that is no JSON, a message without "data" and a type of no meaning are dropped; the type
  // may come as text. The messages wait on the stack and come out newest first, one per frame.
  const std::string burst = message("first") + ServerFrame("") + ServerFrame("not json") +
                            ServerFrame(R"({"type":204})") + message("odd", "999") + message("second", "\"204\"");
  server.Command("send " + Hex(burst));
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageCount() == 5; }));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(texts, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(chat->PendingMessageCount(), 0u);
  EXPECT_EQ(log->Count("[ChatManager] a server message is not JSON"), 1u);

  // A frame cut into chunks, the length itself too.
  texts.clear();
  const std::string split = message("chunks \xE4\xB8\xAD");
  for (const auto& chunk : {split.substr(0, 2), split.substr(2, 5), split.substr(7)}) {
    server.Command("send " + Hex(chunk));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(FramesUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, (std::vector<std::string>{"chunks \xE4\xB8\xAD"}));

  // The largest body there may be.
  texts.clear();
  server.Command("pad 409600");
  ASSERT_TRUE(FramesUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts[0].size(), 409600u - std::string(R"({"type":204,"data":{"message":{"text":""}}})").size());
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Connected);
}

TEST_F(ChatClient, DeeplyNestedServerMessagesAreIgnoredWithOneLineEach) {
  ChatDouble server;
  LoginTo(server);
  std::vector<ZV::Chat::ChannelTarget> joined;
  std::vector<MessageInfo> friends;
  chat->SetJoinCallLuaCallback([&](const ZV::Chat::ChannelTarget& t) { joined.push_back(t); });
  chat->SetReceiveMsgFriendCallBack([&](const MessageInfo& m) { friends.push_back(m); });
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* type;
    std::string data;
  };
  const Case cases[] = {
      {"201", R"({"client_group_id":)" + deep + R"(,"group_id":"g1"})"},
      {"201", R"({"client_group_id":"c","group_id":{"a":)" + deep + "}}"},
      {"204", R"({"message":{"text":)" + deep + "}}"},
      {"204", R"({"group_id":"g1","send_user_info":{"user_id":)" + deep + "}}"},
      {"205", R"({"message":{"text":"psst","extra_data":)" + deep + "}}"},
      {"205", R"({"friend_id":)" + deep + "}"},
  };
  std::string burst;
  for (const Case& c : cases) burst += ServerFrame(std::string(R"({"type":)") + c.type + R"(,"data":)" + c.data + "}");
  burst += ServerFrame(R"({"type":204,"data":{"message":{"text":"after"}}})");
  server.Command("send " + Hex(burst));
  const std::size_t n = std::size(cases);
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageCount() == n + 1; }));
  for (std::size_t i = 0; i <= n; ++i) Frame();
  EXPECT_EQ(texts, std::vector<std::string>{"after"});
  EXPECT_TRUE(joined.empty());
  EXPECT_TRUE(friends.empty());
  const std::string refused = "[ChatManager] a server message is nested deeper than 64 levels, refused";
  EXPECT_EQ(vd::testing::LoggedTimes(*log, refused), n);  // one line each, through the log's summary
  for (const auto& line : log->Texts(vd::LogLevel::Error)) EXPECT_NE(line.find(refused), std::string::npos) << line;
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Connected);
}

TEST_F(ChatClient, ServerLengthOutOfRangeDropsTheConnectionWhichReconnects) {
  for (const int64_t length : {int64_t(409601), int64_t(-1), int64_t(INT32_MIN)}) {
    SCOPED_TRACE(length);
    log->Clear();
    logins.clear();
    ChatDouble server({"--bad-length", std::to_string(length)});
    Login(server.port());
    // The first connection sends only the bad length; the second greets.
    ASSERT_TRUE(FramesUntil([&] { return !logins.empty(); }, 0.05f));
    EXPECT_EQ(log->Count("[ChatManager] server frame length " + std::to_string(length) + " is outside 0..409600"), 1u);
    EXPECT_EQ(server.Accepted(), 2);
    EXPECT_EQ(server.Received(0), "");
    EXPECT_EQ(server.Received(1).substr(4, 25), R"({"c":"chat", "a":"login",)");
    chat->Logout();
  }
}

TEST_F(ChatClient, ServerCloseReconnectsAndLogsInAgain) {
  ChatDouble server;
  LoginTo(server);
  server.Command("close");
  ASSERT_TRUE(FramesUntil([&] { return logins.size() == 2; }, 0.05f));
  EXPECT_EQ(server.Accepted(), 2);
  EXPECT_TRUE(log->Contains("[ChatManager] the server closed the connection"));
  EXPECT_EQ(server.Received(1), server.Received(0).substr(0, server.Received(1).size()));
}

// The times at which the client began a connect while frames of dt seconds run for `seconds`.
std::vector<double> ConnectAttempts(ChatManager* chat, const std::function<void(float)>& frame, float dt,
                                    double seconds) {
  std::vector<double> attempts;
  const double end = vd::Time::realtimeSinceStartupAsDouble() + seconds;
  while (vd::Time::realtimeSinceStartupAsDouble() < end) {
    const EConnectStatus before = chat->ConnectedStatus();
    frame(dt);
    if (before == EConnectStatus::Disconnected && chat->ConnectedStatus() != EConnectStatus::Disconnected) {
      attempts.push_back(vd::Time::realtimeSinceStartupAsDouble());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return attempts;
}

TEST_F(ChatClient, ReconnectionAttemptsAreAtLeastOneSecondApart) {
  ChatDouble server({"--close-all"});
  Login(server.port());
  const auto attempts = ConnectAttempts(chat, [this](float dt) { Frame(dt); }, 0.05f, 6.0);
  ASSERT_GE(attempts.size(), 4u);
  EXPECT_LE(attempts.size(), 7u);
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    EXPECT_GE(attempts[i] - attempts[i - 1], ChatManager::s_ReconnectInterval - 1e-6) << i;
  }
  EXPECT_TRUE(WaitUntil([&] { return server.Accepted() == int(attempts.size()); }));
  EXPECT_TRUE(logins.empty());
}

// A loopback port whose accept queue is full, so that a connect to it stays pending.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    for (int& f : fillers_) {
      f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~FullListener() {
    for (int f : fillers_) close(f);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int fillers_[3] = {-1, -1, -1};
  int port_ = 0;
};

TEST_F(ChatClient, ConnectThatFailsOrHangsIsRetriedAfterTheTimeout) {
  // A refused connect and one that never completes are both retried once 5 s have passed.
  struct Case {
    const char* name;
    std::function<int()> port;
    const char* line;
  };
  std::unique_ptr<FullListener> full;
  const Case cases[] = {
      {"refused", [] { ChatDouble gone; return gone.port(); }, "failed: Connection refused"},
      {"pending", [&] { full = std::make_unique<FullListener>(); return full->port(); }, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    Login(c.port());
    const auto attempts = ConnectAttempts(chat, [this](float dt) { Frame(dt); }, 0.25f, 12.0);
    ASSERT_EQ(attempts.size(), 3u);
    for (std::size_t i = 1; i < attempts.size(); ++i) {
      EXPECT_GT(attempts[i] - attempts[i - 1], ChatManager::s_ConnectServerTimeout);
      EXPECT_LT(attempts[i] - attempts[i - 1], ChatManager::s_ConnectServerTimeout + 1.0);
    }
    EXPECT_GE(vd::testing::LoggedTimes(*log, c.line), 2u);
    EXPECT_NE(chat->ConnectedStatus(), EConnectStatus::Connected);
    chat->Logout();
  }
}

TEST_F(ChatClient, HeartbeatEveryTenSecondsAndHalfASecondAfterAResume) {
  ChatDouble server;
  LoginTo(server);  // the clock stood still: the first Connected step was at 0
  ASSERT_EQ(Now(), 0.0);
  // The heartbeats sent so far, read after a marker frame that follows them in the stream.
  int marks = 0;
  const auto heartbeatsSoFar = [&] {
    const std::string group = "mark" + std::to_string(++marks);
    const std::string marker = ClientFrame(R"({"c":"chat", "a":"JoinGroup", "group":")" + group + "\"}");
    std::string got;
    chat->JoinGroup(group);
    EXPECT_TRUE(WaitUntil([&] { return (got = server.Received(0)).find(marker) != std::string::npos; }));
    return CountOf(got, kHeartbeat);
  };
  struct Step {
    float dt;
    bool resume;  // a pause and a resume before the frame
    std::size_t heartbeats;
  };
  const Step steps[] = {
      {9.9f, false, 0},  // 9.9
      {0.2f, false, 1},  // 10.1: the first, 10 s after the first Connected step
      {9.8f, false, 1},  // 19.9
      {0.0f, true, 1},   // resumed at 19.9: due at 20.4
      {0.4f, false, 1},  // 20.3
      {0.2f, false, 2},  // 20.5
      {9.9f, false, 2},  // 30.4
      {0.2f, false, 3},  // 30.6: every 10 s from the resume on
  };
  for (const Step& s : steps) {
    if (s.resume) {
      chat->OnGamePaused(true);
      chat->OnGamePaused(false);
    }
    Frame(s.dt);
    EXPECT_EQ(heartbeatsSoFar(), s.heartbeats) << "at " << Now();
  }
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

TEST_F(ChatClient, StackKeepsTheNewestThousandAndHandlesOnePerFrameNewestFirst) {
  ChatDouble server;
  LoginTo(server);
  std::vector<std::size_t> waiting;
  chat->SetReceiveCallLuaCallback([&](const MessageInfo& m) {
    texts.push_back(*m.getTextMessage());
    waiting.push_back(chat->PendingMessageCount());  // the stack's lock is free during a callback
  });
  server.Command("burst 1005");
  // One drop a push: the log writes the first line and sums up the repeats.
  const std::string full = "[ChatManager] message stack full (1000), oldest message dropped";
  ASSERT_TRUE(WaitUntil([&] { return vd::testing::LoggedTimes(*log, full) == 5; }));
  EXPECT_EQ(chat->PendingMessageCount(), 1000u);
  for (int i = 0; i < 1001; ++i) Frame(0.001f);
  ASSERT_EQ(texts.size(), 1000u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(texts[i], "m" + std::to_string(1005 - i));
    ASSERT_EQ(waiting[i], 999 - i);
  }
}

// Frames of the largest size fill the stack's bytes long before its count: the newest that fit in
// the byte bound stay, newest first, and a lowered bound sheds the oldest at the next push.
TEST_F(ChatClient, StackIsBoundedInBytesDroppingTheOldest) {
  ChatDouble server;
  LoginTo(server);
  EXPECT_EQ(chat->MessageStackMaxBytes(), 8u << 20);
  // A smaller bound than the default keeps the flood light enough for a loaded machine under the
  // thread sanitizer; the rule is the same.
  const std::size_t bound = 1u << 20;
  chat->SetMessageStackMaxBytes(bound);
  const std::size_t frame = 40960;  // the body, which is the text pushed
  const std::size_t kept = bound / frame;
  for (int i = 0; i < 30; ++i) server.Command("pad " + std::to_string(frame));
  server.Command("burst 1");  // "m1", the newest
  const std::string marker = "[ChatManager] message stack over " + std::to_string(bound) + " bytes, oldest message dropped";
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageBytes() > 0 && log->Count(marker) > 0 && chat->PendingMessageCount() == kept + 1; }))
      << chat->PendingMessageCount() << " texts, " << chat->PendingMessageBytes() << " bytes";
  const std::size_t m1 = chat->PendingMessageBytes() - kept * frame;
  EXPECT_LT(m1, 100u);
  EXPECT_LE(chat->PendingMessageBytes(), chat->MessageStackMaxBytes());

  chat->SetMessageStackMaxBytes(frame + 2 * m1);  // room for one large text and two "m1"
  server.Command("burst 1");
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageCount() == 3; }));
  EXPECT_EQ(chat->PendingMessageBytes(), frame + 2 * m1);
  // A text larger than the whole bound is still kept, alone.
  chat->SetMessageStackMaxBytes(10);
  server.Command("pad " + std::to_string(frame));
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageBytes() == frame; }));
  EXPECT_EQ(chat->PendingMessageCount(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return chat->PendingMessageCount() == 0; }));
  EXPECT_EQ(chat->PendingMessageBytes(), 0u);
  EXPECT_EQ(texts.back().size(), frame - std::string(R"({"type":204,"data":{"message":{"text":""}}})").size());
}

TEST_F(ChatClient, LogoutEndsTheSessionAndDropsWhatWasWaiting) {
  ChatDouble server, other;
  LoginTo(server);
  Login(other.port());  // ignored while logged in
  server.Command("burst 3");
  ASSERT_TRUE(WaitUntil([&] { return chat->PendingMessageCount() == 3; }));
  // A callback may log out: the step stops there.
  chat->SetReceiveCallLuaCallback([&](const MessageInfo& m) {
    texts.push_back(*m.getTextMessage());
    chat->Logout();
  });
  Frame(1);
  EXPECT_EQ(texts, (std::vector<std::string>{"m3"}));
  EXPECT_EQ(chat->UserStatus(), EUserStatus::Logout);
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Disconnected);
  EXPECT_EQ(chat->PendingMessageCount(), 0u);
  for (int i = 0; i < 30; ++i) Frame(1);  // no heartbeat, no reconnection
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(CountOf(server.Received(0), kHeartbeat), 0u);

  LoginTo(server);
  EXPECT_EQ(server.Accepted(), 2);
  EXPECT_EQ(other.Accepted(), 0);
  EXPECT_EQ(texts.size(), 1u);
}

TEST_F(ChatClient, RefusedLoginsAndSendsLogOneLine) {
  struct Case {
    std::function<void()> call;
    const char* line;
  };
  const Case cases[] = {
      {[&] { chat->Login("", 1000, "s", "u", "n", 0, "c"); }, "[ChatManager] cannot resolve "},
      {[&] { chat->Login("127.0.0.1", 70000, "s", "u", "n", 0, "c"); }, "[ChatManager] port 70000 is out of range"},
      {[&] { chat->Login("127.0.0.1", -1, "s", "u", "n", 0, "c"); }, "[ChatManager] port -1 is out of range"},
      {[&] { chat->JoinGroup("g"); }, "[ChatManager] not connected, message dropped"},
  };
  for (const Case& c : cases) {
    log->Clear();
    c.call();
    Frame(1);
    EXPECT_EQ(log->Count(c.line), 1u) << c.line;
    EXPECT_EQ(log->Lines().size(), 1u) << c.line;
    EXPECT_EQ(chat->UserStatus(), EUserStatus::Logout);
  }
}

TEST_F(ChatClient, AnOutgoingTextOverTheLimitIsRefused) {
  ChatDouble server({"--silent"});
  Login(server.port());
  ASSERT_TRUE(FramesUntil([&] { return chat->ConnectedStatus() == EConnectStatus::Connected; }));
  const std::size_t overhead =
      std::string(R"({"c":"chat", "a":"SendToGroup", "group":"g", "message":{"text":"", "extra_data":""}})").size();
  const std::string fits(ChatManager::s_MessageMaxTextLength - overhead, 'x');
  const std::string sent = SentBy(server, [&] { chat->SendMessageToGroup("g", fits, ""); }, 409600);
  ASSERT_EQ(sent.size(), 409600u);
  EXPECT_EQ(sent.substr(0, 4), std::string("\x00\x06\x40\x00", 4));  // 409600, the frame's whole size

  EXPECT_THROW(chat->SendMessageToGroup("g", fits + "x", ""), std::length_error);
  // A two-byte character counts as two bytes.
  EXPECT_THROW(chat->SendMessageToGroup("g", fits.substr(1) + "\xC3\xA9", ""), std::length_error);
  const std::string join = ClientFrame(R"({"c":"chat", "a":"JoinGroup", "group":"after"})");
  EXPECT_EQ(SentBy(server, [&] { chat->JoinGroup("after"); }, join.size()), join);  // nothing came in between
  EXPECT_EQ(chat->ConnectedStatus(), EConnectStatus::Connected);
}

}  // namespace
