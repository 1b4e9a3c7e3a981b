/*
 * Turns queued actions, touches, mouse state and key presses into calls on handler interfaces
 * found by walking up the scene hierarchy. Once a frame DeliverFrame feeds these inputs to
 * PressAt, Hover, Lift and Release, which raycast for a target, update that pointer's record and
 * then run handlers through Execute. The function-local State holds the pointers, the selection
 * and the action queue, and the public calls work on the same State, so immediate and per-frame
 * delivery can mix. Handlers may destroy objects, change the selection or call Reset, so targets
 * are held as Ref, pointer records as shared pointers, and state is often written before a handler
 * runs.
 */
#include "platform/ui/event_system.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

constexpr float kDefaultDragThreshold = 10;

struct PointerAction {
  bool down;
  Vector2 position;
};

// One pointer's record. `pressed` is kept apart from the data handed to handlers and decides
// whether a drag or a release has anything to do.
struct PointerState {
  PointerEventData data;
  bool pressed = false;
};
using PointerPtr = std::shared_ptr<PointerState>;  // held across handler calls, which may Reset

void DeliverFrame();

struct State {
  std::map<int, PointerPtr> pointers;
  Ref<SceneObject> selected;
  std::vector<PointerAction> queue;
  // The batch now being delivered. It is separate from queue so that an action posted by a handler
  // waits for the next frame instead of growing the list being walked.
  std::vector<PointerAction> delivering;
  bool joined = false;
  std::function<void()> touchReport;
  float dragThreshold = kDefaultDragThreshold;
};

// The state; the first use joins the frame loop's UI-events phase.
State& S() {
  static State s;
  // The flag is set before registering, so a nested call to S() during registration could not add
  // the handler twice. Reset leaves it set, because the registration stays in place.
  if (!s.joined) {
    s.joined = true;
    Engine::Get().AddPhaseHandler(Phase::UIEvents, DeliverFrame);
  }
  return s;
}

// Finds or creates the record for an id. It returns a shared pointer by value, so a caller's
// record stays valid even if a handler erases the map entry.
PointerPtr Pointer(int id) {
  auto& slot = S().pointers[id];
  if (!slot) {
    slot = std::make_shared<PointerState>();
    slot->data.pointerId = id;
  }
  return slot;
}

template <class H>
std::vector<H*> HandlersOn(SceneObject* go) {
  // The list is a snapshot of the active and enabled components that implement H. An object
  // inactive in the hierarchy yields none, which also makes the upward search pass over it.
  std::vector<H*> out;
  if (IsNone(go) || !go->activeInHierarchy()) return out;
  for (const auto& c : go->components())
    if (auto* h = dynamic_cast<H*>(c.get()); h && c->isActiveAndEnabled()) out.push_back(h);
  return out;
}

// The first object from `go` up through its ancestors that has a handler of type H.
template <class H>
SceneObject* EventHandlerObject(SceneObject* go) {
  if (IsNone(go)) return nullptr;
  for (Transform* t = go->transform(); t; t = t->parent())
    if (!HandlersOn<H>(t->sceneObject()).empty()) return t->sceneObject();
  return nullptr;
}

// Runs fn on every handler of the object; true when there was one. The object may be destroyed
// by a handler: the remaining ones still run only while their component lives.
template <class H, class F>
bool Execute(SceneObject* go, F&& fn) {
  // The list is fixed before the first call, so a handler added by another handler waits for the
  // next event. The result tells whether there were handlers at the start, even if some died
  // before their turn.
  auto handlers = HandlersOn<H>(go);
  std::vector<Ref<Component>> alive;
  // H is unrelated to Component, so this casts across to the component that implements it. Entry i
  // of alive guards entry i of handlers.
  for (H* h : handlers) alive.emplace_back(dynamic_cast<Component*>(h));
  for (size_t i = 0; i < handlers.size(); ++i)
    if (alive[i]) fn(*handlers[i]);
  return !handlers.empty();
}

template <class H, class F>
Ref<SceneObject> ExecuteHierarchy(SceneObject* go, F&& fn) {
  // The search stops at the nearest object with the handler; objects further up are not called.
  // The returned Ref lets the caller learn who took the event.
  Ref<SceneObject> target = EventHandlerObject<H>(go);
  if (target) Execute<H>(target.get(), fn);
  return target;
}

