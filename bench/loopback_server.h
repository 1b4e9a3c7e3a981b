#pragma once
// Loopback peers of the download benchmarks: an in-process HTTP/1.1 server that answers every
// request with one byte image, and the curl program as the baseline client.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace vd::bench {

// A listening TCP socket on a free loopback port.
inline int ListenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 64);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Every request, whatever its path, gets the data; one thread per connection, keep-alive as the
// client likes. Lives for the process.
class LoopbackFileServer {
 public:
  explicit LoopbackFileServer(std::vector<char> data) : data_(std::move(data)) {
    listener_ = ListenOnLoopback(&port_);
    std::thread([this] {
      for (;;) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::thread([this, fd] { Serve(fd); }).detach();
      }
    }).detach();
  }
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  std::string Host() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Url() const { return Host() + "/big"; }

 private:
  void Serve(int fd) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(data_.size()) + "\r\n\r\n";
    std::string request;
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, std::size_t(n));
      std::size_t end;
      while ((end = request.find("\r\n\r\n")) != std::string::npos) {
        request.erase(0, end + 4);
        if (!SendAll(fd, header.data(), header.size()) || !SendAll(fd, data_.data(), data_.size())) {
          close(fd);
          return;
        }
      }
    }
    close(fd);
  }

  static bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      p += sent;
      n -= std::size_t(sent);
    }
    return true;
  }

  std::vector<char> data_;
  int listener_ = -1;
  int port_ = 0;
};

// Fetches the address with the curl program into the file (or /dev/null); true on success.
inline bool CurlCliDownload(const std::string& url, const std::string& outPath) {
  return vd::testing::RunQuiet({"curl", "-s", "-f", "-o", outPath, url}) == 0;
}

}  // namespace vd::bench
