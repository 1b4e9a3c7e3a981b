#include "system_registration.h"

#include "content/content_bind.h"
#include "foundation/foundation_bind.h"
#include "foundation/performance_manager.h"
#include "network/network_bind.h"
#include "platform/core/fields.h"
#include "platform/anim/state_animator.h"
#include "platform/audio/audio.h"
#include "platform/lua/engine_bind.h"
#include "platform/physics/physics.h"
#include "platform/render/renderers.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui.h"
#include "presentation/indirect_light_asset.h"
#include "presentation/zv_animator.h"
#include "presentation/post_process_stack.h"
#include "presentation/presentation_bind.h"
#include "presentation/system_shaders.h"
#include "script_host/bind_lists.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_seldom.h"
#include "shell/game_main.h"
#include "shell/shell_bind.h"

void RegisterSystemComponentTypes() {
  vd::render::RegisterComponentTypes();
  vd::ui::RegisterComponentTypes();
  vd::physics::RegisterComponentTypes();
  vd::audio::RegisterComponentTypes();
  vd::anim::RegisterMotionTypes();
  vandorill::RegisterShellComponentTypes();
  ZV::Render::RegisterPresentationComponentTypes();
  ZV::Render::RegisterPresentationDataAssetTypes();
  ZV::Animation::RegisterAnimatorTypes();
  ZV::Render::RegisterSystemShaders();
  vd::ComponentTypes::Register<ZvLuaComponentBase>("ZvLuaComponentBase");
  vd::ComponentTypes::Register<ZvLuaComponent>("ZvLuaComponent");
  vd::ComponentTypes::Register<ZvLuaSeldomComponentBase>("ZvLuaSeldomComponentBase");
  vd::ComponentTypes::Register<ZvLuaSeldomComponent>("ZvLuaSeldomComponent");
}

void RegisterSystemBindLists() {
  using namespace ZV::Script::Exports;
  ZV::Script::SetExportedBindLists({
      {"Engine", EngineBindList()},
      {"Foundation", FoundationBindList()},
      {"Content", ContentBindList()},
      {"Presentation", PresentationBindList()},
      {"Network", NetworkBindList()},
      {"Shell", ShellBindList()},
  });
}

void ConnectTouchReports() { vd::ui::EventSystem::SetTouchReport(&ZV::PerformanceManager::ReportTouch); }
