#pragma once
// Game-server frames over UDP: the handshake's control datagrams (UdpMessage) and the transport
// (KcpSocket) that runs a KCP conversation with conv = the server's token.
//
// Handshake: the client sends SYN (int32 0 and a 10-byte greeting), the server answers SYN with fd
// and token, the client creates its engine and sends ACK (fd, 2, token), the server confirms with
// ACK (4): the connection is up. Every client datagram of KCP data carries fd (uint32 LE) in front.
// Pings (fd, 6, token) keep the connection marked alive; a server RST (0, fd, token) for the
// current fd and token ends it.
//
// Rules:
// - Datagrams are taken only from the server's address; shorter than 12 bytes or longer than 4096
//   they are dropped.
// - Every callback runs on the main thread, from ZVUpdate, Connect or KcpSend, and never under a
//   lock: what the receive thread decides (a reset that ends a pending handshake) is reported from
//   the next per-frame step. A reset while the handshake is pending reports -1.
// - A frame that the engine refuses (as many fragments as a receive window holds, or more) is
//   logged, ends the connection and calls the disconnect callback before KcpSend returns.
// - Handshake states change only under mKcpLock, decided from what is found there.
// - Locks, in this order: mKcpLock (engine, kcpState changes, fd and token), mSocketLock (socket and
//   server address), the de-framer's list lock, the pool lock. The control queue's and the notices'
//   locks are never held with another.
// - The greeting is a setting (SetClientGreeting); neither it nor the token is ever logged.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/skynet_callbacks.h"
#include "network/skynet_framing.h"
#include "network/skynet_receive_thread.h"
#include "platform/net/address.h"

namespace vd::kcp {
class Kcp;
}
namespace vd::net {
class UdpSocket;
}

namespace ZV::Network::skynet {

class UdpMessage {
 public:
  static constexpr int32_t S2C_RST = 0;
  static constexpr int32_t C2S_SYN = 1;
  static constexpr int32_t C2S_ACK = 2;
  static constexpr int32_t S2C_SYN = 3;
  static constexpr int32_t S2C_ACK = 4;
  static constexpr int32_t C2S_RESET = 5;
  static constexpr int32_t C2S_PING = 6;
  static constexpr int32_t S2C_PING_ACK = 7;
  static constexpr size_t GREETING_SIZE = 10;
  static constexpr const char* DEFAULT_GREETING = "VDGAME-KCP";

  struct KcpStruct {
    int32_t fd = 0;
    int32_t oper = 0;
    int32_t token = 0;
    KcpStruct() = default;
    explicit KcpStruct(int32_t vOper) : oper(vOper) {}
  };

  static std::vector<uint8_t> c2sSyn();
  static std::vector<uint8_t> c2sAck(int32_t fd, int32_t token);
  static std::vector<uint8_t> c2sPing(int32_t fd, int32_t token);
  // oper from bytes 0-3; fd and token from 4-11 for RST and SYN. Fewer than 12 bytes: oper -1.
  static KcpStruct clientUnpack(std::span<const uint8_t> vBytes);

  // The 10 ASCII bytes that the server expects after the SYN's 0. Refused (false, nothing changed)
  // unless exactly 10 printable ASCII characters. Main thread only.
  static bool SetClientGreeting(std::string_view greeting);
  static const std::string& ClientGreeting();

 private:
  static std::string& Greeting();
};

class KcpSocket {
 public:
  enum class KCP_STATE : int32_t { DOWN = 0, SYN_SEND = 1, ACK_SEND = 2, UP = 3 };
  enum class CONNECT_FLAG : int32_t { NORMAL = 0, TIMEOUT = -1, HAS_CONNECTED = -2 };
  enum class ModuleState : int32_t { INIT = 0, NORMAL = 1, PAUSE = 2, CLOSE = 3, EXIT = 4 };

  static constexpr int32_t CONN_RETRY_UNIT_TIME = 50;
  static constexpr int32_t PING_INTERVAL_TIME = 3000;
  static constexpr int32_t BUFFER_SIZE = 4096;
  static constexpr int32_t MIN_PACKET_LEN = 12;
  static constexpr uint32_t OPER_RANGE = 100;
  static constexpr int32_t KCP_UPDATE_INTERVAL = 20;
  static constexpr int32_t WAIT_SEND_LARGE = 120;
  static constexpr int32_t WAIT_SEND_INCR_MAX = 30;
  static constexpr int32_t QUEUE_SIZE = 36000;
  // Largest KCP message taken out of the engine: one frame of 65535 bytes and its prefix.
  static constexpr int32_t MAX_MESSAGE_SIZE = 65537;
  // Datagrams read in one drain at most, so a flood cannot hold a thread.
  static constexpr int32_t MAX_DRAIN = 256;

  KcpSocket();
  ~KcpSocket();
  KcpSocket(const KcpSocket&) = delete;
  KcpSocket& operator=(const KcpSocket&) = delete;

