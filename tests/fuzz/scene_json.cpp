// Feeds arbitrary bytes as a scene file of the built-in resources ("Scenes/<name>.json"), loaded
// with the UI's component types known, then one frame run and every object destroyed: a scene
// loads or is refused with a line; nothing crashes, throws or recurses without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/resources.h"
#include "platform/core/scene_manager.h"
#include "platform/ui/ui.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string f = "/tmp/fuzz_scene_" + std::to_string(::getpid());
    std::filesystem::create_directories(f + "/Scenes");
    vd::ui::RegisterComponentTypes();
    return f;
  }();
  vd::Engine::Reset();
  vd::Resources::SetRoot(folder);
  vd::Resources::UnloadAll();
  std::FILE* f = std::fopen((folder + "/Scenes/fuzz.json").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (vd::SceneManager::LoadScene("fuzz")) vd::Engine::Get().StepFrame(1.0f / 60.0f);
  return 0;
}
