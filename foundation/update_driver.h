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
// A doubly linked list of interface pointers over a node array with a free list: registration and
// removal move no other entry, and nodes are reused. Removal during a pass only clears the node;
// the node is unlinked once the outermost pass is over.
template <class I>
class TickList {
 public:
  void PushFront(I* object);
  // Removes the newest occurrence; false when the object is not listed.
  bool Remove(I* object);
  // Removes every occurrence (the object is being freed).
  void RemoveAll(I* object);
  template <void (I::*Tick)()>
  void Pass();
  int32_t Count() const { return count_; }
  // The listed objects, newest first (tests and diagnostics).
  std::vector<I*> Snapshot() const;

 private:
  static constexpr int32_t kNone = -1;
  struct Node {
    I* object;
    int32_t prev, next;
  };
  void Clear(int32_t index);
  void Unlink(int32_t index);
  void Sweep();

  std::vector<Node> nodes_;
  int32_t head_ = kNone;
  int32_t free_ = kNone;
  int32_t count_ = 0;
  int32_t passDepth_ = 0;
  bool cleared_ = false;  // a node was cleared during a pass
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
    if (auto* p = As<IZVUpdate>(entity)) updateList.PushFront(p);
    if (auto* p = As<IZVLiteUpdate>(entity)) liteUpdateList.PushFront(p);
    if (auto* p = As<IZVLateUpdate>(entity)) lateUpdateList.PushFront(p);
    if (auto* p = As<IZVFixedUpdate>(entity)) fixedUpdateList.PushFront(p);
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
void TickList<I>::PushFront(I* object) {
  int32_t index;
  if (free_ != kNone) {
    index = free_;
    free_ = nodes_[static_cast<size_t>(index)].next;
  } else {
    index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({});
  }
  nodes_[static_cast<size_t>(index)] = {object, kNone, head_};
  if (head_ != kNone) nodes_[static_cast<size_t>(head_)].prev = index;
  head_ = index;
  ++count_;
  ++object->listed_;
}

template <class I>
bool TickList<I>::Remove(I* object) {
  for (int32_t i = head_; i != kNone; i = nodes_[static_cast<size_t>(i)].next) {
    if (nodes_[static_cast<size_t>(i)].object == object) {
      Clear(i);
      return true;
    }
  }
  return false;
}

template <class I>
void TickList<I>::RemoveAll(I* object) {
  for (int32_t i = head_; i != kNone && object->listed_ > 0;) {
    int32_t next = nodes_[static_cast<size_t>(i)].next;
    if (nodes_[static_cast<size_t>(i)].object == object) Clear(i);
    i = next;
  }
}

template <class I>
void TickList<I>::Clear(int32_t index) {
  Node& node = nodes_[static_cast<size_t>(index)];
  --node.object->listed_;
  node.object = nullptr;
  --count_;
  if (passDepth_ > 0)
    cleared_ = true;
  else
    Unlink(index);
}

template <class I>
void TickList<I>::Unlink(int32_t index) {
  Node& node = nodes_[static_cast<size_t>(index)];
  if (node.prev != kNone)
    nodes_[static_cast<size_t>(node.prev)].next = node.next;
  else
    head_ = node.next;
  if (node.next != kNone) nodes_[static_cast<size_t>(node.next)].prev = node.prev;
  node.prev = kNone;
  node.next = free_;
  free_ = index;
}

template <class I>
void TickList<I>::Sweep() {
  cleared_ = false;
  for (int32_t i = head_; i != kNone;) {
    int32_t next = nodes_[static_cast<size_t>(i)].next;
    if (!nodes_[static_cast<size_t>(i)].object) Unlink(i);
    i = next;
  }
}

template <class I>
template <void (I::*Tick)()>
void TickList<I>::Pass() {
  struct Depth {
    TickList& list;
    explicit Depth(TickList& l) : list(l) { ++list.passDepth_; }
    ~Depth() {
      if (--list.passDepth_ == 0 && list.cleared_) list.Sweep();
    }
  } depth(*this);
  // Nodes keep their links during the pass (removals only clear them) and new ones go in front of
  // the head read here, so the walk sees exactly the list as it stood at the start.
  for (int32_t i = head_; i != kNone; i = nodes_[static_cast<size_t>(i)].next) {
    if (I* object = nodes_[static_cast<size_t>(i)].object) (object->*Tick)();
  }
}

template <class I>
std::vector<I*> TickList<I>::Snapshot() const {
  std::vector<I*> out;
  for (int32_t i = head_; i != kNone; i = nodes_[static_cast<size_t>(i)].next)
    if (I* object = nodes_[static_cast<size_t>(i)].object) out.push_back(object);
  return out;
}

}  // namespace detail

}  // namespace ZV::Driver
