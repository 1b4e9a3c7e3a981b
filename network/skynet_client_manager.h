#pragma once
// ZV::Network::SkynetClientManager: the scripts' one entry to the game server. It owns a TCP and a
// KCP transport, connects with the one that the mode asks for, falls back from KCP to TCP when the
// KCP handshake fails, reconnects on loss when asked to, forwards sends and reports status; its
// per-frame step (ZVUpdate, run by the main object) lets the transport in use deliver frames.
//
// Rules:
// - Main thread only; it takes no lock. Every script function is called from ZVUpdate or from the
//   operation that the script called, never from a transport's thread.
// - The script functions are std::function values that the script binding fills; an unset one is
//   skipped. Received frames are valid only during the receive function (see skynet_callbacks.h).
// - A send while a TCP connect or reconnection is under way starts no other connect.
// - Reconnection attempts (the disconnect paths' connect or handshake) are spaced on the engine's
//   unscaled time: an attempt waits until the spacing chosen after the previous one has passed
//   (it is made from ZVUpdate then). The spacing starts at RECONNECT_FIRST_SPACING, doubles with
//   each attempt up to RECONNECT_MAX_SPACING, each wait drawn within RECONNECT_JITTER of it, and
//   starts over once a connection has stayed up for RECONNECT_STABLE_TIME. A loss while an attempt
//   waits or runs adds none (one attempt per loss); the status reads DOWN while it waits.
//
// ZV::Network::SkynetManagerWrapper: a component service that forwards the engine's destroy, quit
// and pause notices to the manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "foundation/singleton.h"
#include "foundation/singleton_manager.h"
#include "network/skynet_callbacks.h"
#include "network/skynet_kcp_socket.h"
#include "network/skynet_tcp_socket.h"

namespace ZV::Network {

class SkynetClientManager : public Singleton<SkynetClientManager> {
 public:
  enum class MODE : int32_t { DEFAULT = -1, TCP = 0, KCP = 1, AUTO = 2 };
  enum class USE : int32_t { NONE = 0, TCP = 1, KCP = 2 };
  enum class ConnectStutas : int32_t { INIT = -1, CONNECTING = 0, UP = 1, DOWN = 2, WAIT = 3 };

  using Action = std::function<void()>;
  using CodeFunc = std::function<void(int32_t code)>;
  using TokenFdFunc = std::function<void(int32_t token, int32_t fd)>;
  using RecvFunc = skynet::RecvCallback;

  static constexpr int32_t KCP_CONNECT_TIMEOUT = 3000;
  static constexpr int32_t KCP_RECONNECT_TIMEOUT = 5000;
  static constexpr int32_t TCP_CONNECT_TIMEOUT = 5000;
  // kcpPortDiff after CreateObject: the UDP port is the TCP port.
  static constexpr int32_t DEFAULT_KCP_PORT_DIFF = 0;
  // Spacing of reconnection attempts, in seconds of unscaled time.
  static constexpr double RECONNECT_FIRST_SPACING = 0.5;
  static constexpr double RECONNECT_MAX_SPACING = 30.0;
  static constexpr double RECONNECT_STABLE_TIME = 10.0;
  static constexpr double RECONNECT_JITTER = 0.2;  // each wait is the spacing times 1 +- this

  // Script-visible fields.
  int32_t fd = 0;
  int32_t token = 0;
  int32_t kcpPortDiff = DEFAULT_KCP_PORT_DIFF;
  USE use = USE::NONE;
  MODE mode = MODE::TCP;

  std::shared_ptr<skynet::KcpSocket> kcpSocket;
  std::shared_ptr<skynet::TcpSocket> tcpSocket;
  CodeFunc connectFailFunc;
  Action disconnectFunc;
  bool autoReconnect = false;
  TokenFdFunc reLoginCallBack;

