/*
 * Decides whether a sort unit takes pointer hits by scanning the raycasters on its object, and
 * registers that component type.
 */
#include "platform/ui/raycaster.h"

#include "platform/core/fields.h"
#include "platform/ui/canvas.h"

namespace vd::ui {

bool UnitTakesHits(const Canvas* unit) {
  if (!unit || !unit->sceneObject()) return false;
  bool found = false;
  for (const auto& c : unit->sceneObject()->components()) {
    auto* r = dynamic_cast<CanvasRaycaster*>(c.get());
    if (!r || r->IsDestroyed()) continue;
    if (r->isActiveAndEnabled()) return true;
    // A live raycaster that is not enabled turns the default yes into a no.
    found = true;
  }
  return !found;
}

void RegisterRaycasterTypes() { ComponentTypes::Register<CanvasRaycaster>("vd.UI.CanvasRaycaster"); }

}  // namespace vd::ui
