#pragma once
// ZV::Driver: one central driver of per-frame work.
//
// Objects implement one tick interface per kind of tick they want and register with
// ZVUpdateDriver::Instance()->Register(this) (typically when enabled) and Unregister(this) (when
// disabled). Each kind has its own list, newest registration first; a pass visits the list as it
// stands when the pass begins:
// - an object registered during a pass is first called in the next pass;
// - an object unregistered during a pass (itself, or one not yet visited) is not called after its
//   removal; the pass goes on with the next older object;
// - registration is not deduplicated: an object registered twice is called twice per pass, and one
//   Unregister removes one occurrence (the newest);
// - a failure raised by a tick ends that pass and reaches the engine.
// The lists hold references only. An object destroyed without unregistering stays listed and is
// still called (as a destroyed component is) until its memory is released; the tick interfaces
// take their object out of every list when it is freed, so the driver never calls freed memory.
// A pass allocates nothing. Main thread only.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/singleton_manager.h"

namespace ZV::Driver {

class ZVUpdateDriver;

namespace detail {
// Count of the list entries that hold an interface object, so its destructor knows whether to
// look for itself; not copied with the object.
class Listed {
 public:
  Listed() = default;
  Listed(const Listed&) {}
  Listed& operator=(const Listed&) { return *this; }

 protected:
  ~Listed() = default;
  template <class I>
  friend class TickList;
  int32_t listed_ = 0;
  // The slot of the newest registration in list_, so that a removal finds it at once.
  int32_t newest_ = -1;
  const void* list_ = nullptr;
};
}  // namespace detail

class IZVUpdate : public detail::Listed {
 public:
  virtual ~IZVUpdate();
  virtual void ZVUpdate() = 0;
};
class IZVLiteUpdate : public detail::Listed {
 public:
  virtual ~IZVLiteUpdate();
  virtual void ZVLiteUpdate() = 0;
};
class IZVLateUpdate : public detail::Listed {
 public:
  virtual ~IZVLateUpdate();
  virtual void ZVLateUpdate() = 0;
};
class IZVFixedUpdate : public detail::Listed {
 public:
  virtual ~IZVFixedUpdate();
  virtual void ZVFixedUpdate() = 0;
};

namespace detail {
// One tick list: the registrations in the order they were made, walked from the newest. A
// registration appends and a removal only empties its slot, so neither moves another entry; the
// empty slots are squeezed out in bulk (keeping the order) once they outnumber the live entries
// and no pass is running. A pass walks the slots that existed when it began, newest first.
// Each object remembers the slot of its newest registration and each slot the one before it of
// the same object, so a removal costs the same whatever the list's length; an object listed in
// two lists of one kind at once (two drivers) is searched for in the one that lost its index.
template <class I>
class TickList {
 public:
  // Adds the object as the newest registration.
  void AddNewest(I* object);
  // Removes the newest occurrence; false when the object is not listed.
  bool Remove(I* object);
  // Removes every occurrence (the object is being freed).
  void RemoveAll(I* object);
  template <void (I::*Tick)()>
  void Pass();
  int32_t Count() const { return static_cast<int32_t>(slots_.size()) - holes_; }
  // The listed objects, newest first (tests and diagnostics).
  std::vector<I*> Snapshot() const;

 private:
  struct Slot {
    I* object;      // null for a removed entry
    int32_t older;  // the object's previous registration in this list, or -1
  };
  void Empty(size_t slot);
  void SqueezeIfSparse();
  // The slot of the object's newest registration, or -1 when it is not listed here.
  int32_t NewestSlot(I* object) const;

  std::vector<Slot> slots_;  // oldest first
  int32_t holes_ = 0;
  int32_t passDepth_ = 0;
};
}  // namespace detail

class ZVUpdateDriver : public SingletonManager<ZVUpdateDriver> {
 public:
  static constexpr const char* kServiceName = "ZV.Driver.ZVUpdateDriver";
  static constexpr int32_t LiteUpdateFPS = 10;
  std::string TypeName() const override { return kServiceName; }

  ZVUpdateDriver();
  ~ZVUpdateDriver() override;

  // Inserts the object at the front of the list of each tick interface it implements, in the order
  // per-frame, lite, late, fixed.
  template <class T>
  void Register(T* entity) {
    if (!entity) return;
    if (auto* p = As<IZVUpdate>(entity)) updateList.AddNewest(p);
    if (auto* p = As<IZVLiteUpdate>(entity)) liteUpdateList.AddNewest(p);
    if (auto* p = As<IZVLateUpdate>(entity)) lateUpdateList.AddNewest(p);
    if (auto* p = As<IZVFixedUpdate>(entity)) fixedUpdateList.AddNewest(p);
  }
  // Removes the newest occurrence from each list of an interface the object implements.
  template <class T>
  void Unregister(T* entity) {
    if (!entity) return;
    if (auto* p = As<IZVUpdate>(entity)) updateList.Remove(p);
    if (auto* p = As<IZVLiteUpdate>(entity)) liteUpdateList.Remove(p);
    if (auto* p = As<IZVLateUpdate>(entity)) lateUpdateList.Remove(p);
    if (auto* p = As<IZVFixedUpdate>(entity)) fixedUpdateList.Remove(p);
  }

