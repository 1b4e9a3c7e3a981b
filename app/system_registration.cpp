#include "system_registration.h"

#include "shell/game_main.h"

void RegisterSystemComponentTypes() { vandorill::RegisterShellComponentTypes(); }
