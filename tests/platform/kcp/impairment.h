// A seeded model of a bad datagram path: loss, delay with jitter, reordering and duplication.
// The same seed gives the same decisions, so a test or a benchmark run can be repeated exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace vd::test {

struct ImpairmentParams {
  double loss = 0;             // probability that a datagram vanishes
  std::uint32_t delay_ms = 0;  // base one-way delay
  std::uint32_t jitter_ms = 0; // extra delay drawn uniformly from 0..jitter_ms
  double reorder = 0;          // probability that a datagram is held back reorder_ms longer
  std::uint32_t reorder_ms = 0;
  double duplicate = 0;        // probability that a second copy arrives
};

struct ImpairmentCounters {
  std::uint64_t seen = 0;
  std::uint64_t dropped = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t reordered = 0;
};

class Impairment {
 public:
  Impairment(const ImpairmentParams& params, std::uint64_t seed) : params_(params), rng_(seed) {}

  // Delays in milliseconds after which copies of one datagram arrive; returns how many (0 when lost).
  std::size_t Decide(std::uint32_t delays[2]) {
    ++counters_.seen;
    if (Chance(params_.loss)) {
      ++counters_.dropped;
      return 0;
    }
    std::size_t copies = Chance(params_.duplicate) ? 2 : 1;
    if (copies == 2) ++counters_.duplicated;
    for (std::size_t i = 0; i < copies; ++i) {
      std::uint32_t d = params_.delay_ms;
      if (params_.jitter_ms > 0) d += static_cast<std::uint32_t>(rng_() % (params_.jitter_ms + 1));
      if (Chance(params_.reorder)) {
        d += params_.reorder_ms;
        ++counters_.reordered;
      }
      delays[i] = d;
    }
    return copies;
  }

  const ImpairmentCounters& Counters() const { return counters_; }

 private:
  bool Chance(double p) {
    if (p <= 0) return false;
    double u = static_cast<double>(rng_() >> 11) * 0x1.0p-53;  // uniform in [0, 1), same on every library
    return u < p;
  }

  ImpairmentParams params_;
  std::mt19937_64 rng_;
  ImpairmentCounters counters_;
};

}  // namespace vd::test
