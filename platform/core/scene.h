#pragma once
// Scene objects, transforms and components.
//
// Rules:
// - A SceneObject is owned by the engine; create it with SceneObject::Create(name) (a new root of the
//   active scene). Its components are owned by it; its Transform is always its first component.
// - Transform hierarchy: local position/rotation/scale relative to the parent; world values derived
//   on demand. SetParent keeps the world pose by default. Children keep a sibling order. Moving an
//   object under a parent moves it into the parent's scene.
// - Active flags: activeSelf is the object's own flag; activeInHierarchy is true when the object and
//   all its ancestors are active.
// - Lookup by path: Transform::Find("A/B") walks children by name from this transform (inactive
//   objects included); SceneObject::Find("UIRoot/LogoPanel") finds an active object whose path ends
//   with the given names (the first name may be at any depth); a leading "/" anchors the first name
//   at a root of a loaded scene.
// - Components: AddComponent<T>() adds and initialises at once; GetComponent<T>() finds by type
//   (the first component that is a T, in order of addition).
// - Life cycle of a component, in this order: Awake (creation; when its object first becomes active
//   in the hierarchy), OnEnable (each time it becomes enabled and active), Start (once, in the frame
//   phase for start hooks, before its first Update), Update, LateUpdate, FixedUpdate (each while
//   enabled and active), OnDisable, OnDestroy (only after Awake). The application's notices
//   OnApplicationPause, OnApplicationFocus and OnApplicationQuit go to every awake component.
//   A hook that is not overridden costs nothing per frame: the engine only lists components whose
//   class overrides Update / LateUpdate / FixedUpdate (overrides must be public).
// - Hierarchy notices go to the awake components (enabled or not) whose class overrides them
//   (publicly), after the hierarchy has changed: OnTransformParentChanged to the components of an
//   object whose parent changed and of every object below it; OnTransformChildrenChanged to the
//   components of an object that gained or lost a child (SetParent away or to it, a child
//   destroyed while the parent stays). Building a tree from a scene file or template sends none.
// - Named messages: see messages.h (OnMessage).
// - An exception that escapes a hook is caught by the engine, logged at error level with the
//   component's name, and the engine goes on with the next callback.
// - KeepAcrossSceneLoads(object) moves the object's root into the scene that survives scene loads.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace vd {

class SceneObject;
class Transform;
class Object;
void KeepAcrossSceneLoads(Object* obj);
class Scene;
class FieldReader;

namespace detail {
void AwakeAndEnable(Component* c);
void BecomeInactive(Component* c);
void StopRoutinesOf(Component* c);
struct CoreAccess;
struct HookLists;
struct HierarchyNotices;
}  // namespace detail
class MessageArg;

enum HookBits : uint32_t {
  kHookUpdate = 1,
  kHookLateUpdate = 2,
  kHookFixedUpdate = 4,
  kHookParentChanged = 8,
  kHookChildrenChanged = 16,
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  SceneObject* sceneObject() const { return sceneObject_; }
  Transform* transform() const;
  // The object's name (components share their object's name).
  const std::string& objectName() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  bool isActiveAndEnabled() const { return activeAndEnabled_; }
  bool awoken() const { return awoken_; }

  std::string TypeName() const override { return "vd.Component"; }

  // Hooks (override publicly).
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationFocus(bool focused) {}
  virtual void OnApplicationQuit() {}
  virtual void OnTransformParentChanged() {}
  virtual void OnTransformChildrenChanged() {}
  // A named message (messages.h): true when this component takes the name.
  virtual bool OnMessage(std::string_view name, const MessageArg& arg) { return false; }
  // Reads serialized fields (scene files and templates) before Awake.
  virtual void ReadFields(const FieldReader& fields) {}

  // Routines on the engine's runner, owned by this component.
  std::shared_ptr<Coroutine> StartCoroutine(TaskRef task);
  void StopCoroutine(const std::shared_ptr<Coroutine>& routine);
  void StopAllCoroutines();

  template <class T>
  T* GetComponent() const;

 protected:
  void OnDestroyObject() override;

 private:
  friend class SceneObject;
  friend class Engine;
  friend class CoroutineRunner;
  friend void detail::AwakeAndEnable(Component* c);
  friend void detail::BecomeInactive(Component* c);
  friend void detail::StopRoutinesOf(Component* c);
  friend struct detail::CoreAccess;
  friend struct detail::HookLists;
  friend struct detail::HierarchyNotices;
  SceneObject* sceneObject_ = nullptr;
  uint32_t hooks_ = 0;
  int32_t hookSlot_[3] = {-1, -1, -1};  // places in the per-frame, late and fixed-step lists
  bool enabled_ = true;
  bool activeAndEnabled_ = false;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  int routines_ = 0;
};

// Behaviour is the component base for script-like classes (enabled flag, routines).
using Behaviour = Component;

