#pragma once
// ZV::Conf::GameConfig: the application configuration, read from the built-in text resource
// "Configuration" (a JSON object of texts) and handed out through static getters.
//
// Rules:
// - Every getter loads first when nothing has been loaded yet (CheckLoad); Load may be called again
//   at any time and replaces the record (holders of the old record keep the old values).
// - Keys are matched exactly. Eight settings get a replacement when their key is missing, null or
//   empty: gitVersion (the application's version), channelName ("No Channel"), updateURL,
//   appMarket, appChannel, customData (empty texts), serverUrl ("No ServerUrl"), domain ("No
//   Domain"). The other five stay unset (nullopt) when missing or null, empty when empty.
// - A text value is taken as it is; any other value as its JSON text (true, 12, {"a":1}).
// - A failed load leaves every setting unset, content included, and logs one error line: a missing
//   resource, a text that does not parse, or a top level that is not an object. Load never throws.
// Main thread only; no locks.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ZV::Conf {

class GameConfig {
 public:
  using Text = std::optional<std::string>;

  static constexpr const char* ConfigFile = "Configuration.json";
  static constexpr const char* ConfigPath = "Assets/Resources/Configuration.json";

  struct Configuration {
    Text content;
    Text gitVersion;
    Text channelName;
    Text updateURL;
    Text uploadURL;
    Text downloadURL;
    Text operationURL;
    Text proxyURL;
    Text appMarket;
    Text serverUrl;
    Text updateFallbackURL;
    Text domain;
    Text appChannel;
    Text customData;
  };

  static void Load();
  static void CheckLoad();

  static Text GetConfigContent();
  static Text GitVersion();
  static Text ChannelName();
  static Text UpdateURL();
  static Text UpdateFallbackURL();
  static Text UploadURL();
  static Text DownloadURL();
  static Text OperationURL();
  static Text ProxyURL();
  static Text AppMarket();
  static Text ServerUrl();
  static Text Domain();
  static Text AppChannel();
  static Text CustomData();

  // The current record; null before the first load.
  static std::shared_ptr<const Configuration> Current() { return config; }

  // Where the application's version text comes from (the platform's application settings).
  static void SetApplicationVersionSource(std::function<std::string()> source);

 private:
  static Text Get(Text Configuration::*field);
  static inline std::shared_ptr<const Configuration> config;
};

}  // namespace ZV::Conf
