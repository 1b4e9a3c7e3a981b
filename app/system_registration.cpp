#include "system_registration.h"

#include "foundation/performance_manager.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui.h"
#include "shell/game_main.h"

void RegisterSystemComponentTypes() {
  vd::ui::RegisterComponentTypes();
  vandorill::RegisterShellComponentTypes();
}

void ConnectTouchReports() { vd::ui::EventSystem::SetTouchReport(&ZV::PerformanceManager::ReportTouch); }
