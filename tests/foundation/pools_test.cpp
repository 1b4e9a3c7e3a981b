/*
 * Checks how pooled objects and byte buffers behave as they are used, given back and taken again.
 * Ownership moves as a unique_ptr: Get hands an object out, Release or Recycle takes it back, and
 * raw pointers are kept to recognise the same object later. Lists and builders come back emptied,
 * while byte buffers return with length, contents and pin untouched. The static pools, the class
 * pool and the tracker hold process-wide state, so the tests give back or clear what they took.
 * Users of ByteBufferPool hold poolLock around Get and Release, but not while working on the
 * buffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/object_pool.h"
#include "foundation/pool_class.h"
#include "foundation/pool_tracker.h"

namespace {

using ZV::Buffer::ByteBuffer;
namespace Pool = ZV::Pool;

TEST(ByteBuffer, NewBuffer) {
  ByteBuffer b;
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.Data().size(), 256u);
  EXPECT_EQ(b.DataAtIndex(0), 0);
  EXPECT_FALSE(b.IsPinned());
  b.FreeNativePtr();  // never pinned: nothing
  EXPECT_FALSE(b.IsPinned());
}

TEST(ByteBuffer, GrowthToTheNextPowerOfTwoWithoutCopying) {
  struct Case {
    int32_t length;
    size_t capacity;
  };
  // Capacity is the next power of two that holds the length, from 256 up: 1000 needs 1024, and
  // 65537 just misses 65536 and gets 131072. Each case uses a new buffer, because one that had
  // grown would keep its larger capacity.
  const Case cases[] = {{0, 256}, {256, 256}, {257, 512}, {1000, 1024}, {65535, 65536}, {65537, 131072}};
  for (const Case& c : cases) {
    ByteBuffer b;
    b.EnsureDataLength(c.length);
    EXPECT_EQ(b.Length(), c.length);
    EXPECT_EQ(b.Data().size(), c.capacity) << c.length;
  }

  ByteBuffer b;
  uint8_t* first = b.Data().data();
  b.Data()[0] = 0xAB;
  b.EnsureDataLength(256);
  EXPECT_EQ(b.Data().data(), first);
  EXPECT_EQ(b.DataAtIndex(0), 0xAB);  // contents stay
  // One byte past the capacity brings new storage without the old contents, so code that still
  // needs its bytes must copy them out before asking for more.
  b.EnsureDataLength(257);
  EXPECT_NE(b.Data().data(), first);
  EXPECT_EQ(b.Data().size(), 512u);
  EXPECT_EQ(b.DataAtIndex(0), 0);  // old bytes are gone
  uint8_t* second = b.Data().data();
  b.Data()[5] = 7;
  b.EnsureDataLength(100);  // never shrinks
  EXPECT_EQ(b.Data().data(), second);
  EXPECT_EQ(b.Data().size(), 512u);
  EXPECT_EQ(b.DataAtIndex(5), 7);
  EXPECT_EQ(b.DataAtIndex(100), 0);  // beyond the length
  EXPECT_EQ(b.DataAtIndex(-1), 0);
}

TEST(ByteBuffer, RefusedLengthsChangeNothing) {
  ByteBuffer b;
  b.EnsureDataLength(10);
  for (int32_t bad : {-1, ByteBuffer::MaxLength + 1, INT32_MAX}) {
    EXPECT_THROW(b.EnsureDataLength(bad), std::length_error) << bad;
    EXPECT_EQ(b.Length(), 10);
    EXPECT_EQ(b.Data().size(), 256u);
  }
}

TEST(ByteBuffer, NativePtrIsStableUntilGrowthOrFree) {
  ByteBuffer b;
  uint8_t* p = b.NativePtr();
  EXPECT_TRUE(b.IsPinned());
  EXPECT_EQ(p, b.Data().data());
  EXPECT_EQ(b.NativePtr(), p);
  EXPECT_EQ(b.NativePtrWithOffset(3), p + 3);
  // 200 still fits the 256 bytes, so the pinned address holds; 300 below does not fit, and p must
  // not be used after it.
  b.EnsureDataLength(200);
  EXPECT_EQ(b.NativePtr(), p);
  b.EnsureDataLength(300);  // growth releases the pin
  EXPECT_FALSE(b.IsPinned());
  uint8_t* q = b.NativePtr();
  EXPECT_EQ(q, b.Data().data());
  EXPECT_TRUE(b.IsPinned());
  b.FreeNativePtr();
  EXPECT_FALSE(b.IsPinned());
}

TEST(ByteBuffer, CopyData) {
  ByteBuffer b;
  std::vector<uint8_t> src(300);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  b.CopyData(src, 300);
  EXPECT_EQ(b.Length(), 300);
  EXPECT_EQ(b.Data().size(), 512u);
  EXPECT_EQ(b.DataAtIndex(299), static_cast<uint8_t>(299));
  EXPECT_EQ(b.DataAsString(), std::string(src.begin(), src.end()));

  b.CopyData(src, 2);  // a prefix of a longer source
  // The explicit size of 2 is needed because the expected text begins with a zero byte, which
  // would otherwise end the literal at once.
  EXPECT_EQ(b.DataAsString(), std::string("\x00\x01", 2));

  // A source shorter than the length is refused, not over-read.
  std::array<uint8_t, 4> shortSrc{9, 9, 9, 9};
  EXPECT_THROW(b.CopyData(shortSrc, 5), std::invalid_argument);
  EXPECT_THROW(b.CopyData(shortSrc, -1), std::invalid_argument);
  // Length 2 and first byte 0 are left from the previous copy: the arguments are checked before
  // the length or that byte is touched.
  EXPECT_EQ(b.Length(), 2);
  EXPECT_EQ(b.DataAtIndex(0), 0);
}

TEST(ObjectPool, CountsAndActions) {
  int made = 0;
  std::vector<std::string> events;
  Pool::ObjectPool<int> pool([&] { return std::make_unique<int>(++made); },
                             [&](int& v) { events.push_back("get" + std::to_string(v)); },
                             [&](int& v) { events.push_back("release" + std::to_string(v)); });
  auto a = pool.Get(), b = pool.Get(), c = pool.Get();
  int* raw = c.get();
  pool.Release(std::move(c));
  pool.Release(nullptr);  // ignored
  // Capacity counts objects handed out as well as stored ones, here 2 + 1. Clear drops just the
  // stored one, so it falls to 2 while a and b are still out.
  EXPECT_EQ(pool.Capacity(), 3);
  EXPECT_EQ(pool.ActiveCount(), 2);
  EXPECT_EQ(pool.InactiveCount(), 1);
  auto again = pool.Get();  // last given back, first taken
  EXPECT_EQ(again.get(), raw);
  pool.Release(std::move(again));
  pool.Clear();
  EXPECT_EQ(pool.Capacity(), 2);
  EXPECT_EQ(pool.InactiveCount(), 0);
  // The get action runs for fresh and reused objects alike, and neither the null release nor Clear
  // adds an event.
  EXPECT_EQ(events, (std::vector<std::string>{"get1", "get2", "get3", "release3", "get3", "release3"}));
}

TEST(StaticPools, ListsAndBuildersComeBackEmpty) {
  auto list = Pool::ListPool<int>::Get();
  list->assign({1, 2, 3});
  Pool::ListPool<int>::Release(std::move(list));
  Pool::ListPool<int>::Release(nullptr);
  auto again = Pool::ListPool<int>::Get();
  EXPECT_TRUE(again->empty());
  EXPECT_GE(again->capacity(), 3u);  // the same storage, reused
  Pool::ListPool<int>::Release(std::move(again));

  auto sb = Pool::StringBuilderPool::Get();
  *sb = "some text";
  Pool::StringBuilderPool::Release(std::move(sb));
  auto sb2 = Pool::StringBuilderPool::Get();
  EXPECT_TRUE(sb2->empty());
  Pool::StringBuilderPool::Release(std::move(sb2));
}

TEST(StaticPools, ByteBuffersKeepEverythingAcrossGiveBack) {
  std::unique_ptr<ByteBuffer> b;
  {
    std::lock_guard lock(Pool::ByteBufferPool::poolLock);
    b = Pool::ByteBufferPool::Get();
  }
  b->EnsureDataLength(600);
  b->Data()[1] = 42;
  uint8_t* pinned = b->NativePtr();
  ByteBuffer* raw = b.get();
  {
    std::lock_guard lock(Pool::ByteBufferPool::poolLock);
    // Release and Get share one hold of the lock, so no other thread obeying it can take the
    // buffer in between.
    Pool::ByteBufferPool::Release(std::move(b));
    b = Pool::ByteBufferPool::Get();
  }
  EXPECT_EQ(b.get(), raw);
  // Nothing is reset on the way through the pool, so a taker must set its own length and not count
  // on zeroed bytes.
  EXPECT_EQ(b->Length(), 600);
  EXPECT_EQ(b->DataAtIndex(1), 42);
  EXPECT_TRUE(b->IsPinned());
  EXPECT_EQ(b->NativePtr(), pinned);
  std::lock_guard lock(Pool::ByteBufferPool::poolLock);
  Pool::ByteBufferPool::Release(std::move(b));
}

TEST(StaticPools, ByteBufferPoolUnderItsLockFromSeveralThreads) {
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        std::unique_ptr<ByteBuffer> b;
        {
          std::lock_guard lock(Pool::ByteBufferPool::poolLock);
          b = Pool::ByteBufferPool::Get();
        }
        b->EnsureDataLength(1 + (i % 700));
        b->Data()[0] = static_cast<uint8_t>(t);
        // A failed ASSERT returns from the lambda, which ends this thread's rounds only; the
        // buffer is then destroyed with b instead of going back to the pool.
        ASSERT_EQ(b->DataAtIndex(0), static_cast<uint8_t>(t));  // owned by this thread alone
        std::lock_guard lock(Pool::ByteBufferPool::poolLock);
        Pool::ByteBufferPool::Release(std::move(b));
      }
    });
  }
  for (auto& th : threads) th.join();
}

struct Pooled : Pool::IPoolClass {
  // Static, so the pools of Pooled and OtherPooled write into one sequence and their order
  // relative to each other can be checked.
  static inline std::vector<std::string> log;
  void OnCreate() override { log.push_back("create"); }
  void OnGet() override { log.push_back("get"); }
  void OnRecycle() override { log.push_back("recycle"); }
  void OnDestroy() override { log.push_back("destroy"); }
};
struct OtherPooled : Pooled {};

TEST(TPoolClass, LifecycleAndClearPool) {
  using P = Pool::TPoolClass<Pooled>;
  using O = Pool::TPoolClass<OtherPooled>;
  Pooled::log.clear();
  auto a = P::Get();
  auto b = P::Get();
  Pooled* raw = b.get();
  P::Recycle(std::move(a));
  P::Recycle(std::move(b));
  P::Recycle(nullptr);
  EXPECT_EQ(P::CacheCount(), 2);
  auto c = P::Get();
  EXPECT_EQ(c.get(), raw);
  P::Recycle(std::move(c));
  O::Recycle(O::Get());
  // OnCreate runs once per object and OnGet on every handout: the third get is c reusing b's
  // object, and the last three entries belong to OtherPooled.
  EXPECT_EQ(Pooled::log, (std::vector<std::string>{"create", "get", "create", "get", "recycle", "recycle", "get",
                                                   "recycle", "create", "get", "recycle"}));
  Pooled::log.clear();
  Pool::TPoolClassMgr::ClearPool();
  EXPECT_EQ(Pooled::log, (std::vector<std::string>{"destroy", "destroy", "destroy"}));
  EXPECT_EQ(P::CacheCount(), 0);
  EXPECT_EQ(O::CacheCount(), 0);

  // Nothing is registered any more: a second ClearPool leaves a recycled object alone.
  Pooled::log.clear();
  auto d = P::Get();
  Pool::TPoolClassMgr::ClearPool();
  P::Recycle(std::move(d));
  Pool::TPoolClassMgr::ClearPool();  // registered again by that Recycle
  EXPECT_EQ(Pooled::log, (std::vector<std::string>{"create", "get", "recycle", "destroy"}));
}

TEST(PoolTracker, Counts) {
  auto* t = Pool::PoolTracker::Instance();
  using Op = Pool::PoolOperateType;
  t->OnUse("bullets", Op::Get);
  t->OnUse("bullets", Op::Get);
  t->OnUse("bullets", Op::Recycle);
  t->OnUse("bullets", Op::RecycleError);
  t->OnUse("bullets", Op::Spawn, 5);
  t->OnUse("bullets", Op::Unspawn, 3);
  // The two amounts become the active and inactive counts, and the total is their sum, 4 + 6 = 10.
  t->OnUse("bullets", Op::SyncCount, 4, 6);
  t->OnUse("bullets", static_cast<Op>(99), 1, 1);  // an unknown operation counts nothing
  const Pool::UserData& d = t->DataDict.at("bullets");
  EXPECT_EQ(d.name, "bullets");
  EXPECT_EQ(d.getCount, 2);
  EXPECT_EQ(d.recycleCount, 1);
  EXPECT_EQ(d.recycleErrorCount, 1);
  EXPECT_EQ(d.spawnCount, 5);
  EXPECT_EQ(d.unspawnCount, 3);
  EXPECT_EQ(d.activeCount, 4);
  EXPECT_EQ(d.inactiveCount, 6);
  EXPECT_EQ(d.totalCount, 10);
  t->OnUse("bullets", Op::SyncDestroy);
  // SyncDestroy removes the whole entry, so the reference d must not be read from here on.
  EXPECT_EQ(t->DataDict.count("bullets"), 0u);
  Pool::PoolTracker::DestroyInstance();
}

}  // namespace
