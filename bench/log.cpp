// The log's cost for a line that is written and for a repeat that is only counted, against the
// bare sink call in the same run. The sink does nothing but count, so the figures are the log's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/core/log.h"

namespace {

struct CountingSink final : vd::LogSink {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  void Write(vd::LogLevel, std::string_view line) override {
    ++lines;
    bytes += line.size();
  }
};

const std::string kLine = "[ChatManager] message stack full (1000), oldest message dropped";

// Baseline: the sink called directly.
void BM_BareSinkCall(benchmark::State& state) {
  CountingSink sink;
  vd::LogSink* s = &sink;
  for (auto _ : state) {
    s->Write(vd::LogLevel::Error, kLine);
    benchmark::DoNotOptimize(sink.bytes);
  }
}
BENCHMARK(BM_BareSinkCall);

// A line that goes out: the clock moves a window on before each, so the same text is written again.
void BM_LogWrittenLine(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  vd::Log::AddSink(sink, true);
  vd::ScopedLogClock clock;
  for (auto _ : state) {
    clock.Advance(vd::Log::kRepeatWindow);
    vd::Log::Error(kLine);
  }
  vd::Log::RemoveSink(sink);
  if (sink->lines < static_cast<std::size_t>(state.iterations())) state.SkipWithError("lines were not written");
  state.counters["written"] = static_cast<double>(sink->lines);
}
BENCHMARK(BM_LogWrittenLine);

// A repeat within the window: counted, not written.
void BM_LogSuppressedLine(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  vd::Log::AddSink(sink, true);
  vd::ScopedLogClock clock;
  vd::Log::Error(kLine);
  for (auto _ : state) vd::Log::Error(kLine);
  vd::Log::RemoveSink(sink);  // writes the one summary
  if (sink->lines != 2) state.SkipWithError("repeats were written");
  state.counters["written"] = static_cast<double>(sink->lines);
}
BENCHMARK(BM_LogSuppressedLine);

// A repeat on the real clock, as in a flood: counted, with a summary a second.
void BM_LogFloodRealClock(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  vd::Log::AddSink(sink, true);
  for (auto _ : state) vd::Log::Error(kLine);
  vd::Log::RemoveSink(sink);
  state.counters["written"] = static_cast<double>(sink->lines);
}
BENCHMARK(BM_LogFloodRealClock);

}  // namespace
