/*
 * Moves frames between one TCP stream and the game, with mSocket, mConnState and mState as the
 * state shared by two threads under mStateLock. Init stores the callbacks and starts the reader,
 * Connect begins a connect, and ZVUpdate has to keep running for that connect to become UP. From
 * then on ReceiveLoop feeds the de-framer, ZVUpdate drains it, and Send writes directly. Whichever
 * thread meets a failure first closes the connection through ConnectionError.
 */
#include "network/skynet_tcp_socket.h"

#include <chrono>

#include "foundation/debug.h"
#include "platform/net/address.h"
#include "platform/net/clock.h"
#include "platform/net/socket.h"

namespace ZV::Network::skynet {

namespace {
using namespace std::chrono_literals;
constexpr int kReadWaitMs = 20;  // a read waits at most this long, so a stop is seen promptly

// Gives the frames back to the pool even when the receive function throws.
struct CleanupGuard {
  MessageList& list;
  ~CleanupGuard() { UnpackTool::CleanupMessages(list); }
};
}  // namespace

TcpSocket::TcpSocket() : receiveBuffer(CACHE_SIZE) {}

// The lock is released before the join because ReceiveLoop takes mStateLock on each pass; joining
// while holding it could deadlock. Frames left in allMessages are returned once no reader is
// running.
TcpSocket::~TcpSocket() {
  {
    std::lock_guard lock(mStateLock);
    CloseLocked(false);
  }
  mRecvThread.Join();
  UnpackTool::CleanupMessages(allMessages);
}

void TcpSocket::Init(std::string domain, int32_t port, RecvCallback vRecv, DisconnectCallback vDisconnect) {
  mDomain = std::move(domain);
  mPort = port;
  recvCallback = std::move(vRecv);
  disconnectCallback = std::move(vDisconnect);
  // A reader that is already running is kept, so a second Init then just replaces the address and
  // the callbacks.
  mRecvThread.Start([this](std::stop_token st) { ReceiveLoop(st); });
}

void TcpSocket::stopThread() { mRecvThread.Stop(); }

// Call with mStateLock held. The state turns UP in ZVUpdate, so a connect that the system has
// already finished still counts as not connected until the next step.
bool TcpSocket::IsConnectedLocked() const {
  return mSocket && mSocket->IsConnected() && mConnState.load() == ConnState::UP;
}

bool TcpSocket::IsConnected() {
  std::lock_guard lock(mStateLock);
  return IsConnectedLocked();
}

bool TcpSocket::connecting() {
  std::lock_guard lock(mStateLock);
  return mConnectPending;
}

void TcpSocket::Connect(int32_t vTimeout, ConnectCallback vCallback) {
  if (IsConnected()) {
    if (vCallback) vCallback(CALLBACK_FLAG_DO_NOTHING);
    return;
  }
  // Taken before the host lookup, so lookup time counts against the time-out: a 2000 ms lookup
  // leaves 3000 ms of a 5000 ms limit.
  uint32_t start = vd::net::MonotonicMs();
  vd::net::ResolveResult found;
  // The cast would cut a port such as 70000 to 4464, so a port out of range skips the lookup.
  if (mPort >= 0 && mPort <= 0xFFFF)
    found = vd::net::Resolve(mDomain, static_cast<uint16_t>(mPort), vd::net::SocketKind::kStream);
  if (!found.Ok()) {
    Debug::LogErrorFormat("[TcpSocket] unable to get {0}", mDomain);
    {
      std::lock_guard lock(mStateLock);
      mConnectCallback = vCallback;
      mConnectPending = false;
      mConnState = ConnState::DOWN;
    }
    if (vCallback) vCallback(CALLBACK_FLAG_CONN_EXCEPTION);
    return;
  }
  const vd::net::Address& to = found.addresses.front();
  std::string error;
  auto sock = vd::net::TcpSocket::Create(to.Family(), &error);
  if (sock) sock->StartConnect(to);  // a failure at once shows in the next step's poll
  bool failed = false;
  {
    std::lock_guard lock(mStateLock);
    mConnectCallback = vCallback;
    mConnectTimeout = vTimeout;
    mConnectStartTime = start;
    if (mSocket) mSocket->Shutdown();  // the replaced socket is closed, its reader wakes
    mSocket = sock;
    mConnectPending = sock != nullptr;
    mConnState = sock ? ConnState::CONNECTING : ConnState::DOWN;
    failed = !sock;
  }
  mRecvThread.Wake();
  if (failed) {
    Debug::LogErrorFormat("[TcpSocket] cannot create a socket: {0}", error);
    if (vCallback) vCallback(CALLBACK_FLAG_CONN_EXCEPTION);
  }
}

// Shutdown comes before the reset because the reader or a sender may hold its own reference, and
// dropping this one would not end their use of the socket. Without a socket, mState and mConnState
// stay as they were.
void TcpSocket::CloseLocked(bool initiative) {
  mConnectPending = false;
  if (!mSocket) return;
  mSocket->Shutdown();
  mSocket.reset();
  mConnState = ConnState::DOWN;
  mState = initiative ? ModuleState::EXIT : ModuleState::CLOSE;
  mUnpackTool.Clear();
}

void TcpSocket::SocketClose(bool nInitiativeCloseSocket) {
  bool hadSocket;
  {
    std::lock_guard lock(mStateLock);
    hadSocket = mSocket != nullptr;
    CloseLocked(nInitiativeCloseSocket);
  }
  if (hadSocket && nInitiativeCloseSocket) stopThread();
  mRecvThread.Wake();
}

void TcpSocket::SocketReset(bool nInitiativeCloseSocket) {
  // A connection that is up is left alone; a pending connect is dropped without its callback being
  // called.
  if (!IsConnected()) SocketClose(nInitiativeCloseSocket);
}

void TcpSocket::OnDestroy() {
  mState = ModuleState::EXIT;
  SocketClose(false);
  stopThread();
}

void TcpSocket::OnApplicationQuit() { OnDestroy(); }

// Pausing does not stop reading, since ReceiveLoop treats PAUSE like NORMAL. The lock keeps the
// test and the write together: otherwise a close by the receive thread in between could be
// overwritten with PAUSE.
void TcpSocket::OnApplicationPause(bool vPause) {
  std::lock_guard lock(mStateLock);
  if (vPause && mState.load() == ModuleState::NORMAL) {
    mState = ModuleState::PAUSE;
    mMessageCounter.Show("TCP");
  } else if (!vPause && mState.load() == ModuleState::PAUSE) {
    mState = ModuleState::NORMAL;
  }
}

bool TcpSocket::ConnectionError(const std::shared_ptr<vd::net::TcpSocket>& sock, std::string_view what, bool later) {
  {
    std::lock_guard lock(mStateLock);
    ModuleState s = mState.load();
    // The reader and a sender can both fail on the same socket. The first closes it; the second
    // finds that sock is no longer mSocket and gets false, so one loss is reported once.
    if (sock != mSocket || (s != ModuleState::NORMAL && s != ModuleState::PAUSE)) return false;
    // A failed read or send leaves the stream unusable (a partly sent frame would break the framing).
    CloseLocked(false);
    // Recorded with the close, so that a step that sees the close also sees the loss.
    if (later) mLossPending = true;
  }
  mRecvThread.Wake();
  Debug::LogErrorFormat("[TcpSocket] connection lost: {0}", what);
  return true;
}

void TcpSocket::Send(std::string_view text) {
  Send(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
}

void TcpSocket::Send(std::span<const uint8_t> data, int32_t length) {
  std::shared_ptr<vd::net::TcpSocket> sock;
  {
    std::lock_guard lock(mStateLock);
    // The copied reference keeps the socket alive while the send, which can block up to
    // SEND_TIMEOUT_MS, runs without the lock.
    if (IsConnectedLocked()) sock = mSocket;
  }
  if (!sock) {
    if (disconnectCallback) disconnectCallback();
    return;
  }
  size_t n = (length <= 0 || static_cast<size_t>(length) > data.size()) ? data.size() : static_cast<size_t>(length);
  // Counted before the send, so a packet whose send fails is in the statistics too.
  mMessageCounter.SendPacketCount(static_cast<int32_t>(n));
  vd::net::IoResult r = sock->Send(data.data(), n, SEND_TIMEOUT_MS);
  if (r.Ok()) return;
  if (ConnectionError(sock, "send: " + r.ErrorText(), false) && disconnectCallback) disconnectCallback();
}

void TcpSocket::ProcessRecv(const MessageList& nList) {
  if (!nList.empty() && recvCallback) recvCallback(nList, static_cast<int32_t>(nList.size()));
}

void TcpSocket::ZVUpdate() {
  mUnpackTool.PopMessages(allMessages);
  if (!allMessages.empty()) {
    CleanupGuard guard{allMessages};
    // The guard returns the frames as soon as this call ends, so a receive function must copy the
    // data it wants to keep.
    ProcessRecv(allMessages);
  }
  ShrinkIdleBuffers();
  // The exchange clears the flag before the call, so one loss gives one callback. If that callback
  // calls Connect, the new attempt is already polled further down in this same step.
  if (mLossPending.exchange(false) && disconnectCallback) disconnectCallback();

  int32_t code = 1;  // 1: nothing to report
  ConnectCallback callback;
  std::string failure;
  {
    std::lock_guard lock(mStateLock);
    if (!mConnectPending || !mSocket) return;
    // Unsigned subtraction stays right when the millisecond clock wraps: a start at 4294967000 and
    // a reading of 200 give 496.
    uint32_t elapsed = vd::net::MonotonicMs() - mConnectStartTime;
    vd::net::ConnectState st = mSocket->PollConnect();
    if (st == vd::net::ConnectState::kPending && elapsed <= static_cast<uint32_t>(mConnectTimeout)) return;
    mConnectPending = false;
    callback = mConnectCallback;
    if (st == vd::net::ConnectState::kConnected) {
      mConnState = ConnState::UP;
      mState = ModuleState::NORMAL;
      code = CALLBACK_FLAG_NORMAL;
    } else {
      mConnState = ConnState::DOWN;
      // The time-out wins over a failure found late: with a limit of 5000, a failure seen at 300
      // ms reports -2, one seen at 5001 ms reports -1. A connect found complete is accepted above
      // even past the limit.
      code = elapsed > static_cast<uint32_t>(mConnectTimeout) ? CALLBACK_FLAG_TIMEOUT : CALLBACK_FLAG_CONN_EXCEPTION;
      if (st == vd::net::ConnectState::kFailed) failure = mSocket->ConnectError();
      // Closed before the result is reported, so a connect started from the callback keeps its socket.
      mSocket->Shutdown();
      mSocket.reset();
      mState = ModuleState::CLOSE;
      mUnpackTool.Clear();
    }
  }
  mRecvThread.Wake();
  if (!failure.empty()) Debug::LogErrorFormat("[TcpSocket] connect to {0}:{1} failed: {2}", mDomain, mPort, failure);
  if (callback) callback(code);
}

void TcpSocket::ReceiveLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // If ZVUpdate marks the connection UP after the checks below, its Wake changes the serial, so
    // WaitFor returns at once rather than sleeping out its limit.
    uint64_t seen = mRecvThread.Serial();
    ModuleState s = mState.load();
    std::shared_ptr<vd::net::TcpSocket> sock;
    {
      std::lock_guard lock(mStateLock);
      if ((s == ModuleState::NORMAL || s == ModuleState::PAUSE) && IsConnectedLocked()) sock = mSocket;
    }
    if (!sock) {
      mRecvThread.WaitFor(stop, s == ModuleState::CLOSE ? 300ms : 100ms, seen);
      continue;
    }
    // Reads without mStateLock, so Send and ZVUpdate are not held up; the local reference keeps
    // the socket alive if it is replaced meanwhile. A status that matches neither branch below
    // just leads to another pass.
    vd::net::IoResult r = sock->Receive(receiveBuffer.data(), receiveBuffer.size(), kReadWaitMs);
    if (r.Ok()) {
      mUnpackTool.UnpackMessage(std::span<const uint8_t>(receiveBuffer.data(), r.bytes), static_cast<int32_t>(r.bytes));
      mMessageCounter.RecvPacketCount(static_cast<int32_t>(r.bytes));
    } else if (r.status == vd::net::IoStatus::kClosed || r.status == vd::net::IoStatus::kError) {
      ConnectionError(sock, r.status == vd::net::IoStatus::kClosed ? "closed by the server" : "read: " + r.ErrorText(), true);
    }
  }
}

}  // namespace ZV::Network::skynet
