#pragma once
// ZV::Pool::SceneObjectPool: idle instances of one template, parked under a holder object of their
// own, and the instances handed out from them.
//
// Idle instances wait in m_ObjectCache, oldest first; a take answers the oldest one that still exists
// and still hangs under the holder. An instance moved away from the holder while idle is counted as
// handed out but never answered. The containers keep their storage, so a warm take and give-back
// allocate nothing. Main thread only.
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace ZV::Pool {

enum class PoolInflateType : int32_t { INCREMENT = 1, DOUBLE = 2 };
enum class PoolRecycleType : int32_t { ACTIVE = 1, VISIABLE = 2 };
enum class PoolDetailType : int32_t { Active = 0, Inactive = 1, All = 2 };

// A first-in first-out ring that keeps its storage.
template <class T>
class RingQueue {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  T& front() { return items_[head_]; }
  const T& at(size_t i) const { return items_[(head_ + i) % items_.size()]; }
  void push_back(T value) {
    if (count_ == items_.size()) Grow();
    items_[(head_ + count_) % items_.size()] = std::move(value);
    ++count_;
  }
  T pop_front() {
    T value = std::move(items_[head_]);
    items_[head_] = T();
    head_ = (head_ + 1) % items_.size();
    --count_;
    return value;
  }
  bool contains(const T& value) const {
    for (size_t i = 0; i < count_; ++i)
      if (at(i) == value) return true;
    return false;
  }
  void clear() {
    for (auto& item : items_) item = T();
    head_ = count_ = 0;
  }

 private:
  void Grow() {
    std::vector<T> next(items_.empty() ? 8 : items_.size() * 2);
    for (size_t i = 0; i < count_; ++i) next[i] = std::move(items_[(head_ + i) % items_.size()]);
    items_ = std::move(next);
    head_ = 0;
  }
  std::vector<T> items_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// The placement of a template's root, read once from its tree.
struct TemplatePlacement {
  vd::Vector3 localPosition;
  vd::Quaternion localRotation = vd::Quaternion::identity();
  vd::Vector3 localScale = vd::Vector3::one();
  int layer = 0;
  bool isUI = false;  // the root carries a UI layout rectangle
  vd::Vector2 anchoredPosition;
  vd::Vector2 sizeDelta{100, 100};
  static TemplatePlacement Of(const vd::Template& tmpl);
};

class SceneObjectPool {
 public:
  static constexpr const char* s_DefaultTag = "Default";
  // Sizes beyond this are held to it (one error line).
  static constexpr int32_t kMaxPoolSize = 65536;
  // The "Hide" layer's number, looked up once.
  static int32_t s_HideLayer();
  // The count held to [.., kMaxPoolSize], with one error line naming the caller when it was larger.
  static int32_t HoldSize(int32_t size, const std::string& where);

  SceneObjectPool(std::string name, std::shared_ptr<vd::Template> tmpl, PoolInflateType inflate, PoolRecycleType recycle);
  ~SceneObjectPool();
  SceneObjectPool(const SceneObjectPool&) = delete;
  SceneObjectPool& operator=(const SceneObjectPool&) = delete;

  std::string Name;
  std::string Tag;
  std::any UserData;
  bool Shrinkable = true;

  vd::SceneObject* Get();
  void Spawn(int32_t count);
  void Recycle(vd::SceneObject* go);
  void UnSpawn(int32_t count);
  void Resize(int32_t size);
  // A task that nothing runs by itself: the idle instances get the action, then one instance per
  // step is made until count are idle.
  vd::TaskRef Preload(int32_t count, std::function<void(vd::SceneObject*)> action = nullptr);
  bool IsUsing(int32_t instanceId) const;
  bool IsRecycled(vd::SceneObject* go) const;
  int32_t GetDetail(PoolDetailType type) const;
  bool ShouldShrink(float expireTime) const;
  void Destroy();

  bool IsDestroyed() const { return m_IsDestroyed; }
  bool HasTemplate() const { return m_Template != nullptr; }
  const std::shared_ptr<vd::Template>& Template() const { return m_Template; }
  vd::Transform* CacheParent() const { return m_CacheParent.get(); }
  float LastUsedTime() const { return m_LastUsedTime; }
  PoolInflateType InflateType() const { return m_EInflate; }
  PoolRecycleType RecycleType() const { return m_ERecycle; }

 private:
  void Park(vd::SceneObject* go) const;
  void Unpark(vd::SceneObject* go) const;
  vd::SceneObject* MakeInstance(const std::string& name);
  void MarkUsed(vd::SceneObject* go);
  static vd::Routine PreloadSteps(std::weak_ptr<bool> alive, SceneObjectPool* pool, int32_t count,
                                  std::function<void(vd::SceneObject*)> action);

  std::shared_ptr<vd::Template> m_Template;
  TemplatePlacement m_Placement;
  PoolInflateType m_EInflate = PoolInflateType::INCREMENT;
  PoolRecycleType m_ERecycle = PoolRecycleType::ACTIVE;
  float m_LastUsedTime = 0;
  bool m_IsDestroyed = false;
  RingQueue<vd::Ref<vd::SceneObject>> m_ObjectCache;
  std::vector<vd::Ref<vd::SceneObject>> m_UsedObjects;  // order of no meaning; swap-removed
  std::vector<int32_t> m_UsedObjectID;                   // sorted
  vd::Ref<vd::Transform> m_CacheParent;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // lets a Preload task outlive the pool
};

}  // namespace ZV::Pool
