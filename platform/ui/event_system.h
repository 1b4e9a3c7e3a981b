#pragma once
// The UI event system: which graphic is under the pointer, and pointer events to the controls.
//
// Raycast: the root canvases are taken front to back (Canvas::RootCanvasesFrontToBack); within one,
// graphics later in the hierarchy (depth first, children after their parent, in sibling order)
// are drawn later and so lie in front. A graphic is hit when Graphic::Raycast says so (see
// graphic.h for the conditions).
//
// Pointer events go to handler interfaces that components implement. An event aimed at an object
// goes to the first object, from it up through its ancestors, that has an active and enabled
// component with the handler, and there to every such component (so a click on a button's label
// reaches the button). A press:
//   down  the topmost graphic's object is hit; the selection is cleared when the press is not on
//         the selected object; IPointerDownHandler runs; the object that handled it (or, if none,
//         the one that would handle a click) becomes the pressed object;
//   up    IPointerUpHandler runs on the pressed object; when the object under the pointer leads
//         to the same click handler, IPointerClickHandler runs on it.
// Selection: SetSelectedSceneObject sends IDeselectHandler to the old and ISelectHandler to the new
// selected object; selectable controls select themselves on pointer down.
//
// Touches and the pointer (platform/input) are delivered in the frame's UI-events phase, one
// pointer per finger (pointerId = the finger id) and the mouse pointer (kMousePointerId):
//   Began       enter/exit to the object under the finger, then down as above
//   Moved, Stationary  position and delta; enter/exit follow the object under the finger
//   Ended       up and click as above, then exit from what the finger had entered
//   Cancelled   up without a click, then exit
// Enter and exit go to every object from the one entered (or left) up to, not including, the
// first ancestor it shares with the other. The mouse counts only in frames without touches and
// once a pointer event was posted: it hovers (enter/exit) and presses with its left button.
// Drags: at the down, the first object from the pressed one up that has an IDragHandler becomes
// the pointer's drag object (pointerDrag), and IInitializePotentialDragHandler runs on it (a
// handler may turn useDragThreshold off). Once the pointer, moving while held, is at least the
// drag threshold (SetDragThreshold, default 10 screen units; 0 or useDragThreshold off: any move)
// away from where it was pressed, IBeginDragHandler runs on the drag object, `dragging` is set
// and the press can no longer click (a pressed object other than the drag object gets its up at
// once); then, in that move and every later one, IDragHandler runs.
// At the release (wherever the pointer is; a cancelled touch too), after the up, IEndDragHandler
// runs on the drag object when the drag had begun; before it, at a release (not a cancelled touch)
// of a begun drag, IDropHandler runs on the first object from the one under the pointer up that
// has the handler.
// Scroll: a mouse wheel turn (input's mouseScrollDelta) runs IScrollHandler, with scrollDelta
// set, on the first object from the one under the mouse up that has the handler.
// pointerCurrentWorldPosition is where the current hit lies: a collider's hit point, or for a UI
// graphic the screen point (x, y, 0).
// Cancel: when the back key (KeyCode::Escape) goes down, ICancelHandler runs on the selected
// object (or its nearest ancestor with the handler). The same way, an arrow key going down runs
// IMoveHandler (moveDir and moveVector set; one move per press, no repeat while held) and the
// Enter key (KeyCode::Return) going down runs ISubmitHandler.
// Every frame, first in that phase, IUpdateSelectedHandler runs on the selected object itself.
// Then come queued actions (QueuePointerDown / QueuePointerUp / QueueClick, posted since the last
// frame, in the order posted), the touches in their order, the mouse, and the keys (move, submit,
// cancel). PointerDown / PointerUp deliver at once as the mouse pointer, like a touch (enter and
// down, then up, click and exit), and Click(object) presses an object directly (no raycast, no
// enter or exit), for tests and tools. A second down of one pointer releases its first. The event
// system joins the frame loop on its first use. Main thread only.
#include <functional>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {

class Graphic;
class Button;

// What a pointer hit: a graphic's object, or a collider's (through the main camera) with the point
// where the camera's ray met it.
struct PointerRaycast {
  Ref<SceneObject> sceneObject;
  bool collider = false;  // the hit is a collider's
  Vector3 worldPosition;  // colliders only: where the ray entered it
  float distance = 0;     // colliders only: along the ray from the camera
  bool isValid() const { return sceneObject.get() != nullptr; }
};

