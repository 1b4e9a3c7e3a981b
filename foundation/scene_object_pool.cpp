/*
 * Reuses instances of one template by moving them between an idle queue and a used list. Get takes
 * from the queue, refilling it first when it is empty, and undoes the hiding; Recycle hides the
 * instance, puts it back under the holder with the template's placement and queues it again.
 * Handed-out instances are recorded twice, as references for counting and destruction and as
 * sorted ids for fast lookup, so a change to one record needs the matching change to the other.
 * After Destroy the pool neither makes nor hands out instances.
 */
#include "foundation/scene_object_pool.h"

#include <algorithm>
#include <limits>

#include "foundation/debug.h"
#include "foundation/scene_extensions.h"
#include "foundation/singleton_manager.h"
#include "platform/core/fields.h"
#include "platform/core/time.h"
#include "platform/ui/rect_transform.h"

namespace ZV::Pool {

namespace {
float Now() { return vd::Time::realtimeSinceStartup(); }
constexpr const char* kUITypeName = "vd.RectTransform";
}  // namespace

TemplatePlacement TemplatePlacement::Of(const vd::Template& tmpl) {
  TemplatePlacement p;
  const nlohmann::json& tree = tmpl.tree();
  // A tree that is not an object leaves the default placement.
  if (!tree.is_object()) return p;
  vd::FieldReader f(tree);
  p.localPosition = f.Vec3("position");
  p.localRotation = vd::Quaternion::Euler(f.Vec3("rotation"));
  p.localScale = f.Vec3("scale", vd::Vector3::one());
  p.layer = f.Int("layer", 0);
  const nlohmann::json& comps = f.Raw("components");
  if (comps.is_array())
    for (const auto& c : comps) {
      // The order of the tests matters: reading a missing key from a const json is undefined, and
      // get<std::string> throws on a value that is not a string. Malformed entries are passed
      // over, and the first layout component wins.
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string() || c["type"].get<std::string>() != kUITypeName)
        continue;
      // Static, so the reference below has an object to bind to that outlives the reader.
      static const nlohmann::json kNoFields = nlohmann::json::object();
      const nlohmann::json& fields = c.contains("fields") ? c["fields"] : kNoFields;
      vd::FieldReader rf(fields);
      p.isUI = true;
      p.anchoredPosition = rf.Vec2("anchoredPosition", p.anchoredPosition);
      p.sizeDelta = rf.Vec2("sizeDelta", p.sizeDelta);
      break;
    }
  return p;
}

int32_t SceneObjectPool::s_HideLayer() {
  static const int32_t layer = vd::Layers::NameToLayer("Hide");
  return layer;
}

int32_t SceneObjectPool::HoldSize(int32_t size, const std::string& where) {
  // Only the upper end is held: 70000 becomes 65536 with an error line, while -3 passes unchanged
  // and is left to the callers.
  if (size <= kMaxPoolSize) return size;
  Debug::LogErrorFormat("[SceneObjectPool] size {0} of {1} held to {2}", size, where, kMaxPoolSize);
  return kMaxPoolSize;
}

SceneObjectPool::SceneObjectPool(std::string name, std::shared_ptr<vd::Template> tmpl, PoolInflateType inflate,
                                 PoolRecycleType recycle) {
  // Without a template the pool stays inert: it has no holder, Spawn makes nothing and Get answers
  // null.
  if (!tmpl) return;
  Name = std::move(name);
  m_Template = std::move(tmpl);
  m_Placement = TemplatePlacement::Of(*m_Template);
  m_EInflate = inflate;
  m_ERecycle = recycle;
  m_LastUsedTime = Now();
  Shrinkable = true;
  Tag = s_DefaultTag;
  vd::SceneObject* holder = vd::SceneObject::Create(Name);
  holder->set_layer(s_HideLayer());
  holder->transform()->SetParent(SingletonManagerHost::SharedObject()->transform(), false);
  m_CacheParent = holder->transform();
}

// Tells a Preload task still holding the flag that the pool is gone. Scene objects are not
// destroyed here; Destroy does that.
SceneObjectPool::~SceneObjectPool() { *alive_ = false; }

// ACTIVE switches the object off; VISIABLE leaves it active and moves its whole hierarchy to the
// hide layer.
void SceneObjectPool::Park(vd::SceneObject* go) const {
  if (m_ERecycle == PoolRecycleType::ACTIVE)
    ZVSceneObjectExtension::ZVSetActive(go, false);
  else if (m_ERecycle == PoolRecycleType::VISIABLE)
    ZVSceneObjectExtension::SetLayerRecursively(go, s_HideLayer());
}

