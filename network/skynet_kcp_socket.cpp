/*
 * Runs a KCP connection over UDP, from handshake to teardown. Connect sends a SYN; the server's
 * SYN answer creates the engine and is acknowledged, and the server's ACK brings the state to UP.
 * Both the receive thread and ZVUpdate drain the socket: control messages are queued for ZVUpdate,
 * other datagrams feed the engine, whose output is cut into frames by mUnpackTool. mKcpLock guards
 * the engine and state changes, and mSocketLock may be taken inside it, never the other way round.
 * Resets found necessary under mKcpLock are deferred through mResetWanted, and most results reach
 * the callbacks as notices at the end of ZVUpdate.
 */
#include "network/skynet_kcp_socket.h"

#include <chrono>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/object_pool.h"
#include "platform/kcp/kcp.h"
#include "platform/net/clock.h"
#include "platform/net/socket.h"

namespace ZV::Network::skynet {

namespace {
using namespace std::chrono_literals;

// Returns the buffers to the pool when the scope ends, even if the receive callback throws.
struct CleanupGuard {
  MessageList& list;
  ~CleanupGuard() { UnpackTool::CleanupMessages(list); }
};

}  // namespace

// ------------------------------------------------------------------ UdpMessage

std::string& UdpMessage::Greeting() {
  static std::string greeting = DEFAULT_GREETING;
  return greeting;
}

const std::string& UdpMessage::ClientGreeting() { return Greeting(); }

// Accepts exactly GREETING_SIZE printable ASCII characters, so the SYN keeps its length. On
// refusal the earlier greeting stays in use. Bytes from 0x80 up fail one of the two comparisons
// whether char is signed or not.
bool UdpMessage::SetClientGreeting(std::string_view greeting) {
  if (greeting.size() != GREETING_SIZE) return false;
  for (char c : greeting)
    if (c < 0x20 || c > 0x7e) return false;
  Greeting().assign(greeting);
  return true;
}

// A SYN is four zero bytes, where the other client messages carry the fd, followed by the
// greeting.
std::vector<uint8_t> UdpMessage::c2sSyn() {
  std::vector<uint8_t> out = StructConverter::Pack(0, true);
  const std::string& g = Greeting();
  out.insert(out.end(), g.begin(), g.end());
  return out;
}

// Client messages put fd first and the operation second, while clientUnpack reads the operation
// first; the two directions do not share a layout.
std::vector<uint8_t> UdpMessage::c2sAck(int32_t fd, int32_t token) { return StructConverter::Pack(fd, C2S_ACK, token, true); }
std::vector<uint8_t> UdpMessage::c2sPing(int32_t fd, int32_t token) { return StructConverter::Pack(fd, C2S_PING, token, true); }

// An unknown operation is logged but still returned, and OnUdpMessage then does nothing because no
// branch matches it. fd and token are filled in just for RST and SYN, so do not read them for an
// ACK.
UdpMessage::KcpStruct UdpMessage::clientUnpack(std::span<const uint8_t> vBytes) {
  KcpStruct m(-1);
  int32_t a = 0, b = 0, c = 0;
  if (!StructConverter::Unpack(vBytes, a, b, c, true)) {
    Debug::LogErrorFormat("[UdpMessage] short datagram of {0} bytes", vBytes.size());
    return m;
  }
  m.oper = a;
  if (a == S2C_RST || a == S2C_SYN) {
    m.fd = b;
    m.token = c;
  } else if (a != S2C_ACK) {
    Debug::LogErrorFormat("[UdpMessage] oper {0}", a);
  }
  return m;
}

// ------------------------------------------------------------------ KcpSocket

KcpSocket::KcpSocket()
    : sendBuffer(BUFFER_SIZE), fastRecvBuffer(BUFFER_SIZE), loopRecvBuffer(BUFFER_SIZE) {}

KcpSocket::~KcpSocket() {
  // The thread is joined first because ReceiveLoop uses the socket and the control queue released
  // below.
  mRecvThread.Join();
  {
    std::lock_guard lock(mSocketLock);
    if (mUdpSocket) mUdpSocket->Shutdown();
    mUdpSocket.reset();
  }
  ClearControlQueue();
  UnpackTool::CleanupMessages(allMessages);
}

void KcpSocket::Init(std::string domain, int32_t port, RecvCallback vRecv, DisconnectCallback vDisconnect,
                     bool vAutoCallDisConnect) {
  mDomain = std::move(domain);
  mPort = port;
  kcpRecvCall = std::move(vRecv);
  disconnectCallback = std::move(vDisconnect);
  autoCallDisConnect = vAutoCallDisConnect;
  // The thread idles at first: ReceiveLoop finds no socket and waits until StartHandshake opens
  // one and wakes it.
  mRecvThread.Start([this](std::stop_token st) { ReceiveLoop(st); });
}

void KcpSocket::stopThread() { mRecvThread.Stop(); }

bool KcpSocket::IsConnected() {
  std::lock_guard lock(mSocketLock);
  return mUdpSocket && mKcpState.load() == KCP_STATE::UP;
}

// The new callback replaces the old one in every state. While a handshake is running, vTimeout is
// ignored and the earlier limit stays in force.
void KcpSocket::Connect(int32_t vTimeout, ConnectCallback nConnectCallback) {
  connectCallback = std::move(nConnectCallback);
  switch (mKcpState.load()) {
    case KCP_STATE::DOWN:
      StartHandshake(vTimeout);
      break;
    case KCP_STATE::UP:
      if (connectCallback) {
        // The copy keeps the function alive while it runs, even if it calls Connect and so
        // replaces connectCallback.
        ConnectCallback cb = connectCallback;
        cb(static_cast<int32_t>(CONNECT_FLAG::HAS_CONNECTED));
      }
      break;
    default:
      break;  // the running handshake reports to the new callback
  }
}

// A failure to resolve or to create the socket is reported from inside this call as TIMEOUT, not
// through a notice, and leaves the state unchanged.
void KcpSocket::StartHandshake(int32_t vTimeout) {
  vd::net::ResolveResult found;
  // The range is checked before the cast, which would otherwise wrap: port 65536 would become 0.
  if (mPort >= 0 && mPort <= 0xFFFF)
    found = vd::net::Resolve(mDomain, static_cast<uint16_t>(mPort), vd::net::SocketKind::kDatagram);
  std::shared_ptr<vd::net::UdpSocket> sock;
  std::string error;
  if (found.Ok()) sock = vd::net::UdpSocket::Create(found.addresses.front().Family(), &error);
  if (!sock) {
    if (!found.Ok())
      Debug::LogErrorFormat("[KcpSocket] unable to get {0}", mDomain);
    else
      Debug::LogErrorFormat("[KcpSocket] cannot create a socket: {0}", error);
    if (connectCallback) {
      ConnectCallback cb = connectCallback;
      cb(static_cast<int32_t>(CONNECT_FLAG::TIMEOUT));
    }
    return;
  }
  ClearControlQueue();  // answers to an earlier handshake must not reach this one
  connTimeout = vTimeout;
  connRetryTime = CONN_RETRY_UNIT_TIME;
  // Pending before the socket opens: a reset by the receive thread from then on finds the handshake
  // pending and reports it, instead of leaving a handshake without a socket that nothing ends.
  {
    std::lock_guard lock(mKcpLock);
    mKcpState = KCP_STATE::SYN_SEND;
  }
  {
    std::lock_guard lock(mSocketLock);
    // The receive thread may still be waiting on the old socket through its own shared pointer.
    // Shutdown ends that wait, and Drain treats it as a normal end.
    if (mUdpSocket) mUdpSocket->Shutdown();
    mUdpSocket = sock;
    mIPEndPoint = found.addresses.front();
    mState = ModuleState::NORMAL;
  }
  mRecvThread.Wake();
  UdpSend(UdpMessage::c2sSyn());
  // The retry and time-out schedule counts from the first SYN on the wire, not from opening the socket.
  startConnTime = vd::net::MonotonicMs();
}

// Hands out a shared pointer, so sending and receiving go on without mSocketLock while Close may
// drop the member at the same time.
bool KcpSocket::TakeSocket(std::shared_ptr<vd::net::UdpSocket>& sock, vd::net::Address& peer) {
  std::lock_guard lock(mSocketLock);
  sock = mUdpSocket;
  peer = mIPEndPoint;
  return sock != nullptr;
}

void KcpSocket::UdpSend(std::span<const uint8_t> buf) {
  std::shared_ptr<vd::net::UdpSocket> sock;
  vd::net::Address peer;
  if (!TakeSocket(sock, peer)) return;
  mMessageCounter.SendPacketCount(static_cast<int32_t>(buf.size()));
  vd::net::IoResult r = sock->SendTo(buf.data(), buf.size(), peer, 0);
  // A full send buffer only loses this datagram; KCP and the handshake resend.
  if (r.status == vd::net::IoStatus::kError) {
    Debug::LogErrorFormat("[KcpSocket] send failed: {0}", r.ErrorText());
    mResetWanted = true;  // the caller may hold the engine lock: reset after it is released
  }
}

// The engine calls this from Send, Flush or Update, which run under mKcpLock, and that lock also
// protects sendBuffer. The fd goes in front of the engine's data as four little-endian bytes.
void KcpSocket::Output(const uint8_t* data, size_t size) {
  if (size + 4 > sendBuffer.size()) sendBuffer.resize(size + 4);
  LittleEndian::encode32u(sendBuffer.data(), 0, static_cast<uint32_t>(mFd.load()));
  std::memcpy(sendBuffer.data() + 4, data, size);
  UdpSend(std::span<const uint8_t>(sendBuffer.data(), size + 4));
}

void KcpSocket::KcpSend(std::span<const uint8_t> buf, int32_t length) {
  // A length that is zero, negative or too large means the whole buffer: for 100 bytes, length 40
  // sends 40, while 0 or 500 sends 100.
  size_t n = (length <= 0 || static_cast<size_t>(length) > buf.size()) ? buf.size() : static_cast<size_t>(length);
  int result = 0;
  {
    std::lock_guard lock(mKcpLock);
    if (mKcp && mKcpState.load() == KCP_STATE::UP) {
      result = mKcp->Send(buf.data(), n);
      // Sends the message now instead of at the engine's next update.
      if (result >= 0) mKcp->Flush();
    }
  }
  // The flush may have set mResetWanted through Output. The reset takes mKcpLock itself, so it has
  // to wait until the block above has released it.
  ApplyDeferredReset();
  if (result < 0) {
    // A frame that can never be delivered leaves the scripts' exchange with the server broken: the
    // connection ends and the scripts hear of it through the disconnect path, as for a server reset.
    Debug::LogErrorFormat("[KcpSocket] a message of {0} bytes was refused by the engine ({1})", n, result);
    SocketReset(false);
    // Called directly because SocketReset posts a notice only for a pending handshake, not for a
    // connection that was UP.
    if (DisconnectCallback cb = disconnectCallback) cb();
  }
}

// The queue is swapped out first, so the pool's lock is not taken while mQueueLock is held.
void KcpSocket::ClearControlQueue() {
  std::deque<std::unique_ptr<Buffer::ByteBuffer>> old;
  {
    std::lock_guard lock(mQueueLock);
    old.swap(mUdpMessageQueue);
  }
  for (auto& b : old) GiveBack(std::move(b));
}

void KcpSocket::SocketClose(bool nInitiativeCloseSocket) { Close(nInitiativeCloseSocket); }

// Returns the state found before the close, read and set to DOWN in one step so that SocketReset
// can tell a pending handshake from an open connection. mKcp is not destroyed here; its users test
// for UP under mKcpLock, which keeps the old engine idle until the next handshake replaces it.
KcpSocket::KCP_STATE KcpSocket::Close(bool nInitiativeCloseSocket) {
  KCP_STATE was;
  {
    std::lock_guard lock(mKcpLock);
    was = mKcpState.exchange(KCP_STATE::DOWN);
    mFd = 0;
    mToken = 0;
  }
  {
    std::lock_guard lock(mSocketLock);
    mState = nInitiativeCloseSocket ? ModuleState::EXIT : ModuleState::CLOSE;
    if (mUdpSocket) mUdpSocket->Shutdown();
    mUdpSocket.reset();
  }
  if (nInitiativeCloseSocket) stopThread();
  return was;
}

void KcpSocket::SocketReset(bool nInitiativeCloseSocket) {
  // The exchange lets one caller through when both threads ask for a reset; a module already in
  // CLOSE returns without a second notice.
  if (mState.exchange(ModuleState::CLOSE) == ModuleState::CLOSE) return;
  // The state before the close is read under the engine lock together with the close, so that a
  // time-out decided meanwhile on the main thread is not reported a second time.
  KCP_STATE was = Close(nInitiativeCloseSocket);
  mUnpackTool.Clear();
  if (was == KCP_STATE::SYN_SEND || was == KCP_STATE::ACK_SEND)
    Post({false, static_cast<int32_t>(CONNECT_FLAG::TIMEOUT)});  // the caller falls back
}

void KcpSocket::ApplyDeferredReset() {
  // Reading and clearing in one step turns several failed sends into a single reset, whichever
  // thread gets here first. Call it without mKcpLock held.
  if (mResetWanted.exchange(false)) SocketReset(false);
}

void KcpSocket::OnDestroy() {
  mState = ModuleState::EXIT;
  // The socket is shut down before the thread is stopped, which ends a receive wait and lets the
  // loop see the stop request.
  SocketClose(false);
  stopThread();
}

void KcpSocket::OnApplicationQuit() { OnDestroy(); }

void KcpSocket::OnApplicationPause(bool vPause) {
  // The compare-exchange moves only between NORMAL and PAUSE, so a pause event cannot reopen a
  // module in CLOSE or EXIT. Receiving and updating treat both states alike, so the connection
  // keeps running while paused.
  ModuleState expect = vPause ? ModuleState::NORMAL : ModuleState::PAUSE;
  if (mState.compare_exchange_strong(expect, vPause ? ModuleState::PAUSE : ModuleState::NORMAL) && vPause)
    mMessageCounter.Show("KCP");
}

// Counts how often the backlog grows while above WAIT_SEND_LARGE. An equal value leaves the count
// alone and a smaller one clears it: starting from an empty backlog, values of limit+1, limit+2,
// limit+2, limit+1 give counts 1, 2, 2, 0. It trips once the count exceeds WAIT_SEND_INCR_MAX.
bool KcpSocket::isWaitLarge(int32_t vCurWaitSend) {
  bool trip = false;
  if (vCurWaitSend < mWaitSend) {
    mWaitSendIncr = 0;
  } else if (vCurWaitSend > WAIT_SEND_LARGE && vCurWaitSend > mWaitSend) {
    trip = ++mWaitSendIncr > WAIT_SEND_INCR_MAX;
  }
  mWaitSend = vCurWaitSend;
  return trip;
}

// Lets either thread report a result; the callbacks themselves run later, in DeliverNotices.
void KcpSocket::Post(Notice n) {
  std::lock_guard lock(mNoticeLock);
  mNotices.push_back(n);
}

void KcpSocket::DeliverNotices() {
  std::vector<Notice> todo;
  {
    std::lock_guard lock(mNoticeLock);
    if (mNotices.empty()) return;
    // The swap lets the callbacks run without mNoticeLock, so they may call Connect or cause a
    // reset. Notices posted meanwhile wait for the next ZVUpdate.
    todo.swap(mNotices);
  }
  for (const Notice& n : todo) {
    if (n.disconnect) {
      if (DisconnectCallback cb = disconnectCallback) cb();
    } else if (ConnectCallback cb = connectCallback) {
      cb(n.code);
    }
  }
}

// Returns false only for a receive error; a missing socket, a time-out and a shutdown all count as
// normal ends. Just the first receive may wait, so ZVUpdate with 0 does not block, and MAX_DRAIN
// bounds the work under a steady stream.
bool KcpSocket::Drain(std::span<uint8_t> buffer, int firstWaitMs) {
  std::shared_ptr<vd::net::UdpSocket> sock;
  vd::net::Address peer;
  if (!TakeSocket(sock, peer)) return true;
  for (int i = 0; i < MAX_DRAIN; ++i) {
    vd::net::IoResult r = sock->ReceiveFromPeer(buffer.data(), buffer.size(), peer, i == 0 ? firstWaitMs : 0);
    if (r.status == vd::net::IoStatus::kTimeout || r.status == vd::net::IoStatus::kShutdown) return true;
    if (r.status == vd::net::IoStatus::kTruncated) continue;  // larger than any datagram of the server
    if (r.status != vd::net::IoStatus::kOk) {
      Debug::LogErrorFormat("[KcpSocket] receive failed: {0}", r.ErrorText());
      return false;
    }
    // OnDatagram decodes the first four bytes without checking the size, so MIN_PACKET_LEN must
    // not go below 4.
    if (r.bytes < static_cast<size_t>(MIN_PACKET_LEN)) continue;
    mMessageCounter.RecvPacketCount(static_cast<int32_t>(r.bytes));
    OnDatagram(buffer.data(), r.bytes);
  }
  return true;
}

void KcpSocket::OnDatagram(const uint8_t* data, size_t size) {
  // The first word tells the two kinds of datagram apart. Engine data starts with the conversation
  // number, which is the token, so a token below OPER_RANGE would be taken for a control message.
  // Control messages are queued because ZVUpdate decides the handshake.
  if (LittleEndian::decode32u(data, 0) < OPER_RANGE) {
    auto b = TakeBuffer();
    b->CopyData(std::span<const uint8_t>(data, size), static_cast<int32_t>(size));
    std::lock_guard lock(mQueueLock);
    mUdpMessageQueue.push_back(std::move(b));
    return;
  }
  std::lock_guard lock(mKcpLock);
  if (mKcp && mKcpState.load() == KCP_STATE::UP) {
    mKcp->Input(data, size);  // a faulty datagram is refused by the engine, nothing else happens
    mNeedUpdateFlag = true;
  }
}

// Needs mKcpLock held and an existing engine. Takes out complete messages until PeekSize turns
// negative.
void KcpSocket::ReceiveMessages(std::span<uint8_t> buffer) {
  for (;;) {
    int size = mKcp->PeekSize();
    if (size < 0) return;
    if (size > MAX_MESSAGE_SIZE) {
      Debug::LogErrorFormat("[KcpSocket] a message of {0} bytes is larger than any frame", size);
      // Only a flag is set here, since the caller holds mKcpLock and the reset needs it too.
      mResetWanted = true;
      return;
    }
    std::span<uint8_t> into = buffer;
    if (static_cast<size_t>(size) > buffer.size()) {
      // This buffer grows and is then kept for later large messages. Both threads may use it, one
      // at a time under mKcpLock.
      if (largeRecvBuffer.size() < static_cast<size_t>(size)) largeRecvBuffer.resize(static_cast<size_t>(size));
      into = largeRecvBuffer;
    }
    int n = mKcp->Recv(into.data(), into.size());
    if (n < 0) return;
    // Engine messages need not line up with frames; mUnpackTool treats them as one continuous byte
    // stream.
    mUnpackTool.UnpackMessage(std::span<const uint8_t>(into.data(), static_cast<size_t>(n)), n);
  }
}

// Needs mKcpLock held. It stores the time at which the engine next wants an update, from which
// ReceiveLoop derives its wait.
void KcpSocket::UpdateEngine(uint32_t now) {
  mKcp->Update(now);
  // Acknowledgements leave with the input that caused them rather than at the next interval, so a
  // burst from the server does not wait a whole interval once its send window is full.
  if (mNeedUpdateFlag) mKcp->Flush();
  mNeedUpdateFlag = false;
  mNextUpdateTime = mKcp->Check(now);
}

void KcpSocket::ReceiveLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // The serial is read before the socket is checked, so a Wake that comes between the check and
    // WaitFor can be recognised by its changed serial.
    uint64_t seen = mRecvThread.Serial();
    ModuleState s = mState.load();
    bool open;
    {
      std::lock_guard lock(mSocketLock);
      open = mUdpSocket != nullptr;
    }
    if (!open || (s != ModuleState::NORMAL && s != ModuleState::PAUSE)) {
      mRecvThread.WaitFor(stop, 100ms, seen);
      continue;
    }
    // Wait for a datagram at most until the engine's next update is due.
    int wait = KCP_UPDATE_INTERVAL;
    {
      std::lock_guard lock(mKcpLock);
      if (mKcp && mKcpState.load() == KCP_STATE::UP) {
        int32_t due = vd::net::MsDiff(mNextUpdateTime, vd::net::MonotonicMs());
        // An overdue update (due = -3) gives no wait, due = 4 waits 4 ms if the interval is
        // longer, and a later one is capped at the interval. The lock is released before Drain
        // waits, so KcpSend is not held up.
        wait = due < 0 ? 0 : (due < wait ? due : wait);
      }
    }
    if (!Drain(loopRecvBuffer, wait)) {
      SocketReset(false);
      continue;
    }
    bool trip = false;
    {
      std::lock_guard lock(mKcpLock);
      if (mKcp && mKcpState.load() == KCP_STATE::UP) {
        uint32_t now = vd::net::MonotonicMs();
        // The engine is updated when new input arrived or its time has come; ZVUpdate, by
        // contrast, updates it on every call.
        if (mNeedUpdateFlag || vd::net::MsReached(now, mNextUpdateTime)) UpdateEngine(now);
        ReceiveMessages(loopRecvBuffer);
        trip = isWaitLarge(mKcp->WaitSend());
      }
    }
    // Acted on after the engine lock is released, because Close takes that lock.
    if (trip) {
      Debug::LogError("[KcpSocket] the send backlog keeps growing; the connection is reset");
      SocketReset(false);
    }
    ApplyDeferredReset();
  }
}