  // Engine hooks: the per-frame pass, then every LiteUpdateFPS-th frame the lite pass; the late
  // pass; the fixed-step pass.
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;

  int32_t currentFrame = 0;  // frames since the last lite pass
  detail::TickList<IZVUpdate> updateList;
  detail::TickList<IZVLiteUpdate> liteUpdateList;
  detail::TickList<IZVLateUpdate> lateUpdateList;
  detail::TickList<IZVFixedUpdate> fixedUpdateList;

  // The driver whose lists are alive (it may be destroyed but not yet freed), or null.
  static ZVUpdateDriver* Live() { return s_live; }

 private:
  template <class I, class T>
  static I* As(T* entity) {
    if constexpr (std::is_convertible_v<T*, I*>)
      return entity;
    else if constexpr (std::is_polymorphic_v<T>)
      return dynamic_cast<I*>(entity);
    else
      return nullptr;
  }
  static inline ZVUpdateDriver* s_live = nullptr;
};

// ---------------------------------------------------------------- TickList

namespace detail {

template <class I>
void TickList<I>::AddNewest(I* object) {
  const auto at = static_cast<int32_t>(slots_.size());
  int32_t older = object->list_ == this ? object->newest_ : -1;
  slots_.push_back({object, older});
  object->list_ = this;
  object->newest_ = at;
  ++object->listed_;
}

template <class I>
int32_t TickList<I>::NewestSlot(I* object) const {
  if (object->listed_ <= 0) return -1;
  if (object->list_ == this) {
    int32_t at = object->newest_;
    if (at >= 0 && static_cast<size_t>(at) < slots_.size() && slots_[static_cast<size_t>(at)].object == object) return at;
  }
  for (size_t i = slots_.size(); i-- > 0;)
    if (slots_[i].object == object) return static_cast<int32_t>(i);
  return -1;
}

template <class I>
bool TickList<I>::Remove(I* object) {
  int32_t at = NewestSlot(object);
  if (at < 0) return false;
  Empty(static_cast<size_t>(at));
  SqueezeIfSparse();
  return true;
}

template <class I>
void TickList<I>::RemoveAll(I* object) {
  for (int32_t at = NewestSlot(object); at >= 0; at = NewestSlot(object)) Empty(static_cast<size_t>(at));
  SqueezeIfSparse();
}

template <class I>
void TickList<I>::Empty(size_t slot) {
  I* object = slots_[slot].object;
  --object->listed_;
  if (object->list_ == this && object->newest_ == static_cast<int32_t>(slot)) object->newest_ = slots_[slot].older;
  slots_[slot].object = nullptr;
  ++holes_;
}

template <class I>
void TickList<I>::SqueezeIfSparse() {
  if (passDepth_ > 0 || holes_ * 2 <= static_cast<int32_t>(slots_.size())) return;
  std::erase_if(slots_, [](const Slot& s) { return s.object == nullptr; });
  holes_ = 0;
  // The slots moved: thread each object's registrations again, oldest first.
  for (Slot& s : slots_)
    if (s.object->list_ == this) s.object->newest_ = -1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.object->list_ != this) {
      s.older = -1;
      continue;
    }
    s.older = s.object->newest_;
    s.object->newest_ = static_cast<int32_t>(i);
  }
}

template <class I>
template <void (I::*Tick)()>
void TickList<I>::Pass() {
  struct Depth {
    TickList& list;
    explicit Depth(TickList& l) : list(l) { ++list.passDepth_; }
    ~Depth() {
      --list.passDepth_;
      list.SqueezeIfSparse();
    }
  } depth(*this);
  // Slots neither move nor vanish during a pass, and registrations made by a tick land beyond
  // the end read here, so the walk sees exactly the list as it stood at the start.
  for (size_t i = slots_.size(); i-- > 0;) {
    if (I* object = slots_[i].object) (object->*Tick)();
  }
}

template <class I>
std::vector<I*> TickList<I>::Snapshot() const {
  std::vector<I*> out;
  for (size_t i = slots_.size(); i-- > 0;)
    if (slots_[i].object) out.push_back(slots_[i].object);
  return out;
}

}  // namespace detail

}  // namespace ZV::Driver
