/*
 * Keeps a chat session alive over one TCP connection and passes the server's messages to
 * callbacks. Login only records what to do; OnUpdate then moves the session through Disconnected,
 * Connecting and Connected, one step per call. A receive thread cuts the byte stream into texts
 * and pushes them onto a locked stack, from which OnUpdate takes them for HandleMessage. Init must
 * run before anything is sent, because it sizes the send buffer and builds the heartbeat frame.
 */
#include "network/chat_manager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/core/outside_json.h"
#include "platform/core/utf8.h"
#include "platform/core/engine.h"

namespace ZV::Chat {

// One connection's receive thread and what it shares with the main thread.
struct ChatManager::Receiver {
  explicit Receiver(std::shared_ptr<vd::net::TcpSocket> s) : socket(std::move(s)) {}

  // Sleeps up to ms unless told to stop; true when told to stop.
  bool SleepUnlessStopped(int ms) {
    std::unique_lock lock(sleepLock);
    // The predicate is tested before waiting, so a stop that came earlier returns at once, and a
    // spurious wake-up does not end the sleep.
    return wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
  }
  void Stop() {
    {
      // The flag is set under the lock so that it cannot fall between the sleeper's test and its
      // wait, where the notification would be missed and the sleep would run its full time.
      std::lock_guard lock(sleepLock);
      stop.store(true);
    }
    wake.notify_all();
    socket->Shutdown();
  }
  // Reads exactly size bytes; false when the thread is to end (stopped, or the connection lost).
  bool ReadFully(std::uint8_t* buf, std::size_t size);


  const std::shared_ptr<vd::net::TcpSocket> socket;  // kept open while the thread reads
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};  // the server closed or sent a bad length; the thread has ended
  std::mutex sleepLock;
  std::condition_variable wake;
  std::thread thread;
  bool failureLogged = false;  // one line per connection for read failures
};

// Collects partial reads until size bytes are there: a 4-byte header arriving as 1 and then 3
// bytes moves got from 0 to 1 to 4. Each Receive has a time limit, so a quiet connection still
// comes back to test the stop flag.
bool ChatManager::Receiver::ReadFully(std::uint8_t* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    if (stop.load()) return false;
    const vd::net::IoResult r = socket->Receive(buf + got, size - got, s_ReceiveThreadSleepTime);
    switch (r.status) {
      case vd::net::IoStatus::kOk:
        got += r.bytes;
        break;
      case vd::net::IoStatus::kTimeout:
        break;
      case vd::net::IoStatus::kShutdown:
        return false;
      case vd::net::IoStatus::kClosed:
        Debug::LogError("[ChatManager] the server closed the connection");
        lost.store(true);
        return false;
      default:
        // Other failures do not end the thread: it pauses and tries again, keeping the bytes
        // already read. The pause prevents a busy loop when the call fails immediately.
        if (!failureLogged) Debug::LogErrorFormat("[ChatManager] receive failed: {0}", r.ErrorText());
        failureLogged = true;
        if (SleepUnlessStopped(s_ReceiveThreadSleepTime)) return false;
        break;
    }
  }
  return true;
}

