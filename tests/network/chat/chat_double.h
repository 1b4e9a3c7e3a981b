#pragma once
// The chat double of this folder (chat_double.py) run as a child process: its port, and its
// line commands over a pipe (see the script's description). Stopped by its own process id.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace chat_test {

class ChatDouble {
 public:
  explicit ChatDouble(std::vector<std::string> modes = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {"python3", std::string(VD_TEST_DIR) + "/chat_double.py"};
    argv.insert(argv.end(), modes.begin(), modes.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) {
      pid_ = 0;
      Stop();
      throw std::runtime_error("cannot start python3");
    }
    const std::string line = ReadLine();
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("chat double did not start");
    }
  }
  ~ChatDouble() { Stop(); }
  ChatDouble(const ChatDouble&) = delete;
  ChatDouble& operator=(const ChatDouble&) = delete;

  int port() const { return port_; }

  // Runs one command; the lines of its answer before "ok".
  std::vector<std::string> Command(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(to_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("chat double is gone");
      done += std::size_t(n);
    }
    std::vector<std::string> lines;
    for (;;) {
      std::string reply = ReadLine();
      if (reply == "ok") return lines;
      lines.push_back(std::move(reply));
    }
  }

  // Every byte received on connection `index` (empty when there is no such connection).
  std::string Received(int index) {
    for (const std::string& line : Command("received")) {
      const std::size_t blank = line.find(' ');
      if (std::atoi(line.substr(0, blank).c_str()) != index) continue;
      std::string bytes;
      const std::string hex = blank == std::string::npos ? "" : line.substr(blank + 1);
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
      }
      return bytes;
    }
    return {};
  }

  int Accepted() {
    const auto lines = Command("accepted");
    return lines.empty() ? -1 : std::atoi(lines.front().c_str());
  }

 private:
  // One line of the double's output; throws after 15 s without one.
  std::string ReadLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("chat double does not answer");
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("chat double ended");
      buffer_.append(buf, std::size_t(n));
    }
  }

  void Stop() {
    if (to_ >= 0) close(to_);  // the double ends when its input closes
    to_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (from_ >= 0) close(from_);
    from_ = -1;
  }

  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  int port_ = 0;
  std::string buffer_;
};

// A client frame: the length (counting its own 4 bytes) big-endian, then the body.
inline std::string ClientFrame(const std::string& body) {
  const std::uint32_t n = std::uint32_t(body.size() + 4);
  std::string out = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return out + body;
}

inline std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// A server frame: the body's length big-endian, then the body.
inline std::string ServerFrame(const std::string& body) {
  const std::uint32_t n = std::uint32_t(body.size());
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
}

inline std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace chat_test
