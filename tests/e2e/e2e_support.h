#pragma once
// The whole client against the development server: the demo content copied into a run folder whose
// configuration points at a vddev instance, the client executable run as a child process with its
// log read line by line (each line stamped with its arrival time), and the parsing of the start-up
// states' log lines. Used by the end-to-end tests and the start-up benchmark.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#ifndef VD_DEVSERVER_EXE
#define VD_DEVSERVER_EXE VD_BINARY_DIR "/tools/vddev"
#endif
#include "tests/tools/devserver/devserver_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using devserver_test::DevServerProcess;

inline const std::string kClientExe = VD_BINARY_DIR "/app/vandorill";
inline const std::string kDemoContent = VD_BINARY_DIR "/demo/content";          // v1 installed
inline const std::string kDemoServerContent = VD_BINARY_DIR "/demo/server_content";  // v2 served
inline const std::string kDemoBuiltinBundles = VD_BINARY_DIR "/demo/content/StreamingAssets/Bundles";

// A copy of the demo content whose configuration sends the update request, the downloads, the game
// server and the chat to the given server; plus an empty data folder next to it. Both are removed
// when the last copy goes.
struct RunFolder {
  std::string content, data;
  std::shared_ptr<const fs::path> root;
};

// A test that runs the client inside the test program needs a process of its own: the client's
// services, folders and script state are set up once per process, as in the real program. When the
// program runs all its tests in one process, such a test runs itself again, alone, in a child
// process (the same program with a filter for it) and passes when the child does. Answers true in
// the parent, which then returns; false in the child, which runs the test's body.
inline bool RunInOwnProcess() {
  if (std::getenv("VD_E2E_OWN_PROCESS")) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("VD_E2E_OWN_PROCESS", "1", 1);
    ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  EXPECT_GT(pid, 0) << "fork failed";
  if (pid > 0) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed in its own process (its output is above)";
  return true;
}

// With demoWeb the demo script also uses the server's demo side (a file, an image, a signed upload, the
// performance monitor).
inline RunFolder MakeRunFolder(const std::string& name, const DevServerProcess& server, bool demoWeb = false) {
  const fs::path root = devserver_test::ScratchDir("e2e_" + name);
  RunFolder run{(root / "content").string(), (root / "data").string(),
                std::shared_ptr<const fs::path>(new fs::path(root), [](const fs::path* p) {
                  std::error_code ec;
                  fs::remove_all(*p, ec);
                  delete p;
                })};
  fs::copy(kDemoContent, run.content, fs::copy_options::recursive);
  const fs::path conf = fs::path(run.content) / "Resources" / "Configuration.json";
  nlohmann::json c = nlohmann::json::parse(devserver_test::ReadFile(conf));
  c["HotUpdate"] = DevServerProcess::Base(server.updatePort()) + "/update";
  c["DownloadURL"] = DevServerProcess::Base(server.hostPorts().at(0)) + "/content";
  nlohmann::json custom = {{"game", server.gamePort()}, {"chat", server.chatPort()}};
  if (server.kcpPort() != server.gamePort()) custom["kcpPortDiff"] = server.kcpPort() - server.gamePort();
  if (demoWeb) custom["web"] = DevServerProcess::Base(server.updatePort()) + "/demo";
  c["CustomData"] = custom.dump();
  devserver_test::WriteText(conf, c.dump(1));
  return run;
}

// The options a run of the demo server takes: the served content, the download path the run folder
// uses, then the given extra options.
inline std::vector<std::string> ServerOptions(const std::string& content, std::vector<std::string> extra = {}) {
  std::vector<std::string> options = {"--content", content, "--download-path", "content"};
  options.insert(options.end(), extra.begin(), extra.end());
  return options;
}

struct LogLine {
  double seconds;  // since the launch
  std::string text;
};

// The client executable as a child process. Its error output (the log) is read by a thread of its
// own; the process is stopped with SIGTERM (then SIGKILL) when it outlives its deadline or the
// object.
class ClientProcess {
 public:
  explicit ClientProcess(std::vector<std::string> options) : process_(Argv(options), Streams()) {
    reader_ = std::thread([this, fd = process_.errFd()] { ReadLog(fd); });
  }
  ~ClientProcess() {
    if (process_.running()) Wait(std::chrono::seconds(0));
    if (reader_.joinable()) reader_.join();
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return process_.pid(); }

  // Waits for the process to end by itself within the limit, else stops it. The exit status (-1 when
  // it had to be stopped or died of a signal); the log is complete afterwards.
  int Wait(std::chrono::milliseconds limit) {
    if (process_.running()) {
      if (auto status = process_.WaitFor(limit)) {
        status_ = *status;
      } else {
        process_.Stop();
        status_ = -1;
      }
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }

  // True once a log line containing the text arrived within the limit.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return ended_ || Contains(text); });
    return Contains(text);
  }

  std::vector<LogLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Log() const {
    std::string out;
    for (const auto& l : Lines()) out += l.text + "\n";
    return out;
  }
  // When the error stream closed (the process ended), in seconds since the launch, stamped by the
  // reading thread as it happened; known after Wait.
  double endedSeconds() const {
    std::lock_guard lock(mutex_);
    return endedSeconds_;
  }
  // Peak resident size in kB, known after Wait.
  long peakResidentKb() const { return process_.usage().ru_maxrss; }

 private:
  using Child = vd::testing::ChildProcess;
  static std::vector<std::string> Argv(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {kClientExe};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  static Child::Options Streams() {
    Child::Options o;
    o.out = Child::Stream::Null;
    o.err = Child::Stream::Pipe;
    o.env = {"VD_SDK_PRIVACY=agree"};  // a headless run has nobody to answer the privacy dialog
    return o;
  }

  bool Contains(const std::string& text) const {
    for (const auto& l : lines_)
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  void ReadLog(int fd) {
    std::string partial;
    char buf[4096];
    for (;;) {
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const double at = std::chrono::duration<double>(Clock::now() - process_.startTime()).count();
      partial.append(buf, static_cast<std::size_t>(got));
      std::lock_guard lock(mutex_);
      for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
        lines_.push_back({at, partial.substr(0, nl)});
      arrived_.notify_all();
    }
    const double at = std::chrono::duration<double>(Clock::now() - process_.startTime()).count();
    std::lock_guard lock(mutex_);
    if (!partial.empty()) lines_.push_back({at, partial});
    endedSeconds_ = at;
    ended_ = true;
    arrived_.notify_all();
  }

  Child process_;
  int status_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<LogLine> lines_;
  bool ended_ = false;
  double endedSeconds_ = 0;
};

// A start-up state's entry as its log line gives it.
struct StateEntry {
  std::string state;
  int frame;
  double seconds;  // arrival of the line, since the launch (for log lines that carry the time)
};

inline std::vector<StateEntry> StatesEntered(const std::vector<LogLine>& lines) {
  static const std::regex entered(R"(\[(\w+State)\] entered at frame (\d+))");
  std::vector<StateEntry> out;
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_search(l.text, m, entered)) out.push_back({m[1], std::stoi(m[2]), l.seconds});
  }
  return out;
}

inline std::vector<std::string> StateNames(const std::vector<StateEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.state);
  return out;
}

}  // namespace e2e