struct PointerEventData {
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  InputButton button = InputButton::Left;
  int pointerId = -1;  // the finger id; -1 for the mouse pointer and direct presses
  Vector2 position;
  Vector2 delta;  // since the last frame
  Vector2 pressPosition;
  Ref<SceneObject> pointerEnter;           // the object the pointer entered last (none once it left)
  Ref<SceneObject> pointerCurrentRaycast;  // the object of the topmost graphic hit (none for a direct press)
  Ref<SceneObject> pointerPress;           // the object that received the press
  PointerRaycast pointerPressRaycast;      // what the press hit (none for a direct press)
  Vector3 pointerCurrentWorldPosition;     // where the current hit lies (see above)
  bool eligibleForClick = false;
  Ref<SceneObject> pointerDrag;  // the object that takes this press's drag (none without one)
  bool dragging = false;         // the drag has begun
  bool useDragThreshold = true;
  Vector2 scrollDelta;  // the wheel's turn, in scroll events
};

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IPointerEnterHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerEnter(PointerEventData& data) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerExit(PointerEventData& data) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnEndDrag(PointerEventData& data) = 0;
};
class IScrollHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnScroll(PointerEventData& data) = 0;
};
// A move asked by the arrow keys.
struct AxisEventData {
  enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };
  MoveDirection moveDir = MoveDirection::None;
  Vector2 moveVector;  // a unit step: left (-1, 0), up (0, 1), right (1, 0), down (0, -1)
};

class IDropHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrop(PointerEventData& data) = 0;
};
class IUpdateSelectedHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnUpdateSelected() = 0;
};
class IMoveHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnMove(AxisEventData& data) = 0;
};
class ISubmitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSubmit() = 0;
};
class ICancelHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnCancel() = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSelect() = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDeselect() = 0;
};

class EventSystem {
 public:
  static constexpr int kMousePointerId = -1;

  // Graphics under the point, front first.
  static std::vector<Graphic*> RaycastAll(Vector2 screenPoint);
  // The same into a reused list (cleared first), allocating nothing once it has grown.
  static void RaycastAll(Vector2 screenPoint, std::vector<Graphic*>& results);
  // The object of the frontmost graphic under the point; when no graphic is there, the object of
  // the nearest collider that the main camera's ray through the point meets (within its far
  // plane, on the default raycast layers); null when none.
  static SceneObject* RaycastTop(Vector2 screenPoint);
  // The same as a full result.
  static PointerRaycast RaycastTopResult(Vector2 screenPoint);
  // Only the colliders, through the main camera.
  static PointerRaycast RaycastScene(Vector2 screenPoint);

  // Immediate delivery.
  static void PointerDown(Vector2 screenPoint, PointerEventData::InputButton button = PointerEventData::InputButton::Left);
  static void PointerUp(Vector2 screenPoint);
  // Queued for the next frame's UI-events phase, in the order posted.
  static void QueuePointerDown(Vector2 screenPoint);
  static void QueuePointerUp(Vector2 screenPoint);
  static void QueueClick(Vector2 screenPoint);  // a down and an up at the same point

  // How far (screen units) a held pointer moves before its drag begins; negative and NaN read as 0.
  static float dragThreshold();
  static void SetDragThreshold(float units);

  static SceneObject* currentSelectedSceneObject();
  static void SetSelectedSceneObject(SceneObject* go);
  // Forgets the pointers and the selection without sending events, and sets the drag threshold
  // back to its default (tests, between engine resets).
  static void Reset();

  // Who learns of touches: called on every press (direct, queued, a finger's, the mouse's or an
  // object's Click) and once in each later frame's UI-events phase while a pointer stays down or a
  // finger touches the screen. Null for nobody.
  static void SetTouchReport(std::function<void()> report);
};

// Presses and releases the object directly, as a pointer would: down, up and click handlers of the
// object (or its nearest ancestor with them). True when a click handler received the click.
// Nothing happens for an object that is null, destroyed or inactive in the hierarchy.
bool Click(SceneObject* go);
bool Click(Component* target);

}  // namespace vd::ui
