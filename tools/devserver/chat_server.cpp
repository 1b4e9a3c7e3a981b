/*
 * Serves chat clients over length-prefixed JSON frames, keeping one table of connected members.
 * Serve registers a connection, greets it, and passes each frame it reads to Handle until reading
 * fails or a length is out of range. Handle answers heartbeats and logins directly; for the rest
 * it picks receivers and builds the frame under the mutex, then writes after releasing it. A fault
 * switch can instead drop a new connection or flood it with large messages.
 */
#include "tools/devserver/chat_server.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/tcp_service.h"

namespace vd::devserver {

namespace {

// Counts the 4 length bytes too, so the largest client body is 409596 bytes.
constexpr std::uint32_t kMaxClientFrame = 409600;

using Json = nlohmann::json;

// A member as text: strings as they are, other values as their JSON text, absent as "".
std::string TextOf(const Json& message, const char* key) {
  // Numbers and strings end up alike: a user_id of 7 and one of "7" both give "7", so they compare
  // equal when a friend is looked up.
  auto it = message.find(key);
  if (it == message.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::vector<std::uint8_t> ServerFrame(int type, const Json& data) {
  const std::string body = Json{{"type", type}, {"data", data}}.dump();
  std::vector<std::uint8_t> frame(4 + body.size());
  const auto n = static_cast<std::uint32_t>(body.size());
  // Highest byte first: a body of 300 bytes gets the prefix 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  return frame;
}

// The shared pointer lets a sender go on writing to a connection after the lock is released, even
// if the member has left by then.
struct Member {
  int index = 0;
  std::shared_ptr<TcpConnection> connection;
  bool loggedIn = false;
  Json login;  // the login's members
  std::set<std::string> groups;
};

}  // namespace

struct ChatServer::Impl {
  explicit Impl(State& s) : state(s), service([this](const std::shared_ptr<TcpConnection>& c) { Serve(c); }) {}

  void Serve(const std::shared_ptr<TcpConnection>& shared) {
    TcpConnection& connection = *shared;
    ++state.counters.chatConnections;
    const FaultKind fault = state.chatFault.Take();
    // A faulted connection never enters the member table, so no chat message reaches it. Close
    // ends it without even the greeting.
    if (fault == FaultKind::Close) {
      ++state.counters.faults;
      return;
    }
    if (fault == FaultKind::Flood) {
      ++state.counters.faults;
      Send(connection, ServerFrame(100, Json::object()));
      Flood(connection);
      return;
    }
    {
      // Registered before the greeting, so Handle always finds an entry. The lock covers this
      // block only; holding it through the read loop would stop all other connections.
      std::lock_guard lock(mutex);
      Member& member = members[&connection];
      member.index = nextIndex++;
      member.connection = shared;
    }
    Send(connection, ServerFrame(100, Json::object()));
    std::vector<std::uint8_t> body;
    std::uint8_t head[4];
    while (connection.ReadExact(head, 4)) {
      const std::uint32_t length = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 | std::uint32_t{head[2]} << 8 | head[3];
      // The lower bound keeps the unsigned length - 4 from wrapping round to a huge size, and the
      // upper bound limits what one client can make the buffer grow to.
      if (length < 4 || length > kMaxClientFrame) {
        std::fprintf(stderr, "[vddev] chat: a client frame length of %u ends the connection\n", length);
        break;
      }
      body.resize(length - 4);
      if (!connection.ReadExact(body.data(), body.size())) break;
      // Parsing without exceptions turns bad JSON, or the empty body of a length of 4, into a
      // value that is no object. Handle ignores it and the connection stays open.
      Handle(connection, Json::parse(body.begin(), body.end(), nullptr, false));
    }
    std::lock_guard lock(mutex);
    members.erase(&connection);
  }

  // The result of the write is not passed on; a member is removed when its own read loop ends.
  void Send(TcpConnection& connection, const std::vector<std::uint8_t>& frame) { connection.Write(frame.data(), frame.size()); }

  // Group messages of the largest body the client takes (409600 bytes), until the connection or
  // the server ends or the switch leaves flood.
  void Flood(TcpConnection& connection) {
    // The prefix bytes below spell this number, 6 * 65536 + 64 * 256, so the two must change
    // together. The filler makes head, filler and tail add up to it exactly.
    constexpr std::size_t kBody = 409600;
    const std::string head = R"({"type":204,"data":{"group_id":"flood","message":{"text":")";
    const std::string tail = R"("}}})";
    std::vector<std::uint8_t> frame{0, 0x06, 0x40, 0x00};  // 409600, big-endian
    frame.insert(frame.end(), head.begin(), head.end());
    frame.insert(frame.end(), kBody - head.size() - tail.size(), 'x');
    frame.insert(frame.end(), tail.begin(), tail.end());
    while (!state.stopping && state.chatFault.Is(FaultKind::Flood) && connection.Write(frame.data(), frame.size()))
      ++state.counters.chatMessagesSent;
  }

  void Handle(TcpConnection& from, const Json& message) {
    if (!message.is_object()) return;
    const std::string action = TextOf(message, "a");
    if (action == "sendHeartbeatData") return Send(from, ServerFrame(10, Json::object()));
    if (action == "login") {
      // Absent members become "" and numbers become text, so the echoed login holds strings only.
      // A second login replaces these values but keeps the groups joined.
      Json login = Json::object();
      for (const char* key : {"server_id", "user_id", "user_name", "user_vip_level", "country_id"}) login[key] = TextOf(message, key);
      {
        std::lock_guard lock(mutex);
        Member& member = members[&from];
        member.loggedIn = true;
        member.login = login;
      }
      ++state.counters.chatLogins;
      return Send(from, ServerFrame(200, login));
    }
    // Everything else needs a login: decide under the lock, write after it.
    std::vector<std::shared_ptr<TcpConnection>> targets;
    // Tells chat messages, which are counted for each receiver, from the join and leave replies,
    // which are not.
    bool delivery = false;
    std::vector<std::uint8_t> frame;
    {
      std::lock_guard lock(mutex);
      Member& sender = members[&from];
      if (!sender.loggedIn) return;
      const std::string group = TextOf(message, "group");
      // An empty group matches neither this branch nor the next and gets no reply. Joining twice
      // or leaving a group never joined is still confirmed.
      if (action == "JoinGroup" && !group.empty()) {
        sender.groups.insert(group);
        frame = ServerFrame(201, Json{{"client_group_id", group}, {"group_id", group}});
        targets.push_back(sender.connection);
      } else if (action == "leaveGroup" && !group.empty()) {
        sender.groups.erase(group);
        frame = ServerFrame(202, Json{{"group_id", group}});
        targets.push_back(sender.connection);
      } else if (action == "SendToGroup" || action == "SendToFriend") {
        ++state.counters.chatMessagesReceived;
        delivery = true;
        const bool toGroup = action == "SendToGroup";
        const std::string friendId = TextOf(message, "friend_id");
        const std::string serverId = TextOf(message, "server_id");
        Json text = message.contains("message") && message["message"].is_object() ? message["message"] : Json::object();
        Json data{{"send_user_info", SenderInfo(sender)},
                  {"time", std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()},
                  {"message", Json{{"text", TextOf(text, "text")}, {"extra_data", TextOf(text, "extra_data")}}}};
        if (toGroup) {
          data["group_id"] = group;
        } else {
          data["friend_id"] = friendId;
        }
        frame = ServerFrame(toGroup ? 204 : 205, data);
        // Each connection is visited once, so a sender who is also in the group gets one copy,
        // while a friend logged in on two connections gets one on each. Group members need no
        // login test, since joining required it.
        for (auto& [connection, member] : members) {
          const bool reached = toGroup ? member.groups.count(group) > 0
                                       : member.loggedIn && TextOf(member.login, "user_id") == friendId &&
                                             TextOf(member.login, "server_id") == serverId;
          if (reached || connection == &from) targets.push_back(member.connection);
        }
      }
    }
    // Writing outside the lock keeps a slow receiver from blocking the table. A message to a group
    // of three, sender included, adds 1 to the received count and 3 to the sent count.
    for (const auto& target : targets) {
      Send(*target, frame);
      if (delivery) ++state.counters.chatMessagesSent;
    }
  }

  // Call with the mutex held when the member is in the table. A VIP level that is empty or not a
  // number becomes 0, and client_id is the number given at registration.
  static Json SenderInfo(const Member& m) {
    return Json{{"server_id", TextOf(m.login, "server_id")},
                {"user_id", TextOf(m.login, "user_id")},
                {"user_name", TextOf(m.login, "user_name")},
                {"user_level", 1},
                {"vip_level", std::atoi(TextOf(m.login, "user_vip_level").c_str())},
                {"avatar", ""},
                {"extra_info", ""},
                {"client_id", std::to_string(m.index)},
                {"country_id", TextOf(m.login, "country_id")}};
  }

  State& state;
  // Guards members, including what each entry holds, and nextIndex.
  std::mutex mutex;
  // Keyed by address, which cannot be reused while the entry's shared pointer keeps the connection
  // alive.
  std::map<TcpConnection*, Member> members;
  int nextIndex = 0;
  // Declared last, so it is built after the table and mutex that Serve uses and destroyed before
  // them.
  TcpService service;
};

ChatServer::ChatServer(State& state) : impl_(std::make_unique<Impl>(state)) {}
// Stops the service while Impl is still whole.
ChatServer::~ChatServer() { Stop(); }
bool ChatServer::Start(std::uint16_t port, std::string* error) { return impl_->service.Start(port, error); }
std::uint16_t ChatServer::Port() const { return impl_->service.Port(); }
void ChatServer::Stop() { impl_->service.Stop(); }

}  // namespace vd::devserver
