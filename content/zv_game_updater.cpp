// Placeholder until the content updater is built: its engineer replaces this file.
#include "content/zv_game_updater.h"

#include "platform/core/log.h"

namespace ZV {

void ZVGameUpdater::BeginUpdate() { vd::Log::Warning("[ZVGameUpdater] not built yet"); }

bool ZVGameUpdater::IsUpdating() const { return false; }

}  // namespace ZV
