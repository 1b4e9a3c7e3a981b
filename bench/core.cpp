// Frame loop and routine costs against plain baselines in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene.h"

#include "count_allocations.h"

namespace {
constexpr int kCount = 10000;

struct Ticker : vd::Component {
  int ticks = 0;
  void Update() override { ++ticks; }
};

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};
struct PlainTicker final : PlainBase {
  int ticks = 0;
  void Update() override { ++ticks; }
};

// Baseline: the same number of virtual calls through a vector of base pointers.
void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> objs;
  for (int i = 0; i < kCount; ++i) objs.push_back(std::make_unique<PlainTicker>());
  std::vector<PlainBase*> list;
  for (auto& o : objs) list.push_back(o.get());
  for (auto _ : state) {
    for (PlainBase* p : list) p->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainVirtualLoop);

// Baseline on the very same components: a plain loop making their 10,000 virtual Update calls.
void BM_PlainLoopOverSameComponents(benchmark::State& state) {
  vd::Engine::Reset();
  std::vector<vd::Component*> list;
  for (int i = 0; i < kCount; ++i) list.push_back(vd::SceneObject::Create("t")->AddComponent<Ticker>());
  for (auto _ : state) {
    for (vd::Component* c : list) c->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  vd::Engine::Reset();
}
BENCHMARK(BM_PlainLoopOverSameComponents);

// A whole frame with 10,000 components that have a per-frame hook.
void BM_FrameWith10kUpdates(benchmark::State& state) {
  vd::Engine::Reset();
  for (int i = 0; i < kCount; ++i) vd::SceneObject::Create("t")->AddComponent<Ticker>();
  auto& engine = vd::Engine::Get();
  engine.StepFrame(0.001f);  // starts
  long before = g_allocs.load();
  for (auto _ : state) engine.StepFrame(0.001f);
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kCount);
  vd::Engine::Reset();
}
BENCHMARK(BM_FrameWith10kUpdates);

struct Host : vd::Component {};

vd::Routine WaitFrames() {
  for (;;) co_yield nullptr;
}

// 10,000 routines each waiting one frame, all resumed in one frame.
void BM_Resume10kRoutines(benchmark::State& state) {
  vd::Engine::Reset();
  auto* host = vd::SceneObject::Create("h")->AddComponent<Host>();
  for (int i = 0; i < kCount; ++i) host->StartCoroutine(WaitFrames());
  auto& engine = vd::Engine::Get();
  long before = g_allocs.load();
  for (auto _ : state) engine.StepFrame(0.001f);
  state.counters["ns_per_resume"] = benchmark::Counter(static_cast<double>(kCount) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations()));
  vd::Engine::Reset();
}
BENCHMARK(BM_Resume10kRoutines);

// Starting 10,000 routines (first step inside the start call) and finishing them.
void BM_Start10kRoutines(benchmark::State& state) {
  vd::Engine::Reset();
  auto* host = vd::SceneObject::Create("h")->AddComponent<Host>();
  auto& engine = vd::Engine::Get();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) host->StartCoroutine(WaitFrames());
    host->StopAllCoroutines();
    engine.StepFrame(0.001f);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  vd::Engine::Reset();
}
BENCHMARK(BM_Start10kRoutines);
}  // namespace
