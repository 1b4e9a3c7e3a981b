// ZV.Conf.GameConfig offered to scripts.
#include "foundation/foundation_bind.h"
#include "foundation/game_config.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// Load and GetConfigContent are registered as functions, the individual settings as properties
// backed by the C++ getters, so reading a property can trigger the first load. CheckLoad, Current
// and SetApplicationVersionSource are not registered.
void BindGameConfig(lua_State* L) {
  using ZV::Conf::GameConfig;
  // The two constants are plain texts for scripts; Load does not use them but asks for the
  // resource "Configuration". A new setting needs its getter listed here before scripts can read
  // it.
  Class<GameConfig>(L, "ZV.Conf.GameConfig")
      .Constant("ConfigFile", GameConfig::ConfigFile)
      .Constant("ConfigPath", GameConfig::ConfigPath)
      .Static("Load", &GameConfig::Load)
      .Static("GetConfigContent", &GameConfig::GetConfigContent)
      .StaticProperty("GitVersion", &GameConfig::GitVersion)
      .StaticProperty("ChannelName", &GameConfig::ChannelName)
      .StaticProperty("UpdateURL", &GameConfig::UpdateURL)
      .StaticProperty("UpdateFallbackURL", &GameConfig::UpdateFallbackURL)
      .StaticProperty("UploadURL", &GameConfig::UploadURL)
      .StaticProperty("DownloadURL", &GameConfig::DownloadURL)
      .StaticProperty("OperationURL", &GameConfig::OperationURL)
      .StaticProperty("ProxyURL", &GameConfig::ProxyURL)
      .StaticProperty("AppMarket", &GameConfig::AppMarket)
      .StaticProperty("ServerUrl", &GameConfig::ServerUrl)
      .StaticProperty("Domain", &GameConfig::Domain)
      .StaticProperty("AppChannel", &GameConfig::AppChannel)
      .StaticProperty("CustomData", &GameConfig::CustomData);
}

}  // namespace ZV::Script
