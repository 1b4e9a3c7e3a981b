// Taking a pooled UI row of ten objects and giving it back, against instantiating the row's template
// and destroying the instance.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/count_allocations.h"
#include "foundation/pool_manager.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace {

// A list row: a root with a layout rectangle and nine children with theirs.
std::shared_ptr<vd::Template> Row() {
  // One component description serves the root and the nine children, so an instance is ten objects
  // with a 400 by 80 rectangle each.
  const nlohmann::json rect = {{"type", "vd.RectTransform"}, {"fields", {{"sizeDelta", {400, 80}}}}};
  nlohmann::json children = nlohmann::json::array();
  for (int i = 0; i < 9; ++i) children.push_back({{"name", "cell" + std::to_string(i)}, {"components", {rect}}});
  return std::make_shared<vd::Template>(
      "Row", nlohmann::json{{"name", "Row"}, {"layer", 5}, {"components", {rect}}, {"children", children}});
}

// Both benchmarks start here, so no pool or object of an earlier run is carried over. The row's
// template names its component by a string, so the types are registered before a row is
// instantiated.
void Fresh() {
  vd::Engine::Reset();
  ZV::PoolManager::DestroyInstance();
  vd::ui::RegisterComponentTypes();
}

void BM_PooledRowTakeGiveBack(benchmark::State& state) {
  Fresh();
  ZV::PoolManager* pools = ZV::PoolManager::Instance();
  ZV::Pool::SceneObjectPool* pool = pools->InitPoolWithTemplate("row", Row(), 2, true);
  // Each round gives its object back before the next take, so one row at most is out at a time, as
  // in the timed loop.
  for (int i = 0; i < 16; ++i) pools->ReturnObjectToPool(pool->Get());  // warm the containers
  // Read after the pool is built and warmed, which keeps those allocations out of the figure per
  // cycle.
  const long before = g_allocs.load();
  for (auto _ : state) {
    vd::SceneObject* go = pool->Get();
    benchmark::DoNotOptimize(go);
    pools->ReturnObjectToPool(go);
  }
  state.counters["allocs_per_cycle"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations()));
  ZV::PoolManager::DestroyInstance();
}
BENCHMARK(BM_PooledRowTakeGiveBack);

void BM_InstantiateDestroyRow(benchmark::State& state) {
  Fresh();
  std::shared_ptr<vd::Template> row = Row();
  vd::SceneObject* parent = vd::SceneObject::Create("parent");
  const long before = g_allocs.load();
  for (auto _ : state) {
    vd::SceneObject* go = row->Instantiate(parent->transform());
    benchmark::DoNotOptimize(go);
    // The loop steps no frames, so the destruction is asked for at once to fall inside the timed
    // cycle.
    vd::Object::DestroyImmediate(go);
  }
  state.counters["allocs_per_cycle"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InstantiateDestroyRow);

}  // namespace
