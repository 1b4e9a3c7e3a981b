#pragma once
// Which canvases pointer hits look into.
//
// CanvasRaycaster sits on the object of a sort unit (a root canvas, or a nested canvas that sorts
// on its own; canvas.h) and lets pointer hits reach that unit's graphics while it is enabled.
// The rule, kept for scenes written before the component existed: a unit whose object has no
// CanvasRaycaster is hit as if it had an enabled one; a unit whose object has one is hit only while
// one of them is active and enabled. So turning a unit's raycaster off makes its graphics let the
// pointer through to what lies behind, while they are still drawn. A nested canvas that does not
// sort on its own is part of its parent's unit and goes with that unit's raycaster.
//
// Scene form: {"type": "vd.UI.CanvasRaycaster"}.
#include <string>

#include "platform/core/scene.h"

namespace vd::ui {

class Canvas;

class CanvasRaycaster : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.CanvasRaycaster"; }
};

// True when pointer hits look into the sort unit (the rule above).
bool UnitTakesHits(const Canvas* unit);

// Makes the component creatable from scene files and templates.
void RegisterRaycasterTypes();

}  // namespace vd::ui