void SceneObjectPool::Unpark(vd::SceneObject* go) const {
  if (m_ERecycle == PoolRecycleType::ACTIVE)
    ZVSceneObjectExtension::ZVSetActive(go, true);
  else if (m_ERecycle == PoolRecycleType::VISIABLE)
    ZVSceneObjectExtension::SetLayerRecursively(go, m_Placement.layer);
}

vd::SceneObject* SceneObjectPool::MakeInstance(const std::string& name) {
  vd::Transform* holder = m_CacheParent.get();
  if (!holder) return nullptr;
  vd::SceneObject* go = m_Template->Instantiate(holder);
  if (!go) return nullptr;
  go->set_name(name);
  // Parked before it is queued, so new instances wait in the same hidden state as recycled ones.
  Park(go);
  m_ObjectCache.push_back(go);
  return go;
}

void SceneObjectPool::Spawn(int32_t count) {
  if (count <= 0 || m_IsDestroyed || !m_Template) return;
  count = HoldSize(count, Name);
  for (int32_t i = 0; i < count; ++i)
    if (!MakeInstance(m_Template->name())) return;
}

void SceneObjectPool::MarkUsed(vd::SceneObject* go) {
  m_UsedObjects.push_back(go);
  const int32_t id = go->GetInstanceID();
  // Inserting at the lower bound keeps the ids sorted for binary search: 5 added to 3, 9 gives 3,
  // 5, 9.
  auto at = std::lower_bound(m_UsedObjectID.begin(), m_UsedObjectID.end(), id);
  if (at == m_UsedObjectID.end() || *at != id) m_UsedObjectID.insert(at, id);
}

vd::SceneObject* SceneObjectPool::Get() {
  bool spawned = false;
  for (;;) {
    if (m_IsDestroyed) return nullptr;
    m_LastUsedTime = Now();
    if (m_ObjectCache.empty()) {
      // One refill per take; this flag is what ends the loop when new instances do not stay.
      if (spawned) {
        // Everything made by this take left the holder at once (a template that moves itself away):
        // making more would never end.
        Debug::LogErrorFormat("[SceneObjectPool] instances of {0} do not stay under the pool's holder", Name);
        return nullptr;
      }
      int32_t count = 1;
      // DOUBLE makes as many as are handed out: 8 in use makes 8 more, none in use still makes 1.
      if (m_EInflate == PoolInflateType::DOUBLE)
        count = std::max(static_cast<int32_t>(std::min<size_t>(m_UsedObjects.size(), kMaxPoolSize)), 1);
      Spawn(count);
      spawned = true;
      if (m_ObjectCache.empty()) return nullptr;
    }
    vd::Ref<vd::SceneObject> ref = m_ObjectCache.pop_front();
    vd::SceneObject* go = ref.get();
    // The object was destroyed while idle, so its entry is dropped and the next one tried.
    if (!go) continue;
    // Marked before the parent check, so an instance that was moved away can still come back
    // through Recycle.
    MarkUsed(go);
    if (go->transform()->parent() == m_CacheParent.get()) {
      Unpark(go);
      return go;
    }
  }
}

void SceneObjectPool::Recycle(vd::SceneObject* go) {
  if (m_IsDestroyed || vd::IsNone(go)) return;
  const int32_t id = go->GetInstanceID();
  auto at = std::lower_bound(m_UsedObjectID.begin(), m_UsedObjectID.end(), id);
  // Objects that are not handed out are ignored, so a second Recycle of the same instance cannot
  // queue it twice.
  if (at == m_UsedObjectID.end() || *at != id) return;
  m_UsedObjectID.erase(at);
  m_LastUsedTime = Now();
  Park(go);
  vd::Transform* t = go->transform();
  t->SetParent(m_CacheParent.get(), false);
  if (auto* rt = m_Placement.isUI ? go->GetComponent<vd::ui::RectTransform>() : nullptr) {
    rt->SetAnchoredPosition(m_Placement.anchoredPosition);
    // Read after the anchored position is set, so that x and y are kept and only z is replaced.
    vd::Vector3 p = t->localPosition();
    p.z = m_Placement.localPosition.z;
    t->SetLocalPosition(p);
    rt->SetSizeDelta(m_Placement.sizeDelta);
  } else {
    t->SetLocalPosition(m_Placement.localPosition);
    t->SetLocalRotation(m_Placement.localRotation);
  }
  t->SetLocalScale(m_Placement.localScale);
  m_ObjectCache.push_back(go);
  for (size_t i = 0; i < m_UsedObjects.size(); ++i)
    if (m_UsedObjects[i].get() == go) {
      // The last entry fills the gap, which avoids shifting: removing B from A, B, C, D leaves A,
      // D, C.
      m_UsedObjects[i] = std::move(m_UsedObjects.back());
      m_UsedObjects.pop_back();
      break;
    }
}

