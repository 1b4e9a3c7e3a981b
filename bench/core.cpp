// Frame loop and routine costs against plain baselines in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/messages.h"
#include "platform/core/scene.h"

#include "alternate.h"
#include "count_allocations.h"

// Outside the unnamed namespace and not final: in there the compiler would know every class of
// the hierarchy and turn each virtual call into the one body it sees.
namespace vd_bench_core {
struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};
struct PlainTicker : PlainBase {
  int ticks = 0;
  void Update() override { ++ticks; }
};
// Takes the message "Hit" and counts its argument.
struct HitCounter : vd::Component {
  int64_t total = 0;
  bool OnMessage(std::string_view name, const vd::MessageArg& arg) override {
    if (name != "Hit") return false;
    total += arg.AsInt();
    return true;
  }
};
}  // namespace vd_bench_core

namespace {
using vd_bench_core::PlainBase;
using vd_bench_core::PlainTicker;
constexpr int kCount = 10000;

struct Ticker : vd::Component {
  int ticks = 0;
  void Update() override { ++ticks; }
};


// The baseline's calls are real indirect calls: without the barrier the compiler sees the one
// implementation in this file and folds the whole loop into one addition per object.
[[gnu::noinline, gnu::optimize("no-devirtualize-speculatively")]] void CallAll(const std::vector<PlainBase*>& list) {
  for (PlainBase* p : list) p->Update();
}
[[gnu::noinline, gnu::optimize("no-devirtualize-speculatively")]] void CallAll(const std::vector<vd::Component*>& list) {
  for (vd::Component* c : list) c->Update();
}

// Baseline: the same number of virtual calls through a vector of base pointers.
void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> objs;
  for (int i = 0; i < kCount; ++i) objs.push_back(std::make_unique<PlainTicker>());
  std::vector<PlainBase*> list;
  for (auto& o : objs) list.push_back(o.get());
  benchmark::DoNotOptimize(list.data());
  for (auto _ : state) {
    CallAll(list);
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
    CallAll(list);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  vd::Engine::Reset();
}
BENCHMARK(BM_PlainLoopOverSameComponents);

// The frame loop's goal as one pair: a whole frame over 10,000 components with a per-frame hook
// against the plain loop of their 10,000 virtual calls, alternating in blocks of 20 frames.
void BM_FrameAgainstPlainLoop(benchmark::State& state) {
  vd::Engine::Reset();
  std::vector<vd::Component*> list;
  for (int i = 0; i < kCount; ++i) list.push_back(vd::SceneObject::Create("t")->AddComponent<Ticker>());
  auto& engine = vd::Engine::Get();
  engine.StepFrame(0.001f);  // starts
  constexpr int kBlock = 20;
  vd_bench::AlternateBlocks(
      state, {"plain", kBlock * kCount},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) {
            CallAll(list);
            benchmark::ClobberMemory();
          }
        });
      },
      {"frame", kBlock * kCount},
      [&] {
        return vd_bench::Seconds([&] {
          for (int i = 0; i < kBlock; ++i) engine.StepFrame(0.001f);
        });
      });
  vd::Engine::Reset();
}
BENCHMARK(BM_FrameAgainstPlainLoop)->UseManualTime();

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
// Destroying objects, oldest first, each with a component that has a per-frame hook: as roots of
// the scene or as children of one parent, outside a frame (destroy-immediate, then the next frame
// frees what is left) or inside one (deferred from a hook, done at the end of that frame). The
// cost per object of 100,000 against that of 1,000 (100 blocks of 1,000 per block of 100,000).
struct Killer : vd::Component {
  std::vector<vd::SceneObject*> targets;
  void Update() override {
    for (vd::SceneObject* go : targets) vd::Object::Destroy(go);
    targets.clear();
  }
};

double DestroyBlock(int n, bool children, bool inFrame) {
  vd::Engine::Reset();
  auto& engine = vd::Engine::Get();
  vd::SceneObject* parent = children ? vd::SceneObject::Create("p") : nullptr;
  std::vector<vd::SceneObject*> objects;
  objects.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto* go = vd::SceneObject::Create("o");
    go->AddComponent<Ticker>();
    if (parent) go->transform()->SetParent(parent->transform(), false);
    objects.push_back(go);
  }
  Killer* killer = inFrame ? vd::SceneObject::Create("k")->AddComponent<Killer>() : nullptr;
  engine.StepFrame(0.001f);  // starts
  double seconds = 0;
  if (inFrame) {
    killer->targets = objects;
    seconds = vd_bench::Seconds([&] { engine.StepFrame(0.001f); });
  } else {
    seconds = vd_bench::Seconds([&] {
      for (vd::SceneObject* go : objects) vd::Object::DestroyImmediate(go);
      engine.StepFrame(0.001f);
    });
  }
  if (vd::Engine::Get().ObjectCount() != (parent ? 1u : 0u) + (killer ? 1u : 0u)) std::abort();
  return seconds;
}

