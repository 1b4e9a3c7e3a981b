/*
 * Load parses the built-in JSON text and fills a Configuration through a table of key names and
 * member pointers, then puts replacements where certain texts are missing or empty. The finished
 * values move into the shared record in one step at the end, so an early return leaves that record
 * with every text unset. The getters go through Get, which loads on first use.
 */
#include "foundation/game_config.h"

#include <nlohmann/json.hpp>

#include "foundation/debug.h"
#include "platform/core/engine.h"
#include "platform/core/outside_json.h"
#include "platform/core/resources.h"

namespace ZV::Conf {

namespace {
// A function-local static is built on first use, so a source can be set before any load. The
// reference lets SetApplicationVersionSource replace it.
std::function<std::string()>& VersionSource() {
  // The application's version as the platform reports it.
  static std::function<std::string()> source = [] { return vd::Application::version(); };
  return source;
}

using Field = GameConfig::Text GameConfig::Configuration::*;
using C = GameConfig::Configuration;
struct Key {
  const char* name;
  Field field;
};
// Key texts need not resemble their members: "HotUpdate" fills updateURL. A setting without a row
// here is never read from the JSON.
constexpr Key kKeys[] = {
    {"gitVersion", &C::gitVersion},     {"CHANNEL", &C::channelName},       {"HotUpdate", &C::updateURL},
    {"HotUpdateFallback", &C::updateFallbackURL}, {"DownloadURL", &C::downloadURL}, {"UploadURL", &C::uploadURL},
    {"OperationURL", &C::operationURL}, {"ProxyURL", &C::proxyURL},         {"AppMarket", &C::appMarket},
    {"ServerUrl", &C::serverUrl},       {"Domain", &C::domain},             {"AppChannel", &C::appChannel},
    {"CustomData", &C::customData},
};

void Replace(GameConfig::Text& field, const std::string& replacement) {
  if (!field || field->empty()) field = replacement;
}
}  // namespace

// An empty function is ignored, so the source stays callable. A new source counts from the next
// Load; a record already loaded keeps its version.
void GameConfig::SetApplicationVersionSource(std::function<std::string()> source) {
  if (source) VersionSource() = std::move(source);
}

void GameConfig::Load() {
  auto record = std::make_shared<Configuration>();
  config = record;  // from here on CheckLoad does not load again, whatever the outcome

  auto asset = vd::Resources::Load<vd::TextAsset>("Configuration");
  if (!asset) {
    Debug::LogError("[GameConfig] Failed to load game config file!");
    return;
  }
  std::string text = asset->text();
  asset.reset();
  vd::OutsideJson parsed = vd::ParseOutsideJson(text, "[GameConfig] game config file");
  if (parsed.fault == vd::OutsideJsonFault::TooDeep) return;  // logged; every setting stays unset
  const nlohmann::json root = std::move(parsed.value);
  if (root.is_discarded() || !root.is_object()) {
    Debug::LogError(root.is_discarded() ? "[GameConfig] Failed to parse game config file!"
                                        : "[GameConfig] Game config file is not a JSON object!");
    return;
  }

  // Filled aside and moved into the record only when complete. The raw text becomes content after
  // parsing has finished with it.
  Configuration read;
  read.content = std::move(text);
  for (const Key& k : kKeys) {
    auto it = root.find(k.name);
    // Skipping null keeps the setting unset; dump would turn it into the text "null".
    if (it == root.end() || it->is_null()) continue;
    // Strings bypass dump, which would add JSON quotes and escapes; the number 12 becomes "12".
    read.*k.field = it->is_string() ? it->get<std::string>() : it->dump();
  }
  // The version source runs on every load that gets this far, even when gitVersion is present,
  // because the argument is evaluated before Replace looks at the field.
  Replace(read.gitVersion, VersionSource()());
  Replace(read.channelName, "No Channel");
  Replace(read.updateURL, "");
  Replace(read.appMarket, "");
  Replace(read.serverUrl, "No ServerUrl");
  Replace(read.domain, "No Domain");
  Replace(read.appChannel, "");
  Replace(read.customData, "");
  *record = std::move(read);
}

// Tests only whether a record exists, so after a failed load the getters keep answering nullopt
// until Load is called explicitly.
void GameConfig::CheckLoad() {
  if (!config) Load();
}

// Load sets config before it can return, so the dereference is valid even after a failure. The
// caller gets a copy, which a later Load does not change.
GameConfig::Text GameConfig::Get(Text Configuration::*field) {
  CheckLoad();
  return (*config).*field;
}

GameConfig::Text GameConfig::GetConfigContent() { return Get(&C::content); }
GameConfig::Text GameConfig::GitVersion() { return Get(&C::gitVersion); }
GameConfig::Text GameConfig::ChannelName() { return Get(&C::channelName); }
GameConfig::Text GameConfig::UpdateURL() { return Get(&C::updateURL); }
GameConfig::Text GameConfig::UpdateFallbackURL() { return Get(&C::updateFallbackURL); }
GameConfig::Text GameConfig::UploadURL() { return Get(&C::uploadURL); }
GameConfig::Text GameConfig::DownloadURL() { return Get(&C::downloadURL); }
GameConfig::Text GameConfig::OperationURL() { return Get(&C::operationURL); }
GameConfig::Text GameConfig::ProxyURL() { return Get(&C::proxyURL); }
GameConfig::Text GameConfig::AppMarket() { return Get(&C::appMarket); }
GameConfig::Text GameConfig::ServerUrl() { return Get(&C::serverUrl); }
GameConfig::Text GameConfig::Domain() { return Get(&C::domain); }
GameConfig::Text GameConfig::AppChannel() { return Get(&C::appChannel); }
GameConfig::Text GameConfig::CustomData() { return Get(&C::customData); }

}  // namespace ZV::Conf
