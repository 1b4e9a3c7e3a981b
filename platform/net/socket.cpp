/*
 * Gives callers blocking behaviour over non-blocking descriptors: a call waits in poll() and
 * retries under one Deadline, so repeated attempts share a single time-out. Wait polls the socket
 * together with the read end of a private pipe. Shutdown sets a flag and then writes to that pipe,
 * which is how one thread ends another's wait. Create has to succeed before a socket is used; a
 * TCP connect then begins in StartConnect and is asked about through PollConnect until it settles.
 */
#include "platform/net/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/net/clock.h"

namespace vd::net {
namespace {

std::string ErrnoText(int error) { return std::system_category().message(error); }

// Reads the present flags before adding to them, so that the others survive. On failure errno
// still holds what fcntl reported, and Open builds its error text from it.
bool SetFlags(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return false;
  int fdfl = fcntl(fd, F_GETFD);
  return fdfl >= 0 && fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC) >= 0;
}

// Milliseconds left of a time-out that began at construction; -1 stands for no limit.
class Deadline {
 public:
  // The end is fixed once, here, so a loop that passes Left() on spends one budget: of 50 ms, 20
  // remain after 30 ms and 0 after 60. A time-out of 0 has already ended at construction.
  explicit Deadline(int timeout_ms)
      : unlimited_(timeout_ms < 0), end_(MonotonicMs64() + static_cast<std::uint64_t>(std::max(timeout_ms, 0))) {}
  int Left() const {
    if (unlimited_) return -1;
    std::uint64_t now = MonotonicMs64();
    return now >= end_ ? 0 : static_cast<int>(std::min<std::uint64_t>(end_ - now, std::numeric_limits<int>::max()));
  }

 private:
  bool unlimited_;
  std::uint64_t end_;
};

IoResult Status(IoStatus s, std::size_t bytes = 0, int error = 0) { return IoResult{s, bytes, error}; }

}  // namespace

std::string IoResult::ErrorText() const {
  switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kTimeout: return "timed out";
    case IoStatus::kClosed: return "closed by peer";
    case IoStatus::kShutdown: return "shut down";
    case IoStatus::kTruncated: return "datagram larger than the buffer";
    case IoStatus::kError: return ErrnoText(error);
  }
  return "unknown";
}

// ---- Socket ----

Socket::~Socket() {
  // Open may have stopped halfway, so a descriptor is closed only if it was obtained.
  if (fd_ >= 0) ::close(fd_);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

// On failure the descriptors opened so far stay in the members and the destructor closes them; the
// caller just drops the object, as both Create functions do.
bool Socket::Open(int family, int type, std::string* error) {
  auto fail = [&](int e) {
    if (error) *error = ErrnoText(e);
    return false;
  };
  if (family != AF_INET && family != AF_INET6) return fail(EAFNOSUPPORT);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return fail(errno);
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  if (!SetFlags(wake_read_) || !SetFlags(wake_write_)) return fail(errno);
  fd_ = ::socket(family, type, 0);
  if (fd_ < 0) return fail(errno);
  if (!SetFlags(fd_)) return fail(errno);
  return true;
}

void Socket::Shutdown() {
  // The flag is set before the pipe and the socket are touched, so a thread woken by either
  // already finds IsShutdown() true. Exchange lets only the first caller go on, which keeps the
  // pipe at one byte, a byte that is not read back.
  if (shutdown_.exchange(true, std::memory_order_acq_rel)) return;
  const char byte = 1;
  // The pipe stays readable from now on, so every later wait ends at once.
  [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
  ::shutdown(fd_, SHUT_RDWR);  // also tells a TCP peer; an unconnected UDP socket reports ENOTCONN
}

std::optional<Address> Socket::LocalAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
  return Address::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len);
}