struct Drawn {
  Graphic* graphic;
  Rect rect;
};

// The canvas tree in drawing order, laid out top-down (one layout per object).
void CollectGraphics(Transform* t, const Rect& parentRect, bool isRoot, std::vector<Drawn>& out) {
  SceneObject* go = t->sceneObject();
  if (!go->activeInHierarchy()) return;
  if (auto* c = go->GetComponent<Canvas>(); c && !c->enabled()) return;
  Rect rect = parentRect;
  if (!isRoot)
    if (auto* rt = go->GetComponent<RectTransform>()) rect = rt->Layout(parentRect);
  for (const auto& c : go->components())
    if (auto* g = dynamic_cast<Graphic*>(c.get()); g && !g->IsDestroyed()) out.push_back({g, rect});
  for (Transform* child : t->children()) CollectGraphics(child, rect, false, out);
}

// Handlers may destroy objects at once, so objects are held as handles across handler calls.

void ReportTouch() {
  auto& s = S();
  if (s.touchReport) s.touchReport();
}

bool IsSelfOrAncestor(SceneObject* maybeAncestor, SceneObject* go) {
  // The walk starts at go itself, so an object counts as its own ancestor. go must not be null.
  for (Transform* t = go->transform(); t; t = t->parent())
    if (t->sceneObject() == maybeAncestor) return true;
  return false;
}

// The objects from `from` up to, not including, `stop` (all of them when stop is none).
std::vector<Ref<SceneObject>> Chain(SceneObject* from, SceneObject* stop) {
  std::vector<Ref<SceneObject>> out;
  if (IsNone(from)) return out;
  for (Transform* t = from->transform(); t && t->sceneObject() != stop; t = t->parent()) out.emplace_back(t->sceneObject());
  return out;
}

// Moves the pointer's entered object to `now`: exits from the old one, enters to the new one.
void Enter(const PointerPtr& p, const Ref<SceneObject>& now) {
  Ref<SceneObject> old = p->data.pointerEnter;
  if (old.get() == now.get()) return;
  // Finds the nearest object that is the old one or its ancestor and also contains the new one.
  // Moving from panel/A to panel/B gives panel, so A exits and B enters. Moving from a button's
  // label to the button gives the button, so the label exits and nothing enters. With no shared
  // object both chains run to the root.
  SceneObject* common = nullptr;
  if (old && now)
    for (Transform* t = old->transform(); t && !common; t = t->parent())
      if (IsSelfOrAncestor(t->sceneObject(), now.get())) common = t->sceneObject();
  auto exits = Chain(old.get(), common);
  auto enters = Chain(now.get(), common);
  // Both chains are built and the new object stored before any handler runs, so handlers read the
  // new pointerEnter and changes they make to the hierarchy do not alter who is called.
  p->data.pointerEnter = now;
  for (const auto& go : exits) Execute<IPointerExitHandler>(go.get(), [&](IPointerExitHandler& h) { h.OnPointerExit(p->data); });
  for (const auto& go : enters)
    Execute<IPointerEnterHandler>(go.get(), [&](IPointerEnterHandler& h) { h.OnPointerEnter(p->data); });
}

// Where the current hit lies: a collider's point, else the screen point.
Vector3 HitWorldPosition(const PointerRaycast& raycast, Vector2 screenPoint) {
  return raycast.collider ? raycast.worldPosition : Vector3{screenPoint.x, screenPoint.y, 0};
}

