// Feeds arbitrary bytes as the built-in configuration ("Configuration.json") and as the two
// tuning assets, read through the built-in resources from a folder of their own: every getter
// answers a text or none, every tuning field a value or its default; nothing crashes or throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/game_config.h"
#include "foundation/performance_data.h"
#include "platform/core/resources.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = "/tmp/fuzz_config_" + std::to_string(::getpid());
    std::filesystem::create_directories(f);
    vd::Resources::SetRoot(f);
    return f;
  }();
  return folder;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen((Folder() + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ZV::Conf::GameConfig;
  Write("Configuration.json", data, size);
  Write("ZVPowerSaveData.json", data, size);
  Write("ZVResourceData.json", data, size);
  vd::Resources::UnloadAll();
  GameConfig::Load();
  for (auto get : {&GameConfig::GetConfigContent, &GameConfig::GitVersion, &GameConfig::ChannelName,
                   &GameConfig::UpdateURL, &GameConfig::ServerUrl, &GameConfig::Domain, &GameConfig::AppChannel})
    (void)get();
  (void)ZV::Performance::ZVPowerSaveData::Load("ZVPowerSaveData");
  (void)ZV::Performance::ZVResourceData::Load("ZVResourceData");
  return 0;
}
