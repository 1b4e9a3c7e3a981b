// A frame with a vertical list laid out by the layout registry, against a baseline in the same
// run: a frame in which a plain per-frame hook places the same rows at the same rectangles.
// Idle: nothing changes, the registry only looks for changed inputs. Rebuild: the list's spacing
// changes every frame (changing 1), or every row's own size hint does (changing 2, one mark per
// row), so every row is sized and placed again. Heap allocations per frame are reported for each.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/count_allocations.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace {

using namespace vd;
using namespace vd::ui;

struct List {
  RectTransform* list = nullptr;
  VerticalLayout* column = nullptr;
  std::vector<RectTransform*> rows;
};

List Build(int count, bool withLayout) {
  Engine::Reset();
  Screen::SetResolution(720, 1280);
  auto* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  List l;
  auto* go = SceneObject::Create("List");
  go->transform()->SetParent(canvas->transform(), false);
  l.list = RectTransform::Of(go);
  l.list->SetSizeDelta({400, 40.0f * static_cast<float>(count)});
  if (withLayout) {
    l.column = go->AddComponent<VerticalLayout>();
    l.column->SetChildForceExpandHeight(false);
  }
  for (int i = 0; i < count; ++i) {
    auto* row = SceneObject::Create("Row");
    row->transform()->SetParent(go->transform(), false);
    auto* rt = RectTransform::Of(row);
    if (withLayout) row->AddComponent<LayoutSizes>()->SetPreferredHeight(30);
    l.rows.push_back(rt);
  }
  return l;
}

// Places the rows as the layout does: anchored to the top-left, 400 wide, 30 high, spaced.
struct HandPlacer : Component {
  std::vector<RectTransform*>* rows = nullptr;
  float spacing = 0;
  bool changing = false;
  void Update() override {
    if (changing) spacing = spacing == 0 ? 2.0f : 0.0f;
    float y = 0;
    for (RectTransform* rt : *rows) {
      rt->SetAnchorMin({0, 1});
      rt->SetAnchorMax({0, 1});
      rt->SetSizeDelta({400, 30});
      rt->SetAnchoredPosition({200, -(y + 15)});
      y += 30 + spacing;
    }
  }
};

void Report(benchmark::State& state, long allocs) {
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

void BM_HandPlacedRows(benchmark::State& state) {
  List l = Build(static_cast<int>(state.range(0)), false);
  auto* placer = l.list->sceneObject()->AddComponent<HandPlacer>();
  placer->rows = &l.rows;
  placer->changing = state.range(1) != 0;
  for (int i = 0; i < 3; ++i) Engine::Get().StepFrame(1 / 60.0f);
  const long before = g_allocs.load();
  for (auto _ : state) Engine::Get().StepFrame(1 / 60.0f);
  Report(state, g_allocs.load() - before);
}
BENCHMARK(BM_HandPlacedRows)->ArgsProduct({{20, 200, 2000}, {0, 1}})->ArgNames({"rows", "changing"});

void BM_LayoutRows(benchmark::State& state) {
  List l = Build(static_cast<int>(state.range(0)), true);
  const bool changing = state.range(1) != 0;
  for (int i = 0; i < 3; ++i) Engine::Get().StepFrame(1 / 60.0f);
  if (l.rows.back()->ScreenRect().height != 30) state.SkipWithError("rows not laid out");
  float spacing = 0;
  const long before = g_allocs.load();
  const bool everyRow = state.range(1) == 2;
  float height = 30;
  for (auto _ : state) {
    if (everyRow) {
      // Each row's own hint changes: one mark per row, folded at the run.
      height = height == 30 ? 31.0f : 30.0f;
      for (RectTransform* rt : l.rows) rt->sceneObject()->GetComponent<LayoutSizes>()->SetPreferredHeight(height);
    } else if (changing) {
      l.column->SetSpacing(spacing = spacing == 0 ? 2.0f : 0.0f);
    }
    Engine::Get().StepFrame(1 / 60.0f);
  }
  Report(state, g_allocs.load() - before);
}
BENCHMARK(BM_LayoutRows)->ArgsProduct({{20, 200, 2000}, {0, 1, 2}})->ArgNames({"rows", "changing"});

}  // namespace
