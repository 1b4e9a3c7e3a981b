/*
 * Runs the update port and the download hosts as separate httplib servers on loopback. ServiceBase
 * owns the server, its thread and the fault answers; UpdateService adds the update reply, the
 * control endpoints and the demo routes, and HostService adds the files. Bind must succeed before
 * Serve, and Stop joins the thread. Handlers run on pool threads and share the State, where a
 * control request changes the faults and reply settings that later requests see.
 */
#include "tools/devserver/http_services.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/devserver/demo_http.h"

namespace vd::devserver {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' and percent escapes: "a%20b+c" becomes "a b c". An escape cut short, such as "%4" at
// the end, or one with other characters than hex digits fails the whole text.
std::optional<std::string> DecodeFormText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string HostBase(std::uint16_t port) { return std::string("http://") + kLoopback + ":" + std::to_string(port); }

// "/a//b" -> "a/b".
std::string CollapseSlashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    // An empty result counts as ending in a slash, which drops leading slashes too.
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

void Text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain");
}

// The shared part of both services: one httplib server on 127.0.0.1 and its listening thread.
class ServiceBase : public HttpService {
 public:
  explicit ServiceBase(State& state) : state_(state) {
    // httplib takes ownership of the pool. A stalled request holds one of its 16 threads for the
    // whole stall.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Short, so that idle connections do not hold up a stop for long.
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(5);
    // 1 << 20 is 1048576 bytes; httplib refuses larger request bodies itself.
    server_.set_payload_max_length(1 << 20);
  }
  ~ServiceBase() override { Stop(); }

  // Separate from Serve so that the real port is known before the first request is answered; for
  // port 0 the system picks one.
  bool Bind(std::uint16_t port, std::string* error) override {
    if (port == 0) {
      const int bound = server_.bind_to_any_port(kLoopback);
      if (bound <= 0) {
        *error = "cannot bind a free port on 127.0.0.1";
        return false;
      }
      port_ = static_cast<std::uint16_t>(bound);
    } else {
      if (!server_.bind_to_port(kLoopback, port)) {
        *error = "cannot bind 127.0.0.1:" + std::to_string(port);
        return false;
      }
      port_ = port;
    }
    return true;
  }
  std::uint16_t Port() const override { return port_; }
  void Serve() override {
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Lets Stop finish its wait when the listening call returned before Stop ever saw the server
      // running.
      listenEnded_ = true;
    });
  }
  void Stop() override {
    // Covers a service that was bound but never served, and a second Stop after the join.
    if (!thread_.joinable()) return;
    // A stop before the listening loop has begun would go unnoticed by it.
    while (!server_.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
  }

 protected:
  // Answers the request with the fault instead, when one applies; true when it did.
  bool ApplyFault(FaultSwitch& fault, std::string_view file, httplib::Response& res, const std::vector<std::uint8_t>* body) {
    // On true the response is already filled in, so the caller must return without touching it.
    const FaultKind kind = fault.Take(file);
    switch (kind) {
      case FaultKind::None:
      case FaultKind::Close:
      case FaultKind::Drop:
      case FaultKind::Flood:  // a fault of the game and chat servers only
        return false;
      case FaultKind::NotFound:
        Text(res, 404, "not found (fault)");
        break;
      case FaultKind::ServerError:
        Text(res, 500, "server error (fault)");
        break;
      case FaultKind::Stall: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(state_.options.stallSeconds);
        while (!state_.stopping && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Reached when the stall is over or when a stop cuts it short.
        Text(res, 503, "stalled (fault)");
        break;
      }
      case FaultKind::Cut: {
        // The whole length is announced, half of the body sent, then the connection is dropped.
        auto data = std::make_shared<std::string>(body ? std::string(body->begin(), body->end()) : std::string(64, 'x'));
        // A body of 1000 bytes announces 1000 and sends 500; without a body, 32 of 64 filler bytes
        // are sent. The data sits in a shared pointer because httplib calls the provider after
        // this function has returned.
        res.status = 200;
        res.set_content_provider(data->size(), "application/octet-stream",
                                 [data](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   const std::size_t half = data->size() / 2;
                                   if (offset < half) sink.write(data->data() + offset, half - offset);
                                   // False tells httplib to give up the response, which leaves the
                                   // announced length unmet.
                                   return false;
                                 });
        break;
      }
    }
    ++state_.counters.faults;
    return true;
  }

  State& state_;
  httplib::Server server_;

 private:
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Atomic because the listening thread writes it while Stop polls it from another thread.
  std::atomic<bool> listenEnded_{false};
};

