#pragma once
// ZV::Chat::ChatManager: the client of the game's chat server.
//
// Its own TCP connection carries frames of a 32-bit big-endian signed length and the UTF-8 text of
// one JSON object. The length that the client writes counts the 4 length bytes too; the length that
// the server writes counts the body alone. Bodies are at most s_MessageMaxBodyLength bytes either
// way. The client's messages are written by ChatJsonWriter; the server's are read with nlohmann-json.
//
// Life of a session: Login resolves the address and asks for a connection; the per-frame step
// (OnUpdate) starts a non-blocking connect and polls it, gives it up after s_ConnectServerTimeout
// seconds, and once connected starts one receive thread for that connection. The server greets
// (type 100) and the client answers with the login message. After a loss (a failed send, the server
// closing, a server length outside 0..s_MessageMaxBodyLength, a connect time-out) the next step
// drops the connection and connects again, never sooner than s_ReconnectInterval seconds after the
// previous attempt began. Logout ends it all.
//
// Threads and locks:
// - Everything here runs on the main thread except the receive thread, which reads frames into its
//   own buffers, and pushes each non-empty text onto the message stack under s_LockObject. The
//   stack keeps the newest s_MessageStackCapacity texts and at most MessageStackMaxBytes() bytes of
//   text (the newest text is always kept, whatever its size); a push onto a full stack drops the
//   oldest until the new text fits, and logs.
// - The main thread takes the newest text under the lock and handles it after releasing it: one
//   message per frame, newest first.
// - The receive thread shares with the main thread only its socket (a shared object), its stop and
//   lost flags (atomics) and the stack. Dropping a connection sets the stop flag, shuts the socket
//   down (which wakes a blocked read) and joins the thread before anything new starts.
//
// Callbacks are plain std::function members, set through the Set...Callback operations (the script
// binding wraps script functions into them). They are called only on the main thread, from OnUpdate,
// never while a lock is held, and only when set. A callback may call back into the client (Logout,
// sends); the step checks the state again afterwards.
//
// Times are seconds of real time since start-up (vd::Time::realtimeSinceStartupAsDouble), so the
// virtual clock of tests drives the heartbeat, the connect time-out and the reconnection spacing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/singleton.h"
#include "network/chat_json.h"
#include "network/chat_records.h"
#include "platform/net/address.h"
#include "platform/net/socket.h"

namespace ZV::Chat {

class ChatManager : public Singleton<ChatManager> {
 public:
  static constexpr int32_t s_MessageHeaderLength = 4;
  static constexpr int32_t s_MessageMaxBodyLength = 409600;
  // An outgoing text shares one buffer of s_MessageMaxBodyLength bytes with its length.
  static constexpr int32_t s_MessageMaxTextLength = s_MessageMaxBodyLength - s_MessageHeaderLength;
  static constexpr int32_t s_ReceiveThreadSleepTime = 200;  // milliseconds between failed reads
  static constexpr double s_HeartbeatInterval = 10.0;
  static constexpr double s_ResumeHeartbeatDelay = 0.5;
  static constexpr double s_ConnectServerTimeout = 5.0;
  static constexpr double s_ReconnectInterval = 1.0;
  static constexpr std::size_t s_MessageStackCapacity = 1000;
  static constexpr std::size_t s_DefaultMessageStackMaxBytes = 8u << 20;
  static constexpr int s_SendTimeout = 1000;  // milliseconds a send may block the main thread

  using LoginCallback = std::function<void(const std::string& message)>;
  using JoinGroupCallback = std::function<void(const ChannelTarget& target)>;
  using ReceiveCallback = std::function<void(const MessageInfo& message)>;

  ~ChatManager() override;

  // Logged out, disconnected, no address, socket or thread, an empty stack, both times unset, no
  // callbacks, zeroed buffers and the heartbeat frame built.
  void Init() override;
  // Drops the connection (the receive thread is joined).
  void UnInit() override;

  // Only while logged out. Resolves domain here (blocking); when that fails, or port is outside
  // 0..65535, logs and stays logged out. Otherwise the next OnUpdate connects, and the login message
  // with these values goes out when the server greets.
  void Login(const std::string& domain, int32_t port, const std::string& server_id,
             const std::string& user_id, const std::string& user_name, int32_t user_vip_Level,
             const std::string& country_id);
  // Logged out and disconnected; drops the connection and the messages waiting on the stack.
  void Logout();

