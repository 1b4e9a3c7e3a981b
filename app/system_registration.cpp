#include "system_registration.h"

#include "content/content_bind.h"
#include "foundation/foundation_bind.h"
#include "foundation/performance_manager.h"
#include "network/network_bind.h"
#include "platform/audio/audio.h"
#include "platform/lua/engine_bind.h"
#include "platform/physics/physics.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui.h"
#include "script_host/bind_lists.h"
#include "shell/game_main.h"
#include "shell/shell_bind.h"

void RegisterSystemComponentTypes() {
  vd::ui::RegisterComponentTypes();
  vd::physics::RegisterComponentTypes();
  vd::audio::RegisterComponentTypes();
  vandorill::RegisterShellComponentTypes();
}

void RegisterSystemBindLists() {
  using namespace ZV::Script::Exports;
  ZV::Script::SetExportedBindLists({
      {"Engine", EngineBindList()},
      {"Foundation", FoundationBindList()},
      {"Content", ContentBindList()},
      {"Network", NetworkBindList()},
      {"Shell", ShellBindList()},
  });
}

void ConnectTouchReports() { vd::ui::EventSystem::SetTouchReport(&ZV::PerformanceManager::ReportTouch); }
