#include "tools/devserver/dev_server.h"

#include <nlohmann/json.hpp>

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
  j["chat"] = chat;
  return j.dump();
}

struct DevServer::Impl {
  explicit Impl(Options options) : state(std::move(options)) {}

  State state;
  std::unique_ptr<HttpService> update;
  std::vector<std::unique_ptr<HttpService>> hosts;
  std::unique_ptr<GameServer> game;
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
  impl_->game = MakeTcpGameServer(state, std::move(script));
  if (!impl_->game->Start(options.gamePort, error)) return fail();
  state.resetGame = [game = impl_->game.get()] { game->ResetAll(); };
  impl_->chat = std::make_unique<ChatServer>(state);
  if (!impl_->chat->Start(options.chatPort, error)) return fail();

  impl_->update->Serve();
  for (auto& host : impl_->hosts) host->Serve();
  ports_.update = impl_->update->Port();
  ports_.hosts = state.hostPorts;
  ports_.game = impl_->game->Port();
  ports_.chat = impl_->chat->Port();
  return true;
}

void DevServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->state.stopping = true;
  if (impl_->update) impl_->update->Stop();
  for (auto& host : impl_->hosts) host->Stop();
  if (impl_->game) impl_->game->Stop();
  if (impl_->chat) impl_->chat->Stop();
}

std::string DevServer::CountsJson() const { return impl_->state.counters.ToJson(); }

}  // namespace vd::devserver
