// Feeds arbitrary bytes as a scene file of the built-in resources ("Scenes/<name>.json"), loaded
// with the UI's component types and the framework's controls known, then one frame run and every object destroyed: a scene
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
#include "platform/core/fields.h"
#include "platform/ui/ui.h"
#include "presentation/empty4raycast.h"
#include "presentation/zv_button.h"
#include "presentation/zv_slider.h"
#include "presentation/zv_toggle.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string f = "/tmp/fuzz_scene_" + std::to_string(::getpid());
    std::filesystem::create_directories(f + "/Scenes");
    vd::ui::RegisterComponentTypes();
    vd::ComponentTypes::Register<vd::ui::ZVButton>("vd.UI.ZVButton");
    vd::ComponentTypes::Register<vd::ui::ZVToggle>("vd.UI.ZVToggle");
    vd::ComponentTypes::Register<vd::ui::ZVSlider>("vd.UI.ZVSlider");
    vd::ComponentTypes::Register<vd::ui::Empty4RaycastOnly>("vd.UI.Empty4RaycastOnly");
    vd::ComponentTypes::Register<vd::ui::Empty4RaycastWithClick>("vd.UI.Empty4RaycastWithClick");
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
