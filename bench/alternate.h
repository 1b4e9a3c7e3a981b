#pragma once
// Two sides of one comparison measured inside one benchmark: every iteration runs a block of each
// side, in an order that swaps from one iteration to the next, and each block times only its own
// measured part. A noisy moment of the machine so falls on both sides alike, and the ratio of
// the per-operation costs is reported beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

namespace vd_bench {

// Seconds spent in f().
template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  std::forward<F>(f)();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Side {
  std::string name;  // counter prefix
  double opsPerBlock;
};

// a() and b() run one block each and return the seconds of its measured part. Counters:
// <name>_ns_per_op for each side and ratio = b's cost per operation over a's. Register the
// benchmark with UseManualTime().
template <class A, class B>
void AlternateBlocks(benchmark::State& state, const Side& sideA, A&& a, const Side& sideB, B&& b) {
  double totalA = 0, totalB = 0;
  bool aFirst = true;
  for (auto _ : state) {
    double ta = 0, tb = 0;
    if (aFirst) {
      ta = a();
      tb = b();
    } else {
      tb = b();
      ta = a();
    }
    aFirst = !aFirst;
    totalA += ta;
    totalB += tb;
    state.SetIterationTime(ta + tb);
  }
  const double n = static_cast<double>(state.iterations());
  const double perA = totalA / (n * sideA.opsPerBlock) * 1e9, perB = totalB / (n * sideB.opsPerBlock) * 1e9;
  state.counters[sideA.name + "_ns_per_op"] = perA;
  state.counters[sideB.name + "_ns_per_op"] = perB;
  state.counters["ratio"] = perA > 0 ? perB / perA : 0;
}

}  // namespace vd_bench
