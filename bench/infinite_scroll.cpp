// A vertical infinite scroll list of 10,000 pooled cells (C++ delegate data source) flung again and
// again: its velocity is set to 5,000 units/s whenever it falls below 500, and the direction turns
// every 200 frames. Whole engine frames with layout, without drawing. The baseline, in the same run:
// the same scene where a plain component moves a content holding as many cells as the list showed
// by the offsets recorded from the list's run (its layout group places them the same way).
// Reported: heap allocations per frame after warm-up, and for the list the peak of live cells and
// of live heap bytes above the warmed-up level, which stay bounded by the view and the threshold
// whatever totalCount is (two sizes show it).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/pool_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "presentation/infinite_scroll.h"
#include "presentation/infinite_scroll_controls.h"

namespace {
std::atomic<long> g_allocs{0};
std::atomic<long> g_live{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  g_live.fetch_add(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace vd;
using namespace vd::ui;
using nlohmann::json;

constexpr int kWarmFrames = 600;
constexpr const char* kPoolPath = "Bench/Cells/Row";

json CellTree() {
  return json::parse(R"({"name":"Row","components":[
    {"type":"vd.RectTransform","fields":{"sizeDelta":[0,50]}},
    {"type":"vd.UI.LayoutSizes","fields":{"preferredHeight":50}}]})");
}

json SceneTree(const char* listType) {
  json content = {{"name", "Content"},
                  {"components",
                   {{{"type", "vd.RectTransform"},
                     {"fields", {{"anchorMin", {0, 1}}, {"anchorMax", {1, 1}}, {"pivot", {0.5, 1}}, {"sizeDelta", {0, 0}}}}},
                    {{"type", "vd.UI.VerticalLayout"}, {"fields", {{"childForceExpandHeight", false}}}},
                    {{"type", "vd.UI.SizeToContent"}, {"fields", {{"verticalFit", 2}}}}}}};
  json listComponents = {{{"type", "vd.RectTransform"}, {"fields", {{"sizeDelta", {400, 600}}}}}};
  if (listType) listComponents.push_back({{"type", listType}, {"fields", {{"m_Content", "Content"}, {"m_Horizontal", false}}}});
  json list = {{"name", "List"}, {"components", listComponents}, {"children", {content}}};
  return {{"name", "UI"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {list}}};
}

void Fresh() {
  ZV::PoolManager::DestroyInstance();
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  Engine::Reset();
  Screen::SetResolution(720, 1280);
  RegisterComponentTypes();
  RegisterLayoutTypes();
  RegisterInfiniteScrollTypes();
}

struct ListRun {
  InfiniteScroll* list = nullptr;
  long bound = 0;
  int frame = 0;
  float sign = 1;
  int peakCells = 0;

  // One frame of the fling schedule.
  void Step() {
    if (frame > 0 && frame % 200 == 0) sign = -sign;
    if (std::abs(list->velocity().y) < 500) list->SetVelocity({0, 5000 * sign});
    Engine::Get().StepFrame(1 / 60.0f);
    peakCells = std::max(peakCells, list->m_Content->transform()->childCount());
    ++frame;
  }
};

ListRun BuildList(int totalCount) {
  Fresh();
  ZV::PoolManager::Instance()->InitPoolWithTemplate(kPoolPath, std::make_shared<Template>("Row", CellTree()), 16, true);
  SceneManager::Instantiate(SceneTree("vd.UI.InfiniteVerticalScroll"));
  Engine::Get().StepFrame(1 / 60.0f);
  ListRun run;
  run.list = SceneObject::Find("List")->GetComponent<InfiniteScroll>();
  run.list->templateSource = std::make_shared<InfiniteScrollTemplateSource>("Bench/Cells", "Row", 16);
  run.list->dataSource = std::make_shared<InfiniteScrollDelegateSource>([&bound = run.bound](Transform*, int32_t) { ++bound; });
  run.list->totalCount = totalCount;
  run.list->RefillCells(totalCount / 2);
  return run;
}

void BM_InfiniteScrollFling(benchmark::State& state) {
  ListRun run = BuildList(static_cast<int>(state.range(0)));
  long* bound = &run.bound;
  run.list->dataSource = std::make_shared<InfiniteScrollDelegateSource>([bound](Transform*, int32_t) { ++*bound; });
  for (int i = 0; i < kWarmFrames; ++i) run.Step();
  run.peakCells = 0;
  const long allocsBefore = g_allocs.load();
  const long liveBefore = g_live.load();
  long peakLive = liveBefore;
  for (auto _ : state) {
    run.Step();
    peakLive = std::max(peakLive, g_live.load());
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocs.load() - allocsBefore) / static_cast<double>(state.iterations());
  state.counters["peak_live_cells"] = run.peakCells;
  state.counters["peak_live_bytes_above_warm"] = static_cast<double>(peakLive - liveBefore);
  state.counters["cells_bound"] = static_cast<double>(run.bound);
  ZV::PoolManager::DestroyInstance();
}

// The plain component: the recorded content offsets, one per frame, over a content of as many cells.
struct OffsetReplay : Component {
  const std::vector<float>* offsets = nullptr;
  RectTransform* content = nullptr;
  size_t at = 0;
  void Update() override {
    content->SetAnchoredPosition({0, (*offsets)[at]});
    at = (at + 1) % offsets->size();
  }
};

void BM_PlainOffsetReplay(benchmark::State& state) {
  // Record the list's own run first.
  ListRun run = BuildList(static_cast<int>(state.range(0)));
  std::vector<float> offsets;
  int cells = 0;
  for (int i = 0; i < kWarmFrames; ++i) {
    run.Step();
    offsets.push_back(run.list->m_Content->anchoredPosition().y);
    cells = std::max(cells, run.list->m_Content->transform()->childCount());
  }
  Fresh();
  SceneManager::Instantiate(SceneTree(nullptr));
  SceneObject* list = SceneObject::Find("List");
  RectTransform* content = RectTransform::Of(list->transform()->GetChild(0)->sceneObject());
  for (int i = 0; i < cells; ++i) SceneManager::Instantiate(CellTree(), content->transform());
  auto* replay = list->AddComponent<OffsetReplay>();
  replay->offsets = &offsets;
  replay->content = content;
  for (int i = 0; i < kWarmFrames; ++i) Engine::Get().StepFrame(1 / 60.0f);
  const long allocsBefore = g_allocs.load();
  for (auto _ : state) Engine::Get().StepFrame(1 / 60.0f);
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocs.load() - allocsBefore) / static_cast<double>(state.iterations());
  state.counters["cells"] = cells;
}

BENCHMARK(BM_PlainOffsetReplay)->Arg(10000)->Iterations(600);
BENCHMARK(BM_InfiniteScrollFling)->Arg(10000)->Arg(1000000)->Iterations(600);

}  // namespace
