// Start-up of the client executable with the demo content and an up-to-date install (the
// development server offers the installed version), on the virtual clock: the time from launch to
// the map state, the frames and seconds spent in each start-up state (from the states' log lines,
// stamped as they arrive), and the peak resident size of a run that stops shortly after entering
// the map state. Baseline: the same executable launched with --help. Both are timed the same way:
// from the process's start to the arrival of the map state's line, or to the end of the process
// (its error stream closing), each stamped by the thread that reads the stream as it happens.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/remove_on_signal.h"
#include "tests/e2e/e2e_support.h"

namespace {

using namespace e2e;

// One development server and one run folder for the whole program; the data folder is kept from run
// to run, as on a device that has started the game before.
struct Setup {
  DevServerProcess server{ServerOptions(kDemoBuiltinBundles)};
  RunFolder folder = MakeRunFolder("bench_startup", server);
  Setup() { vd::bench::RemoveOnSignal(folder.root->string()); }
  ~Setup() { vd::bench::ForgetOnSignal(folder.root->string()); }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_StartupToMapState(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.server.started()) {
    state.SkipWithError("vddev did not start");
    return;
  }
  const std::vector<std::string> options = {"--content", s.folder.content, "--data", s.folder.data, "--fast",
                                            "--seconds", "120", "--map-seconds", "0.5"};
  {  // the first run writes the preferences and the installed manifest
    ClientProcess warmUp(options);
    warmUp.Wait(std::chrono::seconds(60));
  }
  std::map<std::string, double> frames, seconds;
  double mapFrames = 0, peakKb = 0;
  int runs = 0;
  int relaunches = 0, crashedAtExit = 0;
  for (auto _ : state) {
    // With the virtual clock a request's time-out passes in a few real milliseconds; a launch whose
    // update request lost that race waits at the retry tip, so it is launched again (and counted).
    std::vector<StateEntry> entries;
    for (int attempt = 0; attempt < 3 && entries.size() != 4; ++attempt, ++relaunches) {
      ClientProcess client(options);
      const bool reached = client.WaitForLine("[MapState] entered", std::chrono::seconds(20));
      if (client.Wait(std::chrono::seconds(reached ? 30 : 0)) != 0 && reached) ++crashedAtExit;
      entries = StatesEntered(client.Lines());
      if (entries.size() != 4 && getenv("VD_BENCH_SHOW_LOG")) fprintf(stderr, "%s", client.Log().c_str());
      if (entries.size() == 4) peakKb += static_cast<double>(client.peakResidentKb());
    }
    --relaunches;
    if (entries.size() != 4) {
      state.SkipWithError("the client did not reach the map state");
      break;
    }
    state.SetIterationTime(entries.back().seconds);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      frames[entries[i].state] += entries[i + 1].frame - entries[i].frame;
      seconds[entries[i].state] += entries[i + 1].seconds - entries[i].seconds;
    }
    mapFrames += entries.back().frame;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["frames_to_map"] = mapFrames / runs;
  for (const auto& [name, n] : frames) state.counters["frames_" + name] = n / runs;
  for (const auto& [name, t] : seconds) state.counters["ms_" + name] = 1000.0 * t / runs;
  state.counters["peak_rss_kB"] = peakKb / runs;
  state.counters["relaunches"] = relaunches;
  state.counters["nonzero_exits"] = crashedAtExit;
}
BENCHMARK(BM_StartupToMapState)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BaselineHelp(benchmark::State& state) {
  double peakKb = 0;
  int runs = 0;
  for (auto _ : state) {
    ClientProcess client({"--help"});
    if (client.Wait(std::chrono::seconds(30)) != 0) {
      state.SkipWithError("--help failed");
      break;
    }
    state.SetIterationTime(client.endedSeconds());
    peakKb += static_cast<double>(client.peakResidentKb());
    ++runs;
  }
  if (runs > 0) state.counters["peak_rss_kB"] = peakKb / runs;
}
BENCHMARK(BM_BaselineHelp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
