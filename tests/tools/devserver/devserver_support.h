#pragma once
// vddev run as a child process on free loopback ports, a small content folder for it, plain
// socket clients for its TCP servers, and the pump loops of the client code the tests drive.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/web_pump.h"
#include "platform/web/web_request.h"
#include "tests/support/child_process.h"
#include "tools/content_build/content_build.h"

namespace devserver_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline std::string ScratchDir(const std::string& name) {
  fs::path p = fs::path(VD_BINARY_DIR) / "test_scratch" / ("devserver_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A content folder of two bundles (text assets) and its manifest; the folder's path.
inline std::string MakeContent(const std::string& name) {
  const std::string root = ScratchDir(name);
  WriteText(root + "/src/Text/a.txt", std::string(3000, 'a'));
  WriteText(root + "/src/Lua/main.txt", "return 'main'");
  const nlohmann::json description = {
      {"version", "2.0.0001"},
      {"bundles", {{{"name", "text.bundle"}, {"files", {"Text/**"}}}, {{"name", "lua.bundle"}, {"files", {"Lua/**"}}}}}};
  auto report = vd::tool::BuildContent(root + "/src", description, root + "/out");
  if (!report.ok) throw std::runtime_error("content build failed");
  return root + "/out";
}

// vddev on free loopback ports with the given options; stopped with SIGTERM by its process id. Its
// error output goes to errorFile when one is named.
class DevServerProcess {
 public:
  explicit DevServerProcess(std::vector<std::string> options, const std::string& errorFile = {})
      : process_(Argv(options), Streams(errorFile)) {
    auto ports = nlohmann::json::parse(ReadLine(std::chrono::seconds(20)), nullptr, false);
    if (!ports.is_object()) {
      exitStatus_ = process_.Wait(std::chrono::seconds(20));
      return;  // started() is false; exitStatus() tells why
    }
    update_ = ports["update"];
    hosts_ = ports["hosts"].get<std::vector<int>>();
    game_ = ports["game"];
    kcp_ = ports["kcp"];
    chat_ = ports["chat"];
  }
  ~DevServerProcess() { Stop(); }
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  bool started() const { return update_ > 0; }
  int exitStatus() const { return exitStatus_; }
  int updatePort() const { return update_; }
  int gamePort() const { return game_; }
  int kcpPort() const { return kcp_; }
  int chatPort() const { return chat_; }
  const std::vector<int>& hostPorts() const { return hosts_; }
  std::string UpdateUrl(const std::string& path = "/update") const { return Base(update_) + path; }
  static std::string Base(int port) { return "http://127.0.0.1:" + std::to_string(port); }

  // SIGTERM, then the counts line it prints on its way out; {} when it printed none.
  nlohmann::json Stop() {
    if (!process_.running()) return {};
    process_.Signal(SIGTERM);
    const std::string line = ReadLine(std::chrono::seconds(20));
    exitStatus_ = process_.Wait(std::chrono::seconds(20));
    auto counts = nlohmann::json::parse(line, nullptr, false);
    return counts.is_object() ? counts : nlohmann::json{};
  }

 private:
  using Child = vd::testing::ChildProcess;
  static std::vector<std::string> Argv(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {VD_DEVSERVER_EXE};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  static Child::Options Streams(const std::string& errorFile) {
    Child::Options o;
    o.out = Child::Stream::Pipe;
    if (!errorFile.empty()) {
      o.err = Child::Stream::File;
      o.errFile = errorFile;
    }
    return o;
  }
  std::string ReadLine(std::chrono::seconds limit) { return process_.ReadLine(limit).value_or(""); }

  Child process_;
  int exitStatus_ = -1;
  int update_ = 0, game_ = 0, kcp_ = 0, chat_ = 0;
  std::vector<int> hosts_;
};

// A blocking loopback TCP client with a receive time-out.
class SocketClient {
 public:
  explicit SocketClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  }
  ~SocketClient() { close(fd_); }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  void Send(const Bytes& bytes) {
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send failed");
  }
  // Exactly n bytes within the time limit; none when the stream ended or the time passed.
  std::optional<Bytes> Receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    Bytes out;
    const auto deadline = Clock::now() + limit;
    while (out.size() < n && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      std::uint8_t buf[4096];
      const ssize_t got = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return std::nullopt;
      out.insert(out.end(), buf, buf + got);
    }
    if (out.size() < n) return std::nullopt;
    return out;
  }
  // True when the server ends the stream within the limit (bytes before the end are skipped).
  bool ClosedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      std::uint8_t buf[256];
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

// Steps the web pump until the request is done (at most 10 s); true when done.
inline bool StepUntilDone(const std::shared_ptr<vd::web::WebRequest>& request) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!request->isDone() && Clock::now() < deadline) {
    vd::web::WebPump::Instance().Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return request->isDone();
}

// A GET or a POST of an url-encoded form through the platform's web request; done or failed.
inline std::shared_ptr<vd::web::WebRequest> Fetch(const std::string& url, const std::string& form = {}) {
  auto request = form.empty() ? vd::web::WebRequest::Get(url)
                              : vd::web::WebRequest::Post(url, Bytes(form.begin(), form.end()), "application/x-www-form-urlencoded");
  request->SetTimeout(std::chrono::seconds(5));
  request->Send();
  if (!StepUntilDone(request)) throw std::runtime_error("request did not end: " + url);
  return request;
}

inline Bytes BodyOf(const vd::web::WebRequest& request) {
  auto data = request.downloadHandler() ? request.downloadHandler()->data() : std::span<const std::uint8_t>{};
  return {data.begin(), data.end()};
}

}  // namespace devserver_test
