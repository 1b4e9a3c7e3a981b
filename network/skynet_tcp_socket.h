#pragma once
// ZV::Network::skynet::TcpSocket: game-server frames over one TCP connection.
//
// The connect is started on the caller's thread (host lookup, non-blocking connect) and polled in the
// per-frame step; a receive thread of its own reads the socket into the de-framer; the per-frame step
// hands the complete frames to the receive function and reports connect results and losses; sends
// block on the caller's thread (with a time-out).
//
// Rules:
// - Every callback runs on the main thread and never under mStateLock: the decision is made under
//   the lock, the call after releasing it. A loss found by the receive thread (read error, or the
//   server closing its side) is reported from the next per-frame step.
// - A failed connect closes its socket before its result callback runs; a socket replaced by a new
//   connect is closed.
// - The receive thread ends only through stopThread, SocketClose(true), OnDestroy or the destructor;
//   Init after any of them starts a fresh one, so no connect is left without a reader.
// - Locks: mStateLock, then the de-framer's list lock, then the pool lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/skynet_callbacks.h"
#include "network/skynet_framing.h"
#include "network/skynet_receive_thread.h"

namespace vd::net {
class TcpSocket;
}

namespace ZV::Network::skynet {

class TcpSocket {
 public:
  enum class ConnState : int32_t { DOWN = 0, CONNECTING = 1, UP = 2 };
  enum class ModuleState : int32_t { INIT = 0, NORMAL = 1, PAUSE = 2, CLOSE = 3, EXIT = 4 };

  static constexpr int32_t CALLBACK_FLAG_NORMAL = 0;
  static constexpr int32_t CALLBACK_FLAG_TIMEOUT = -1;
  static constexpr int32_t CALLBACK_FLAG_CONN_EXCEPTION = -2;
  static constexpr int32_t CALLBACK_FLAG_DO_NOTHING = -3;
  static constexpr int32_t CACHE_SIZE = 4096;
  static constexpr int32_t QUEUE_SIZE = 36000;
  // Longest a send may block before the connection counts as lost.
  static constexpr int SEND_TIMEOUT_MS = 3000;

  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  void Init(std::string domain, int32_t port, RecvCallback recvCallback, DisconnectCallback disconnectCallback);
  void Connect(int32_t vTimeout, ConnectCallback vCallback);
  bool IsConnected();
  bool IsOffConnected() const { return mState.load() == ModuleState::CLOSE; }
  // Sends the first length bytes (all of them when length <= 0 or beyond the data).
  void Send(std::span<const uint8_t> data, int32_t length);
  void Send(std::string_view text);
  void SocketClose(bool nInitiativeCloseSocket);
  void SocketReset(bool nInitiativeCloseSocket);
  void stopThread();
  void OnDestroy();
  void OnApplicationQuit();
  void OnApplicationPause(bool vPause);
  void ZVUpdate();
  void ProcessRecv(const MessageList& nList);

  ConnState connState() const { return mConnState.load(); }
  ModuleState state() const { return mState.load(); }
  bool connecting();
  // True while a receive thread runs and has not been asked to stop.
  bool runningReceive() const { return mRecvThread.Running(); }
  MessageCounter& counter() { return mMessageCounter; }
  // Bytes held by the received frames waiting for the per-frame step (diagnostics).
  std::size_t HeldFrameBytes() { return mUnpackTool.HeldBytes(); }

 private:
  void ReceiveLoop(std::stop_token stop);
  bool IsConnectedLocked() const;
  void CloseLocked(bool initiative);  // under mStateLock
  // A failed read or send on sock; true when it was the current connection and is now closed.
  // later: the loss is reported by the next per-frame step.
  bool ConnectionError(const std::shared_ptr<vd::net::TcpSocket>& sock, std::string_view what, bool later);

  MessageCounter mMessageCounter;
  std::string mDomain;
  int32_t mPort = 0;
  RecvCallback recvCallback;
  DisconnectCallback disconnectCallback;

  std::mutex mStateLock;
  std::shared_ptr<vd::net::TcpSocket> mSocket;  // under mStateLock
  bool mConnectPending = false;                 // under mStateLock
  ConnectCallback mConnectCallback;             // under mStateLock
  uint32_t mConnectStartTime = 0;               // under mStateLock
  int32_t mConnectTimeout = 0;                  // under mStateLock
  std::atomic<ConnState> mConnState{ConnState::DOWN};
  std::atomic<ModuleState> mState{ModuleState::INIT};
  std::atomic<bool> mLossPending{false};

  UnpackTool mUnpackTool{QUEUE_SIZE};
  MessageList allMessages;
  std::vector<uint8_t> receiveBuffer;
  ReceiveThread mRecvThread;  // last: it is joined before the rest goes
};

}  // namespace ZV::Network::skynet
