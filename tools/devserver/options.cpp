/*
 * Turns the command line into one Options value, or into nothing plus a message in *error.
 * ParseArguments walks the arguments as name and value pairs, hands ports, paths and faults to
 * small parsers and stops at the first bad one. What depends on the whole line, the required
 * content folder and the default host port, is settled after the walk, so options may come in any
 * order. The code keeps no state between calls.
 */
#include "tools/devserver/options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vd::devserver {

namespace {

// Accepts decimal digits only, 0 to 65535, and writes *port only on success. An empty text, a sign
// or a leading space makes from_chars fail.
bool ParsePort(std::string_view text, std::uint16_t* port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "80x" parses as 80 but stops before the x. 65536 fits the
  // unsigned value, so the range needs its own test before the cast, which would turn it into 0.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// "/a//b/" -> "a/b": a download path is joined between slashes by the client.
std::string TrimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // A path of slashes alone comes out empty.
  return std::string(path);
}

}  // namespace

// The defaults named here are plain text, so a changed default must be edited here as well.
const char* Usage() {
  return "usage: vddev --content DIR [options]\n"
         "  --content DIR            content folder made by vdcontent (BundleManifest.dat and its files)\n"
         "  --update-port P          update server port (0: a free one; default 0)\n"
         "  --update-path PATH       path of the update form (default /update)\n"
         "  --host-port P            a download host port; repeat for more hosts (default: one, port 0)\n"
         "  --download-path PATH     path of the content below each host (default content; \"\" for the root)\n"
         "  --index-name NAME        manifest file name sent as index_name (default: not sent)\n"
         "  --force-url URL          reply with an application update at URL\n"
         "  --force-content TEXT     the message of that update\n"
         "  --server-command TEXT    reply with this force_code\n"
         "  --fault TARGET=FAULT     TARGET update, host<N>, game, kcp or chat;\n"
         "                           FAULT KIND[:COUNT][@FILE], KIND none 404 500 stall cut close drop\n"
         "  --stall-seconds S        how long a stalled request is held (default 30)\n"
         "  --game-port P            game server TCP port (default 0)\n"
         "  --kcp-port P             game server UDP (KCP) port (0: a free one;\n"
         "                           default: the game port plus the client's kcpPortDiff, 0)\n"
         "  --game-script FILE       frames to play on each game connection before echoing\n"
         "  --chat-port P            chat server port (default 0)\n";
}

std::optional<FaultTarget> ParseFaultTarget(const std::string& text, std::string* error) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "a fault is TARGET=KIND[:COUNT][@FILE], not '" + text + "'";
    return std::nullopt;
  }
  // Only the first '=' splits, so "host0=404:2@a=b" gives the target "host0" and leaves
  // "404:2@a=b" to Fault::Parse. The target name is not checked here.
  auto fault = Fault::Parse(std::string_view(text).substr(eq + 1), error);
  if (!fault) return std::nullopt;
  return FaultTarget{text.substr(0, eq), *fault};
}

std::optional<Options> ParseArguments(int argc, const char* const* argv, std::string* error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Every option takes a value, so this test comes before the name is looked at: an unknown name
    // at the very end is reported as a missing value.
    if (i + 1 >= argc) {
      *error = "missing value after " + std::string(name);
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like, even if it begins with "--".
    const std::string value = argv[++i];
    std::uint16_t port = 0;
    auto needPort = [&](std::uint16_t* to) {
      if (!ParsePort(value, &port)) {
        *error = "bad port '" + value + "' for " + std::string(name);
        return false;
      }
      *to = port;
      return true;
    };
    if (name == "--content") {
      options.contentDir = value;
    } else if (name == "--update-port") {
      if (!needPort(&options.updatePort)) return std::nullopt;
    } else if (name == "--update-path") {
      // The leading slash is put back after trimming: "update/" becomes "/update", and "/" stays
      // "/".
      options.updatePath = "/" + TrimSlashes(value);
    } else if (name == "--host-port") {
      // Parsed into the local port first, because the result is appended to a list. Repeated host
      // ports and faults add up in the order given; for the other options the last one wins.
      if (!needPort(&port)) return std::nullopt;
      options.hostPorts.push_back(port);
    } else if (name == "--download-path") {
      options.downloadPath = TrimSlashes(value);
    } else if (name == "--index-name") {
      options.indexName = value;
    } else if (name == "--force-url") {
      options.forceUrl = value;
    } else if (name == "--force-content") {
      options.forceContent = value;
    } else if (name == "--server-command") {
      options.serverCommand = value;
    } else if (name == "--fault") {
      auto fault = ParseFaultTarget(value, error);
      if (!fault) return std::nullopt;
      options.faults.push_back(std::move(*fault));
    } else if (name == "--stall-seconds") {
      char* end = nullptr;
      options.stallSeconds = std::strtod(value.c_str(), &end);
      // An empty value needs its own test, since strtod then stops at the terminator and returns
      // 0. The negated comparison refuses NaN along with negative numbers.
      if (value.empty() || *end != '\0' || !(options.stallSeconds >= 0)) {
        *error = "bad --stall-seconds '" + value + "'";
        return std::nullopt;
      }
    } else if (name == "--game-port") {
      if (!needPort(&options.gamePort)) return std::nullopt;
    } else if (name == "--kcp-port") {
      if (!needPort(&port)) return std::nullopt;
      options.kcpPort = port;
    } else if (name == "--game-script") {
      options.gameScript = value;
    } else if (name == "--chat-port") {
      if (!needPort(&options.chatPort)) return std::nullopt;
    } else {
      *error = "unknown option " + std::string(name);
      return std::nullopt;
    }
  }
  if (options.contentDir.empty()) {
    *error = "--content is required";
    return std::nullopt;
  }
  // Filled in only now, so that a given --host-port replaces the default host instead of adding to
  // it.
  if (options.hostPorts.empty()) options.hostPorts.push_back(0);
  return options;
}

}  // namespace vd::devserver
