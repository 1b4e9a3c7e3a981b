#pragma once
// A program run as a child process by the tests and benchmarks: servers on loopback ports, peers,
// the client itself. Its standard streams are inherited, sent to /dev/null or to a file, or joined
// to pipes; it is stopped by its own process id, never by name. The pipes are close-on-exec, so a
// child started by another thread never holds them open.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vd::testing {

class ChildProcess {
 public:
  enum class Stream { Inherit, Null, Pipe, File };
  struct Options {
    Stream in = Stream::Inherit;
    Stream out = Stream::Inherit;
    Stream err = Stream::Inherit;
    std::string errFile;           // for err == File: truncated, then written
    std::vector<std::string> env;  // "NAME=value" entries that replace or add to this process's
  };

  // Starts argv[0] (looked up on PATH when it has no '/'); throws std::runtime_error when it
  // cannot be started.
  ChildProcess(std::vector<std::string> argv, Options options) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const auto closeAll = [&] {
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        if (fd >= 0) ::close(fd);
    };
    if ((options.in == Stream::Pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (options.out == Stream::Pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (options.err == Stream::Pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
      closeAll();
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto join = [&](int target, Stream how, int pipeEnd, const std::string& file) {
      if (how == Stream::Pipe) posix_spawn_file_actions_adddup2(&actions, pipeEnd, target);
      if (how == Stream::Null)
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      if (how == Stream::File)
        posix_spawn_file_actions_addopen(&actions, target, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    join(0, options.in, in[0], {});
    join(1, options.out, out[1], {});
    join(2, options.err, err[1], options.errFile);

    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = options.env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::size_t equals = entry.find('=');
      const std::string_view name = entry.substr(0, equals == std::string_view::npos ? entry.size() : equals + 1);
      bool replaced = false;
      for (const auto& own : options.env) replaced = replaced || std::string_view(own).starts_with(name);
      if (!replaced) env.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    start_ = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int* end : {&in[0], &out[1], &err[1]}) {
      if (*end >= 0) ::close(*end);
      *end = -1;
    }
    if (rc != 0) {
      pid_ = 0;
      closeAll();
      throw std::runtime_error("cannot start " + argv[0]);
    }
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  explicit ChildProcess(std::vector<std::string> argv) : ChildProcess(std::move(argv), Options{}) {}
  ~ChildProcess() {
    Stop();
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  std::chrono::steady_clock::time_point startTime() const { return start_; }
  // The read ends of the output pipes, for a reader of its own (-1 without a pipe).
  int outFd() const { return out_; }
  int errFd() const { return err_; }
  // Resources used by the child, known once it has been reaped.
  const rusage& usage() const { return usage_; }

  // Writes the bytes to the child's input pipe; false when the child no longer reads it.
  bool Write(std::string_view bytes) {
    while (!bytes.empty() && in_ >= 0) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
  }
  // Closes the input pipe: the child reads its end of input.
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // One line of the output pipe, without its newline; none at the end of the output or when no
  // whole line came within the limit.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (out_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
      if (ready <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  // Waits for the child to end by itself within the limit. Its exit status, -1 when a signal
  // ended it; none while it is still running.
  std::optional<int> WaitFor(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = 0;
        return status_;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Waits for the child to end by itself within the limit, else kills it. Its exit status, -1
  // when it had to be killed or a signal ended it.
  int Wait(std::chrono::milliseconds limit) {
    if (auto status = WaitFor(limit)) return *status;
    return Kill();
  }

  // Ends the child: closes its input, sends SIGTERM, and after `grace` without an end SIGKILL.
  // Its exit status, -1 when a signal ended it.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (pid_ <= 0) return status_.value_or(-1);
    CloseInput();
    Signal(SIGTERM);
    return Wait(grace);
  }
  // SIGKILL, then reaps the child; -1.
  int Kill() {
    if (pid_ <= 0) return status_.value_or(-1);
    Signal(SIGKILL);
    return WaitFor(std::chrono::hours(1)).value_or(-1);
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<int> status_;
  rusage usage_{};
  std::chrono::steady_clock::time_point start_;
  std::string pending_;
};

// Runs a program to its end with its output discarded; its exit status, or -1 when it could not
// run or a signal ended it.
inline int RunQuiet(std::vector<std::string> argv) {
  try {
    ChildProcess::Options options;
    options.out = options.err = ChildProcess::Stream::Null;
    ChildProcess child(std::move(argv), options);
    return child.WaitFor(std::chrono::hours(1)).value_or(-1);
  } catch (const std::runtime_error&) {
    return -1;
  }
}

}  // namespace vd::testing
