#pragma once
// The UI toolkit: rectangle layout, canvases, graphics (images, raw images, text) and their
// meshes, masks and canvas groups, the canvases' batches (canvas_draw.h), controls (buttons,
// sliders, text inputs), their events and the event system.
//
// RegisterComponentTypes() makes the toolkit's components creatable from scene files and
// templates, under these names:
//   "vd.RectTransform", "vd.Canvas", "vd.UI.Image", "vd.UI.Text", "vd.UI.RawImage",
//   "vd.UI.Mask", "vd.UI.RectMask2D", "vd.CanvasGroup",
//   "vd.UI.Button", "vd.UI.Slider", "vd.UI.InputField", "vd.UI.Toggle", "vd.UI.Scrollbar",
//   "vd.UI.EventTrigger"
// (their fields: canvas.h, graphic.h, mask.h, controls.h, toggle.h, scrollbar.h, event_trigger.h)
// and registers the methods that scene-set listeners may call on them:
//   "vd.SceneObject" "SetActive" (bool)
// Call it once at start-up, before the first scene is built; calling it again is harmless. The
// layout components and the raycaster register through their own functions (layout.h,
// raycaster.h).
#include "platform/ui/canvas.h"
#include "platform/ui/canvas_draw.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/graphic.h"
#include "platform/ui/layout.h"
#include "platform/ui/mask.h"
#include "platform/ui/object_path.h"
#include "platform/ui/raycaster.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_event.h"
#include "platform/ui/vertex_list.h"

namespace vd::ui {

void RegisterComponentTypes();

}  // namespace vd::ui
