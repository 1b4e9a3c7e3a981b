#include "platform/ui/event_system.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

struct PointerAction {
  bool down;
  Vector2 position;
};

struct State {
  PointerEventData pointer;
  bool pressed = false;
  Ref<SceneObject> selected;
  std::vector<PointerAction> queue;
  std::vector<PointerAction> delivering;
  bool joined = false;
  std::function<void()> touchReport;
};

State& S() {
  static State s;
  return s;
}

template <class H>
std::vector<H*> HandlersOn(SceneObject* go) {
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
  auto handlers = HandlersOn<H>(go);
  std::vector<Ref<Component>> alive;
  for (H* h : handlers) alive.emplace_back(dynamic_cast<Component*>(h));
  for (size_t i = 0; i < handlers.size(); ++i)
    if (alive[i]) fn(*handlers[i]);
  return !handlers.empty();
}

template <class H, class F>
Ref<SceneObject> ExecuteHierarchy(SceneObject* go, F&& fn) {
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

void DeliverQueued();

// Joins the frame loop's UI-events phase, once.
void Join() {
  auto& s = S();
  if (s.joined) return;
  s.joined = true;
  Engine::Get().AddPhaseHandler(Phase::UIEvents, DeliverQueued);
}

void ReportTouch() {
  auto& s = S();
  if (!s.touchReport) return;
  Join();  // so that a pointer held down is reported in the frames that follow
  s.touchReport();
}

// Down on `go` (the raycast's hit, or the object pressed directly).
void Press(PointerEventData data, const Ref<SceneObject>& go) {
  ReportTouch();
  auto& s = S();
  SceneObject* selectable = EventHandlerObject<ISelectHandler>(go.get());
  if (selectable != s.selected.get()) EventSystem::SetSelectedSceneObject(nullptr);
  s.pointer = std::move(data);
  s.pressed = true;
  Ref<SceneObject> pressed = ExecuteHierarchy<IPointerDownHandler>(go.get(), [&](IPointerDownHandler& h) { h.OnPointerDown(s.pointer); });
  if (!pressed) pressed = EventHandlerObject<IPointerClickHandler>(go.get());
  s.pointer.pointerPress = pressed;
  s.pointer.eligibleForClick = true;
}

// Up, with `over` the object now under the pointer; true when a click was delivered.
bool Release(Vector2 position, const Ref<SceneObject>& over) {
  auto& s = S();
  if (!s.pressed) return false;
  s.pressed = false;
  PointerEventData& p = s.pointer;
  p.position = position;
  Execute<IPointerUpHandler>(p.pointerPress.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
  bool clicked = false;
  if (p.pointerPress && p.eligibleForClick && EventHandlerObject<IPointerClickHandler>(over.get()) == p.pointerPress.get())
    clicked = Execute<IPointerClickHandler>(p.pointerPress.get(), [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
  p = PointerEventData{};
  return clicked;
}

void DeliverQueued() {
  auto& s = S();
  if (s.pressed && s.touchReport) s.touchReport();  // held down from an earlier frame
  s.delivering.swap(s.queue);
  for (const PointerAction& a : s.delivering) {
    if (a.down)
      EventSystem::PointerDown(a.position);
    else
      EventSystem::PointerUp(a.position);
  }
  s.delivering.clear();
}

void Post(bool down, Vector2 position) {
  Join();
  S().queue.push_back({down, position});
}

}  // namespace

std::vector<Graphic*> EventSystem::RaycastAll(Vector2 screenPoint) {
  return Canvas::HitGraphics(screenPoint);
}

SceneObject* EventSystem::RaycastTop(Vector2 screenPoint) {
  auto hits = RaycastAll(screenPoint);
  return hits.empty() ? nullptr : hits.front()->sceneObject();
}

void EventSystem::PointerDown(Vector2 screenPoint, PointerEventData::InputButton button) {
  if (S().pressed) PointerUp(S().pointer.position);  // one pointer: a second down releases the first
  PointerEventData data;
  data.button = button;
  data.position = data.pressPosition = screenPoint;
  Ref<SceneObject> hit = RaycastTop(screenPoint);
  data.pointerCurrentRaycast = hit;
  Press(std::move(data), hit);
}

void EventSystem::PointerUp(Vector2 screenPoint) { Release(screenPoint, Ref<SceneObject>(RaycastTop(screenPoint))); }

void EventSystem::QueuePointerDown(Vector2 screenPoint) { Post(true, screenPoint); }
void EventSystem::QueuePointerUp(Vector2 screenPoint) { Post(false, screenPoint); }
void EventSystem::QueueClick(Vector2 screenPoint) {
  Post(true, screenPoint);
  Post(false, screenPoint);
}

void EventSystem::SetTouchReport(std::function<void()> report) { S().touchReport = std::move(report); }

SceneObject* EventSystem::currentSelectedSceneObject() { return S().selected.get(); }

void EventSystem::SetSelectedSceneObject(SceneObject* go) {
  auto& s = S();
  if (IsNone(go)) go = nullptr;
  if (s.selected.get() == go) return;
  Ref<SceneObject> old = s.selected;
  s.selected = go;
  Execute<IDeselectHandler>(old.get(), [](IDeselectHandler& h) { h.OnDeselect(); });
  if (s.selected.get() == go) Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
}

void EventSystem::Reset() {
  auto& s = S();
  s.pointer = PointerEventData{};
  s.pressed = false;
  s.selected.reset();
  s.queue.clear();
}

bool Click(SceneObject* go) {
  if (IsNone(go) || !go->activeInHierarchy()) return false;
  if (S().pressed) EventSystem::PointerUp(S().pointer.position);
  Ref<SceneObject> target = go;
  Press(PointerEventData{}, target);
  return Release({}, target);
}

bool Click(Component* target) { return target && !target->IsDestroyed() ? Click(target->sceneObject()) : false; }

}  // namespace vd::ui
