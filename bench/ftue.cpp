// The tutorial manager's fixed-step tick with no running section, against an empty fixed-step
// hook, both registered with the update driver and ticked by its fixed-step pass in the same run.
#include <benchmark/benchmark.h>

#include "alternate.h"
#include "foundation/update_driver.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tutorial/ftue_manager.h"

namespace {

struct EmptyHook final : ZV::Driver::IZVFixedUpdate {
  void ZVFixedUpdate() override {}
};

void BM_FtueIdleTickAgainstEmptyHook(benchmark::State& state) {
  {
    vd::ScopedLogCapture quiet;
    vd::Engine::Reset();
  }
  ZV::FTUE::FtueManager::ResetForTests();
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  auto* driver = ZV::Driver::ZVUpdateDriver::Instance();
  auto* manager = ZV::FTUE::FtueManager::Instance();  // registers itself while enabled
  EmptyHook hook;
  manager->set_enabled(false);
  constexpr int kBlock = 1000;
  auto passes = [&] {
    return vd_bench::Seconds([&] {
      for (int i = 0; i < kBlock; ++i) {
        driver->FixedUpdate();
        benchmark::ClobberMemory();
      }
    });
  };
  vd_bench::AlternateBlocks(
      state, {"empty_hook", kBlock},
      [&] {
        driver->Register(&hook);
        double s = passes();
        driver->Unregister(&hook);
        return s;
      },
      {"ftue_tick", kBlock},
      [&] {
        manager->set_enabled(true);
        double s = passes();
        manager->set_enabled(false);
        return s;
      });
  if (driver->fixedUpdateList.Count() != 0) state.SkipWithError("the driver kept a registration");
  vd::ScopedLogCapture quiet;
  vd::Engine::Reset();
}
BENCHMARK(BM_FtueIdleTickAgainstEmptyHook)->UseManualTime();

}  // namespace
