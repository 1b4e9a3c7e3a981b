// Runs the Go KCP peer (tests/platform/kcp/peer) as a child process with pipes on its standard input and output.
// Closing its input ends an echo peer; the destructor ends the child in any case.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vd::test {

// Path of the built peer, or "" when this build has none.
inline std::string GoPeerPath() {
#ifdef VD_KCP_GO_PEER
  struct stat st {};
  if (::stat(VD_KCP_GO_PEER, &st) == 0 && (st.st_mode & S_IXUSR)) return VD_KCP_GO_PEER;
#endif
  return {};
}

class GoPeer {
 public:
  GoPeer() = default;
  GoPeer(const GoPeer&) = delete;
  GoPeer& operator=(const GoPeer&) = delete;

  bool Start(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    vd::testing::ChildProcess::Options o;
    o.in = o.out = vd::testing::ChildProcess::Stream::Pipe;
    try {
      child_.emplace(std::move(argv), o);
    } catch (const std::runtime_error&) {
      return false;
    }
    return true;
  }

  // One line of the child's output without its newline; nullopt at the end or after timeout_ms.
  std::optional<std::string> ReadLine(int timeout_ms) {
    if (!child_) return std::nullopt;
    return child_->ReadLine(std::chrono::milliseconds(timeout_ms));
  }

  // Closes the child's input, then ends and reaps it.
  void Stop() { child_.reset(); }

 private:
  std::optional<vd::testing::ChildProcess> child_;
};

}  // namespace vd::test