  // Build one message and send it. A text of more than s_MessageMaxTextLength bytes throws
  // std::length_error and sends nothing; while not connected the message is dropped with a log
  // line; a send that would block is dropped with a log line and the connection kept; any other
  // failure drops the connection, which then reconnects.
  void SendMessageToGroup(const std::string& group_id, const std::string& text_message,
                          const std::string& extra_data);
  void SendMessageToFriend(const std::string& server_id, const std::string& friend_id,
                           const std::string& text_message, const std::string& extra_data);
  void JoinGroup(const std::string& group_id);
  void LeaveGroup(const std::string& group_id);
  // Leaves oldCityId unless it is empty, then joins newCityID unless it is empty.
  void ChangeLeagueRoom(const std::string& newCityID, const std::string& oldCityId);

  void SetLoginCallLuaCallback(LoginCallback callback) { mLoginCallBack = std::move(callback); }
  void SetJoinCallLuaCallback(JoinGroupCallback callback) { mJoinGroupCallBack = std::move(callback); }
  void SetReceiveCallLuaCallback(ReceiveCallback callback) { mReceiveMessageCallBack = std::move(callback); }
  void SetReceiveMsgFriendCallBack(ReceiveCallback callback) { mReceiveMsgFriendCallBack = std::move(callback); }

  // The per-frame step (main thread); nothing while logged out.
  void OnUpdate();
  // On a resume while logged in, the next heartbeat is due s_ResumeHeartbeatDelay from now.
  void OnGamePaused(bool pause);

  // Called with the server's whole message text (type 200).
  LoginCallback mLoginCallBack;
  // Called with "data" -> "client_group_id" and "data" -> "group_id" (type 201).
  JoinGroupCallback mJoinGroupCallBack;
  // Called with a MessageInfo of "data": group messages (type 204), friend messages (type 205).
  ReceiveCallback mReceiveMessageCallBack;
  ReceiveCallback mReceiveMsgFriendCallBack;

  EUserStatus UserStatus() const { return m_UserStatus; }
  EConnectStatus ConnectedStatus() const { return m_ConnectedStatus; }
  // Received texts waiting for the main thread.
  std::size_t PendingMessageCount() const;
  // Bytes of the received texts waiting for the main thread.
  std::size_t PendingMessageBytes() const;
  // The setting that bounds the stack in bytes (s_DefaultMessageStackMaxBytes unless set); kept
  // across Init. A lower bound takes effect at the next push.
  std::size_t MessageStackMaxBytes() const;
  void SetMessageStackMaxBytes(std::size_t bytes);

 private:
  friend class Singleton<ChatManager>;
  struct Receiver;

  ChatManager();
  void ConnectServer(double now);
  void FinishConnect();
  void AbortCurrentConnected();
  void MarkLost();
  void SendMessage(const ChatJsonWriter& message);
  void SendFrame(const std::uint8_t* data, std::size_t size);
  void HandleMessage(const std::string& text);
  bool TakeNewestMessage(std::string& text);
  void PushMessage(std::string text);
  void ReceiveLoop(Receiver& receiver);

  EUserStatus m_UserStatus = EUserStatus::Logout;
  EConnectStatus m_ConnectedStatus = EConnectStatus::Disconnected;
  std::optional<vd::net::Address> m_ServerAddress;
  std::shared_ptr<vd::net::TcpSocket> m_ClientSocket;
  bool m_ShouldConnectServer = false;
  double m_NextHeartbeatTime = -1;
  double m_LastConnectServerTime = -1;   // when the current connect began
  double m_LastConnectAttemptTime = -1;  // when the latest connect began (kept after it completes)
  std::unique_ptr<Receiver> m_ReceiveMessageThread;
  std::function<void()> m_ConnectedCallBack;
  std::vector<std::uint8_t> m_SendMessageBuffer;
  std::vector<std::uint8_t> m_HeartBeatPackage;

  static inline std::mutex s_LockObject;  // guards m_MessageStack, its byte count and its bound
  std::deque<std::string> m_MessageStack;  // newest at the back
  std::size_t m_MessageStackBytes = 0;     // sum of the sizes of m_MessageStack's texts
  std::size_t m_MessageStackMaxBytes = s_DefaultMessageStackMaxBytes;
};

}  // namespace ZV::Chat
