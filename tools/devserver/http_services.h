#pragma once
// The HTTP side of the development server, on 127.0.0.1:
// - the update service: the update form at the configured path (POST, url-encoded "resource_id",
//   "version", "channel"), answered with the JSON reply that points the client at the hosts, and
//   the control endpoint under /control/ (see tools/README.md);
// - a host service per host port: the manifest and the files it lists, as static files below the
//   download path.
// Both count into the shared counters and obey their fault switches.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/devserver/state.h"

namespace vd::devserver {

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Binds 127.0.0.1:port (0: a free port); false with the reason in *error.
  virtual bool Bind(std::uint16_t port, std::string* error) = 0;
  virtual std::uint16_t Port() const = 0;
  // Starts answering on a thread of its own.
  virtual void Serve() = 0;
  // Stops answering and joins the threads; requests held by a stall end first.
  virtual void Stop() = 0;
};

std::unique_ptr<HttpService> MakeUpdateService(State& state);
std::unique_ptr<HttpService> MakeHostService(State& state, std::size_t hostIndex);

// The fields of an url-encoded form ("+" is a space, "%XX" a byte); none when a field is not of
// the form name=value or an escape is broken. A name given twice keeps its first value.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body);

// The update reply for the bound host ports.
std::string UpdateReply(const Options& options, const std::vector<std::uint16_t>& hostPorts, const ReplySettings& reply);

}  // namespace vd::devserver
