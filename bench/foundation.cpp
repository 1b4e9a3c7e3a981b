// Event bus dispatch and the byte-buffer pool, each against a baseline in the same run.
#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <vector>

#include "alternate.h"
#include "foundation/object_pool.h"
#include "shell/event_manager.h"

// Outside the unnamed namespace: in there the compiler would know the class has no other overrider
// and turn each virtual call into its body.
namespace vd_bench_foundation {
struct Counter {
  int64_t n = 0;
  void On(vandorill::Event::EventArgs* e) { n += e != nullptr; }
  virtual void Virtual(vandorill::Event::EventArgs* e) { n += e != nullptr; }
  virtual ~Counter() = default;
};
}  // namespace vd_bench_foundation

namespace {

using vd_bench_foundation::Counter;

constexpr int kHandlers = 100;

// One event to 100 handlers through the bus.
void BM_BusDispatch100(benchmark::State& state) {
  std::vector<Counter> counters(kHandlers);
  auto* bus = vandorill::EventManager::Instance();
  for (auto& c : counters) bus->AddListener(14, vandorill::EventManager::Handler(&c, &Counter::On));
  auto args = vandorill::Event::TEventArgs<vandorill::Event::GameLoadProgressArgs>::Get();
  for (auto _ : state) bus->SendEvent(14, args.get());
  vandorill::Event::TEventArgs<vandorill::Event::GameLoadProgressArgs>::Recycle(args);
  vandorill::EventManager::DestroyInstance();
  benchmark::DoNotOptimize(counters.data());
  state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_BusDispatch100);

// The baseline's calls are real indirect calls: without the barrier the compiler sees the one
// implementation in this file and folds the loop into additions.
[[gnu::noinline, gnu::optimize("no-devirtualize-speculatively")]] void CallAll(const std::vector<Counter*>& targets,
                                                                               vandorill::Event::EventArgs* args) {
  for (Counter* c : targets) c->Virtual(args);
}

// Baseline: the same 100 calls as virtual calls over a plain array.
void BM_PlainVirtualCalls100(benchmark::State& state) {
  std::vector<Counter> counters(kHandlers);
  std::vector<Counter*> targets;
  for (auto& c : counters) targets.push_back(&c);
  benchmark::DoNotOptimize(targets.data());
  vandorill::Event::GameLoadProgressArgs args;
  for (auto _ : state) {
    CallAll(targets, &args);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_PlainVirtualCalls100);

// The bus against its baseline as one pair, alternating blocks of 1,000 events.
void BM_BusDispatchAgainstPlainCalls(benchmark::State& state) {
  std::vector<Counter> counters(kHandlers);
  std::vector<Counter*> targets;
  for (auto& c : counters) targets.push_back(&c);
  auto* bus = vandorill::EventManager::Instance();
  for (auto& c : counters) bus->AddListener(14, vandorill::EventManager::Handler(&c, &Counter::On));
  auto args = vandorill::Event::TEventArgs<vandorill::Event::GameLoadProgressArgs>::Get();
  constexpr int kBlock = 1000;
  vd_bench::AlternateBlocks(
      state, {"plain", kBlock * kHandlers},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) {
            CallAll(targets, args.get());
            benchmark::ClobberMemory();
          }
        });
      },
      {"bus", kBlock * kHandlers},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) bus->SendEvent(14, args.get());
        });
      });
  vandorill::Event::TEventArgs<vandorill::Event::GameLoadProgressArgs>::Recycle(args);
  vandorill::EventManager::DestroyInstance();
  benchmark::DoNotOptimize(counters.data());
}
BENCHMARK(BM_BusDispatchAgainstPlainCalls)->UseManualTime();

// Second baseline: 100 std::function calls (callables without an identity).
void BM_StdFunctionCalls100(benchmark::State& state) {
  std::vector<Counter> counters(kHandlers);
  std::vector<std::function<void(vandorill::Event::EventArgs*)>> calls;
  for (auto& c : counters) calls.emplace_back([&c](vandorill::Event::EventArgs* e) { c.On(e); });
  vandorill::Event::GameLoadProgressArgs args;
  for (auto _ : state) {
    for (auto& f : calls) f(&args);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_StdFunctionCalls100);

// Take and give back one buffer, each under poolLock.
void BM_ByteBufferPoolTakeGiveBack(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<ZV::Buffer::ByteBuffer> b;
    {
      std::lock_guard lock(ZV::Pool::ByteBufferPool::poolLock);
      b = ZV::Pool::ByteBufferPool::Get();
    }
    benchmark::DoNotOptimize(b.get());
    std::lock_guard lock(ZV::Pool::ByteBufferPool::poolLock);
    ZV::Pool::ByteBufferPool::Release(std::move(b));
  }
}
BENCHMARK(BM_ByteBufferPoolTakeGiveBack);

// Baseline: two bare lock/unlock pairs of a mutex, as the take and the give-back hold it.
void BM_BareMutexTwoLockUnlock(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
  }
}
BENCHMARK(BM_BareMutexTwoLockUnlock);

}  // namespace
