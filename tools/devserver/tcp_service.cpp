/*
 * Accepts loopback TCP connections and gives each one a thread that runs the service's handler.
 * The accept loop owns the list of clients together with Stop, and joins finished threads as new
 * connections arrive. Ending a connection only shuts its socket down, which wakes its thread; the
 * descriptor is closed when the last shared owner lets go.
 */
#include "tools/devserver/tcp_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vd::devserver {

TcpConnection::TcpConnection(int fd) : fd_(fd) {
  // A peer that stops reading would otherwise block the sender, and whoever waits for its write
  // lock, without limit.
  timeval timeout{2, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;
  // Sends small frames at once instead of letting the kernel hold them back to merge them.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closing only here keeps the descriptor number from being reused while another thread still holds
// the connection.
TcpConnection::~TcpConnection() { close(fd_); }

bool TcpConnection::WaitReadable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // A hangup or socket error also counts as readable; the Read that follows then reports the end.
  return poll(&p, 1, timeoutMs) > 0;
}

std::size_t TcpConnection::Read(std::uint8_t* buffer, std::size_t capacity) {
  while (!shutdown_) {
    const ssize_t n = recv(fd_, buffer, capacity, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
  return 0;
}

bool TcpConnection::ReadExact(std::uint8_t* buffer, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const std::size_t n = Read(buffer + got, size - got);
    if (n == 0) return false;
    got += n;
  }
  return true;
}

bool TcpConnection::Write(const void* data, std::size_t size) {
  // Held for the whole loop, so that a block sent in several pieces is not mixed with another
  // thread's bytes.
  std::lock_guard lock(writeMutex_);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0 && !shutdown_) {
    const ssize_t n = send(fd_, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  if (size == 0) return true;
  // Part of the data may already be out, and the peer could not tell where the next block starts,
  // so the connection ends here.
  Shutdown();
  return false;
}

void TcpConnection::Shutdown() {
  // Only the first caller reaches the system call; the flag also stops the read and write loops.
  if (!shutdown_.exchange(true)) shutdown(fd_, SHUT_RDWR);
}

bool TcpService::Start(std::uint16_t port, std::string* error) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  // The calls run in order and stop at the first failure, whose errno is put into the message
  // before close can change it. getsockname replaces a requested port 0 with the one the kernel
  // chose.
  if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TcpService::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    ReapFinished();
    // Stop may have begun while this connection was being accepted; no thread is started for it
    // then.
    if (stopping_) {
      close(fd);
      break;
    }
    Client& client = clients_.emplace_back();
    client.connection = std::make_shared<TcpConnection>(fd);
    client.done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shared pointers and does not touch the list entry, which belongs to
    // the code under mutex_.
    client.thread = std::thread([this, connection = client.connection, done = client.done] {
      handler_(connection);
      // Other threads may still hold the connection, so its end must not wait for the destructor.
      connection->Shutdown();
      *done = true;
    });
  }
}

void TcpService::ReapFinished() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (*it->done) {
      // done is the last thing a thread sets, so this join hardly waits even though mutex_ is
      // held.
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpService::CloseAll() {
  std::lock_guard lock(mutex_);
  for (auto& client : clients_) client.connection->Shutdown();
}

void TcpService::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, return at once. A
  // handler must not call Stop, since its thread would then join itself.
  if (stopping_.exchange(true)) return;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<Client> clients;
  {
    std::lock_guard lock(mutex_);
    // The accept thread has ended, so no client can be added any more. Joining outside the lock
    // lets a handler that is calling CloseAll finish.
    clients.swap(clients_);
  }
  for (auto& client : clients) client.connection->Shutdown();
  for (auto& client : clients) client.thread.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

}  // namespace vd::devserver