// The main-thread step: receives without waiting, hands frames to kcpRecvCall, then handles
// control messages, time-outs and pings.
void KcpSocket::ZVUpdate() {
  ModuleState s = mState.load();
  if (s == ModuleState::NORMAL || s == ModuleState::PAUSE) {
    if (Drain(fastRecvBuffer, 0)) {
      std::lock_guard lock(mKcpLock);
      if (mKcp && mKcpState.load() == KCP_STATE::UP) {
        UpdateEngine(vd::net::MonotonicMs());
        ReceiveMessages(fastRecvBuffer);
      }
    }
    mUnpackTool.PopMessages(allMessages);
    if (!allMessages.empty()) {
      CleanupGuard guard{allMessages};
      if (kcpRecvCall) kcpRecvCall(allMessages, static_cast<int32_t>(allMessages.size()));
    }
    ShrinkIdleBuffers();
    for (;;) {
      std::unique_ptr<Buffer::ByteBuffer> b;
      {
        // The lock covers only the removal of one message, so the receive thread can keep queueing
        // while OnUdpMessage runs.
        std::lock_guard lock(mQueueLock);
        if (mUdpMessageQueue.empty()) break;
        b = std::move(mUdpMessageQueue.front());
        mUdpMessageQueue.pop_front();
      }
      UdpMessage::KcpStruct m = UdpMessage::clientUnpack(std::span<const uint8_t>(b->Data().data(), static_cast<size_t>(b->Length())));
      GiveBack(std::move(b));
      OnUdpMessage(m);
    }
    KcpExpandUpdate();
  }
  // Runs before DeliverNotices so that a failed handshake is reported in this same call. Both
  // stand outside the state test, because a reset leaves the module in CLOSE and its notice must
  // still go out.
  ApplyDeferredReset();
  DeliverNotices();
}