namespace detail {
// Type checks of components without walking the class hierarchy each time: what a dynamic_cast
// from a component of one concrete class to T gives (the pointer shift, or "not a T") is the same
// for every component of that class, so it is worked out once per concrete class and kept in a
// small per-thread table for T, keyed by the address of the class's type information. A class
// that the table has not met (or whose slot another class took) is checked the slow way again.
struct CastSlot {
  const std::type_info* type = nullptr;
  std::ptrdiff_t shift = 0;
  bool isA = false;
  bool exact = false;
};
inline constexpr size_t kCastSlots = 32;
template <class T>
struct CastTable {
  static thread_local CastSlot slots[kCastSlots];
};
template <class T>
thread_local CastSlot CastTable<T>::slots[kCastSlots];

// The first meeting of a class (kept out of line, so that the usual case stays small and inline).
template <class T>
[[gnu::noinline]] void FillCastSlot(CastSlot& slot, const Component* c, const std::type_info* type) {
  const T* p = dynamic_cast<const T*>(c);
  slot.type = type;
  slot.isA = p != nullptr;
  slot.shift = p ? reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(c) : 0;
  slot.exact = *type == typeid(T);
}

template <class T>
inline const CastSlot& CastSlotFor(const Component* c) {
  const std::type_info* type = &typeid(*c);
  const auto key = reinterpret_cast<uintptr_t>(type);
  CastSlot& slot = CastTable<T>::slots[((key >> 3) ^ (key >> 11)) % kCastSlots];
  if (slot.type != type) [[unlikely]]
    FillCastSlot<T>(slot, c, type);
  return slot;
}
}  // namespace detail

// The component as a T (its class or a base of it), or null: dynamic_cast's answer, cached per class.
template <class T>
T* ComponentAs(Component* c) {
  if constexpr (std::is_base_of_v<T, Component>) {
    return c;
  } else {
    if (!c) return nullptr;
    const detail::CastSlot& slot = detail::CastSlotFor<T>(c);
    return slot.isA ? reinterpret_cast<T*>(reinterpret_cast<char*>(c) + slot.shift) : nullptr;
  }
}
template <class T>
const T* ComponentAs(const Component* c) {
  return ComponentAs<T>(const_cast<Component*>(c));
}
// True when the component's own class is T (not a class derived from it).
template <class T>
bool IsExactly(const Component* c) {
  return c && detail::CastSlotFor<T>(c).exact;
}

template <class T>
constexpr uint32_t HookMaskOf() {
  uint32_t m = 0;
  if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= kHookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) m |= kHookLateUpdate;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) m |= kHookFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::OnTransformParentChanged), void (Component::*)()>) m |= kHookParentChanged;
  if constexpr (!std::is_same_v<decltype(&T::OnTransformChildrenChanged), void (Component::*)()>)
    m |= kHookChildrenChanged;
  return m;
}

class Transform final : public Component {
 public:
  std::string TypeName() const override { return "vd.Transform"; }

  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) { localPosition_ = p; }
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q) { localRotation_ = q; }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) { localScale_ = s; }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { localRotation_ = Quaternion::Euler(e); }

  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint(p); }
  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }

  Transform* parent() const { return parent_; }
  Transform* root() const;
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children().size()); }
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& children() const {
    if (childrenStale_) DropDestroyedChildren();
    return children_;
  }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  bool IsChildOf(const Transform* ancestor) const;
  // Child by relative path of names ("Panel/Button"); inactive objects included; null if none.
  Transform* Find(std::string_view path) const;

 private:
  friend class SceneObject;
  friend class Engine;
  friend struct detail::HookLists;
  // Destroyed children leave the list in bulk (keeping the order of the rest): on the next look at
  // the list, or when the engine frees what was destroyed.
  void DropDestroyedChildren() const;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  mutable std::vector<Transform*> children_;
  mutable bool childrenStale_ = false;
};

class SceneObject final : public Object {
 public:
  // A new active root object in the active scene.
  static SceneObject* Create(std::string name = "SceneObject");
  // An active object in a loaded scene by name or path (see the rules above); null if none.
  static SceneObject* Find(std::string_view path);
  static SceneObject* FindWithTag(std::string_view tag);

  std::string TypeName() const override { return "vd.SceneObject"; }

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool value);
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void set_layer(int layer) { layer_ = layer; }

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* p = c.get();
    Attach(std::move(c), HookMaskOf<T>(), nullptr);
    return p;
  }
  // Adds a component made elsewhere (the registry of named types); fields are read before Awake.
  Component* Attach(std::unique_ptr<Component> component, uint32_t hooks, const FieldReader* fields);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* p = ComponentAs<T>(c.get()); p && !p->IsDestroyed()) return p;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* p = ComponentAs<T>(c.get()); p && !p->IsDestroyed()) out.push_back(p);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 protected:
  void OnDestroyObject() override;

 private:
  friend class Engine;
  friend class Component;
  friend class Transform;
  friend class Scene;
  friend struct detail::HierarchyNotices;
  friend void KeepAcrossSceneLoads(Object* obj);
  SceneObject() = default;
  void UpdateActiveInHierarchy(bool parentActive);
  void RemoveComponent(Component* c);

  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  size_t engineSlot_ = 0;  // place in the engine's list of objects
  std::vector<std::unique_ptr<Component>> components_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyingTree_ = false;  // its children are being destroyed with it
};

template <class T>
T* Component::GetComponent() const {
  return sceneObject_ ? sceneObject_->GetComponent<T>() : nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* p = GetComponent<T>()) return p;
  for (Transform* child : transform_->children())
    if (auto* p = child->sceneObject()->GetComponentInChildren<T>(includeInactive)) return p;
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (Transform* t = transform_; t; t = t->parent())
    if (auto* p = t->sceneObject()->GetComponent<T>()) return p;
  return nullptr;
}

// Moves the object's root into the scene that survives scene loads.
void KeepAcrossSceneLoads(Object* obj);

// Layer names (0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI", 8 "Hide" where
// pooled objects wait out of sight; others may be defined by the content).
namespace Layers {
int NameToLayer(std::string_view name);
std::string LayerToName(int layer);
void Define(int layer, std::string name);
}  // namespace Layers

}  // namespace vd
