#pragma once
// Loopback servers and pump helpers for the web-request tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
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
#include "tests/support/child_process.h"

namespace vd::web::test {

// The bytes the test server sends for /bytes/N.
inline std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t((i * 7 + 3) % 251);
  return out;
}

// The Python test server of this folder (or another Python server script), started on free
// loopback ports and stopped (by its own process id) when the object goes. The server prints its
// port(s) on its first line.
class TestServer {
 public:
  explicit TestServer(std::vector<std::string> extraArgs = {})
      : TestServer(std::string(VD_TEST_DIR) + "/http_server.py", std::move(extraArgs)) {}
  TestServer(const std::string& script, std::vector<std::string> extraArgs) : process_(Argv(script, extraArgs), Streams()) {
    line_ = process_.ReadLine(std::chrono::seconds(15)).value_or("");
    port_ = std::atoi(line_.c_str());
    if (port_ <= 0) throw std::runtime_error("test server did not start");
  }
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
  using Child = vd::testing::ChildProcess;
  static std::vector<std::string> Argv(const std::string& script, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {"python3", script};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    return argv;
  }
  static Child::Options Streams() {
    Child::Options o;
    o.out = Child::Stream::Pipe;
    return o;
  }

  Child process_;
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
      if (vd::testing::RunQuiet(step) != 0) return false;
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
