/*
 * Keeps the tree of scene objects, their transforms and their components, and runs the hooks that
 * follow from changes to it. The engine state owns the objects, each object owns its components,
 * and parents, children and scenes refer to each other by plain pointers. Create links an object
 * to the active scene and Attach wakes components; SetParent and SetActive push the new active
 * state down the subtree. Destruction marks things destroyed first and asks for the graveyard's
 * collection only when no other destruction or frame is in progress. The batch flag defers waking
 * and mutes hierarchy notices.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/core/engine.h"
#include "platform/core/engine_impl.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace vd {

namespace {
Engine::Impl& E() { return Engine::Get().impl(); }

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. The views point
// into path and live no longer than its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void ListRemove(std::vector<SceneObject*>& v, SceneObject* go) { std::erase(v, go); }
}  // namespace

struct detail::HierarchyNotices {
  // OnTransformParentChanged below `moved`, then OnTransformChildrenChanged on the two parents.
  static void AfterMove(Transform* moved, Transform* oldParent, Transform* newParent);
  // OnTransformChildrenChanged on the parent of a destroyed object, unless it goes too.
  static void AfterChildDestroyed(Transform* parent);

 private:
  // Answers how many components match; with a null out it only counts.
  static size_t Collect(const Transform* t, uint32_t bit, bool subtree, Ref<Component>* out);
  static void Send(const Transform* t, uint32_t bit, bool subtree);
};

// ---------------------------------------------------------------- Component

Component::~Component() = default;

Transform* Component::transform() const { return sceneObject_ ? sceneObject_->transform() : nullptr; }

const std::string& Component::objectName() const {
  static const std::string empty;
  return sceneObject_ ? sceneObject_->name() : empty;
}

void Component::set_enabled(bool value) {
  if (enabled_ == value || IsDestroyed()) return;
  enabled_ = value;
  // Without an active object or before waking, only the flag changes; no hook runs here.
  if (!sceneObject_ || !sceneObject_->activeInHierarchy() || !awoken_) return;
  if (value)
    detail::AwakeAndEnable(this);
  else
    detail::BecomeInactive(this);
}

void Component::OnDestroyObject() {
  if (!sceneObject_) {
    Object::OnDestroyObject();
    return;
  }
  if (dynamic_cast<Transform*>(this)) {
    // A transform goes with its object only.
    Log::Error("[Engine] Destroying the transform component is not permitted; destroy the object instead.");
    return;
  }
  auto& e = E();
  // Hooks below may destroy further objects. The depth count makes the outermost call the one that
  // asks for the graveyard's collection, after the nested ones are done.
  ++e.destroyDepth;
  if (activeAndEnabled_) detail::BecomeInactive(this);
  if (awoken_) detail::InvokeHook(this, "OnDestroy", [&] { OnDestroy(); });
  detail::StopRoutinesOf(this);
  activeAndEnabled_ = false;
  detail::HookLists::Remove(e, this);
  hooks_ = 0;
  MarkDestroyed();
  // Moves ownership to the graveyard instead of freeing, so this object can still finish its
  // method.
  sceneObject_->RemoveComponent(this);
  --e.destroyDepth;
  if (e.destroyDepth == 0 && !Engine::Get().inFrame()) e.CollectGraveyardIfDue();
}

// ---------------------------------------------------------------- Transform

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 m = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  // Each ancestor is multiplied on the left: with parent P and grandparent G the result is G × P ×
  // local, so a point meets the local transform first.
  for (const Transform* p = parent_; p; p = p->parent_)
    m = Matrix4x4::TRS(p->localPosition_, p->localRotation_, p->localScale_) * m;
  return m;
}

Vector3 Transform::position() const {
  if (!parent_) return localPosition_;
  return parent_->localToWorldMatrix().MultiplyPoint(localPosition_);
}

void Transform::SetPosition(Vector3 p) {
  // The reverse of position(): under an unrotated, unscaled parent at x = 10, a world x of 12 is
  // stored as 2.
  localPosition_ = parent_ ? parent_->localToWorldMatrix().inverse().MultiplyPoint(p) : p;
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (const Transform* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

void Transform::SetRotation(Quaternion q) {
  // World rotation is parent × local, so local is the parent's inverse × world; normalizing curbs
  // rounding drift.
  localRotation_ = parent_ ? (parent_->rotation().inverse() * q).normalized() : q;
}

Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  // Component by component, without rotation: a local 3 under a parent 2 gives 6.
  for (const Transform* p = parent_; p; p = p->parent_) s = Vector3::Scale(p->localScale_, s);
  return s;
}

bool Transform::IsChildOf(const Transform* ancestor) const {
  // Starts at this transform, so a transform counts as its own child; SetParent relies on that to
  // refuse itself as parent.
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

void Transform::DropDestroyedChildren() const {
  std::erase_if(children_, [](const Transform* t) { return t->IsDestroyed(); });
  childrenStale_ = false;
}

void Scene::DropDestroyedRoots() const {
  std::erase_if(roots_, [](const SceneObject* go) { return go->IsDestroyed(); });
  rootsStale_ = false;
}

int Transform::GetSiblingIndex() const {
  if (parent_) {
    const auto& list = parent_->children();
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
  }
  Scene* s = sceneObject()->scene();
  if (!s) return 0;
  const auto& list = s->roots();
  return static_cast<int>(std::find(list.begin(), list.end(), sceneObject()) - list.begin());
}

void Transform::SetSiblingIndex(int index) {
  auto move = [&](auto& list, auto* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    list.erase(it);
    // The clamp uses the list after removal: moving a to 5 in [a, b, c] leaves two entries, clamps
    // to 2 and gives [b, c, a].
    size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size())));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
  };
  if (parent_) {
    parent_->children();
    move(parent_->children_, this);
  } else if (Scene* s = sceneObject()->scene()) {
    s->roots();
    move(s->roots_, sceneObject());
  }
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(this)) {
    Log::Error("[Engine] SetParent: a transform cannot become a child of its own descendant.");
    return;
  }
  // Read before relinking, because all three are computed through parent_.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  SceneObject* go = sceneObject();
  Transform* oldParent = parent_;
  if (parent_)
    std::erase(parent_->children_, this);
  else if (go->scene_)
    ListRemove(go->scene_->roots_, go);
  parent_ = parent;
  // A detached object stays in its own scene; one without a scene goes to the active one below.
  Scene* newScene = parent ? parent->sceneObject()->scene_ : go->scene_;
  if (parent)
    parent->children_.push_back(this);
  else {
    if (!newScene) newScene = SceneManager::GetActiveScene();
    if (newScene) newScene->roots_.push_back(go);
  }
  // The subtree moves into the parent's scene (a subtree always shares its root's scene, so a
  // move within one scene has nothing to do; no heap work either way).
  if (go->scene_ != newScene) {
    auto move = [newScene](auto& self, Transform* t) -> void {
      t->sceneObject()->scene_ = newScene;
      for (Transform* c : t->children()) self(self, c);
    };
    move(move, this);
  }
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
    // A world scale of 6 under a parent scale of 2 becomes 3. A zero parent axis cannot be divided
    // out, so the world value is stored as it is.
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  // State first, notices second: receivers of the notices already see the new parent, scene and
  // active flag.
  go->UpdateActiveInHierarchy(parent ? parent->sceneObject()->activeInHierarchy() : true);
  detail::HierarchyNotices::AfterMove(this, oldParent, parent);
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  // Takes the first child of each name and does not back up: if the first "a" has no "b", a second
  // "a" is not tried. An empty path answers this transform.
  for (std::string_view name : SplitPath(path)) {
    const Transform* next = nullptr;
    for (Transform* c : cur->children())
      if (c->sceneObject()->name() == name) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

// ---------------------------------------------------------------- SceneObject

SceneObject* SceneObject::Create(std::string name) {
  auto& e = E();
  std::unique_ptr<SceneObject> owned(new SceneObject());
  SceneObject* go = owned.get();
  go->set_name(std::move(name));
  // The index the object is about to get in e.objects, so it must be read before the push.
  go->engineSlot_ = e.objects.size();
  e.objects.push_back(std::move(owned));
  go->scene_ = SceneManager::GetActiveScene();
  if (go->scene_) go->scene_->roots_.push_back(go);
  auto t = std::make_unique<Transform>();
  // Set before Attach, which may wake the component and so reach code that asks for transform().
  go->transform_ = t.get();
  go->Attach(std::move(t), 0, nullptr);
  return go;
}

Component* SceneObject::Attach(std::unique_ptr<Component> component, uint32_t hooks, const FieldReader* fields) {
  auto& e = E();
  Component* c = component.get();
  c->sceneObject_ = this;
  c->hooks_ = hooks;
  components_.push_back(std::move(component));
  // Fields are read before the component can wake, so waking sees the loaded values. In a batch it
  // is queued; on an inactive object it waits for UpdateActiveInHierarchy.
  if (fields) detail::InvokeHook(c, "ReadFields", [&] { c->ReadFields(*fields); });
  detail::HookLists::Add(e, c, hooks);
  if (e.batch)
    e.pendingAwake.push_back(c);
  else if (activeInHierarchy_)
    detail::AwakeAndEnable(c);
  return c;
}

void SceneObject::RemoveComponent(Component* c) {
  auto& e = E();
  for (auto it = components_.begin(); it != components_.end(); ++it) {
    if (it->get() == c) {
      e.graveyard.push_back(std::move(*it));
      components_.erase(it);
      return;
    }
  }
}

namespace {
// A copy of a short list of pointers on the stack; longer lists go to the heap. The inline room is
// left unset: callers fill all n entries before reading, and clearing it on every call (activating
// a tree makes two per object) cost more than the rest of the walk.
template <class T>
class SmallCopy {
 public:
  explicit SmallCopy(size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  T& operator[](size_t i) { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + n_; }

 private:
  static constexpr size_t kInline = 16;
  T* data() { return n_ > kInline ? heap_.data() : inline_.data(); }
  size_t n_;
  std::array<T, kInline> inline_;
  std::vector<T> heap_;
};
}  // namespace

size_t detail::HierarchyNotices::Collect(const Transform* t, uint32_t bit, bool subtree, Ref<Component>* out) {
  size_t n = 0;
  for (const auto& c : t->sceneObject()->components_)
    if ((c->hooks_ & bit) && c->awoken_ && !c->IsDestroyed()) {
      if (out) out[n] = c.get();
      ++n;
    }
  // Children write behind the n entries found so far, which puts a parent ahead of its
  // descendants.
  if (subtree)
    for (const Transform* child : t->children()) n += Collect(child, bit, true, out ? out + n : nullptr);
  return n;
}

void detail::HierarchyNotices::Send(const Transform* t, uint32_t bit, bool subtree) {
  // Listed before the first call: a receiver may move, add or destroy objects.
  size_t n = Collect(t, bit, subtree, nullptr);
  if (n == 0) return;
  SmallCopy<Ref<Component>> receivers(n);
  // Same filter and no hook between the two calls, so it fills exactly the n entries counted
  // above.
  Collect(t, bit, subtree, receivers.begin());
  for (Ref<Component>& r : receivers) {
    Component* c = r.get();
    // An earlier receiver may have destroyed this one.
    if (!c) continue;
    if (bit == kHookParentChanged)
      InvokeHook(c, "OnTransformParentChanged", [&] { c->OnTransformParentChanged(); });
    else
      InvokeHook(c, "OnTransformChildrenChanged", [&] { c->OnTransformChildrenChanged(); });
  }
}

void detail::HierarchyNotices::AfterMove(Transform* moved, Transform* oldParent, Transform* newParent) {
  if (E().batch) return;
  // Held as Ref because the hooks of the first Send may destroy either parent.
  Ref<Transform> oldRef(oldParent), newRef(newParent);
  Send(moved, kHookParentChanged, true);
  if (Transform* p = oldRef.get()) Send(p, kHookChildrenChanged, false);
  if (Transform* p = newRef.get()) Send(p, kHookChildrenChanged, false);
}

void detail::HierarchyNotices::AfterChildDestroyed(Transform* parent) {
  // A parent that is itself being destroyed has destroyingTree_ set before its children go, so it
  // gets no notice for each of them.
  if (E().batch || parent->IsDestroyed() || parent->sceneObject()->destroyingTree_) return;
  Send(parent, kHookChildrenChanged, false);
}

void SceneObject::SetActive(bool value) {
  if (activeSelf_ == value || IsDestroyed()) return;
  activeSelf_ = value;
  Transform* p = transform_->parent();
  UpdateActiveInHierarchy(p ? p->sceneObject()->activeInHierarchy() : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  // An object is active only if its own flag and each ancestor's are set; with the parent
  // inactive, setting activeSelf_ changes nothing here.
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    if (!E().batch) {
      // Copy: hooks may add components. A few fit on the stack, so toggling an object allocates nothing.
      SmallCopy<Component*> comps(components_.size());
      for (size_t i = 0; i < components_.size(); ++i) comps[i] = components_[i].get();
      for (Component* c : comps) {
        if (c->IsDestroyed()) continue;
        if (now)
          detail::AwakeAndEnable(c);
        else if (c->activeAndEnabled_)
          detail::BecomeInactive(c);
        // Also for disabled components: StartCoroutine checks the object, not the enabled flag, so
        // they can have routines running.
        if (!now) detail::StopRoutinesOf(c);
      }
    }
  }
  const auto& kids = transform_->children();
  SmallCopy<Transform*> children(kids.size());
  std::copy(kids.begin(), kids.end(), children.begin());
  // Passes the member rather than now, since a hook above may have toggled this object meanwhile.
  for (Transform* child : children) child->sceneObject()->UpdateActiveInHierarchy(activeInHierarchy_);
}

void SceneObject::OnDestroyObject() {
  auto& e = E();
  ++e.destroyDepth;
  destroyingTree_ = true;
  // Children first, so that each object leaves a consistent parent behind.
  auto children = transform_->children();
  for (Transform* child : children) Object::DestroyImmediate(child->sceneObject());
  std::vector<Component*> comps;
  for (auto& c : components_) comps.push_back(c.get());
  // Three passes over the components: disable all, then call OnDestroy, then tear down. An
  // OnDestroy hook thus runs before teardown marks its sibling components destroyed.
  for (Component* c : comps)
    if (c->activeAndEnabled_) detail::BecomeInactive(c);
  for (Component* c : comps)
    if (c->awoken_ && !c->IsDestroyed() && c != transform_)
      detail::InvokeHook(c, "OnDestroy", [&] { c->OnDestroy(); });
  for (Component* c : comps) {
    detail::StopRoutinesOf(c);
    c->activeAndEnabled_ = false;
    detail::HookLists::Remove(e, c);
    c->hooks_ = 0;
    c->MarkDestroyed();
  }
  // The object stays in its parent's (or scene's) list, marked destroyed, until the list is next
  // looked at or the engine frees it: removing it one by one would cost the list's length each.
  Transform* parent = transform_->parent_;
  if (transform_->parent_)
    e.MarkChildrenStale(transform_->parent_);
  else if (scene_)
    e.MarkRootsStale(scene_);
  transform_->parent_ = nullptr;
  MarkDestroyed();
  e.RemoveObject(this);
  if (parent) detail::HierarchyNotices::AfterChildDestroyed(parent);
  --e.destroyDepth;
  if (e.destroyDepth == 0 && !Engine::Get().inFrame()) e.CollectGraveyardIfDue();
}

SceneObject* SceneObject::Find(std::string_view path) {
  bool anchored = !path.empty() && path.front() == '/';
  auto parts = SplitPath(path);
  if (parts.empty()) return nullptr;
  auto& e = E();
  auto matches = [&](SceneObject* go) {
    if (!go->activeInHierarchy()) return false;
    Transform* t = go->transform();
    // Compares from the last name upward: "b/c" matches an active c whose parent is b, at any
    // depth. After the loop t is the object matched by the first name, and a leading '/' requires
    // it to be a root.
    for (size_t i = parts.size(); i-- > 0;) {
      if (!t || t->sceneObject()->name() != parts[i]) return false;
      if (i > 0) t = t->parent();
    }
    return !anchored || t->parent() == nullptr;
  };
  // Walk loaded scenes root by root, depth first, so the answer follows the hierarchy order.
  for (auto& scene : e.scenes) {
    std::vector<Transform*> stack;
    const auto& roots = scene->roots();
    // Pushed in reverse so that the first root is popped first; children likewise.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back((*it)->transform());
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      if (matches(t->sceneObject())) return t->sceneObject();
      const auto& ch = t->children();
      for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
  for (auto& o : E().objects)
    if (o && !o->IsDestroyed() && o->activeInHierarchy() && o->tag() == tag) return o.get();
  return nullptr;
}

void KeepAcrossSceneLoads(Object* obj) {
  SceneObject* go = dynamic_cast<SceneObject*>(obj);
  if (!go) {
    if (auto* c = dynamic_cast<Component*>(obj)) go = c->sceneObject();
  }
  if (IsNone(go)) return;
  // The whole tree moves, because a subtree shares its root's scene; the target is the first entry
  // of e.scenes.
  SceneObject* root = go->transform()->root()->sceneObject();
  auto& e = E();
  Scene* keep = e.scenes.front().get();
  if (root->scene() == keep) return;
  if (root->scene()) std::erase(root->scene()->roots_, root);
  keep->roots_.push_back(root);
  std::vector<Transform*> stack{root->transform()};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    t->sceneObject()->scene_ = keep;
    for (Transform* c : t->children()) stack.push_back(c);
  }
}

// ---------------------------------------------------------------- Layers

namespace Layers {
namespace {
std::map<int, std::string>& Names() {
  static std::map<int, std::string> names{{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}, {8, "Hide"}};
  return names;
}
}  // namespace
int NameToLayer(std::string_view name) {
  // The map is ordered by number, so a name defined twice answers its lowest layer.
  for (auto& [i, n] : Names())
    if (n == name) return i;
  return -1;
}
std::string LayerToName(int layer) {
  auto it = Names().find(layer);
  return it == Names().end() ? std::string() : it->second;
}
void Define(int layer, std::string name) {
  // Numbers outside 0 to 31 are ignored; an existing name is replaced.
  if (layer >= 0 && layer < 32) Names()[layer] = std::move(name);
}
}  // namespace Layers

}  // namespace vd
