// De-framer throughput against memcpy of the same bytes, and allocation with a warm pool.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "network/skynet_framing.h"

#include "count_allocations.h"

namespace {
using namespace ZV::Network::skynet;

// Each frame is a 2-byte little-endian length followed by the body, so 10,000 frames of 16 bytes
// make 180,000 bytes. bodySize must fit 16 bits, or the cast would wrap the length.
std::vector<uint8_t> Stream(size_t bodySize, size_t frames) {
  std::vector<uint8_t> s;
  s.reserve((bodySize + 2) * frames);
  for (size_t i = 0; i < frames; ++i) {
    uint8_t h[2];
    LittleEndian::encode16u(h, 0, static_cast<uint16_t>(bodySize));
    s.insert(s.end(), h, h + 2);
    for (size_t b = 0; b < bodySize; ++b) s.push_back(static_cast<uint8_t>(i + b));
  }
  return s;
}

// Feeds the stream in 4 KiB chunks (as a socket read would), drains once per pass.
void RunDeframer(benchmark::State& state, size_t bodySize, size_t frames) {
  auto stream = Stream(bodySize, frames);
  UnpackTool tool(36000);
  MessageList list;
  auto pass = [&] {
    // Chunks ignore frame borders: with 18-byte frames the first 4096 bytes hold 227 whole frames
    // and 10 bytes of the next, so the tool has to carry a partial frame between calls. The last
    // chunk may be shorter.
    for (size_t at = 0; at < stream.size(); at += 4096) {
      size_t n = std::min<size_t>(4096, stream.size() - at);
      tool.UnpackMessage(std::span<const uint8_t>(stream.data() + at, n), static_cast<int32_t>(n));
    }
    tool.PopMessages(list);
    UnpackTool::CleanupMessages(list);
  };
  pass();  // warm the pool and the lists
  // Read after the warm-up pass, so its allocations stay out of the count.
  long before = g_allocs.load();
  for (auto _ : state) pass();
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
  // One allocation in a pass of 10,000 frames would show as 0.0001.
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocs.load() - before) / (static_cast<double>(frames) * state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
}

// Copies the headers too, so both throughput figures cover the same number of bytes.
void RunMemcpy(benchmark::State& state, size_t bodySize, size_t frames) {
  auto stream = Stream(bodySize, frames);
  std::vector<uint8_t> out(stream.size());
  for (auto _ : state) {
    std::memcpy(out.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
}

void BM_Deframe16ByteFrames(benchmark::State& s) { RunDeframer(s, 16, 10000); }
void BM_Memcpy16ByteFrames(benchmark::State& s) { RunMemcpy(s, 16, 10000); }
// 65535 is the largest length the header can hold; 64 such frames make 4,194,368 bytes, fed as
// 1024 full chunks and one of 64 bytes.
void BM_Deframe64KiBFrames(benchmark::State& s) { RunDeframer(s, 65535, 64); }
void BM_Memcpy64KiBFrames(benchmark::State& s) { RunMemcpy(s, 65535, 64); }
BENCHMARK(BM_Deframe16ByteFrames);
BENCHMARK(BM_Memcpy16ByteFrames);
BENCHMARK(BM_Deframe64KiBFrames);
BENCHMARK(BM_Memcpy64KiBFrames);
}  // namespace