namespace {

double Now() { return vd::Time::realtimeSinceStartupAsDouble(); }

// Most significant byte first: 300 is written as 00 00 01 2C.
void WriteLength(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The result is signed, so FF FF FF FF reads as -1 and fails the caller's range check instead of
// passing for a huge length.
int32_t ReadLength(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                          std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
  return static_cast<int32_t>(v);
}

ChatJsonWriter Action(std::string_view action) {
  ChatJsonWriter w;
  w.Add("c", "chat").Add("a", action);
  return w;
}

ChatJsonWriter Content(const std::string& text, const std::string& extra) {
  ChatJsonWriter w;
  w.Add("text", text).Add("extra_data", extra);
  return w;
}

}  // namespace

// Constructor and destructor are defined here, where Receiver is complete, because the header only
// declares it and the unique_ptr to it needs the full type.
ChatManager::ChatManager() = default;

ChatManager::~ChatManager() { AbortCurrentConnected(); }

void ChatManager::Init() {
  // Joins the receive thread first, so nothing can push onto the stack after it is cleared below.
  AbortCurrentConnected();
  m_UserStatus = EUserStatus::Logout;
  m_ConnectedStatus = EConnectStatus::Disconnected;
  m_ServerAddress.reset();
  m_ShouldConnectServer = false;
  m_NextHeartbeatTime = -1;
  m_LastConnectServerTime = -1;
  m_LastConnectAttemptTime = -1;
  m_ConnectedCallBack = nullptr;
  mLoginCallBack = nullptr;
  mJoinGroupCallBack = nullptr;
  mReceiveMessageCallBack = nullptr;
  mReceiveMsgFriendCallBack = nullptr;
  {
    std::lock_guard lock(s_LockObject);
    m_MessageStack.clear();
    m_MessageStackBytes = 0;
  }
  // SendMessage copies into this buffer without resizing it, so its size must stay in step with
  // s_MessageMaxTextLength.
  m_SendMessageBuffer.assign(s_MessageMaxBodyLength, 0);
  ChatJsonWriter heartbeat = Action("sendHeartbeatData");
  heartbeat.Add("message", "ok");
  const std::string text = heartbeat.Text();
  // The text is 53 bytes long, so the frame has 57 bytes and its length field, which counts
  // itself, holds 57. It is built once and sent unchanged each time.
  m_HeartBeatPackage.assign(s_MessageHeaderLength + text.size(), 0);
  WriteLength(m_HeartBeatPackage.data(), static_cast<std::uint32_t>(m_HeartBeatPackage.size()));
  std::copy(text.begin(), text.end(), m_HeartBeatPackage.begin() + s_MessageHeaderLength);
}

void ChatManager::UnInit() { AbortCurrentConnected(); }

void ChatManager::Login(const std::string& domain, int32_t port, const std::string& server_id,
                        const std::string& user_id, const std::string& user_name, int32_t user_vip_Level,
                        const std::string& country_id) {
  if (m_UserStatus != EUserStatus::Logout) return;
  // Tested before the cast to 16 bits below, which would silently wrap a larger number: 65537
  // would become port 1.
  if (port < 0 || port > 65535) {
    Debug::LogErrorFormat("[ChatManager] port {0} is out of range", port);
    return;
  }
  vd::net::ResolveResult resolved =
      vd::net::Resolve(domain, static_cast<std::uint16_t>(port), vd::net::SocketKind::kStream);
  if (!resolved.Ok()) {
    Debug::LogErrorFormat("[ChatManager] cannot resolve {0}: {1}", domain, resolved.error);
    return;
  }
  // The first resolved address serves the whole session; reconnections use it again without
  // another lookup.
  m_ServerAddress = resolved.addresses.front();
  ChatJsonWriter login = Action("login");
  login.Add("server_id", server_id)
      .Add("user_id", user_id)
      .Add("user_name", user_name)
      .Add("user_vip_level", std::to_string(user_vip_Level))
      .Add("country_id", country_id);
  // The login message is captured by value and kept, so the greeting after each reconnection is
  // answered with the same login.
  m_ConnectedCallBack = [this, login] { SendMessage(login); };
  m_ShouldConnectServer = true;
  m_UserStatus = EUserStatus::Login;
  m_ConnectedStatus = EConnectStatus::Disconnected;
  // Clears the spacing left by an earlier session, so the next OnUpdate may connect at once.
  m_LastConnectAttemptTime = -1;
}

void ChatManager::Logout() {
  m_UserStatus = EUserStatus::Logout;
  m_ConnectedStatus = EConnectStatus::Disconnected;
  m_ServerAddress.reset();
  // Must come before the lock is taken: the receive thread may be waiting for that lock in
  // PushMessage, and joining it while holding the lock would deadlock. After the join no late
  // message can reach the cleared stack.
  AbortCurrentConnected();
  // What the ended session received is not handed to the next one (another player may log in).
  std::lock_guard lock(s_LockObject);
  m_MessageStack.clear();
  m_MessageStackBytes = 0;
}

void ChatManager::SendMessageToGroup(const std::string& group_id, const std::string& text_message,
                                     const std::string& extra_data) {
  ChatJsonWriter w = Action("SendToGroup");
  w.Add("group", group_id).Add("message", Content(text_message, extra_data));
  SendMessage(w);
}

void ChatManager::SendMessageToFriend(const std::string& server_id, const std::string& friend_id,
                                      const std::string& text_message, const std::string& extra_data) {
  ChatJsonWriter w = Action("SendToFriend");
  w.Add("server_id", server_id).Add("friend_id", friend_id).Add("message", Content(text_message, extra_data));
  SendMessage(w);
}

void ChatManager::JoinGroup(const std::string& group_id) {
  ChatJsonWriter w = Action("JoinGroup");
  w.Add("group", group_id);
  SendMessage(w);
}

void ChatManager::LeaveGroup(const std::string& group_id) {
  ChatJsonWriter w = Action("leaveGroup");
  w.Add("group", group_id);
  SendMessage(w);
}

// Sends up to two separate frames, the leave first. Equal non-empty ids still send both, so the
// room is left and joined again.
void ChatManager::ChangeLeagueRoom(const std::string& newCityID, const std::string& oldCityId) {
  if (!oldCityId.empty()) LeaveGroup(oldCityId);
  if (!newCityID.empty()) JoinGroup(newCityID);
}

// Runs one step of the connection's state machine. Failures only change the state and set
// m_ShouldConnectServer; the actual teardown and the new connect happen in the Disconnected case.
void ChatManager::OnUpdate() {
  if (m_UserStatus != EUserStatus::Login) return;
  const double now = Now();
  // The receive thread never changes the session state itself; it raises lost, and the main thread
  // acts on it here. The switch below then already sees Disconnected, so a reconnection can start
  // in this same step.
  if (m_ConnectedStatus == EConnectStatus::Connected && m_ReceiveMessageThread &&
      m_ReceiveMessageThread->lost.load()) {
    MarkLost();
  }
  switch (m_ConnectedStatus) {
    case EConnectStatus::Disconnected:
      // A negative time means no attempt yet. With an attempt begun at 20.0 and a loss at 20.4,
      // the next one starts at the first step from 21.0 on.
      if (m_ShouldConnectServer &&
          (m_LastConnectAttemptTime < 0 || now - m_LastConnectAttemptTime >= s_ReconnectInterval)) {
        m_ShouldConnectServer = false;
        // The old receiver must be joined before FinishConnect stores a new one, since destroying
        // a std::thread that is still joinable ends the program.
        AbortCurrentConnected();
        ConnectServer(now);
      }
      break;
    case EConnectStatus::Connecting:
      if (m_ClientSocket) {
        const vd::net::ConnectState state = m_ClientSocket->PollConnect();
        if (state == vd::net::ConnectState::kConnected) {
          FinishConnect();
          break;
        }
        if (state == vd::net::ConnectState::kFailed) {
          Debug::LogErrorFormat("[ChatManager] connect to {0} failed: {1}", m_ServerAddress->ToString(),
                                m_ClientSocket->ConnectError());
          // The state stays Connecting without a socket, so the time-out below also sets the wait
          // after a failure. An attempt begun at 10.0 that fails at 10.2 is given up at the first
          // step after 15.0 and repeated one step later.
          m_ClientSocket.reset();
        }
      }
      if (m_LastConnectServerTime >= 0 && now - m_LastConnectServerTime > s_ConnectServerTimeout) {
        // Without a socket the failure has already been logged.
        if (m_ClientSocket) {
          Debug::LogErrorFormat("[ChatManager] connect to {0} timed out", m_ServerAddress->ToString());
        }
        m_ConnectedStatus = EConnectStatus::Disconnected;
        m_ShouldConnectServer = true;
      }
      break;
    case EConnectStatus::Connected: {
      std::string text;
      // The text is moved into a local string, so it stays valid even if a callback logs out and
      // clears the stack.
      if (TakeNewestMessage(text)) {
        HandleMessage(text);
        // The handler may have logged out, lost the connection or started over.
        if (m_UserStatus != EUserStatus::Login || m_ConnectedStatus != EConnectStatus::Connected) break;
      }
      // FinishConnect leaves the time unset, so the first heartbeat is due a full interval after
      // the first connected step.
      if (m_NextHeartbeatTime < 0) m_NextHeartbeatTime = now + s_HeartbeatInterval;
      if (now >= m_NextHeartbeatTime) {
        SendFrame(m_HeartBeatPackage.data(), m_HeartBeatPackage.size());
        // Counted from now and not from the missed due time, so a long stall is followed by one
        // heartbeat and not a burst.
        m_NextHeartbeatTime = now + s_HeartbeatInterval;
      }
      break;
    }
  }
}

void ChatManager::OnGamePaused(bool pause) {
  // A resume at 100.0 makes the heartbeat due at 100.5. If the connection is lost meanwhile,
  // FinishConnect unsets this time again.
  if (!pause && m_UserStatus == EUserStatus::Login) m_NextHeartbeatTime = Now() + s_ResumeHeartbeatDelay;
}

std::size_t ChatManager::PendingMessageBytes() const {
  std::lock_guard lock(s_LockObject);
  return m_MessageStackBytes;
}

std::size_t ChatManager::MessageStackMaxBytes() const {
  std::lock_guard lock(s_LockObject);
  return m_MessageStackMaxBytes;
}

void ChatManager::SetMessageStackMaxBytes(std::size_t bytes) {
  std::lock_guard lock(s_LockObject);
  m_MessageStackMaxBytes = bytes;
}

std::size_t ChatManager::PendingMessageCount() const {
  std::lock_guard lock(s_LockObject);
  return m_MessageStack.size();
}

void ChatManager::ConnectServer(double now) {
  if (m_UserStatus != EUserStatus::Login || m_ConnectedStatus != EConnectStatus::Disconnected ||
      !m_ServerAddress) {
    return;
  }
  // State and times are set before anything can fail, so each failure below leaves Connecting
  // behind and OnUpdate's time-out leads to the next attempt.
  m_ConnectedStatus = EConnectStatus::Connecting;
  m_LastConnectServerTime = now;
  m_LastConnectAttemptTime = now;
  std::string error;
  m_ClientSocket = vd::net::TcpSocket::Create(m_ServerAddress->Family(), &error);
  if (!m_ClientSocket) {
    Debug::LogErrorFormat("[ChatManager] cannot create a socket: {0}", error);
    return;  // the connect time-out tries again
  }
  switch (m_ClientSocket->StartConnect(*m_ServerAddress)) {
    // A connect may complete at once; the default case leaves it pending for OnUpdate to poll.
    case vd::net::ConnectState::kConnected:
      FinishConnect();
      break;
    case vd::net::ConnectState::kFailed:
      Debug::LogErrorFormat("[ChatManager] connect to {0} failed: {1}", m_ServerAddress->ToString(),
                            m_ClientSocket->ConnectError());
      m_ClientSocket.reset();
      break;
    default:
      break;
  }
}

void ChatManager::FinishConnect() {
  m_ConnectedStatus = EConnectStatus::Connected;
  // Ends the connect time-out. m_LastConnectAttemptTime is kept, because it still spaces the next
  // reconnection.
  m_LastConnectServerTime = -1;
  m_NextHeartbeatTime = -1;
  m_ReceiveMessageThread = std::make_unique<Receiver>(m_ClientSocket);
  // The thread works on the Receiver by reference, so the object is stored first and is destroyed
  // only after AbortCurrentConnected has joined the thread.
  Receiver& receiver = *m_ReceiveMessageThread;
  receiver.thread = std::thread([this, &receiver] { ReceiveLoop(receiver); });
}

// Stops and joins the receive thread, then releases the socket; does nothing harmful when neither
// exists. The session state is left to the caller. Must not run on the receive thread, which
// cannot join itself, nor with s_LockObject held.
void ChatManager::AbortCurrentConnected() {
  if (m_ReceiveMessageThread) {
    m_ReceiveMessageThread->Stop();
    if (m_ReceiveMessageThread->thread.joinable()) m_ReceiveMessageThread->thread.join();
    m_ReceiveMessageThread.reset();
  }
  if (m_ClientSocket) {
    m_ClientSocket->Shutdown();
    m_ClientSocket.reset();
  }
  std::fill(m_SendMessageBuffer.begin(), m_SendMessageBuffer.end(), 0);
}

// Only notes the loss; socket and thread stay until the next Disconnected step, so this may be
// called in the middle of a send. The test keeps a session that is already disconnected from
// asking for a connection again.
void ChatManager::MarkLost() {
  if (m_ConnectedStatus != EConnectStatus::Connected) return;
  m_ConnectedStatus = EConnectStatus::Disconnected;
  m_ShouldConnectServer = true;
}

void ChatManager::SendMessage(const ChatJsonWriter& message) {
  const std::string text = message.Text();
  // Checked before the connection state, so an oversized text throws even while disconnected. The
  // limit is 409600 - 4 = 409596 bytes, which lets header and text just fill the buffer.
  if (text.size() > static_cast<std::size_t>(s_MessageMaxTextLength)) {
    throw std::length_error(Text::Format("[ChatManager] a message of {0} bytes is longer than {1}",
                                         text.size(), s_MessageMaxTextLength));
  }
  if (!m_ClientSocket || m_ConnectedStatus != EConnectStatus::Connected) {
    Debug::LogError("[ChatManager] not connected, message dropped");
    return;
  }
  const std::size_t size = s_MessageHeaderLength + text.size();
  WriteLength(m_SendMessageBuffer.data(), static_cast<std::uint32_t>(size));
  std::copy(text.begin(), text.end(), m_SendMessageBuffer.begin() + s_MessageHeaderLength);
  SendFrame(m_SendMessageBuffer.data(), size);
  std::fill_n(m_SendMessageBuffer.begin(), size, 0);
}

void ChatManager::SendFrame(const std::uint8_t* data, std::size_t size) {
  if (!m_ClientSocket || m_ConnectedStatus != EConnectStatus::Connected) return;
  const vd::net::IoResult r = m_ClientSocket->Send(data, size, s_SendTimeout);
  if (r.Ok()) return;
  // Nothing written and only the buffer full: the message is lost, the stream is still whole.
  const bool wouldBlock = r.status == vd::net::IoStatus::kTimeout ||
                          (r.status == vd::net::IoStatus::kError &&
                           (r.error == EAGAIN || r.error == EWOULDBLOCK || r.error == ENOBUFS));
  if (wouldBlock && r.bytes == 0) {
    Debug::LogError("[ChatManager] send would block, message dropped");
    return;
  }
  // After a partial write the stream cannot go on: if 40 bytes of a 100-byte frame went out, the
  // server would take the next frame's first 60 bytes as the rest. So this case reconnects even
  // when the cause was a full buffer.
  Debug::LogErrorFormat("[ChatManager] send failed: {0}", r.ErrorText());
  MarkLost();
}

bool ChatManager::TakeNewestMessage(std::string& text) {
  std::lock_guard lock(s_LockObject);
  if (m_MessageStack.empty()) return false;
  text = std::move(m_MessageStack.back());
  m_MessageStack.pop_back();
  // text already holds the moved string, so its size is exactly what PushMessage added.
  m_MessageStackBytes -= text.size();
  return true;
}

// Drops from the front, first for the count and then for the bytes. With a bound of 10 and texts
// of 4 and 5 bytes waiting, a new one of 6 removes both, since 5 + 6 is still over 10. The results
// are noted in locals so that logging happens after the lock is released.
void ChatManager::PushMessage(std::string text) {
  bool fullByCount = false;
  std::size_t droppedForBytes = 0;
  std::size_t maxBytes = 0;
  {
    std::lock_guard lock(s_LockObject);
    maxBytes = m_MessageStackMaxBytes;
    if (m_MessageStack.size() >= s_MessageStackCapacity) {
      m_MessageStackBytes -= m_MessageStack.front().size();
      m_MessageStack.pop_front();
      fullByCount = true;
    }
    while (!m_MessageStack.empty() && m_MessageStackBytes + text.size() > maxBytes) {
      m_MessageStackBytes -= m_MessageStack.front().size();
      m_MessageStack.pop_front();
      ++droppedForBytes;
    }
    // The size is added before the move, which leaves text with unspecified contents.
    m_MessageStackBytes += text.size();
    m_MessageStack.push_back(std::move(text));
  }
  if (fullByCount) {
    Debug::LogErrorFormat("[ChatManager] message stack full ({0}), oldest message dropped", s_MessageStackCapacity);
  }
  if (droppedForBytes > 0) {
    Debug::LogErrorFormat("[ChatManager] message stack over {0} bytes, oldest message dropped", maxBytes);
  }
}

// Body of the receive thread. One body buffer is allocated per connection and reused for every
// frame; each text is copied out of it before being pushed.
void ChatManager::ReceiveLoop(Receiver& receiver) {
  std::uint8_t head[s_MessageHeaderLength] = {};
  std::vector<std::uint8_t> body(s_MessageMaxBodyLength, 0);
  while (!receiver.stop.load()) {
    if (!receiver.ReadFully(head, sizeof head)) return;
    const int32_t n = ReadLength(head);
    // The length is checked before it is used as a read size into body. Frames carry no other
    // marker, so after a bad length the next frame's start cannot be found and the connection has
    // to go.
    if (n < 0 || n > s_MessageMaxBodyLength) {
      Debug::LogErrorFormat("[ChatManager] server frame length {0} is outside 0..{1}, connection dropped", n,
                            s_MessageMaxBodyLength);
      receiver.lost.store(true);
      return;
    }
    // An empty body is a valid frame with nothing to hand over.
    if (n == 0) continue;
    if (!receiver.ReadFully(body.data(), static_cast<std::size_t>(n))) return;
    std::string text = vd::utf8::Repaired(
        std::string_view(reinterpret_cast<const char*>(body.data()), static_cast<std::size_t>(n)));
    std::fill_n(body.begin(), n, 0);
    if (!text.empty()) PushMessage(std::move(text));
  }
}

// Parses one server text and picks the callback by its "type". A message that is not an object or
// has no "data" is ignored, whatever its type.
void ChatManager::HandleMessage(const std::string& text) {
  vd::OutsideJson parsed = vd::ParseOutsideJson(text, "[ChatManager] a server message");
  if (parsed.fault == vd::OutsideJsonFault::TooDeep) return;  // logged, ignored
  if (parsed.fault == vd::OutsideJsonFault::NotJson) {
    Debug::LogError("[ChatManager] a server message is not JSON, ignored");
    return;
  }
  const nlohmann::json message = std::move(parsed.value);
  const int32_t type = ReadInt(message, "type");
  if (text.find("data") == std::string::npos || !message.is_object() || !message.contains("data")) return;
  // Refers into message, which must outlive the callbacks' arguments built from it below.
  const nlohmann::json& data = message.at("data");
  // Callbacks are called through copies: a callback may replace itself while it runs.
  switch (static_cast<EMessageProtocol>(type)) {
    case EMessageProtocol::Connect:
      // The server's greeting sends the login message stored by Login.
      if (auto send = m_ConnectedCallBack) send();
      break;
    case EMessageProtocol::Login:
      if (auto callback = mLoginCallBack) callback(text);
      break;
    case EMessageProtocol::JoinGroup:
      if (auto callback = mJoinGroupCallBack) {
        callback(ChannelTarget(ReadText(data, "client_group_id"), ReadText(data, "group_id")));
      }
      break;
    case EMessageProtocol::Message:
      if (auto callback = mReceiveMessageCallBack) callback(MessageInfo(data));
      break;
    case EMessageProtocol::FriendMessage:
      if (auto callback = mReceiveMsgFriendCallBack) callback(MessageInfo(data));
      break;
    // A type without a case above is ignored without a log line.
    default:
      break;
  }
}

}  // namespace ZV::Chat
