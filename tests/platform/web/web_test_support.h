#pragma once
// Loopback servers and pump helpers for the web-request tests.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/web_pump.h"
#include "platform/web/web_request.h"

extern char** environ;

namespace vd::web::test {

// The bytes the test server sends for /bytes/N.
inline std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t((i * 7 + 3) % 251);
  return out;
}

// Runs a program and waits for it; its exit status, or -1 when it could not run.
inline int RunQuiet(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The Python test server of this folder (or another Python server script), started on free
// loopback ports and stopped (by its own process id) when the object goes. The server prints its
// port(s) on its first line.
class TestServer {
 public:
  explicit TestServer(std::vector<std::string> extraArgs = {})
      : TestServer(std::string(VD_TEST_DIR) + "/http_server.py", std::move(extraArgs)) {}
  TestServer(const std::string& script, std::vector<std::string> extraArgs) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {"python3", script};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("cannot start python3");
    }
    out_ = fds[0];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, std::size_t(n));
    }
    line_ = line.substr(0, line.find('\n'));
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("test server did not start");
    }
  }
  ~TestServer() { Stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // The server's first line (its ports).
  const std::string& firstLine() const { return line_; }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }
  void SetScheme(std::string scheme) { scheme_ = std::move(scheme); }

 private:
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  pid_t pid_ = 0;
  int out_ = -1;
  int port_ = 0;
  std::string line_;
  std::string scheme_ = "http";
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vd-web-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A throw-away CA and a server certificate for 127.0.0.1 only (not for "localhost"), made with
// the openssl program for this test run.
struct TestPki {
  TempDir dir;
  std::string ca, cert, key;

  bool Make() {
    const auto p = [&](const char* name) { return (dir.path() / name).string(); };
    ca = p("ca.pem");
    cert = p("server.pem");
    key = p("server.key");
    std::ofstream(p("server.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                      "extendedKeyUsage=serverAuth\n";
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", p("ca.key"), "-out", ca, "-days", "2", "-subj", "/CN=vd web test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", p("server.csr"), "-subj", "/CN=vd web test server"},
        {"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", ca, "-CAkey", p("ca.key"),
         "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", p("server.ext")},
    };
    for (const auto& step : steps) {
      if (RunQuiet(step) != 0) return false;
    }
    return true;
  }
};

// Steps the pump until the request is done or the limit passes; true when done.
inline bool StepUntilDone(const std::shared_ptr<WebRequest>& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
    WebPump::Instance().Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return request->isDone();
}

// Steps the pump until `ready()` holds or the limit passes; the last value of `ready()`.
template <class F>
bool StepUntil(F ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    WebPump::Instance().Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

inline std::vector<std::uint8_t> BodyOf(const WebRequest& request) {
  auto data = request.downloadHandler() ? request.downloadHandler()->data() : std::span<const std::uint8_t>{};
  return {data.begin(), data.end()};
}

// A loopback port on which nothing listens (bound once, then closed).
inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vd::web::test
