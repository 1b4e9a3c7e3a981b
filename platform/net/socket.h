// TCP and UDP sockets over POSIX for the game-server transports.
//
// Rules:
// - Sockets are shared objects: they are created as std::shared_ptr and the descriptor is closed only
//   when the last holder lets go. A receive thread keeps its own shared_ptr while it reads, so the
//   descriptor number is never reused under it. There is no Close(); Shutdown() is the way to stop.
// - Shutdown() may be called from any thread, at any time, more than once: it wakes every call that is
//   blocked on the socket, and that call and every later one return IoStatus::kShutdown.
// - Descriptors are non-blocking; every blocking call waits in poll() with its own time-out in
//   milliseconds (< 0 waits without limit, 0 only looks). A time-out is not an error of the socket.
// - One thread may receive while another sends. Connect calls (StartConnect/PollConnect/ConnectError)
//   belong to one thread, the owner's.
// - Sends never raise SIGPIPE (MSG_NOSIGNAL).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/address.h"

namespace vd::net {

enum class IoStatus {
  kOk,         // bytes moved (for a receive, at least one, or an empty datagram)
  kTimeout,    // nothing happened within the time-out (a send may have moved some bytes)
  kClosed,     // TCP: the peer closed its side in order
  kShutdown,   // Shutdown() was called
  kTruncated,  // UDP: the datagram was larger than the buffer; it is dropped
  kError,      // the system reported an error (error holds errno)
};

struct IoResult {
  IoStatus status = IoStatus::kError;
  std::size_t bytes = 0;
  int error = 0;
  bool Ok() const { return status == IoStatus::kOk; }
  std::string ErrorText() const;  // the errno text, or the status in words
};

class Socket {
 public:
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket();

  void Shutdown();
  bool IsShutdown() const { return shutdown_.load(std::memory_order_acquire); }
  int Fd() const { return fd_; }
  std::optional<Address> LocalAddress() const;

 protected:
  Socket() = default;
  // Opens the descriptor (non-blocking, close-on-exec) and the wake-up pipe; false with error text.
  bool Open(int family, int type, std::string* error);
  // Waits until fd_ is ready for events, the time-out ends, or Shutdown() is called.
  IoStatus Wait(short events, int timeout_ms, int* error) const;

  int fd_ = -1;

 private:
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> shutdown_{false};
};

enum class ConnectState { kIdle, kPending, kConnected, kFailed };

class TcpSocket : public Socket {
 public:
  // A TCP socket of family AF_INET or AF_INET6 with TCP_NODELAY on; nullptr with error text on failure.
  static std::shared_ptr<TcpSocket> Create(int family, std::string* error = nullptr);

  // Starts a non-blocking connect; the result is kPending, kConnected (at once) or kFailed.
  ConnectState StartConnect(const Address& to);
  // Looks, without waiting, whether a pending connect has completed.
  ConnectState PollConnect();
  ConnectState State() const { return state_.load(std::memory_order_acquire); }
  bool IsConnected() const { return State() == ConnectState::kConnected && !IsShutdown(); }
  // The system's text for a failed connect ("Connection refused", ...); empty otherwise.
  const std::string& ConnectError() const { return connect_error_; }

  // Receives up to capacity bytes. kOk with bytes >= 1, kClosed when the peer closed, kTimeout, ...
  IoResult Receive(void* buf, std::size_t capacity, int timeout_ms);
  // Sends all size bytes unless the time-out ends first (kTimeout; bytes tells how many left).
  IoResult Send(const void* data, std::size_t size, int timeout_ms);

 private:
  TcpSocket() = default;
  void Fail(int error);

  std::atomic<ConnectState> state_{ConnectState::kIdle};
  std::string connect_error_;
};

class UdpSocket : public Socket {
 public:
  static std::shared_ptr<UdpSocket> Create(int family, std::string* error = nullptr);

  // Binds to a local address (port 0 picks a free port); false with error text.
  bool Bind(const Address& local, std::string* error = nullptr);
  // Sends one datagram; waits up to timeout_ms when the send buffer is full.
  IoResult SendTo(const void* data, std::size_t size, const Address& to, int timeout_ms);
  // Receives one datagram and its sender. A datagram larger than capacity is dropped (kTruncated).
  IoResult ReceiveFrom(void* buf, std::size_t capacity, Address* from, int timeout_ms);
  // As ReceiveFrom, but drops datagrams whose sender is not peer (counted in *dropped when given),
  // and keeps waiting for the rest of the time-out.
  IoResult ReceiveFromPeer(void* buf, std::size_t capacity, const Address& peer, int timeout_ms,
                           std::uint64_t* dropped = nullptr);

 private:
  UdpSocket() = default;
};

}  // namespace vd::net
