// The update driver's pass and the time-sliced scheduler's step, each against a plain loop of the
// same calls in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#define VD_COUNT_ALLOCATIONS_DEFINE
#include "alternate.h"
#include "foundation/frame_clock.h"
#include "foundation/update_driver.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/foundation/foundation_sched/count_allocations.h"

namespace {

constexpr int kObjects = 10000;

// A fresh engine; the line that the reset's destruction of earlier services writes is dropped.
void ResetEngine() {
  vd::ScopedLogCapture quiet;
  vd::Engine::Reset();
}

struct Tick final : ZV::Driver::IZVUpdate {
  void ZVUpdate() override { ++count; }
  int64_t count = 0;
};

std::vector<std::unique_ptr<Tick>> MakeTicks() {
  std::vector<std::unique_ptr<Tick>> ticks;
  for (int i = 0; i < kObjects; ++i) ticks.push_back(std::make_unique<Tick>());
  return ticks;
}

// The baseline makes the same indirect calls as the driver: without this the compiler guesses the
// one implementation in this file and inlines it behind a type check, which no real list allows.
[[gnu::noinline, gnu::optimize("no-devirtualize-speculatively")]] void CallAll(
    const std::vector<ZV::Driver::IZVUpdate*>& list) {
  for (auto* t : list) t->ZVUpdate();
}

void BM_PlainVirtualLoop(benchmark::State& state) {
  auto ticks = MakeTicks();
  std::vector<ZV::Driver::IZVUpdate*> list;
  for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) list.push_back(it->get());  // newest first
  for (auto _ : state) {
    CallAll(list);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PlainVirtualLoop);

// One driver pass per iteration over the objects, registered in order, then (with churn) half of
// them unregistered and registered again in shuffled order.
void RunDriver(benchmark::State& state, bool churn) {
  ResetEngine();
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  auto* driver = ZV::Driver::ZVUpdateDriver::Instance();
  auto ticks = MakeTicks();
  for (auto& t : ticks) driver->Register(t.get());
  if (churn) {
    std::vector<Tick*> half;
    for (size_t i = 0; i < ticks.size(); i += 2) half.push_back(ticks[i].get());
    std::mt19937 random(7);
    std::shuffle(half.begin(), half.end(), random);
    for (Tick* t : half) driver->Unregister(t);
    std::shuffle(half.begin(), half.end(), random);
    for (Tick* t : half) driver->Register(t);
  }
  vd_test::AllocationCount allocations;
  for (auto _ : state) {
    driver->Update();
    benchmark::ClobberMemory();
  }
  state.counters["allocs/pass"] = benchmark::Counter(static_cast<double>(allocations.count()) / state.iterations());
  state.SetItemsProcessed(state.iterations() * kObjects);
  for (auto& t : ticks) driver->Unregister(t.get());
}

void BM_DriverPass(benchmark::State& state) { RunDriver(state, false); }
BENCHMARK(BM_DriverPass);
void BM_DriverPassAfterChurn(benchmark::State& state) { RunDriver(state, true); }
BENCHMARK(BM_DriverPassAfterChurn);

// A task that never ends.
class Endless final : public vd::Enumerator {
 public:
  bool MoveNext() override { return ++steps_ > 0; }
  const vd::Yield& Current() const override { return current_; }

 private:
  int64_t steps_ = 0;
  vd::Yield current_;
};

vd::Routine EndlessRoutine() {
  for (;;) co_yield nullptr;
}

void RunPlainTasks(benchmark::State& state, vd::TaskRef (*make)()) {
  std::vector<vd::TaskRef> tasks;
  for (int i = 0; i < kObjects; ++i) tasks.push_back(make());
  for (auto _ : state) {
    for (auto& t : tasks) benchmark::DoNotOptimize(t->MoveNext());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

vd::TaskRef MakeEndless() { return std::make_shared<Endless>(); }
vd::TaskRef MakeEndlessRoutine() { return EndlessRoutine(); }

void BM_PlainTaskLoop(benchmark::State& state) { RunPlainTasks(state, MakeEndless); }
BENCHMARK(BM_PlainTaskLoop);
void BM_PlainRoutineLoop(benchmark::State& state) { RunPlainTasks(state, MakeEndlessRoutine); }
BENCHMARK(BM_PlainRoutineLoop);

void RunScheduler(benchmark::State& state, vd::TaskRef (*make)()) {
  ResetEngine();
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  auto* mgr = ZV::Yield::ZVCoroutineMgr::Instance();
  ZV::FrameClock::Stamp();
  for (int i = 0; i < kObjects; ++i) mgr->StartCoroutine(make());
  vd_test::AllocationCount allocations;
  for (auto _ : state) {
    ZV::FrameClock::Stamp();
    mgr->OnUpdate();
  }
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(allocations.count()) / state.iterations());
  state.SetItemsProcessed(state.iterations() * kObjects);
  mgr->Clear();
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
}

void BM_SchedulerStepTasks(benchmark::State& state) { RunScheduler(state, MakeEndless); }
BENCHMARK(BM_SchedulerStepTasks);

void BM_SchedulerStepRoutines(benchmark::State& state) { RunScheduler(state, MakeEndlessRoutine); }
BENCHMARK(BM_SchedulerStepRoutines);

// Unregistering every object from the driver, oldest first (the slowest order for a search from
// the newest): the cost per object of 100,000 against that of 1,000 (100 blocks of 1,000 per
// block of 100,000).
double UnregisterBlock(int n) {
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  auto* driver = ZV::Driver::ZVUpdateDriver::Instance();
  std::vector<std::unique_ptr<Tick>> ticks;
  ticks.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ticks.push_back(std::make_unique<Tick>());
  for (auto& t : ticks) driver->Register(t.get());
  double seconds = vd_bench::Seconds([&] {
    for (auto& t : ticks) driver->Unregister(t.get());
  });
  if (driver->updateList.Count() != 0) std::abort();
  return seconds;
}

void BM_DriverUnregister100kAgainst1k(benchmark::State& state) {
  ResetEngine();
  constexpr int kSmall = 1000, kLarge = 100000;
  vd_bench::AlternateBlocks(
      state, {"at_1k", kLarge},
      [&] {
        double t = 0;
        for (int i = 0; i < kLarge / kSmall; ++i) t += UnregisterBlock(kSmall);
        return t;
      },
      {"at_100k", kLarge}, [&] { return UnregisterBlock(kLarge); });
}
BENCHMARK(BM_DriverUnregister100kAgainst1k)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The driver's goal as one pair: its pass against the plain loop of the same calls, alternating
// blocks of 20 passes.
void BM_DriverPassAgainstPlainLoop(benchmark::State& state) {
  ResetEngine();
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  auto* driver = ZV::Driver::ZVUpdateDriver::Instance();
  auto ticks = MakeTicks();
  for (auto& t : ticks) driver->Register(t.get());
  std::vector<ZV::Driver::IZVUpdate*> list;
  for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) list.push_back(it->get());
  constexpr int kBlock = 20;
  vd_bench::AlternateBlocks(
      state, {"plain", kBlock * kObjects},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) {
            CallAll(list);
            benchmark::ClobberMemory();
          }
        });
      },
      {"driver", kBlock * kObjects},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) {
            driver->Update();
            benchmark::ClobberMemory();
          }
        });
      });
  for (auto& t : ticks) driver->Unregister(t.get());
}
BENCHMARK(BM_DriverPassAgainstPlainLoop)->UseManualTime();

}  // namespace