// Shutdown wins over readiness and over the time-out: the flag is tested before and after poll(),
// and the pipe catches a Shutdown that lands in between. error is written only for kError.
IoStatus Socket::Wait(short events, int timeout_ms, int* error) const {
  Deadline deadline(timeout_ms);
  for (;;) {
    if (IsShutdown()) return IoStatus::kShutdown;
    pollfd fds[2] = {{fd_, events, 0}, {wake_read_, POLLIN, 0}};
    int rc = ::poll(fds, 2, deadline.Left());
    if (rc < 0) {
      // A signal interrupted the wait; the next round polls only for what is left of the time-out.
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return IoStatus::kError;
    }
    if (IsShutdown() || fds[1].revents != 0) return IoStatus::kShutdown;
    if (rc == 0) return IoStatus::kTimeout;
    if (fds[0].revents != 0) return IoStatus::kOk;  // ready, or an error that the next call reports
  }
}

// ---- TcpSocket ----

std::shared_ptr<TcpSocket> TcpSocket::Create(int family, std::string* error) {
  // The constructor is private, so std::make_shared could not call it. An early return below
  // destroys the object and with it closes its descriptors.
  std::shared_ptr<TcpSocket> s(new TcpSocket());
  if (!s->Open(family, SOCK_STREAM, error)) return nullptr;
  int on = 1;
  if (::setsockopt(s->fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    if (error) *error = ErrnoText(errno);
    return nullptr;
  }
  return s;
}

// The text is written before the release store, so a thread that reads kFailed through State()
// also sees the finished text.
void TcpSocket::Fail(int error) {
  connect_error_ = ErrnoText(error);
  state_.store(ConnectState::kFailed, std::memory_order_release);
}

ConnectState TcpSocket::StartConnect(const Address& to) {
  // A socket connects once: after the first attempt this only reports the state, and another try
  // needs a new socket.
  if (State() != ConnectState::kIdle) return State();
  if (IsShutdown()) {
    Fail(ESHUTDOWN);
    return State();
  }
  int rc;
  do {
    rc = ::connect(fd_, to.Raw(), to.Length());
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_.store(ConnectState::kConnected, std::memory_order_release);
  } else if (errno == EINPROGRESS) {
    state_.store(ConnectState::kPending, std::memory_order_release);
  } else {
    Fail(errno);
  }
  return State();
}

ConnectState TcpSocket::PollConnect() {
  // Once settled, the answer comes from state_ without a system call, so this may be called on
  // every tick.
  if (State() != ConnectState::kPending) return State();
  if (IsShutdown()) {
    Fail(ESHUTDOWN);
    return State();
  }
  pollfd p{fd_, POLLOUT, 0};
  int rc = ::poll(&p, 1, 0);
  if (rc < 0) {
    // An interrupted look decides nothing; the connect stays pending for the next call.
    if (errno != EINTR) Fail(errno);
    return State();
  }
  if (rc == 0) return ConnectState::kPending;
  // Writability means only that the attempt is over, refused ones included; SO_ERROR tells which.
  // Reading it also clears it in the system, so the outcome is kept in state_ and connect_error_.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    Fail(err);
  } else {
    state_.store(ConnectState::kConnected, std::memory_order_release);
  }
  return State();
}

IoResult TcpSocket::Receive(void* buf, std::size_t capacity, int timeout_ms) {
  if (IsShutdown()) return Status(IoStatus::kShutdown);
  // With no room recv() would return 0, which below is taken for the peer's orderly close.
  if (capacity == 0) return Status(IoStatus::kOk);
  Deadline deadline(timeout_ms);
  for (;;) {
    int err = 0;
    IoStatus w = Wait(POLLIN, deadline.Left(), &err);
    if (w != IoStatus::kOk) return Status(w, 0, err);
    ssize_t n = ::recv(fd_, buf, capacity, 0);
    if (n > 0) return Status(IoStatus::kOk, static_cast<std::size_t>(n));
    // Shutdown makes recv() return 0 as well; the flag, set beforehand, tells our own stop from
    // the peer's.
    if (n == 0) return Status(IsShutdown() ? IoStatus::kShutdown : IoStatus::kClosed);
    // Readiness was reported but no data came, so wait again within the same deadline.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (deadline.Left() == 0) return Status(IoStatus::kTimeout);
      continue;
    }
    return Status(IoStatus::kError, 0, errno);
  }
}

