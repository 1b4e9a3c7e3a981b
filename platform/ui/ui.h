#pragma once
// The UI toolkit: rectangle layout, canvases, graphics (images, text), controls (buttons, sliders,
// text inputs), their events and the event system.
//
// RegisterComponentTypes() makes the toolkit's components creatable from scene files and
// templates, under these names:
//   "vd.RectTransform", "vd.Canvas", "vd.UI.Image", "vd.UI.Text",
//   "vd.UI.Button", "vd.UI.Slider", "vd.UI.InputField"
// and registers the methods that scene-set listeners may call on them:
//   "vd.SceneObject" "SetActive" (bool)
// Call it once at start-up, before the first scene is built; calling it again is harmless.
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_event.h"

namespace vd::ui {

void RegisterComponentTypes();

}  // namespace vd::ui