// Arguments: children (0: roots), inside a frame (0: outside), the larger count.
void BM_Destroy100kAgainst1k(benchmark::State& state) {
  const bool children = state.range(0) != 0, inFrame = state.range(1) != 0;
  state.SetLabel(std::string(children ? "children" : "roots") + (inFrame ? ", inside a frame" : ", outside a frame"));
  constexpr int kSmall = 1000;
  const int kLarge = static_cast<int>(state.range(2));
  vd_bench::AlternateBlocks(
      state, {"at_1k", static_cast<double>(kLarge)},
      [&] {
        double t = 0;
        for (int i = 0; i < kLarge / kSmall; ++i) t += DestroyBlock(kSmall, children, inFrame);
        return t;
      },
      {"at_large", static_cast<double>(kLarge)}, [&] { return DestroyBlock(kLarge, children, inFrame); });
  vd::Engine::Reset();
}
BENCHMARK(BM_Destroy100kAgainst1k)
    ->Args({0, 0, 100000})
    ->Args({0, 1, 100000})
    ->Args({1, 0, 100000})
    ->Args({1, 1, 100000})
    ->Args({0, 0, 10000})
    ->Args({0, 0, 30000})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Baseline of the same shape: n plain objects of about a scene object's size, made in three heap
// blocks each (object, its part, its handle anchor) and freed oldest first, so the share of the
// memory's own cost at each size shows.
struct PlainPart {
  char bytes[200];
};
struct PlainObject {
  char bytes[200];
  std::unique_ptr<PlainPart> part = std::make_unique<PlainPart>();
  std::shared_ptr<int> anchor = std::make_shared<int>(0);
};

double PlainFreeBlock(int n) {
  std::vector<std::unique_ptr<PlainObject>> objects;
  objects.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) objects.push_back(std::make_unique<PlainObject>());
  return vd_bench::Seconds([&] {
    for (auto& o : objects) o.reset();
  });
}

void BM_PlainFree100kAgainst1k(benchmark::State& state) {
  constexpr int kSmall = 1000, kLarge = 100000;
  vd_bench::AlternateBlocks(
      state, {"at_1k", kLarge},
      [&] {
        double t = 0;
        for (int i = 0; i < kLarge / kSmall; ++i) t += PlainFreeBlock(kSmall);
        return t;
      },
      {"at_100k", kLarge}, [&] { return PlainFreeBlock(kLarge); });
}
BENCHMARK(BM_PlainFree100kAgainst1k)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// A named message to an object of 4 components (2 take it) against calling the same 4
// components' OnMessage directly; "allocs" is the heap allocations per send.
vd::SceneObject* MessageTarget(std::vector<vd::Component*>& comps) {
  vd::Engine::Reset();
  vd::SceneObject* go = vd::SceneObject::Create("Target");
  comps.push_back(go->transform());
  comps.push_back(go->AddComponent<vd_bench_core::HitCounter>());
  comps.push_back(go->AddComponent<vd_bench_core::HitCounter>());
  comps.push_back(go->AddComponent<vd::Component>());
  return go;
}

void BM_SendMessage(benchmark::State& state) {
  std::vector<vd::Component*> comps;
  vd::SceneObject* go = MessageTarget(comps);
  const long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(vd::SendMessage(go, "Hit", vd::MessageArg(1)));
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before) / static_cast<double>(state.iterations());
  vd::Engine::Reset();
}
BENCHMARK(BM_SendMessage);

void BM_PlainMessageCalls(benchmark::State& state) {
  std::vector<vd::Component*> comps;
  MessageTarget(comps);
  const vd::MessageArg arg(1);
  for (auto _ : state) {
    bool taken = false;
    for (vd::Component* c : comps) taken = c->OnMessage("Hit", arg) || taken;
    benchmark::DoNotOptimize(taken);
  }
  vd::Engine::Reset();
}
BENCHMARK(BM_PlainMessageCalls);

}  // namespace