// The locked block only decides and updates state; sending, posting and resetting follow after it,
// guided by the flags. Repeated answers are ignored, since the first one has already moved the
// state on.
void KcpSocket::OnUdpMessage(const UdpMessage::KcpStruct& m) {
  // Every change of the handshake state is decided under the engine lock, from the state found
  // there: a reset (which marks the module CLOSE before it takes the lock) wins over an answer
  // that arrives meanwhile, so the state never reads UP or ACK_SEND without a socket.
  bool up = false, sendAck = false, reset = false, notify = false;
  {
    std::lock_guard lock(mKcpLock);
    KCP_STATE st = mKcpState.load();
    ModuleState ms = mState.load();
    bool open = ms == ModuleState::NORMAL || ms == ModuleState::PAUSE;
    if (open && st == KCP_STATE::ACK_SEND && m.oper == UdpMessage::S2C_ACK) {
      mKcpState = KCP_STATE::UP;
      up = true;
    } else if (open && st == KCP_STATE::SYN_SEND && m.oper == UdpMessage::S2C_SYN) {
      uint32_t now = vd::net::MonotonicMs();
      mFd = m.fd;
      mToken = m.token;
      // Drops a frame half-read on an earlier connection, whose missing bytes would otherwise be
      // taken from the new stream.
      mUnpackTool.Clear();
      mKcp = std::make_unique<vd::kcp::Kcp>(static_cast<uint32_t>(m.token),
                                           [this](const uint8_t* d, size_t n) { Output(d, n); });
      mKcp->NoDelay(1, 20, 2, 1);
      mKcp->Update(now);  // so that a send right after the handshake is flushed at once
      mNextUpdateTime = mKcp->Check(now);
      mNeedUpdateFlag = false;
      mWaitSend = 0;
      mWaitSendIncr = 0;
      mKcpState = KCP_STATE::ACK_SEND;
      sendAck = true;
    }
    if (m.oper == UdpMessage::S2C_RST) {
      // A reset must name the current fd and token, so a late one meant for an earlier connection
      // does not end this one.
      reset = (st == KCP_STATE::ACK_SEND || st == KCP_STATE::UP) && m.fd == mFd.load() && m.token == mToken;
      // A disconnect is announced only for a connection that was UP; during ACK_SEND, SocketReset
      // posts TIMEOUT instead.
      notify = reset && st == KCP_STATE::UP && autoCallDisConnect;
    }
  }
  if (up) Post({false, static_cast<int32_t>(CONNECT_FLAG::NORMAL)});
  if (sendAck) {
    // Retries for the ACK start from the short interval again, but startConnTime is kept, so
    // connTimeout covers both halves of the handshake.
    connRetryTime = CONN_RETRY_UNIT_TIME;
    UdpSend(UdpMessage::c2sAck(m.fd, m.token));
  }
  if (reset) {
    SocketReset(false);  // reports -1 when the handshake was still pending
    if (notify) Post({true, 0});
  }
}

