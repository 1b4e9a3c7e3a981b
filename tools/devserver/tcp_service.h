#pragma once
// A TCP listener on 127.0.0.1 that runs one thread per accepted connection. The game and chat
// servers are built on it.
//
// Threads: the accept thread polls the listening socket (so that Stop is noticed within 100 ms);
// each connection thread runs the handler with its connection, which it may share with other
// threads (a shared object: writes to a connection that has ended fail harmlessly). Stop shuts every connection down,
// which wakes blocked reads, and joins every thread. Connections write under their own lock, so
// any thread may write to any connection.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vd::devserver {

class TcpConnection {
 public:
  explicit TcpConnection(int fd);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Waits up to timeoutMs for bytes (or the end); false when nothing came in that time.
  bool WaitReadable(int timeoutMs);
  // Reads at least one byte; 0 when the peer closed or the connection was shut down.
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity);
  // Reads exactly size bytes; false at the end of the stream.
  bool ReadExact(std::uint8_t* buffer, std::size_t size);
  // Writes all bytes (a write may take at most 2 s); false, and the connection shut down, on a failure.
  bool Write(const void* data, std::size_t size);
  // Ends the connection in both directions; any thread, any number of times.
  void Shutdown();
  bool IsOpen() const { return !shutdown_; }

 private:
  int fd_;
  std::mutex writeMutex_;
  std::atomic<bool> shutdown_{false};
};

class TcpService {
 public:
  using Handler = std::function<void(const std::shared_ptr<TcpConnection>&)>;

  explicit TcpService(Handler handler) : handler_(std::move(handler)) {}
  ~TcpService() { Stop(); }

  // Binds 127.0.0.1:port (0: a free port) and starts accepting; false with the reason in *error.
  bool Start(std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return port_; }
  // Shuts every open connection down; the service goes on accepting.
  void CloseAll();
  void Stop();

 private:
  struct Client {
    std::shared_ptr<TcpConnection> connection;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void AcceptLoop();
  void ReapFinished();  // under mutex_

  Handler handler_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<Client> clients_;
};

}  // namespace vd::devserver
