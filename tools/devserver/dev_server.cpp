/*
 * Brings up the HTTP, game and chat services around one shared State and takes them down again.
 * Start loads content, faults and game script first, then binds the ports, and only then lets the
 * HTTP threads serve, so their handlers find the host ports and the reset hook already filled in.
 * Once services are being built, a failure goes through Stop. Stop does its work once and leaves
 * the stopping flag set, so an object that failed or was stopped is not fit for a second Start.
 */
#include "tools/devserver/dev_server.h"

#include <nlohmann/json.hpp>

#include "network/skynet_client_manager.h"
#include "tools/devserver/chat_server.h"
#include "tools/devserver/content_store.h"
#include "tools/devserver/game_server.h"
#include "tools/devserver/http_services.h"
#include "tools/devserver/state.h"

namespace vd::devserver {

std::string BoundPorts::ToJson() const {
  nlohmann::ordered_json j;
  j["update"] = update;
  j["hosts"] = hosts;
  j["game"] = game;
  j["kcp"] = kcp;
  j["chat"] = chat;
  return j.dump();
}

// The state is declared first and so destroyed last, because the HTTP and game services keep a
// reference to it.
struct DevServer::Impl {
  explicit Impl(Options options) : state(std::move(options)) {}

  State state;
  std::unique_ptr<HttpService> update;
  std::vector<std::unique_ptr<HttpService>> hosts;
  std::unique_ptr<GameServer> game;
  std::unique_ptr<GameServer> kcp;
  std::unique_ptr<ChatServer> chat;
  bool stopped = false;
};

DevServer::DevServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevServer::~DevServer() { Stop(); }

bool DevServer::Start(std::string* error) {
  State& state = impl_->state;
  const Options& options = state.options;
  if (!state.content.Load(options.contentDir, options.indexName, error)) return false;
  for (const auto& fault : options.faults)
    if (!state.SetFault(fault, error)) return false;
  // Without a script path this stays without steps, and game sessions go straight to echoing.
  GameScript script;
  if (!options.gameScript.empty()) {
    auto text = ReadWholeFile(options.gameScript);
    if (!text) {
      *error = "cannot read the game script " + options.gameScript;
      return false;
    }
    std::string reason;
    auto parsed = GameScript::Parse(std::string(text->begin(), text->end()), &reason);
    if (!parsed) {
      *error = options.gameScript + ": " + reason;
      return false;
    }
    script = std::move(*parsed);
  }

  // For failures from the first service on; the returns above it have no service to end.
  auto fail = [&] {
    Stop();
    return false;
  };
  // Every port is bound before anything is served, so that the update reply knows the hosts.
  impl_->update = MakeUpdateService(state);
  if (!impl_->update->Bind(options.updatePort, error)) return fail();
  for (std::size_t i = 0; i < options.hostPorts.size(); ++i) {
    impl_->hosts.push_back(MakeHostService(state, i));
    if (!impl_->hosts.back()->Bind(options.hostPorts[i], error)) return fail();
    state.hostPorts.push_back(impl_->hosts.back()->Port());
  }
  if (!StartGameServers(script, error)) return fail();
  // The raw pointers are taken only now, because the retries in StartGameServers replace both
  // objects.
  state.resetGame = [game = impl_->game.get(), kcp = impl_->kcp.get()] {
    game->ResetAll();
    kcp->ResetAll();
  };
  impl_->chat = std::make_unique<ChatServer>(state);
  if (!impl_->chat->Start(options.chatPort, error)) return fail();

  impl_->update->Serve();
  for (auto& host : impl_->hosts) host->Serve();
  ports_.update = impl_->update->Port();
  ports_.hosts = state.hostPorts;
  ports_.game = impl_->game->Port();
  ports_.kcp = impl_->kcp->Port();
  ports_.chat = impl_->chat->Port();
  return true;
}

// If the difference were 10, TCP port 50000 would ask for UDP port 50010. Both servers get their
// own copy of the script, so a further attempt can use it again.
bool DevServer::StartGameServers(const GameScript& script, std::string* error) {
  State& state = impl_->state;
  const Options& options = state.options;
  // Without --kcp-port the UDP port is the one the client derives from the TCP port. When both are
  // free ports, a TCP port whose UDP twin is taken is given up for another.
  constexpr int kAttempts = 20;
  for (int attempt = 1;; ++attempt) {
    impl_->game = MakeTcpGameServer(state, script);
    if (!impl_->game->Start(options.gamePort, error)) return false;
    const int udp = options.kcpPort ? *options.kcpPort
                                    : impl_->game->Port() + ZV::Network::SkynetClientManager::DEFAULT_KCP_PORT_DIFF;
    if (udp < 0 || udp > 65535) {
      *error = "the game port plus the client's kcpPortDiff is no port";
      return false;
    }
    impl_->kcp = MakeKcpGameServer(state, script);
    // Kept apart from *error so that an attempt that is retried leaves no message behind.
    std::string reason;
    if (impl_->kcp->Start(static_cast<std::uint16_t>(udp), &reason)) return true;
    impl_->kcp.reset();
    // Another attempt helps only when the system picks the TCP port and the UDP port follows from
    // it; fixed ports would fail the same way. The twentieth failure is final.
    if (options.kcpPort || options.gamePort != 0 || attempt == kAttempts) {
      *error = "cannot bind the game server's UDP port " + std::to_string(udp) + ": " + reason;
      return false;
    }
    impl_->game.reset();
  }
}

void DevServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  // Set before any service is stopped: stalled requests and waiting game sessions poll this flag,
  // and joining the HTTP threads would otherwise last until the stall runs out.
  impl_->state.stopping = true;
  if (impl_->update) impl_->update->Stop();
  for (auto& host : impl_->hosts) host->Stop();
  if (impl_->game) impl_->game->Stop();
  if (impl_->kcp) impl_->kcp->Stop();
  if (impl_->chat) impl_->chat->Stop();
}

std::string DevServer::CountsJson() const { return impl_->state.counters.ToJson(); }

}  // namespace vd::devserver