void KcpSocket::KcpExpandUpdate() {
  KCP_STATE st = mKcpState.load();
  uint32_t now = vd::net::MonotonicMs();
  if (st == KCP_STATE::SYN_SEND || st == KCP_STATE::ACK_SEND) {
    int32_t elapsed = vd::net::MsDiff(now, startConnTime);
    if (elapsed > connTimeout) {
      bool timedOut = false;
      {
        std::lock_guard lock(mKcpLock);
        KCP_STATE cur = mKcpState.load();
        // The state is checked again under the lock, as the receive thread may have reset the
        // connection since it was read above.
        if (cur == KCP_STATE::SYN_SEND || cur == KCP_STATE::ACK_SEND) {
          mKcpState = KCP_STATE::DOWN;
          timedOut = true;
        }
      }
      // A reset that came first has reported the end of the handshake already.
      if (timedOut) Post({false, static_cast<int32_t>(CONNECT_FLAG::TIMEOUT)});
      // Posts no second notice, because the state is already DOWN when Close reads it.
      SocketReset(false);
    } else if (elapsed > connRetryTime) {
      // The limits count from startConnTime, so they are moments and not gaps. If the unit were
      // 100, resends would fall due after 100, 250 and 475 ms.
      connRetryTime = connRetryTime + connRetryTime / 2 + CONN_RETRY_UNIT_TIME;
      int32_t fd, token;
      {
        std::lock_guard lock(mKcpLock);
        // Read together under the lock, so that fd and token belong to the same connection.
        fd = mFd.load();
        token = mToken;
      }
      UdpSend(st == KCP_STATE::SYN_SEND ? UdpMessage::c2sSyn() : UdpMessage::c2sAck(fd, token));
    }
  } else if (st == KCP_STATE::UP) {
    // The first ping goes out as soon as the state is seen UP. The unsigned difference survives a
    // wrap of the millisecond clock: from 0xFFFFFFF0 to 0x10 it is 32.
    if (!mPinged || now - lastPingTime > static_cast<uint32_t>(PING_INTERVAL_TIME)) {
      mPinged = true;
      lastPingTime = now;
      int32_t fd, token;
      {
        std::lock_guard lock(mKcpLock);
        fd = mFd.load();
        token = mToken;
      }
      UdpSend(UdpMessage::c2sPing(fd, token));
    }
  }
}

}  // namespace ZV::Network::skynet
