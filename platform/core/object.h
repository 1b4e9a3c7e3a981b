#pragma once
// Engine objects, instance ids and weak handles.
//
// Rules:
// - Every Object has a process-unique instance id (positive for objects made at run time) and a name.
// - Code that keeps an engine object keeps a Ref<T>: a weak handle that tests as absent ("none or
//   destroyed") once the object is destroyed, even while its memory is still owned somewhere.
//   Raw pointers are for the duration of a call only.
// - Destroy(obj) is deferred to the end of the current frame; DestroyImmediate(obj) runs the
//   destruction hooks before it returns. Both are idempotent; both accept null.
// - Scene objects and components are owned by the engine. Assets are shared objects (shared_ptr);
//   destroying an asset marks it destroyed, and its holders drop it when they see that.
// - Objects are used on the main thread only; Ref<T> may be copied on any thread but is only
//   dereferenced on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace vd {

class Object;

// Marks that say how tools treat an object; the engine itself does not read them.
enum ObjectFlags : uint32_t {
  kObjectFlagsNone = 0,
  kHiddenInTree = 1,  // left out of listings of the object tree
  kNotSaved = 2,      // left out of anything that writes objects out
};

namespace detail {
// Shared by an object and every handle to it; cleared when the object is destroyed.
struct Anchor {
  Object* object = nullptr;
};
}  // namespace detail

class Object {
 public:
  Object();
  explicit Object(std::string name);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  uint32_t objectFlags() const { return objectFlags_; }
  void SetObjectFlags(uint32_t flags) { objectFlags_ = flags; }

  // True once the object has been destroyed (its handles test as absent).
  bool IsDestroyed() const { return anchor_->object == nullptr; }

  // Full dotted class name used in error texts and by the script layer ("vd.Object" by default).
  virtual std::string TypeName() const;

  // Deferred destroy: at the end of the frame (or at once when no frame loop runs).
  static void Destroy(Object* obj);
  // Runs the destruction at once.
  static void DestroyImmediate(Object* obj);

  const std::shared_ptr<detail::Anchor>& anchor() const { return anchor_; }

 protected:
  // Called once by DestroyImmediate; subclasses release what they own and call the base last.
  virtual void OnDestroyObject();
  // Marks the object destroyed without running anything else (handles test as absent).
  void MarkDestroyed() { anchor_->object = nullptr; }
  friend class Engine;

 private:
  std::shared_ptr<detail::Anchor> anchor_;
  std::string name_;
  int instanceId_;
  uint32_t objectFlags_ = kObjectFlagsNone;
  bool destroying_ = false;
};

// A weak handle to an engine object of type T (or a subclass).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* obj) : anchor_(obj ? obj->anchor() : nullptr) {}  // NOLINT: implicit, like a pointer
  template <class U>
    requires std::is_base_of_v<T, U>
  Ref(const Ref<U>& other) : anchor_(other.anchor_) {}  // NOLINT

  // The object, or null when there is none or it was destroyed.
  T* get() const { return anchor_ ? static_cast<T*>(anchor_->object) : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // A handle of another type to the same object, null when the object is not a U.
  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(get()));
  }
  void reset() { anchor_.reset(); }

  // Identity: two handles are equal when they refer to the same object (or both to none).
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return anchor_ == o.anchor_ || (!get() && !o.get());
  }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<detail::Anchor> anchor_;
};

// True when the object is null or destroyed: the engine's test for "none".
inline bool IsNone(const Object* obj) { return obj == nullptr || obj->IsDestroyed(); }
template <class T>
bool IsNone(const Ref<T>& ref) {
  return !ref;
}
template <class T>
bool IsNone(const std::shared_ptr<T>& obj) {
  return !obj || obj->IsDestroyed();
}

// Assets: shared objects with a destroyed flag (textures, text, bundles...).
class Asset : public Object {
 public:
  using Object::Object;
  std::string TypeName() const override;
};

}  // namespace vd