// Answers update requests and lets a test steer the running server. It reads the host ports
// without a lock, which relies on the list being complete before Serve.
class UpdateService final : public ServiceBase {
 public:
  explicit UpdateService(State& state) : ServiceBase(state) {
    server_.Post(state_.options.updatePath, [this](const httplib::Request& req, httplib::Response& res) { Update(req, res); });
    server_.Get("/control/counts", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(state_.counters.ToJson() + "\n", "application/json");
    });
    auto control = [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); };
    // The captured word arrives as matches[1] in Control, which serves GET and POST alike.
    server_.Post(R"(/control/(fault|reply|game-reset))", control);
    server_.Get(R"(/control/(fault|reply|game-reset))", control);
    AddDemoRoutes(server_, state_);
  }

 private:
  void Update(const httplib::Request& req, httplib::Response& res) {
    ++state_.counters.requests;
    // Checked before the form, so a faulted request needs no valid fields and does not count as an
    // update request.
    if (ApplyFault(state_.updateFault, {}, res, nullptr)) return;
    auto form = ParseForm(req.body);
    for (const char* field : {"resource_id", "version", "channel"}) {
      // Only presence is asked for: "version=" passes with an empty value.
      if (!form || !form->count(field)) {
        Text(res, 400, std::string("the form lacks \"") + field + "\"");
        return;
      }
    }
    std::fprintf(stderr, "[vddev] update request resource_id=%s version=%s channel=%s\n", form->at("resource_id").c_str(),
                 form->at("version").c_str(), form->at("channel").c_str());
    ++state_.counters.updateRequests;
    res.set_content(UpdateReply(state_.options, state_.hostPorts, state_.Reply()), "application/json");
  }

  void Control(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> params;
    if (!req.body.empty()) {
      auto form = ParseForm(req.body);
      if (!form) return Text(res, 400, "the form does not parse");
      params = std::move(*form);
    }
    // emplace keeps what is there, so a body field wins over a query parameter of the same name.
    for (const auto& [k, v] : req.params) params.emplace(k, v);
    const std::string what = req.matches[1];
    if (what == "fault") {
      std::string error;
      auto fault = Fault::Parse(params["fault"], &error);
      // The parse result is tested first, so an absent fault is never dereferenced.
      if (!fault || !state_.SetFault(FaultTarget{params["target"], *fault}, &error)) return Text(res, 400, error);
    } else if (what == "reply") {
      // Starts from the current settings, so fields that are not sent keep their value, and an
      // empty force_url takes the forced update out of the reply.
      ReplySettings reply = state_.Reply();
      if (params.count("force_url")) reply.forceUrl = params["force_url"];
      if (params.count("force_content")) reply.forceContent = params["force_content"];
      if (params.count("force_code")) reply.serverCommand = params["force_code"];
      state_.SetReply(std::move(reply));
    } else if (what == "game-reset") {
      if (state_.resetGame) state_.resetGame();
    }
    Text(res, 200, "ok");
  }
};

// Serves content files by bare name. Its index picks this host's own fault switch, so hosts can
// fail independently.
class HostService final : public ServiceBase {
 public:
  HostService(State& state, std::size_t index) : ServiceBase(state), index_(index) {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { File(req, res); });
  }

 private:
  void File(const httplib::Request& req, httplib::Response& res) {
    ++state_.counters.requests;
    std::string path = CollapseSlashes(req.path);
    const std::string& below = state_.options.downloadPath;
    std::string name;
    if (below.empty()) {
      name = path;
    } else if (path.size() > below.size() && path.compare(0, below.size(), below) == 0 && path[below.size()] == '/') {
      name = path.substr(below.size() + 1);
    }
    // A name that still holds a slash is never looked up.
    auto file = name.find('/') == std::string::npos ? state_.content.Find(name) : std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    // Read before the fault is applied, because a cut sends the first half of the real file.
    if (file) bytes = ReadWholeFile(file->path);
    if (ApplyFault(state_.hostFaults[index_], name, res, bytes ? &*bytes : nullptr)) return;
    if (!file) return Text(res, 404, "not found");
    if (!bytes) return Text(res, 500, "cannot read " + name);
    // httplib sends HEAD requests here as well; they transfer no body and so are not counted as
    // downloads.
    if (req.method == "GET") {
      ++(file->manifest ? state_.counters.manifestsServed : state_.counters.bundlesDownloaded);
      state_.counters.bytesServed += static_cast<std::int64_t>(bytes->size());
    }
    res.set_content(std::string(bytes->begin(), bytes->end()), "application/octet-stream");
  }

  std::size_t index_;
};

}  // namespace

// "a=1&&b=x=y" gives a as "1" and b as "x=y": empty pairs are skipped and only the first '='
// separates. A pair without '=' or without a name fails the whole form, and the first of two equal
// names is kept.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    // The last pair needs its own case: npos + 1 wraps to 0, which would keep the whole body and
    // loop forever.
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    auto name = DecodeFormText(pair.substr(0, eq));
    auto value = DecodeFormText(pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    fields.emplace(std::move(*name), std::move(*value));
  }
  return fields;
}

// Ports 8001 and 8002 with the path "res" give a download_url on 8001 ending in "/res", a cdn_list
// of both bases without the path, and download_path "res".
std::string UpdateReply(const Options& options, const std::vector<std::uint16_t>& hostPorts, const ReplySettings& reply) {
  // Made an object at once, so that a reply with nothing set holds {} and not null.
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  // The content text is sent only together with a URL.
  if (!reply.forceUrl.empty()) {
    data["force_url"] = reply.forceUrl;
    data["force_content"] = reply.forceContent;
  }
  if (!reply.serverCommand.empty()) data["force_code"] = reply.serverCommand;
  if (!hostPorts.empty()) {
    const std::string& below = options.downloadPath;
    data["download_url"] = HostBase(hostPorts.front()) + (below.empty() ? "" : "/" + below);
    // The client adds the download address without its path as one more host, so a single host
    // goes without a list.
    if (hostPorts.size() > 1) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (auto port : hostPorts) list.push_back(HostBase(port));
      data["cdn_list"] = list;
    }
    if (!below.empty()) data["download_path"] = below;
  }
  if (!options.indexName.empty()) data["index_name"] = options.indexName;
  nlohmann::ordered_json root;
  root["data"] = data;
  return root.dump();
}

std::unique_ptr<HttpService> MakeUpdateService(State& state) { return std::make_unique<UpdateService>(state); }
std::unique_ptr<HttpService> MakeHostService(State& state, std::size_t hostIndex) {
  return std::make_unique<HostService>(state, hostIndex);
}

}  // namespace vd::devserver
