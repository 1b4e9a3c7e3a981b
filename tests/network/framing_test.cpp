#include <gtest/gtest.h>

#include <random>

#include "foundation/object_pool.h"
#include "foundation/time_util.h"
#include "network/skynet_framing.h"
#include "platform/core/log.h"
#include "tests/foundation/foundation_sched/count_allocations.h"

using namespace ZV::Network::skynet;

namespace {
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f(2);
  LittleEndian::encode16u(f.data(), 0, static_cast<uint16_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
std::vector<uint8_t> Body(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}
std::vector<std::vector<uint8_t>> Drain(UnpackTool& t) {
  MessageList list;
  t.PopMessages(list);
  std::vector<std::vector<uint8_t>> out;
  for (auto& b : list) out.emplace_back(b->Data().begin(), b->Data().begin() + b->Length());
  UnpackTool::CleanupMessages(list);
  return out;
}
}  // namespace

TEST(UnpackToolTest, FramesSurviveEverySplitOfTheStream) {
  std::vector<std::vector<uint8_t>> bodies{Body(5, 1), Body(0, 0), Body(300, 7), Body(1, 9), Body(65535, 3)};
  std::vector<uint8_t> stream;
  for (auto& b : bodies) {
    auto f = Frame(b);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // Chunk sizes: one byte per call, two, prime-sized, random, all at once.
  std::mt19937 rng(42);
  std::vector<std::function<size_t()>> chunkers{
      [] { return size_t{1}; }, [] { return size_t{2}; }, [] { return size_t{7}; },
      [&] { return size_t{1} + rng() % 900; }, [&] { return stream.size(); }};
  for (auto& next : chunkers) {
    UnpackTool t(36000);
    for (size_t at = 0; at < stream.size();) {
      size_t n = std::min(next(), stream.size() - at);
      t.UnpackMessage(std::span<const uint8_t>(stream.data() + at, n), static_cast<int32_t>(n));
      at += n;
    }
    auto got = Drain(t);
    ASSERT_EQ(got.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(got[i], bodies[i]) << i;
  }
}

TEST(UnpackToolTest, LargestFrameHasLength65535InAPowerOfTwoArray) {
  UnpackTool t(10);
  auto f = Frame(Body(65535, 1));
  t.UnpackMessage(f, static_cast<int32_t>(f.size()));
  MessageList list;
  t.PopMessages(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Length(), 65535);
  EXPECT_EQ(list[0]->Data().size(), 65536u);
  UnpackTool::CleanupMessages(list);
  EXPECT_TRUE(list.empty());
}

TEST(UnpackToolTest, FullListDropsTheOldestWithALogLine) {
  vd::ScopedLogCapture log;
  UnpackTool t(36000);
  std::vector<uint8_t> stream;
  for (int i = 0; i < 36001; ++i) {
    uint8_t b[2];
    LittleEndian::encode16u(b, 0, static_cast<uint16_t>(i));
    auto f = Frame({b[0], b[1]});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  t.UnpackMessage(stream, static_cast<int32_t>(stream.size()));
  auto got = Drain(t);
  ASSERT_EQ(got.size(), 36000u);
  EXPECT_EQ(LittleEndian::decode16u(got.front().data(), 0), 1);  // frame 0 dropped
  EXPECT_EQ(LittleEndian::decode16u(got.back().data(), 0), 36000);
  EXPECT_EQ(log->Count("[UnpackTool] Message list is full"), 1u);
}

// The de-framer of a transport that is not in use is fed and never drained: once full it keeps its
// bound without allocating, logs once, and logs again only after a drain.
TEST(UnpackToolTest, UndrainedListNeitherGrowsNorLogsPerFrame) {
  vd::ScopedLogClock clock;
  vd::ScopedLogCapture log;
  UnpackTool t(4);
  auto f = Frame(Body(10, 3));
  auto feed = [&](int frames) {
    for (int i = 0; i < frames; ++i) t.UnpackMessage(f, static_cast<int32_t>(f.size()));
  };
  feed(64);  // full, the dropped slots reclaimed at least once, the pool warm
  {
    vd_test::AllocationCount allocations;
    feed(20000);
    EXPECT_EQ(allocations.count(), 0u);
  }
  EXPECT_EQ(t.Count(), 4u);
  EXPECT_EQ(log->Count("[UnpackTool] Message list is full"), 1u);
  EXPECT_EQ(Drain(t).size(), 4u);
  clock.Advance(vd::Log::kRepeatWindow);  // the same line within a second would be summed up
  feed(5);
  EXPECT_EQ(log->Count("[UnpackTool] Message list is full"), 2u);
  auto got = Drain(t);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back(), Body(10, 3));
}

TEST(UnpackToolTest, ClearDropsThePartialFrameOnly) {
  UnpackTool t(100);
  auto a = Frame(Body(4, 1));
  auto b = Frame(Body(10, 2));
  t.UnpackMessage(a, static_cast<int32_t>(a.size()));
  t.UnpackMessage(b, 6);  // prefix and 4 body bytes of b
  t.Clear();
  auto c = Frame(Body(3, 5));
  t.UnpackMessage(c, static_cast<int32_t>(c.size()));
  auto got = Drain(t);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Body(4, 1));
  EXPECT_EQ(got[1], Body(3, 5));
}

TEST(UnpackToolTest, LengthBeyondTheSpanIsNotOverRead) {
  UnpackTool t(100);
  auto a = Frame(Body(4, 1));
  t.UnpackMessage(a, 1000);  // more than the span holds: only the span is read
  t.UnpackMessage(a, -5);
  EXPECT_EQ(Drain(t).size(), 1u);
}

namespace {
using ZV::Pool::ByteBufferPool;

// The pool's idle buffers and setting, under its lock.
size_t PoolIdleBytes() {
  std::lock_guard lock(ByteBufferPool::poolLock);
  return ByteBufferPool::IdleBytes();
}
// Starts a test with an empty pool at its default bound, and leaves it so.
struct FreshPool {
  FreshPool() { Reset(); }
  ~FreshPool() { Reset(); }
  static void Reset() {
    std::lock_guard lock(ByteBufferPool::poolLock);
    ByteBufferPool::SetMaxIdleBytes(0);
    ByteBufferPool::SetMaxIdleBytes(ByteBufferPool::DefaultMaxIdleBytes);
  }
};
std::vector<uint8_t> Frames(size_t count, size_t bodySize) {
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < count; ++i) {
    auto f = Frame(Body(bodySize, static_cast<uint8_t>(i)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  return stream;
}
}  // namespace

// The list keeps within its byte bound as well as its frame bound, dropping the oldest and always
// keeping the newest frame.
TEST(UnpackToolTest, ListIsBoundedInBytes) {
  struct Case {
    const char* name;
    size_t bodySize, frames, maxBytes;
    int32_t queue;
    size_t kept;  // frames expected after the flood
  };
  const size_t tiny = ByteBufferPool::Footprint(ZV::Buffer::ByteBuffer());  // a new 256-byte array
  const Case cases[] = {
      {"frame bound first", 3, 50, 1 << 20, 10, 10},
      {"byte bound first, tiny frames", 3, 50, 10 * tiny, 1000, 10},
      {"byte bound first, large frames", 40000, 40, 300000, 36000, 4},  // 64 KiB arrays
      {"one frame beyond the bound is still delivered", 65535, 3, 1000, 36000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPool pool;
    vd::ScopedLogCapture log;
    UnpackTool t(c.queue, c.maxBytes);
    auto stream = Frames(c.frames, c.bodySize);
    t.UnpackMessage(stream, static_cast<int32_t>(stream.size()));
    EXPECT_EQ(t.Count(), c.kept);
    if (c.kept > 1) {
      EXPECT_LE(t.HeldBytes(), c.maxBytes);
    }
    auto got = Drain(t);
    ASSERT_EQ(got.size(), c.kept);
    EXPECT_EQ(got.back(), Body(c.bodySize, static_cast<uint8_t>(c.frames - 1)));
    EXPECT_EQ(got.front(), Body(c.bodySize, static_cast<uint8_t>(c.frames - c.kept)));
    EXPECT_EQ(log->Count("[UnpackTool] Message list is full"), 1u);
    EXPECT_EQ(t.HeldBytes(), 0u);
  }
}

// A flood of 3-byte frames drained once a frame, as a transport does: the list, the frames in the
// main thread's hands and the pool's idle buffers stay within their bounds, and once the flood is
// over the list's arrays and the pool's buffers are given back.
TEST(UnpackToolTest, TinyFrameFloodStaysBoundedAndGivesMemoryBack) {
  FreshPool pool;
  vd::ScopedLogCapture log;
  UnpackTool t(36000);
  auto chunk = Frames(20000, 3);
  MessageList inHand;
  size_t peakList = 0, peakIdle = 0, peakSlots = 0;
  uint64_t now = 1000;
  for (int step = 0; step < 20; ++step) {
    for (int k = 0; k < 3; ++k) {
      t.UnpackMessage(chunk, static_cast<int32_t>(chunk.size()));
      peakList = std::max(peakList, t.HeldBytes());
    }
    t.PopMessages(inHand);
    peakSlots = std::max(peakSlots, inHand.capacity());
    UnpackTool::CleanupMessages(inHand);
    EXPECT_LE(inHand.capacity(), UnpackTool::KeptSlots);
    peakIdle = std::max(peakIdle, PoolIdleBytes());
    std::lock_guard lock(ByteBufferPool::poolLock);
    ByteBufferPool::ShrinkIdle(now += 16);
  }
  EXPECT_LE(peakList, UnpackTool::DefaultMaxBytes);
  EXPECT_GE(peakList, UnpackTool::DefaultMaxBytes / 2);  // the flood did fill the list
  EXPECT_LE(peakIdle, ByteBufferPool::DefaultMaxIdleBytes);
  EXPECT_GT(peakSlots, UnpackTool::KeptSlots);
  // Two shrinks a period apart with nothing taken: every idle buffer goes.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard lock(ByteBufferPool::poolLock);
    ByteBufferPool::ShrinkIdle(now += ByteBufferPool::ShrinkPeriodMs);
  }
  EXPECT_EQ(PoolIdleBytes(), 0u);
  EXPECT_GE(log->Count("[UnpackTool] Message list is full"), 1u);
}

// The pool's own rules: the idle bound on give-back, lowering the bound, and shrinking only what
// nobody took during a whole period.
TEST(ByteBufferPoolTest, IdleBuffersAreBoundedAndShrink) {
  FreshPool pool;
  std::lock_guard lock(ByteBufferPool::poolLock);
  const size_t one = ByteBufferPool::Footprint(ZV::Buffer::ByteBuffer());
  ByteBufferPool::SetMaxIdleBytes(3 * one);
  std::vector<std::unique_ptr<ZV::Buffer::ByteBuffer>> held;
  for (int i = 0; i < 5; ++i) held.push_back(ByteBufferPool::Get());
  held[4]->EnsureDataLength(5000);  // an 8 KiB array: beyond the bound alone
  for (auto& b : held) ByteBufferPool::Release(std::move(b));
  EXPECT_EQ(ByteBufferPool::IdleCount(), 3);
  EXPECT_EQ(ByteBufferPool::IdleBytes(), 3 * one);
  ByteBufferPool::SetMaxIdleBytes(one);
  EXPECT_EQ(ByteBufferPool::IdleCount(), 1);
  ByteBufferPool::SetMaxIdleBytes(ByteBufferPool::DefaultMaxIdleBytes);
  for (int i = 0; i < 3; ++i) ByteBufferPool::Release(std::make_unique<ZV::Buffer::ByteBuffer>());
  ASSERT_EQ(ByteBufferPool::IdleCount(), 4);

  // Later than any clock of the other tests, so this first run starts a period of its own.
  const uint64_t t0 = uint64_t{1} << 62;
  ByteBufferPool::ShrinkIdle(t0);
  EXPECT_EQ(ByteBufferPool::IdleCount(), 4);
  auto a = ByteBufferPool::Get();
  auto b = ByteBufferPool::Get();  // two idle all the period long
  ByteBufferPool::Release(std::move(a));
  ByteBufferPool::ShrinkIdle(t0 + ByteBufferPool::ShrinkPeriodMs - 1);  // too early: nothing
  EXPECT_EQ(ByteBufferPool::IdleCount(), 3);
  ByteBufferPool::ShrinkIdle(t0 + ByteBufferPool::ShrinkPeriodMs);
  EXPECT_EQ(ByteBufferPool::IdleCount(), 1);  // the one given back during the period stays
  EXPECT_EQ(ByteBufferPool::IdleBytes(), one);
  ByteBufferPool::Release(std::move(b));
}

TEST(StructConverterTest, PackAndUnpackInBothOrders) {
  EXPECT_EQ(StructConverter::Pack(1, 2, 3, true), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(StructConverter::Pack(1, 2, 3, false), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
  EXPECT_EQ(StructConverter::Pack(-2, true), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  for (bool le : {true, false}) {
    auto bytes = StructConverter::Pack(-7, 123456789, INT32_MIN, le);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(StructConverter::Unpack(bytes, a, b, c, le));
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 123456789);
    EXPECT_EQ(c, INT32_MIN);
    EXPECT_FALSE(StructConverter::Unpack(std::span<const uint8_t>(bytes.data(), 7), a, b, le));
  }
  uint8_t p[4];
  LittleEndian::encode32u(p, 0, 0xA1B2C3D4u);
  EXPECT_EQ(p[0], 0xD4);
  EXPECT_EQ(LittleEndian::decode32u(p, 0), 0xA1B2C3D4u);
}

// The traffic counters: totals that wrap like signed 32-bit integers, and a snapshot that later
// counts do not change.
TEST(MessageCounterTest, CountsWrapAndShowTakesASnapshot) {
  struct Case {
    const char* name;
    std::vector<int32_t> sends, receives;
    int32_t sendBytes, receiveBytes;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 0, 0},
      {"a few", {14, 12, 1400}, {12, 24}, 1426, 36},
      {"empty datagrams count as packets", {0, 0}, {0}, 0, 0},
      {"bytes wrap past the largest int32", {INT32_MAX, 2}, {INT32_MAX, INT32_MAX}, INT32_MIN + 1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t before = ZV::Util::TimeUtil::GetMilliseconds();
    MessageCounter m;
    uint32_t after = ZV::Util::TimeUtil::GetMilliseconds();
    EXPECT_LE(m.lastTime.load() - before, after - before);  // made now
    for (int32_t n : c.sends) m.SendPacketCount(n);
    for (int32_t n : c.receives) m.RecvPacketCount(n);
    EXPECT_EQ(m.sendByteCounter.load(), c.sendBytes);
    EXPECT_EQ(m.sendPacketCounter.load(), static_cast<int32_t>(c.sends.size()));
    EXPECT_EQ(m.receiveByteCounter.load(), c.receiveBytes);
    EXPECT_EQ(m.receivePacketCounter.load(), static_cast<int32_t>(c.receives.size()));
    EXPECT_EQ(m.lastSendByteCounter.load(), 0);
    EXPECT_EQ(m.lastReceiveByteCounter.load(), 0);

    m.lastTime = before - 100000;  // so that the snapshot's time shows
    m.Show("KCP");
    EXPECT_EQ(m.lastSendByteCounter.load(), c.sendBytes);
    EXPECT_EQ(m.lastReceiveByteCounter.load(), c.receiveBytes);
    EXPECT_LE(m.lastTime.load() - before, ZV::Util::TimeUtil::GetMilliseconds() - before);
    m.SendPacketCount(5);
    m.RecvPacketCount(6);
    EXPECT_EQ(m.lastSendByteCounter.load(), c.sendBytes);
    EXPECT_EQ(m.lastReceiveByteCounter.load(), c.receiveBytes);
  }
}

TEST(MessageCounterTest, PacketCountWrapsToo) {
  MessageCounter m;
  m.sendPacketCounter = INT32_MAX;
  m.receivePacketCounter = INT32_MAX;
  m.SendPacketCount(1);
  m.RecvPacketCount(1);
  EXPECT_EQ(m.sendPacketCounter.load(), INT32_MIN);
  EXPECT_EQ(m.receivePacketCounter.load(), INT32_MIN);
}