// Down on `go` (the raycast's hit, or the object pressed directly).
void Press(const PointerPtr& p, Vector2 position, const Ref<SceneObject>& hit, const Ref<SceneObject>& go,
           PointerEventData::InputButton button = PointerEventData::InputButton::Left,
           const PointerRaycast& raycast = {}) {
  ReportTouch();
  auto& s = S();
  // Compares the nearest selectable object with the selection, so pressing a child of the selected
  // control keeps it selected, while pressing empty space clears it. This comes before the down
  // handlers, where a control may select itself.
  SceneObject* selectable = EventHandlerObject<ISelectHandler>(go.get());
  if (selectable != s.selected.get()) EventSystem::SetSelectedSceneObject(nullptr);
  PointerEventData& d = p->data;
  d.button = button;
  d.position = d.pressPosition = position;
  d.delta = {};
  d.pointerCurrentRaycast = hit;
  d.pointerCurrentWorldPosition = HitWorldPosition(raycast, position);
  d.pointerPressRaycast = raycast;
  // The record may still carry an earlier press, since a mouse release keeps the pointer. Old
  // targets and flags are cleared so that down handlers do not see them.
  d.pointerPress.reset();
  d.eligibleForClick = false;
  d.pointerDrag.reset();
  d.dragging = false;
  d.useDragThreshold = true;
  d.scrollDelta = {};
  p->pressed = true;
  Ref<SceneObject> pressed = ExecuteHierarchy<IPointerDownHandler>(go.get(), [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
  // With no down handler up the chain, the press belongs to the nearest click handler, so an
  // object that only handles clicks can still be clicked.
  if (!pressed) pressed = EventHandlerObject<IPointerClickHandler>(go.get());
  d.pointerPress = pressed;
  // Set after the down handlers, so a value they wrote here is overwritten.
  // OnInitializePotentialDrag runs later and its changes last.
  d.eligibleForClick = true;
  // Searched from the hit object, independently of pointerPress, so a button inside a draggable
  // list can be the pressed object while the list is the drag object.
  d.pointerDrag = EventHandlerObject<IDragHandler>(go.get());
  if (d.pointerDrag)
    Execute<IInitializePotentialDragHandler>(d.pointerDrag.get(),
                                             [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(d); });
}

// A move of a held pointer: the drag begins past the threshold, then follows every move.
void ProcessDrag(const PointerPtr& p) {
  PointerEventData& d = p->data;
  // A zero delta ends here, so a finger resting in place causes no OnDrag calls even after the
  // drag has begun.
  if (!p->pressed || !d.pointerDrag || (d.delta.x == 0 && d.delta.y == 0)) return;
  if (!d.dragging) {
    const float threshold = S().dragThreshold;
    const Vector2 away = d.position - d.pressPosition;
    // Squared lengths are compared, which needs no square root. With threshold 10, an offset of
    // (6, 7) gives 85 < 100 and waits, while (6, 8) gives 100 and begins. A threshold of 0 lets
    // every move through.
    if (d.useDragThreshold && away.x * away.x + away.y * away.y < threshold * threshold) return;
    Ref<SceneObject> target = d.pointerDrag;
    Execute<IBeginDragHandler>(target.get(), [&](IBeginDragHandler& h) { h.OnBeginDrag(d); });
    // Set after the begin handlers, so they still see dragging as false.
    d.dragging = true;
    d.eligibleForClick = false;
    // The pressed object, when another takes the drag, is released now (without a click).
    if (d.pointerPress && d.pointerPress.get() != target.get()) {
      // The press is cleared before its up handler runs, so the later Release finds no pressed
      // object and does not send a second up.
      Ref<SceneObject> pressed = d.pointerPress;
      d.pointerPress.reset();
      Execute<IPointerUpHandler>(pressed.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
    }
  }
  // Checked again because a begin or up handler may have cleared the drag object.
  if (d.pointerDrag) Execute<IDragHandler>(d.pointerDrag.get(), [&](IDragHandler& h) { h.OnDrag(d); });
}

// Up, with `over` the object now under the pointer; true when a click was delivered.
bool Release(const PointerPtr& p, Vector2 position, const Ref<SceneObject>& over, bool click = true) {
  if (!p->pressed) return false;
  // Cleared before any handler, so a nested release of the same pointer returns at once.
  p->pressed = false;
  PointerEventData& d = p->data;
  d.delta = position - d.position;
  d.position = position;
  d.pointerCurrentRaycast = over;
  Execute<IPointerUpHandler>(d.pointerPress.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
  bool clicked = false;
  // A click needs the click handler above `over` to be the pressed object itself. Pressing a
  // button's label and releasing on its icon clicks, as both lead to the button. An object that
  // took the down but has no click handler gets no click.
  if (click && d.pointerPress && d.eligibleForClick &&
      EventHandlerObject<IPointerClickHandler>(over.get()) == d.pointerPress.get())
    clicked = Execute<IPointerClickHandler>(d.pointerPress.get(), [&](IPointerClickHandler& h) { h.OnPointerClick(d); });
  d.pointerPress.reset();
  d.eligibleForClick = false;
  // The drag object and its state are copied out and pointerDrag cleared before the drop and end
  // handlers, which therefore see no pointerDrag but still see dragging as true.
  Ref<SceneObject> dragged = d.pointerDrag;
  const bool ended = d.dragging;
  d.pointerDrag.reset();
  if (dragged && ended && click)
    ExecuteHierarchy<IDropHandler>(over.get(), [&](IDropHandler& h) { h.OnDrop(d); });
  if (dragged && ended) Execute<IEndDragHandler>(dragged.get(), [&](IEndDragHandler& h) { h.OnEndDrag(d); });
  d.dragging = false;
  return clicked;
}

// The pointer leaves: released (with or without a click), exits, and is forgotten.
void Lift(int id, Vector2 position, bool click) {
  PointerPtr p = Pointer(id);
  // The target is found before the up handlers run, since they may move or destroy what lies under
  // the pointer.
  Ref<SceneObject> over = EventSystem::RaycastTop(position);
  Release(p, position, over, click);
  Enter(p, Ref<SceneObject>());
  auto& pointers = S().pointers;
  // A handler may have called Reset and started a new press under the same id. Comparing the
  // records keeps that newer one from being erased.
  if (auto it = pointers.find(id); it != pointers.end() && it->second == p) pointers.erase(it);
}

// The pointer stays: position, delta and what it is over.
void Hover(const PointerPtr& p, Vector2 position) {
  PointerRaycast raycast = EventSystem::RaycastTopResult(position);
  Ref<SceneObject> over = raycast.sceneObject;
  // The delta must be taken before the position is overwritten. On a new record it is measured
  // from the default position.
  p->data.delta = position - p->data.position;
  p->data.position = position;
  p->data.pointerCurrentRaycast = over;
  p->data.pointerCurrentWorldPosition = HitWorldPosition(raycast, position);
  // Enter and exit come before the drag. If one of their handlers releases the pointer,
  // ProcessDrag sees pressed as false and does nothing.
  Enter(p, over);
  ProcessDrag(p);
}

void PressAt(const PointerPtr& p, Vector2 position, PointerEventData::InputButton button) {
  // The unfinished press is released at its last known position, so it may still deliver a click
  // there.
  if (p->pressed) Release(p, p->data.position, EventSystem::RaycastTop(p->data.position));
  PointerRaycast raycast = EventSystem::RaycastTopResult(position);
  Ref<SceneObject> hit = raycast.sceneObject;
  // Stored before Enter so that enter and exit handlers read the new position; Press sets it
  // again.
  p->data.position = position;
  Enter(p, hit);
  Press(p, position, hit, hit, button, raycast);
}

void DeliverTouches() {
  using input::Input;
  using input::TouchPhase;
  // Touches are copied first, so the loops below do not depend on the input state while handlers
  // run.
  std::vector<input::Touch> touches;
  for (int i = 0; i < Input::touchCount(); ++i) touches.push_back(Input::GetTouch(i));
  // Fingers that vanished without ending (input was reset) leave without a click.
  std::vector<int> gone;
  // Only ids are gathered here, because Lift erases from this map and would break the iteration.
  // The test id >= 0 leaves out the mouse pointer, which is -1.
  for (const auto& entry : S().pointers) {
    const int id = entry.first;
    auto same = [id](const input::Touch& t) { return t.fingerId == id; };
    if (id >= 0 && std::none_of(touches.begin(), touches.end(), same)) gone.push_back(id);
  }
  for (int id : gone) Lift(id, Pointer(id)->data.position, false);
  for (const input::Touch& t : touches) {
    switch (t.phase) {
      case TouchPhase::Began:
        PressAt(Pointer(t.fingerId), t.position, PointerEventData::InputButton::Left);
        break;
      case TouchPhase::Moved:
      // A still finger is processed too, because objects can move beneath it and need their enter
      // and exit calls.
      case TouchPhase::Stationary:
        Hover(Pointer(t.fingerId), t.position);
        break;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled:
        Lift(t.fingerId, t.position, t.phase == TouchPhase::Ended);
        break;
    }
  }
}

void DeliverMouse() {
  using input::Input;
  if (!Input::mousePresent() || Input::touchCount() > 0) return;
  const Vector2 at = Input::mousePosition();
  PointerPtr p = Pointer(EventSystem::kMousePointerId);
  if (Input::GetMouseButtonDown(0)) {
    // PressAt does its own raycast and enter step, so Hover is skipped in the frame of the down.
    PressAt(p, at, PointerEventData::InputButton::Left);
    return;
  }
  Hover(p, at);
  if (const Vector2 wheel = Input::mouseScrollDelta(); wheel.x != 0 || wheel.y != 0) {
    // The wheel value is set just for the scroll handlers and then zeroed, so later events do not
    // carry an old turn.
    p->data.scrollDelta = wheel;
    ExecuteHierarchy<IScrollHandler>(p->data.pointerCurrentRaycast.get(), [&](IScrollHandler& h) { h.OnScroll(p->data); });
    p->data.scrollDelta = {};
  }
  // Released, not lifted: the mouse is still over the object, so no exit is sent and its record
  // stays for the next frame. Hover has just refreshed the object under it.
  if (Input::GetMouseButtonUp(0)) Release(p, at, p->data.pointerCurrentRaycast);
}

// The arrow keys that went down this frame, each a move of the selected object.
void DeliverKeys() {
  using input::Input;
  using input::KeyCode;
  using Dir = AxisEventData::MoveDirection;
  static constexpr struct {
    KeyCode key;
    Dir dir;
    Vector2 vector;
  } kMoves[] = {{KeyCode::ArrowLeft, Dir::Left, {-1, 0}},
                {KeyCode::ArrowUp, Dir::Up, {0, 1}},
                {KeyCode::ArrowRight, Dir::Right, {1, 0}},
                {KeyCode::ArrowDown, Dir::Down, {0, -1}}};
  for (const auto& m : kMoves) {
    // The selection is read anew for each key. If Left and Up go down in one frame and the Left
    // move selects another object, the Up move goes to that one.
    if (!Input::GetKeyDown(m.key) || !S().selected) continue;
    Ref<SceneObject> selected = S().selected;
    AxisEventData axis{m.dir, m.vector};
    ExecuteHierarchy<IMoveHandler>(selected.get(), [&](IMoveHandler& h) { h.OnMove(axis); });
  }
  if (Input::GetKeyDown(KeyCode::Return) && S().selected) {
    Ref<SceneObject> selected = S().selected;
    ExecuteHierarchy<ISubmitHandler>(selected.get(), [](ISubmitHandler& h) { h.OnSubmit(); });
  }
  if (Input::GetKeyDown(KeyCode::Escape) && S().selected) {
    Ref<SceneObject> selected = S().selected;
    ExecuteHierarchy<ICancelHandler>(selected.get(), [](ICancelHandler& h) { h.OnCancel(); });
  }
}

void DeliverFrame() {
  auto& s = S();
  if (s.selected) {
    Ref<SceneObject> selected = s.selected;
    Execute<IUpdateSelectedHandler>(selected.get(), [](IUpdateSelectedHandler& h) { h.OnUpdateSelected(); });
  }
  // Counted before this frame's input is delivered, so it covers presses from earlier frames; a
  // press made below reports itself in Press.
  bool held = input::Input::touchCount() > 0;
  for (const auto& [id, p] : s.pointers) held = held || p->pressed;
  if (held) ReportTouch();  // held down from an earlier frame, or a finger on the screen
  // Swapping moves the posted actions out and gives queue the emptied list, so both lists reuse
  // their storage from frame to frame.
  s.delivering.swap(s.queue);
  for (const PointerAction& a : s.delivering) {
    if (a.down)
      EventSystem::PointerDown(a.position);
    else
      EventSystem::PointerUp(a.position);
  }
  s.delivering.clear();
  DeliverTouches();
  DeliverMouse();
  DeliverKeys();
}

void Post(bool down, Vector2 position) { S().queue.push_back({down, position}); }

}  // namespace

std::vector<Graphic*> EventSystem::RaycastAll(Vector2 screenPoint) {
  return Canvas::HitGraphics(screenPoint);
}

void EventSystem::RaycastAll(Vector2 screenPoint, std::vector<Graphic*>& results) {
  Canvas::HitGraphics(screenPoint, results);
}

SceneObject* EventSystem::RaycastTop(Vector2 screenPoint) { return RaycastTopResult(screenPoint).sceneObject.get(); }

PointerRaycast EventSystem::RaycastTopResult(Vector2 screenPoint) {
  auto hits = RaycastAll(screenPoint);
  // A graphic wins over any collider, however near. The other fields keep their defaults, so
  // collider stays false and the world position is taken from the screen point.
  if (!hits.empty()) return {Ref<SceneObject>(hits.front()->sceneObject())};
  return RaycastScene(screenPoint);
}

PointerRaycast EventSystem::RaycastScene(Vector2 screenPoint) {
  render::Camera* camera = render::Camera::main();
  if (!camera || !camera->isActiveAndEnabled()) return {};
  if (!std::isfinite(screenPoint.x) || !std::isfinite(screenPoint.y)) return {};
  const Ray ray = camera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
  const float reach = camera->farClipPlane() - camera->nearClipPlane();
  // The ray is limited to the distance between the two planes: near 0.5 and far 100 give 99.5.
  // Written as a negated test, it also rejects NaN along with zero and negative reach.
  if (!(reach > 0)) return {};
  std::optional<RaycastHit> hit = Physics::Raycast(ray, reach);
  if (!hit || !hit->collider) return {};
  PointerRaycast out;
  out.sceneObject = hit->collider->sceneObject();
  out.collider = true;
  out.worldPosition = hit->point;
  out.distance = hit->distance;
  return out;
}

void EventSystem::PointerDown(Vector2 screenPoint, PointerEventData::InputButton button) {
  PressAt(Pointer(kMousePointerId), screenPoint, button);
}

// Lift also forgets the mouse record, so the next frame with a mouse starts a new one and enters
// the object beneath it again. Without a preceding down, there is no up or click.
void EventSystem::PointerUp(Vector2 screenPoint) { Lift(kMousePointerId, screenPoint, true); }

void EventSystem::QueuePointerDown(Vector2 screenPoint) { Post(true, screenPoint); }
void EventSystem::QueuePointerUp(Vector2 screenPoint) { Post(false, screenPoint); }
void EventSystem::QueueClick(Vector2 screenPoint) {
  Post(true, screenPoint);
  Post(false, screenPoint);
}

float EventSystem::dragThreshold() { return S().dragThreshold; }

void EventSystem::SetDragThreshold(float units) { S().dragThreshold = units > 0 ? units : 0; }

void EventSystem::SetTouchReport(std::function<void()> report) { S().touchReport = std::move(report); }

SceneObject* EventSystem::currentSelectedSceneObject() { return S().selected.get(); }

void EventSystem::SetSelectedSceneObject(SceneObject* go) {
  auto& s = S();
  // A destroyed object is treated as null, so selecting one clears the selection.
  if (IsNone(go)) go = nullptr;
  if (s.selected.get() == go) return;
  Ref<SceneObject> old = s.selected;
  // Stored before the deselect handlers, so they read the new selection and a nested call made by
  // them starts from it.
  s.selected = go;
  Execute<IDeselectHandler>(old.get(), [](IDeselectHandler& h) { h.OnDeselect(); });
  // A deselect handler may have selected something else, and that nested call has already sent its
  // own events. The check keeps OnSelect from reaching an object that is no longer selected.
  if (s.selected.get() == go) Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
}

void EventSystem::Reset() {
  auto& s = S();
  // Dropping the map entries does not end records in use by running handlers, since their callers
  // hold shared pointers. The touch report is kept, and so is a batch already being delivered.
  s.pointers.clear();
  s.selected.reset();
  s.queue.clear();
  s.dragThreshold = kDefaultDragThreshold;
}

bool Click(SceneObject* go) {
  if (IsNone(go) || !go->activeInHierarchy()) return false;
  PointerPtr p = Pointer(EventSystem::kMousePointerId);
  // A press still held by the mouse pointer is finished first, as both share one record.
  if (p->pressed) Release(p, p->data.position, EventSystem::RaycastTop(p->data.position));
  Ref<SceneObject> target = go;
  // The same target is passed to the press and the release, so both searches start at one object.
  // For a button's label, both find the button and the click counts, unless a handler changes that
  // in between. Both positions are zero, so the release has no delta.
  Press(p, {}, Ref<SceneObject>(), target);
  return Release(p, {}, target);
}

bool Click(Component* target) { return target && !target->IsDestroyed() ? Click(target->sceneObject()) : false; }

}  // namespace vd::ui