// Sends first and waits only when the buffer is full, so a time-out of 0 still moves what fits. If
// 4096 of 10000 bytes went out before the time-out, the result is kTimeout with bytes 4096, and
// the caller has to resume from that offset. A size of 0 yields kOk.
IoResult TcpSocket::Send(const void* data, std::size_t size, int timeout_ms) {
  if (IsShutdown()) return Status(IoStatus::kShutdown);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  Deadline deadline(timeout_ms);
  while (sent < size) {
    ssize_t n = ::send(fd_, p + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Status(IsShutdown() ? IoStatus::kShutdown : IoStatus::kError, sent, errno);
    }
    int err = 0;
    IoStatus w = Wait(POLLOUT, deadline.Left(), &err);
    if (w != IoStatus::kOk) return Status(w, sent, err);
  }
  return Status(IoStatus::kOk, sent);
}

// ---- UdpSocket ----

std::shared_ptr<UdpSocket> UdpSocket::Create(int family, std::string* error) {
  std::shared_ptr<UdpSocket> s(new UdpSocket());
  if (!s->Open(family, SOCK_DGRAM, error)) return nullptr;
  return s;
}

bool UdpSocket::Bind(const Address& local, std::string* error) {
  if (::bind(fd_, local.Raw(), local.Length()) != 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  return true;
}

// A datagram goes out whole or not at all, so a retry starts over with the full data and, unlike
// in TcpSocket::Send, no offset is kept.
IoResult UdpSocket::SendTo(const void* data, std::size_t size, const Address& to, int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    if (IsShutdown()) return Status(IoStatus::kShutdown);
    ssize_t n = ::sendto(fd_, data, size, MSG_NOSIGNAL, to.Raw(), to.Length());
    if (n >= 0) return Status(IoStatus::kOk, static_cast<std::size_t>(n));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status(IoStatus::kError, 0, errno);
    int err = 0;
    IoStatus w = Wait(POLLOUT, deadline.Left(), &err);
    if (w != IoStatus::kOk) return Status(w, 0, err);
  }
}

IoResult UdpSocket::ReceiveFrom(void* buf, std::size_t capacity, Address* from, int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    int err = 0;
    IoStatus w = Wait(POLLIN, deadline.Left(), &err);
    if (w != IoStatus::kOk) return Status(w, 0, err);
    sockaddr_storage ss{};
    iovec iov{buf, capacity};
    // recvmsg() is used because its msg_flags reveal a cut datagram, which a plain byte count
    // would not.
    msghdr msg{};
    msg.msg_name = &ss;
    msg.msg_namelen = sizeof ss;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = ::recvmsg(fd_, &msg, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (deadline.Left() == 0) return Status(IoStatus::kTimeout);
        continue;
      }
      return Status(IoStatus::kError, 0, errno);
    }
    // A sender that cannot be turned into an Address becomes a default one, and the datagram is
    // still delivered.
    if (from) *from = Address::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), msg.msg_namelen).value_or(Address());
    // A 1500-byte datagram read into 1200 bytes gives kTruncated with bytes 1200; the rest is
    // lost, and the next call reads the next datagram.
    if (msg.msg_flags & MSG_TRUNC) return Status(IoStatus::kTruncated, static_cast<std::size_t>(n));
    return Status(IoStatus::kOk, static_cast<std::size_t>(n));
  }
}

// Foreign datagrams land in buf before they are dropped, so its content means something only when
// the result is kOk or kTruncated.
IoResult UdpSocket::ReceiveFromPeer(void* buf, std::size_t capacity, const Address& peer, int timeout_ms,
                                    std::uint64_t* dropped) {
  constexpr int kLateDrops = 64;  // foreign datagrams still drained once the time-out has ended
  Deadline deadline(timeout_ms);
  int late = 0;
  for (;;) {
    Address from;
    IoResult r = ReceiveFrom(buf, capacity, &from, deadline.Left());
    if (r.status != IoStatus::kOk && r.status != IoStatus::kTruncated) return r;
    if (from == peer) return r;
    if (dropped) ++*dropped;
    // Past the deadline ReceiveFrom only looks, so datagrams already queued behind foreign ones
    // can still be found. The limit keeps a steady foreign stream from holding the caller: the
    // 65th late one ends the call with kTimeout.
    if (deadline.Left() == 0 && ++late > kLateDrops) return Status(IoStatus::kTimeout);
  }
}

}  // namespace vd::net