void SceneObjectPool::UnSpawn(int32_t count) {
  if (m_IsDestroyed) return;
  // A negative count becomes 0 before the cast; cast directly, it would turn into a huge size and
  // empty the queue.
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), m_ObjectCache.size());
  for (size_t i = 0; i < n; ++i)
    if (vd::SceneObject* go = m_ObjectCache.pop_front().get()) vd::Object::Destroy(go);
}

void SceneObjectPool::Resize(int32_t size) {
  if (m_IsDestroyed) return;
  size = HoldSize(size, Name);
  // The size concerns idle instances only: with 4 idle and 20 in use, Resize(10) makes 6.
  const int64_t idle = static_cast<int64_t>(m_ObjectCache.size());
  if (idle < size)
    Spawn(static_cast<int32_t>(size - idle));
  else if (idle > size)
    UnSpawn(static_cast<int32_t>(std::min<int64_t>(idle - size, std::numeric_limits<int32_t>::max())));
}

vd::Routine SceneObjectPool::PreloadSteps(std::weak_ptr<bool> alive, SceneObjectPool* pool, int32_t count,
                                          std::function<void(vd::SceneObject*)> action) {
  // The flag is tested before the raw pool pointer is touched, since the pool may be gone by the
  // time a step resumes. Every step therefore asks again before making anything.
  auto live = [&] {
    auto a = alive.lock();
    return a && *a && !pool->m_IsDestroyed && pool->m_Template;
  };
  if (!live()) co_return;
  pool->m_LastUsedTime = Now();
  if (action)
    for (size_t i = 0; i < pool->m_ObjectCache.size(); ++i)
      if (vd::SceneObject* go = pool->m_ObjectCache.at(i).get()) action(go);
  // Signed, so a count of 3 with 5 idle gives -2 and the loop does not run. The number is fixed
  // here; instances taken between steps are not made up for.
  const int64_t toMake = static_cast<int64_t>(count) - static_cast<int64_t>(pool->m_ObjectCache.size());
  for (int64_t i = 0; i < toMake; ++i) {
    if (!live()) co_return;
    vd::SceneObject* go = pool->MakeInstance("[PoolObject]" + pool->m_Template->name());
    if (go && action) action(go);
    co_yield nullptr;
  }
}

vd::TaskRef SceneObjectPool::Preload(int32_t count, std::function<void(vd::SceneObject*)> action) {
  return PreloadSteps(alive_, this, HoldSize(count, Name), std::move(action));
}

bool SceneObjectPool::IsUsing(int32_t instanceId) const {
  return std::binary_search(m_UsedObjectID.begin(), m_UsedObjectID.end(), instanceId);
}

bool SceneObjectPool::IsRecycled(vd::SceneObject* go) const {
  if (!go) return false;
  return m_ObjectCache.contains(vd::Ref<vd::SceneObject>(go));
}

int32_t SceneObjectPool::GetDetail(PoolDetailType type) const {
  const auto active = static_cast<int32_t>(m_UsedObjects.size());
  const auto idle = static_cast<int32_t>(m_ObjectCache.size());
  switch (type) {
    case PoolDetailType::Active: return active;
    case PoolDetailType::Inactive: return idle;
    case PoolDetailType::All: return active + idle;
  }
  return -1;
}

bool SceneObjectPool::ShouldShrink(float expireTime) const {
  // At least two must be idle, so a pool with a single spare is not reported. Get, Recycle and the
  // start of a Preload restart the clock.
  return Shrinkable && Now() - m_LastUsedTime > expireTime && m_ObjectCache.size() > 1;
}

void SceneObjectPool::Destroy() {
  if (m_IsDestroyed) return;
  // Set first, so a call that re-enters the pool during the destruction finds it closed.
  m_IsDestroyed = true;
  for (auto& used : m_UsedObjects)
    if (vd::SceneObject* go = used.get()) vd::Object::Destroy(go);
  m_UsedObjects.clear();
  m_UsedObjectID.clear();
  while (!m_ObjectCache.empty())
    if (vd::SceneObject* go = m_ObjectCache.pop_front().get()) vd::Object::Destroy(go);
  m_Template.reset();
  if (vd::Transform* holder = m_CacheParent.get()) vd::Object::Destroy(holder->sceneObject());
  m_CacheParent.reset();
}

}  // namespace ZV::Pool
