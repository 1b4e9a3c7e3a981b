/*
 * Runs waves of pooled instances. OnEnable schedules GenerateAll by name, which relies on the
 * registration done in the constructor; a wave takes instances, places them and starts a timer for
 * each. Loader and timers share the table in m_Takes, where a take gets its own number, so a timer
 * can tell whether its instance is still out on the same take.
 */
#include "content/template_batch_loader.h"

#include <cmath>
#include <random>

#include "foundation/pool_manager.h"
#include "foundation/text.h"
#include "foundation/timer_manager.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace ZV::Template {
namespace {

// A point chosen evenly inside the unit circle.
vd::Vector2 InsideUnitCircle() {
  static std::minstd_rand engine(std::random_device{}());
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  // Draws from the square around the circle and rejects the corners, which keeps the spread even:
  // (0.9, 0.9) sums to 1.62 and is drawn again. About 79 percent of draws pass.
  for (;;) {
    vd::Vector2 p{d(engine), d(engine)};
    if (p.x * p.x + p.y * p.y <= 1.0f) return p;
  }
}

}  // namespace

TemplateBatchLoader::TemplateBatchLoader() {
  // A static initializer runs once, so constructing further loaders does not register the method
  // again.
  static const bool registered = [] {
    vd::InvokeMethods::Register<TemplateBatchLoader>("GenerateAll", &TemplateBatchLoader::GenerateAll);
    return true;
  }();
  (void)registered;
}

void TemplateBatchLoader::ReadFields(const vd::FieldReader& f) {
  folder = f.String("folder", folder);
  templateName = f.String("templateName", templateName);
  range = f.Float("range", range);
  count = f.Int("count", count);
  generateInterval = f.Float("generateInterval", generateInterval);
  lifeTime = f.Float("lifeTime", lifeTime);
}

void TemplateBatchLoader::OnEnable() {
  // NaN already fails the first test; isfinite is there for infinity, which passes it.
  if (generateInterval > 0 && std::isfinite(generateInterval)) {
    InvokeRepeating("GenerateAll", 0, generateInterval);
  } else {
    vd::Log::Warning(
        Text::Format("[TemplateBatchLoader] {0}: generateInterval {1} is not a positive time; one wave only",
                     objectName(), generateInterval));
    Invoke("GenerateAll", 0);
  }
  vd::Transform* self = transform();
  auto* pools = PoolManager::Instance();
  // Counts down because a returned child may leave the child list, which would shift the indices
  // after it.
  for (int i = self->childCount() - 1; i >= 0; --i) {
    vd::SceneObject* child = self->GetChild(i)->sceneObject();
    // Forgetting the take turns its pending timer into a no-op.
    m_Takes->current.erase(child->GetInstanceID());
    pools->ReturnObjectToPool(child);
  }
}

void TemplateBatchLoader::OnDisable() { CancelInvoke("GenerateAll"); }

void TemplateBatchLoader::GenerateAll() {
  const std::string path = folder + "/" + templateName;
  auto* pools = PoolManager::Instance();
  // A count from the content is held to what one pool may hold.
  const int32_t takes = Pool::SceneObjectPool::HoldSize(count, path);
  for (int32_t i = 0; i < takes; ++i) {
    vd::SceneObject* go =
        pools->GetObjectFromPool(path, 1, Pool::PoolInflateType::INCREMENT, Pool::PoolRecycleType::ACTIVE);
    if (vd::IsNone(go)) continue;
    go->transform()->SetParent(transform(), false);
    vd::Vector2 p = InsideUnitCircle();
    go->transform()->SetLocalPosition({p.x * range, 0, p.y * range});
    const int id = go->GetInstanceID();
    const uint64_t take = ++m_Takes->next;
    m_Takes->current[id] = take;
    vd::Ref<vd::SceneObject> instance(go);
    vd::Ref<vd::Transform> owner(transform());
    // The callback holds the table itself and not this, so it can run after the loader is gone.
    TimerManager::Instance()->AddTimer(kGiveBackDelay, [instance, owner, takes = m_Takes, id, take](std::any&) {
      auto it = takes->current.find(id);
      // An instance taken as 1, returned, then taken again as 5 makes timer 1 find 5 and stop
      // here.
      if (it == takes->current.end() || it->second != take) return;
      takes->current.erase(it);
      vd::SceneObject* go = instance.get();
      if (vd::IsNone(go) || !owner || go->transform()->parent() != owner.get()) return;
      PoolManager::Instance()->ReturnObjectToPool(go);
    });
  }
}

}  // namespace ZV::Template