  void Init(std::string domain, int32_t port, RecvCallback vRecvCallback, DisconnectCallback vDisconnectCallback,
            bool autoCallDisConnect);
  void Connect(int32_t vTimeout, ConnectCallback nConnectCallback);
  bool IsConnected();
  // Sends the first length bytes (all of them when length <= 0 or beyond the data) as one KCP message;
  // dropped unless the connection is up. A message refused by the engine resets the connection
  // and calls the disconnect callback.
  void KcpSend(std::span<const uint8_t> buf, int32_t length = 0);
  void SocketClose(bool nInitiativeCloseSocket);
  void SocketReset(bool nInitiativeCloseSocket);
  void stopThread();
  void OnDestroy();
  void OnApplicationQuit();
  void OnApplicationPause(bool vPause);
  void ZVUpdate();
  // Backlog watchdog: true when a backlog above WAIT_SEND_LARGE grew in more than WAIT_SEND_INCR_MAX
  // looks since it last shrank.
  bool isWaitLarge(int32_t vCurWaitSend);

  KCP_STATE kcpState() const { return mKcpState.load(); }
  ModuleState state() const { return mState.load(); }
  bool runningReceive() const { return mRecvThread.Running(); }
  int32_t fd() const { return mFd.load(); }
  MessageCounter& counter() { return mMessageCounter; }
  // Bytes held by the received frames waiting for the per-frame step (diagnostics).
  std::size_t HeldFrameBytes() { return mUnpackTool.HeldBytes(); }

 private:
  struct Notice {
    bool disconnect;
    int32_t code;
  };

  // SocketClose; answers the handshake state that the close ended.
  KCP_STATE Close(bool nInitiativeCloseSocket);
  void ReceiveLoop(std::stop_token stop);
  void StartHandshake(int32_t vTimeout);
  // One datagram per read until nothing waits; false on a read error.
  bool Drain(std::span<uint8_t> buffer, int firstWaitMs);
  void OnDatagram(const uint8_t* data, size_t size);
  void ReceiveMessages(std::span<uint8_t> buffer);  // under mKcpLock
  void UpdateEngine(uint32_t now);                  // under mKcpLock
  void OnUdpMessage(const UdpMessage::KcpStruct& m);
  void KcpExpandUpdate();
  void Output(const uint8_t* data, size_t size);  // the engine's output, under mKcpLock
  void UdpSend(std::span<const uint8_t> buf);
  void ClearControlQueue();
  void Post(Notice n);
  void DeliverNotices();
  void ApplyDeferredReset();
  bool TakeSocket(std::shared_ptr<vd::net::UdpSocket>& sock, vd::net::Address& peer);

  MessageCounter mMessageCounter;
  std::string mDomain;
  int32_t mPort = 0;
  RecvCallback kcpRecvCall;
  DisconnectCallback disconnectCallback;
  bool autoCallDisConnect = false;
  ConnectCallback connectCallback;  // main thread only

  // Handshake and pings: main thread only.
  int32_t connTimeout = 5000;
  uint32_t startConnTime = 0;
  int32_t connRetryTime = 100;
  uint32_t lastPingTime = 0;
  bool mPinged = false;  // the first ping of the run goes out at once

  std::mutex mKcpLock;
  std::unique_ptr<vd::kcp::Kcp> mKcp;        // under mKcpLock
  std::atomic<KCP_STATE> mKcpState{KCP_STATE::DOWN};  // changed under mKcpLock
  std::atomic<int32_t> mFd{0};                // changed under mKcpLock
  int32_t mToken = 0;                         // under mKcpLock
  bool mNeedUpdateFlag = false;               // under mKcpLock
  uint32_t mNextUpdateTime = 0;               // under mKcpLock
  std::vector<uint8_t> sendBuffer;            // under mKcpLock
  std::vector<uint8_t> largeRecvBuffer;       // under mKcpLock: messages above BUFFER_SIZE
  int32_t mWaitSend = 0, mWaitSendIncr = 0;   // receive thread

  std::mutex mSocketLock;
  std::shared_ptr<vd::net::UdpSocket> mUdpSocket;  // under mSocketLock
  vd::net::Address mIPEndPoint;                    // under mSocketLock
  std::atomic<ModuleState> mState{ModuleState::INIT};

  std::mutex mQueueLock;
  std::deque<std::unique_ptr<Buffer::ByteBuffer>> mUdpMessageQueue;  // under mQueueLock

  std::mutex mNoticeLock;
  std::vector<Notice> mNotices;    // under mNoticeLock
  std::atomic<bool> mResetWanted{false};

  UnpackTool mUnpackTool{QUEUE_SIZE};
  MessageList allMessages;
  std::vector<uint8_t> fastRecvBuffer, loopRecvBuffer;
  ReceiveThread mRecvThread;  // last: it is joined before the rest goes
};

}  // namespace ZV::Network::skynet
