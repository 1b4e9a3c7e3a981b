/*
 * Drives one game-server connection over either of two transports, with `use` naming the one that
 * sends, status queries and frame steps go to. Connect stores a disconnect path for the chosen
 * transport; a loss, ForceReconnect or ReConnect runs that path, which either reports the loss or
 * queues a new attempt through SpaceAttempt. ZVUpdate releases a waiting attempt when its time
 * comes and then steps the transport. CreateObject must run before Connect, because it makes both
 * sockets. Script functions are copied before being called where they could replace themselves.
 */
#include "network/skynet_client_manager.h"

#include <algorithm>
#include <random>

#include "platform/core/log.h"
#include "platform/core/time.h"

#include "foundation/debug.h"

namespace ZV::Network {

// Starts over with fresh transports and no callbacks, and drops a waiting attempt. The fields fd,
// token and reLoginCallBack keep their values, so ReLogin still works afterwards.
void SkynetClientManager::CreateObject() {
  tcpSocket = std::make_shared<skynet::TcpSocket>();
  kcpSocket = std::make_shared<skynet::KcpSocket>();
  use = USE::NONE;
  mode = MODE::TCP;
  connectFailFunc = nullptr;
  disconnectFunc = nullptr;
  autoReconnect = false;
  kcpPortDiff = DEFAULT_KCP_PORT_DIFF;
  mTcpDisconnectPath = nullptr;
  mKcpDisconnectPath = nullptr;
  mKcpRecord = nullptr;
  mPendingAttempt = nullptr;
  mAttempted = false;
  mReconnectWait = 0;
  mNextSpacing = RECONNECT_FIRST_SPACING;
  mUpSince = -1;
  mJitterState ^= static_cast<uint32_t>(std::random_device{}());
}

// Keeps at most one waiting attempt; a second request is dropped, not queued. Example: last
// attempt at 100.0 s with a wait of 0.55 s, loss at 100.2 s: 0.35 s remain, the log says 350 ms
// and the attempt is stored for UpdateSpacing.
void SkynetClientManager::SpaceAttempt(Action attempt) {
  if (mPendingAttempt) return;
  double now = vd::Time::unscaledTimeAsDouble();
  // The first attempt since CreateObject runs at once. Later, a wait that has already passed comes
  // out negative and is clamped to 0, which also means at once.
  double wait = mAttempted ? std::max(0.0, mLastAttemptAt + mReconnectWait - now) : 0.0;
  vd::Log::Warning("[SkynetClientManager] connection lost; reconnecting in " +
                   std::to_string(static_cast<int64_t>(wait * 1000 + 0.5)) + " ms");
  if (wait <= 0) {
    RunAttempt(std::move(attempt), now);
    return;
  }
  mPendingAttempt = std::move(attempt);
}

// The time, the next wait and the spacing are all settled before attempt() runs, so whatever the
// attempt sets off already sees the new values.
void SkynetClientManager::RunAttempt(Action attempt, double now) {
  mAttempted = true;
  mLastAttemptAt = now;
  // xorshift32: the jitter only has to keep many clients from retrying in step.
  mJitterState ^= mJitterState << 13;
  mJitterState ^= mJitterState >> 17;
  mJitterState ^= mJitterState << 5;
  double unit = static_cast<double>(mJitterState) / 4294967296.0;  // [0, 1)
  // With a spacing of 0.5 s and a jitter of 0.2, unit 0 gives 0.4 s, unit 0.5 gives 0.5 s, and a
  // unit close to 1 gives just under 0.6 s.
  mReconnectWait = mNextSpacing * (1.0 - RECONNECT_JITTER + 2.0 * RECONNECT_JITTER * unit);
  // Successive spacings are 0.5, 1, 2, 4, 8, 16 and then 30 s. The cap applies before jitter, so a
  // single wait can come close to 36 s.
  mNextSpacing = std::min(mNextSpacing * 2.0, RECONNECT_MAX_SPACING);
  mUpSince = -1;
  attempt();
}

void SkynetClientManager::UpdateSpacing() {
  double now = vd::Time::unscaledTimeAsDouble();
  if (mPendingAttempt) {
    if (now - mLastAttemptAt >= mReconnectWait) {
      // The slot is emptied before the attempt runs, so that a loss reported from inside it can
      // store a new one instead of being dropped by SpaceAttempt.
      Action attempt = std::move(mPendingAttempt);
      mPendingAttempt = nullptr;
      RunAttempt(std::move(attempt), now);
    }
    return;
  }
  if (!IsConnected()) {
    mUpSince = -1;
    return;
  }
  // The clock starts at the first step that sees the connection up. Up since 20.0 s, the backoff
  // is cleared at 30.0 s; a connection lost after 4 s leaves the grown spacing in place.
  if (mUpSince < 0) mUpSince = now;
  if (now - mUpSince >= RECONNECT_STABLE_TIME) {
    mNextSpacing = RECONNECT_FIRST_SPACING;
    // A wait of zero lets the first attempt after a stable connection run without delay.
    mReconnectWait = 0;
  }
}

void SkynetClientManager::SetFailCallback(CodeFunc connectFailCallback, Action disconnectCallback) {
  connectFailFunc = std::move(connectFailCallback);
  disconnectFunc = std::move(disconnectCallback);
}

void SkynetClientManager::Connect(const std::string& ip, int32_t port, RecvFunc onRecvFunc, Action onConnectFunc,
                                  MODE nMode, TokenFdFunc tcpReconnectCallBack, Action tcpConnectCallBack,
                                  Action /*kcpStateUpCallBack*/) {
  if (!tcpSocket || !kcpSocket) {
    Debug::LogError("[SkynetClientManager] Connect before CreateObject");
    return;
  }
  auto record = std::make_shared<ConnectRecord>();
  record->tcpReconnectCallBack = std::move(tcpReconnectCallBack);
  record->onConnectFunc = std::move(onConnectFunc);
  record->tcpConnectCallBack = std::move(tcpConnectCallBack);
  // DEFAULT takes the member `mode`, which is TCP after CreateObject and again after a KCP
  // fallback. An explicit mode applies to this call only and is not stored.
  record->curMode = nMode == MODE::DEFAULT ? mode : nMode;
  record->ip = ip;
  record->port = port;
  record->onRecvFunc = std::move(onRecvFunc);

  switch (record->curMode) {
    case MODE::KCP:
    case MODE::AUTO: {
      use = USE::KCP;
      // Widened to 64 bits so that the sum cannot overflow. Example: port 65000 with a difference
      // of 1000 gives 66000, beyond 0xFFFF, and becomes -1.
      int64_t udpPort = static_cast<int64_t>(port) + kcpPortDiff;
      if (udpPort < 0 || udpPort > 0xFFFF) udpPort = -1;  // no such port: the lookup fails, TCP takes over
      mKcpRecord = record;
      mKcpDisconnectPath = [this, record] { KcpDisconnectPath(record); };
      // The last argument is evaluated now, so SetFailCallback has to come before a KCP connect
      // for its disconnect function to be counted here.
      kcpSocket->Init(ip, static_cast<int32_t>(udpPort), record->onRecvFunc, mKcpDisconnectPath, disconnectFunc != nullptr);
      kcpSocket->Connect(KCP_CONNECT_TIMEOUT, [this, record](int32_t code) { OnKcpConnect(record, code); });
      break;
    }
    case MODE::TCP: {
      use = USE::TCP;
      // Set before the check below, so a call that finds the socket already connected still
      // replaces the reconnect function used after a later loss.
      mTcpDisconnectPath = [this, reconnect = record->tcpReconnectCallBack] { OnTcpDisconnect(reconnect); };
      tcpSocket->Init(ip, port, record->onRecvFunc, mTcpDisconnectPath);
      if (tcpSocket->IsConnected()) {
        if (record->onConnectFunc) record->onConnectFunc();
        return;
      }
      tcpSocket->Connect(TCP_CONNECT_TIMEOUT, [this, record](int32_t code) {
        OnTcpConnect(code, record->onConnectFunc, record->tcpConnectCallBack);
      });
      break;
    }
    default:
      Debug::LogError("Connect failure: no available network");
      break;
  }
}

void SkynetClientManager::OnTcpConnect(int32_t vFlag, const Action& onConnect, const Action& connectCallBack) {
  if (vFlag == skynet::TcpSocket::CALLBACK_FLAG_NORMAL) {
    vd::Log::Info("[SkynetClientManager] connected over TCP");
    if (onConnect) onConnect();
    if (connectCallBack) connectCallBack();
  } else if (connectFailFunc) {
    // The local copy keeps the function alive while it runs, even if it calls SetFailCallback and
    // replaces the member.
    CodeFunc fail = connectFailFunc;
    fail(vFlag);
  }
}

void SkynetClientManager::OnKcpConnect(const std::shared_ptr<ConnectRecord>& record, int32_t code) {
  if (code == static_cast<int32_t>(skynet::KcpSocket::CONNECT_FLAG::NORMAL) ||
      code == static_cast<int32_t>(skynet::KcpSocket::CONNECT_FLAG::HAS_CONNECTED)) {
    vd::Log::Info("[SkynetClientManager] connected over KCP");
    if (record->onConnectFunc) record->onConnectFunc();
    return;
  }
  vd::Log::Info("[SkynetClientManager] KCP handshake failed (" + std::to_string(code) + "); falling back to TCP");
  // The handshake failed: TCP from now on, also for later DEFAULT connects.
  record->curMode = MODE::TCP;
  mode = MODE::TCP;
  use = USE::TCP;
  // Connect may call onConnectFunc directly, and that script may call CreateObject. The local
  // reference makes sure the cleanup below reaches the transport whose handshake failed, not its
  // replacement.
  std::shared_ptr<skynet::KcpSocket> kcp = kcpSocket;
  // The record holds the port as the caller gave it, so TCP uses it without kcpPortDiff.
  Connect(record->ip, record->port, record->onRecvFunc, record->onConnectFunc, MODE::TCP);
  if (kcp) {
    kcp->SocketClose(false);
    kcp->stopThread();
  }
}

void SkynetClientManager::OnTcpDisconnect(const TokenFdFunc& reconnectCallBack) {
  if (!autoReconnect) {
    OnDisconnect();
    return;
  }
  // One attempt per loss: while a connect is under way, its result decides.
  if (!tcpSocket || tcpSocket->connecting()) return;
  use = USE::TCP;
  SpaceAttempt([this, reconnectCallBack] {
    // Checked again because the attempt may run many frames after the loss, when the socket may
    // already be connecting for another reason.
    if (!tcpSocket || tcpSocket->connecting()) return;
    use = USE::TCP;
    tcpSocket->Connect(TCP_CONNECT_TIMEOUT,
                       [this, reconnectCallBack](int32_t code) { OnTcpReConnect(code, reconnectCallBack); });
  });
}

// token and fd are read at this moment, so the script gets their current values. A failed attempt
// queues no other here; it goes to the disconnect function.
void SkynetClientManager::OnTcpReConnect(int32_t vFlag, const TokenFdFunc& reconnectCallBack) {
  if (vFlag == skynet::TcpSocket::CALLBACK_FLAG_NORMAL) {
    if (reconnectCallBack) reconnectCallBack(token, fd);
  } else {
    OnDisconnect();
  }
}

void SkynetClientManager::OnKcpDisconnect(Action reconnectCallBack) {
  if (!autoReconnect) {
    OnDisconnect();
    return;
  }
  if (!mKcpRecord) {
    Debug::LogError("[SkynetClientManager] OnKcpDisconnect before any KCP connect");
    return;
  }
  // Works on a copy, so the replacement callback serves this reconnection only and the stored
  // record keeps its own onConnectFunc.
  auto record = std::make_shared<ConnectRecord>(*mKcpRecord);
  if (reconnectCallBack) record->onConnectFunc = std::move(reconnectCallBack);
  KcpDisconnectPath(record);
}

void SkynetClientManager::KcpDisconnectPath(const std::shared_ptr<ConnectRecord>& record) {
  if (!autoReconnect) {
    OnDisconnect();
    return;
  }
  if (!kcpSocket) return;
  use = USE::KCP;
  // The result goes to OnKcpConnect, as for a first connect, so a failed reconnection handshake
  // also switches to TCP.
  SpaceAttempt([this, record] {
    if (!kcpSocket) return;
    use = USE::KCP;
    kcpSocket->Connect(KCP_RECONNECT_TIMEOUT, [this, record](int32_t code) { OnKcpConnect(record, code); });
  });
}

void SkynetClientManager::OnDisconnect() {
  if (disconnectFunc) {
    Action f = disconnectFunc;
    f();
  }
}

bool SkynetClientManager::IsConnected() {
  if (use == USE::TCP && tcpSocket) return tcpSocket->IsConnected();
  if (use == USE::KCP && kcpSocket) return kcpSocket->IsConnected();
  return false;
}

void SkynetClientManager::Disconnect() {
  if (use == USE::KCP && kcpSocket) kcpSocket->SocketClose(false);
  if (use == USE::TCP && tcpSocket) tcpSocket->SocketReset(false);
}

void SkynetClientManager::CloseSocket() {
  if (use == USE::KCP && kcpSocket) kcpSocket->SocketClose(false);
  if (use == USE::TCP && tcpSocket) tcpSocket->SocketClose(false);
}

void SkynetClientManager::SocketReset(bool nInitiativeCloseSocket) {
  if (use == USE::KCP && kcpSocket) kcpSocket->SocketReset(nInitiativeCloseSocket);
  if (use == USE::TCP && tcpSocket) tcpSocket->SocketReset(nInitiativeCloseSocket);
}

// Before any connect `use` is NONE and the package is dropped without a log. The local reference
// keeps the transport alive for the whole call.
void SkynetClientManager::Send(std::span<const uint8_t> package, int32_t length) {
  if (use == USE::TCP && tcpSocket) {
    std::shared_ptr<skynet::TcpSocket> tcp = tcpSocket;
    tcp->Send(package, length);
  } else if (use == USE::KCP && kcpSocket) {
    std::shared_ptr<skynet::KcpSocket> kcp = kcpSocket;
    kcp->KcpSend(package, length);
  }
}

// Gives the TCP path for NONE too, so callers test for NONE first.
SkynetClientManager::Action& SkynetClientManager::DisconnectPath() {
  return use == USE::KCP ? mKcpDisconnectPath : mTcpDisconnectPath;
}

void SkynetClientManager::ForceReconnect() {
  if (use == USE::NONE || !DisconnectPath()) {
    Debug::LogError("[SkynetClientManager] ForceReconnect before any connect");
    return;
  }
  // Copied before closing, so the path still runs if closing changes the member. With
  // autoReconnect off, the path only calls the disconnect function.
  Action path = DisconnectPath();
  CloseSocket();
  path();
}

void SkynetClientManager::ReConnect() {
  if (use == USE::NONE || !DisconnectPath()) {
    Debug::LogError("[SkynetClientManager] ReConnect before any connect");
    return;
  }
  if (IsConnected()) return;
  Action path = DisconnectPath();
  path();
}

void SkynetClientManager::ReLogin() {
  if (!reLoginCallBack) {
    Debug::LogError("[SkynetClientManager] ReLogin without a relogin function");
    return;
  }
  TokenFdFunc f = reLoginCallBack;
  f(token, fd);
}

// Down is tested first, so CONNECTING means neither down nor connected. INIT is the answer before
// the first connect; WAIT is not returned here.
SkynetClientManager::ConnectStutas SkynetClientManager::getCurSocketStatus() {
  if (use == USE::TCP && tcpSocket) {
    if (tcpSocket->IsOffConnected()) return ConnectStutas::DOWN;
    return tcpSocket->IsConnected() ? ConnectStutas::UP : ConnectStutas::CONNECTING;
  }
  if (use == USE::KCP && kcpSocket) {
    if (kcpSocket->state() == skynet::KcpSocket::ModuleState::CLOSE) return ConnectStutas::DOWN;
    return kcpSocket->IsConnected() ? ConnectStutas::UP : ConnectStutas::CONNECTING;
  }
  return ConnectStutas::INIT;
}

void SkynetClientManager::ZVUpdate() {
  // Runs first, since a released attempt may change `use`; the step below then goes to the
  // transport that the attempt chose.
  UpdateSpacing();
  // Held for the step: a script may replace the transports (CreateObject) from inside a callback.
  if (use == USE::TCP && tcpSocket) {
    std::shared_ptr<skynet::TcpSocket> tcp = tcpSocket;
    tcp->ZVUpdate();
  } else if (use == USE::KCP && kcpSocket) {
    std::shared_ptr<skynet::KcpSocket> kcp = kcpSocket;
    kcp->ZVUpdate();
  }
}

void SkynetClientManager::OnDestroy() {
  // Both transports are shut down, whichever is in use, whereas a pause goes only to the active
  // one.
  if (tcpSocket) tcpSocket->OnDestroy();
  if (kcpSocket) kcpSocket->OnDestroy();
}

void SkynetClientManager::OnApplicationQuit() {
  if (tcpSocket) tcpSocket->OnApplicationQuit();
  if (kcpSocket) kcpSocket->OnApplicationQuit();
}

void SkynetClientManager::OnApplicationPause(bool vPause) {
  if (use == USE::TCP && tcpSocket) tcpSocket->OnApplicationPause(vPause);
  if (use == USE::KCP && kcpSocket) kcpSocket->OnApplicationPause(vPause);
}

// ------------------------------------------------------------------ SkynetManagerWrapper

void SkynetManagerWrapper::OnDestroy() {
  SingletonManager::OnDestroy();
  if (SkynetClientManager::HasInstance()) SkynetClientManager::Instance()->OnDestroy();
}

void SkynetManagerWrapper::OnApplicationQuit() {
  SingletonManager::OnApplicationQuit();
  if (SkynetClientManager::HasInstance()) SkynetClientManager::Instance()->OnApplicationQuit();
}

void SkynetManagerWrapper::OnApplicationPause(bool paused) {
  if (SkynetClientManager::HasInstance()) SkynetClientManager::Instance()->OnApplicationPause(paused);
}

// An extra step in the same frame does not shorten reconnection waits, which are measured in time
// and not in steps.
void SkynetManagerWrapper::ZVUpdate() { SkynetClientManager::Instance()->ZVUpdate(); }

}  // namespace ZV::Network
