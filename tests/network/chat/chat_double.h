#pragma once
// The chat double of this folder (chat_double.py) run as a child process: its port, and its
// line commands over a pipe (see the script's description). Stopped by its own process id.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace chat_test {

class ChatDouble {
 public:
  explicit ChatDouble(std::vector<std::string> modes = {}) : process_(Argv(modes), Pipes()) {
    const std::string line = ReadLine();
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("chat double did not start");
  }
  ChatDouble(const ChatDouble&) = delete;
  ChatDouble& operator=(const ChatDouble&) = delete;

  int port() const { return port_; }

  // Runs one command; the lines of its answer before "ok".
  std::vector<std::string> Command(const std::string& line) {
    if (!process_.Write(line + "\n")) throw std::runtime_error("chat double is gone");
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
  using Child = vd::testing::ChildProcess;
  static std::vector<std::string> Argv(const std::vector<std::string>& modes) {
    std::vector<std::string> argv = {"python3", std::string(VD_TEST_DIR) + "/chat_double.py"};
    argv.insert(argv.end(), modes.begin(), modes.end());
    return argv;
  }
  static Child::Options Pipes() {
    Child::Options options;
    options.in = options.out = Child::Stream::Pipe;
    return options;
  }
  // One line of the double's output; throws after 15 s without one. The double ends when its
  // input closes.
  std::string ReadLine() {
    auto line = process_.ReadLine(std::chrono::seconds(15));
    if (!line) throw std::runtime_error("chat double does not answer");
    return *line;
  }

  Child process_;
  int port_ = 0;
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
