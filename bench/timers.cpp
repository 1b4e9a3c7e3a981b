// Timer tick and add/cancel costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/timer_manager.h"
#include "platform/core/engine.h"

namespace {
// A tick over 10,000 timers of which 1% are due (repeating ones, so the set stays the same).
void BM_TickTenThousandOnePercentDue(benchmark::State& state) {
  vd::Engine::Reset();
  ZV::TimerManager::DestroyInstance();
  auto* tm = ZV::TimerManager::Instance();
  int calls = 0;
  for (int i = 0; i < 10000; ++i) {
    if (i % 100 == 0)
      tm->AddLoopTimer(0.0f, [&](std::any&) { ++calls; });
    else
      tm->AddTimer(1e9f, [&](std::any&) { ++calls; });
  }
  for (auto _ : state) tm->ZVUpdate();
  state.counters["due_per_tick"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  ZV::TimerManager::DestroyInstance();
}
BENCHMARK(BM_TickTenThousandOnePercentDue);

// Baseline: a plain loop reading the due time of 10,000 records and calling 100 functions.
void BM_BaselineScanTenThousand(benchmark::State& state) {
  std::vector<float> due(10000, 1e9f);
  for (int i = 0; i < 10000; i += 100) due[i] = 0;
  int calls = 0;
  std::function<void()> cb = [&] { ++calls; };
  for (auto _ : state) {
    for (float d : due)
      if (d <= 1.0f) cb();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineScanTenThousand);

// Add then cancel 100,000 timers, the cancelled ones dropped by the next tick.
void BM_AddAndCancelHundredThousand(benchmark::State& state) {
  vd::Engine::Reset();
  ZV::TimerManager::DestroyInstance();
  auto* tm = ZV::TimerManager::Instance();
  std::vector<int> ids(100000);
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) ids[i] = tm->AddTimer(10.0f, nullptr);
    for (int i = 0; i < 100000; ++i) tm->RemoveTimer(ids[i]);
    tm->ZVUpdate();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  ZV::TimerManager::DestroyInstance();
}
BENCHMARK(BM_AddAndCancelHundredThousand)->Unit(benchmark::kMillisecond);
}  // namespace