  void CreateObject();
  void SetFailCallback(CodeFunc connectFailCallback, Action disconnectCallback);
  void SetAutoReconnect(bool v) { autoReconnect = v; }
  void SetKcpPortDiff(int32_t diff) { kcpPortDiff = diff; }
  void setLoginCallBack(TokenFdFunc callback) { reLoginCallBack = std::move(callback); }

  // kcpStateUpCallBack is accepted and not used.
  void Connect(const std::string& ip, int32_t port, RecvFunc onRecvFunc, Action onConnectFunc, MODE nMode,
               TokenFdFunc tcpReconnectCallBack = {}, Action tcpConnectCallBack = {}, Action kcpStateUpCallBack = {});
  bool IsConnected();
  void Disconnect();
  void CloseSocket();
  void SocketReset(bool nInitiativeCloseSocket);
  // package is a complete frame built by the script; the first length bytes are sent (all of them
  // when length <= 0 or beyond the package).
  void Send(std::span<const uint8_t> package, int32_t length);
  void ForceReconnect();
  void ReConnect();
  void ReLogin();
  ConnectStutas getCurSocketStatus();
  void ZVUpdate();
  void OnDestroy();
  void OnApplicationQuit();
  void OnApplicationPause(bool vPause);

  void OnTcpConnect(int32_t vFlag, const Action& networkManagerOnConnectFunc, const Action& connectCallBack);
  void OnTcpDisconnect(const TokenFdFunc& reconnectCallBack);
  void OnTcpReConnect(int32_t vFlag, const TokenFdFunc& reconnectCallBack);
  // The KCP disconnect path: without autoReconnect, OnDisconnect; otherwise a new handshake with the
  // last KCP connect's address, whose success calls reconnectCallBack (that connect's onConnectFunc
  // when none is given) and whose failure falls back to TCP. Before any KCP connect it logs.
  void OnKcpDisconnect(Action reconnectCallBack);
  void OnDisconnect();

  // The wait chosen after the last attempt, and whether an attempt waits for it (diagnostics).
  double ReconnectWait() const { return mReconnectWait; }
  bool ReconnectPending() const { return static_cast<bool>(mPendingAttempt); }

 private:
  // What one Connect was given; the transports' callbacks made from it keep it alive.
  struct ConnectRecord {
    TokenFdFunc tcpReconnectCallBack;
    Action onConnectFunc;
    Action tcpConnectCallBack;
    MODE curMode = MODE::TCP;
    std::string ip;
    int32_t port = 0;
    RecvFunc onRecvFunc;
  };
  void OnKcpConnect(const std::shared_ptr<ConnectRecord>& record, int32_t code);
  void KcpDisconnectPath(const std::shared_ptr<ConnectRecord>& record);
  // The disconnect path of the transport in use, or none before its first connect.
  Action& DisconnectPath();

  // Makes attempt now when the spacing since the previous one has passed, else from ZVUpdate
  // once it has; nothing while one waits.
  void SpaceAttempt(Action attempt);
  void RunAttempt(Action attempt, double now);
  void UpdateSpacing();

  Action mPendingAttempt;
  double mLastAttemptAt = 0;
  bool mAttempted = false;      // an attempt was made since CreateObject
  double mReconnectWait = 0;    // the wait after the last attempt
  double mNextSpacing = RECONNECT_FIRST_SPACING;
  double mUpSince = -1;         // unscaled time since the connection in use is up, -1 when it is not
  uint32_t mJitterState = 0x9e3779b9u;

  Action mTcpDisconnectPath;
  Action mKcpDisconnectPath;
  std::shared_ptr<ConnectRecord> mKcpRecord;  // the last KCP connect
};

class SkynetManagerWrapper : public SingletonManager<SkynetManagerWrapper> {
 public:
  static constexpr const char* kServiceName = "ZV.Network.SkynetManagerWrapper";

  void OnDestroy() override;
  void OnApplicationQuit() override;
  void OnApplicationPause(bool paused) override;
  // One more per-frame step of the manager (the main object already runs one every frame).
  void ZVUpdate();
  std::string TypeName() const override { return kServiceName; }
};

}  // namespace ZV::Network
