#include "system_registration.h"

#include "platform/ui/ui.h"
#include "shell/game_main.h"

void RegisterSystemComponentTypes() {
  vd::ui::RegisterComponentTypes();
  vandorill::RegisterShellComponentTypes();
}
