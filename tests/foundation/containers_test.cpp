/*
 * Pins down the growth, ordering and failure rules of the foundation containers: array growth, an
 * integer-keyed dictionary, binary heaps, an indexed priority queue and two LRU caches. Each test
 * drives one container through a short sequence whose later expectations depend on the state left
 * by the earlier calls, so the order of the lines matters. Capacities start small, often at zero,
 * to force growth within a few insertions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/array_util.h"
#include "foundation/heap.h"
#include "foundation/lru_cache.h"
#include "foundation/simple_dict.h"

namespace {

using ZV::Util::ArrayUtil;
namespace DS = ZV::DataStructure;

TEST(ArrayUtil, EnsureCapacityIsOneStepOfGrowth) {
  struct Case {
    int32_t capacity, min, want;
  };
  // Growth doubles up to 256, but 512 goes to 768. A larger minimum wins over the step (32 with
  // 1000 gives 1000), a small one does not prevent growth (1 with 0 gives 2), and near INT32_MAX
  // the result is capped instead of overflowing.
  const Case cases[] = {{0, 1, 4},     {0, 8, 8},       {-5, 0, 4},     {32, 33, 64},
                        {256, 257, 512}, {512, 513, 768}, {32, 1000, 1000}, {1, 0, 2},
                        {INT32_MAX - 10, 0, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ArrayUtil::EnsureCapacity(c.capacity, c.min), c.want) << c.capacity;
}

TEST(ArrayUtil, AllocMoreKeepsPositionsAndSwapExchanges) {
  std::vector<std::string> a{"x", "y", "z"};
  // A minimum of 0 still grows by one step: three elements become six, the new ones empty.
  ArrayUtil::AllocMore(a, 0);
  EXPECT_EQ(a, (std::vector<std::string>{"x", "y", "z", "", "", ""}));
  int p = 1, q = 2;
  ArrayUtil::Swap(p, q);
  EXPECT_EQ(p * 10 + q, 21);
}

TEST(SimpleDict, GrowsByDoublingFromAnyCapacity) {
  DS::SimpleDict<std::string> d(2);
  for (int k : {5, 6, 7}) d.Add(k, "v" + std::to_string(k));
  EXPECT_EQ(d.Count(), 3);
  EXPECT_EQ(d.Capticy(), 4);

  // Doubling zero would stay at zero, so the first insertion has to bring the capacity to 1; the
  // next doubles it to 2.
  DS::SimpleDict<int> empty(0);
  empty.Add(1, 10);
  EXPECT_EQ(empty.Capticy(), 1);
  empty.Add(2, 20);
  EXPECT_EQ(empty.Capticy(), 2);
  int v = 0;
  EXPECT_TRUE(empty.TryGetValue(2, v));
  EXPECT_EQ(v, 20);
  EXPECT_THROW(DS::SimpleDict<int>(-1), std::out_of_range);
}

TEST(SimpleDict, LookupsBeforeAndAfterSort) {
  DS::SimpleDict<std::string> d(5);
  d.Add(30, "thirty");
  d.Add(10, "ten-first");
  d.Add(20, "twenty");
  d.Add(10, "ten-second");
  std::string v;
  EXPECT_TRUE(d.TryGetValue(10, v));
  EXPECT_EQ(v, "ten-first");  // the first added
  // A failed lookup also resets the output, so the earlier "ten-first" does not linger.
  EXPECT_FALSE(d.TryGetValue(11, v));
  EXPECT_EQ(v, "");

  // Equal keys keep their insertion order through the sort, which is why key 10 still finds the
  // first value added.
  d.Sort();
  const std::vector<std::string> byKey{"ten-first", "ten-second", "twenty", "thirty"};
  for (int i = 0; i < d.Count(); ++i) EXPECT_EQ(d.Get(i), byKey[static_cast<size_t>(i)]);
  EXPECT_TRUE(d.TryGetValue(10, v));
  EXPECT_EQ(v, "ten-first");
  // The three misses fall between two keys, above the largest and below the smallest, the edges of
  // a search over sorted keys.
  EXPECT_FALSE(d.Contains(25));
  EXPECT_FALSE(d.Contains(40));
  EXPECT_FALSE(d.Contains(0));

  d.Add(5, "five");  // unsorted again: lookups scan and find every key
  for (int k : {5, 10, 20, 30}) EXPECT_TRUE(d.Contains(k)) << k;
  EXPECT_TRUE(d.TryGetValue(5, v));
  EXPECT_EQ(v, "five");
}

TEST(SimpleDict, ClearAndPositionsOutOfRange) {
  DS::SimpleDict<int> d(4);
  d.Add(1, 11);
  d.Add(2, 22);
  EXPECT_THROW(d.Get(2), std::out_of_range);  // within the arrays but past the entries
  EXPECT_THROW(d.Get(-1), std::out_of_range);
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  // Clearing drops the entries but keeps the room already allocated.
  EXPECT_EQ(d.Capticy(), 4);
  EXPECT_FALSE(d.Contains(1));
  d.Add(0, 7);  // key 0 is a real key once added, not the filler of empty positions
  int v = 0;
  EXPECT_TRUE(d.TryGetValue(0, v));
  EXPECT_EQ(v, 7);
}

// Empties the heap by popping, so the result is its priority order; the caller's heap is left
// empty, which the failure checks on Peek and Pop rely on.
template <class H>
std::vector<int> Drain(H& h) {
  std::vector<int> out;
  while (h.Size() > 0) out.push_back(h.Pop());
  return out;
}

TEST(Heaps, PopOrderGrowthAndEmptyFailures) {
  DS::MaxHeap<int> mx(2);
  DS::MinHeap<int> mn(0);
  for (int v : {3, 9, 1, 9}) mx.Push(v), mn.Push(v);
  EXPECT_EQ(mx.Peek(), 9);
  EXPECT_EQ(Drain(mx), (std::vector<int>{9, 9, 3, 1}));
  EXPECT_EQ(Drain(mn), (std::vector<int>{1, 3, 9, 9}));
  EXPECT_THROW(mx.Peek(), std::out_of_range);
  EXPECT_THROW(mn.Pop(), std::out_of_range);
  EXPECT_EQ(mn.Size(), 0);

  DS::MinHeap<int> h(32);
  // Descending values 100 to 69 make each push a new minimum that must rise to the top; the 33rd
  // element then doubles the capacity from 32 to 64.
  for (int i = 0; i < 32; ++i) h.Push(100 - i);
  EXPECT_EQ(h.Capacity(), 32);
  h.Push(0);
  EXPECT_EQ(h.Capacity(), 64);
  EXPECT_EQ(h.Peek(), 0);
  std::vector<int> popped = Drain(h);
  EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end()));
  EXPECT_EQ(popped.size(), 33u);
}

struct Task {
  int priority = 0;
  int id = 0;
  // Negative means this task comes first. The subtraction is fine for the small priorities here
  // but could overflow for values of opposite sign near the int limits.
  int CompareTo(const Task& o) const { return priority - o.priority; }
};

TEST(Heaps, ElementsOrderThemselvesThroughCompareTo) {
  DS::MinHeap<Task> h(4);
  for (Task t : {Task{5, 1}, Task{2, 2}, Task{8, 3}, Task{2, 4}}) h.Push(t);
  // Only priorities are compared, so the order of the two tasks with priority 2 is left open.
  std::vector<int> prio;
  while (h.Size() > 0) prio.push_back(h.Pop().priority);
  EXPECT_EQ(prio, (std::vector<int>{2, 2, 5, 8}));
}

TEST(IndexedPriorityQueue, MinKeySetAndDequeue) {
  // Entries are addressed by an index the caller picks and ordered by their value: MinKey gives
  // the index, Peek and Dequeue the value.
  DS::IndexedPriorityQueue<int> q(3);
  q.Enqueue(0, 5);
  q.Enqueue(1, 3);
  q.Enqueue(2, 8);
  EXPECT_EQ(q.MinKey(), 1);
  // Lowering index 2 from 8 to 1 must move it ahead of index 1, which holds 3.
  q.Set(2, 1);
  EXPECT_EQ(q.MinKey(), 2);
  EXPECT_EQ(q.Peek(), 1);
  EXPECT_EQ(q.Dequeue(), 1);
  EXPECT_EQ(q[2], 0);  // its slot is emptied
  // Every remaining index is still found: raising and lowering each moves the right entry.
  q.Set(0, 10);
  EXPECT_EQ(q.MinKey(), 1);
  q.Set(1, 20);
  EXPECT_EQ(q.MinKey(), 0);
  q.Set(1, 2);
  EXPECT_EQ(q.MinKey(), 1);
  EXPECT_EQ(q.Dequeue(), 2);
  EXPECT_EQ(q.Dequeue(), 10);
  EXPECT_THROW(q.Dequeue(), std::out_of_range);
  EXPECT_THROW(q.MinKey(), std::out_of_range);
  EXPECT_THROW(q.Peek(), std::out_of_range);
}

TEST(IndexedPriorityQueue, IndexesAreCheckedAfterGrowth) {
  DS::IndexedPriorityQueue<int> q(0);
  EXPECT_THROW(q[0], std::out_of_range);
  q.Enqueue(7, 70);  // grows 0 -> 8 first, then 7 fits
  EXPECT_EQ(q.Capacity(), 8);
  EXPECT_THROW(q.Enqueue(8, 80), std::out_of_range);
  EXPECT_THROW(q.Enqueue(-1, 1), std::out_of_range);
  EXPECT_THROW(q.Enqueue(7, 1), std::invalid_argument);  // queued already
  EXPECT_THROW(q.Set(3, 1), std::invalid_argument);      // not queued
  EXPECT_THROW(q.Set(8, 1), std::out_of_range);
  EXPECT_EQ(q.Size(), 1);
  EXPECT_EQ(q[7], 70);

  // Indexes 0 to 6 take the values 60 down to 54; with index 7 the queue then holds eight entries
  // and is full.
  for (int i = 0; i < 7; ++i) q.Enqueue(i, 60 - i);
  q.Enqueue(12, 1);  // full at 8: grows to 16, then 12 fits
  EXPECT_EQ(q.Capacity(), 16);
  std::vector<int> out;
  while (q.Size() > 0) out.push_back(q.Dequeue());
  EXPECT_EQ(out, (std::vector<int>{1, 54, 55, 56, 57, 58, 59, 60, 70}));
  q.Enqueue(3, 3);
  q.Clear();
  EXPECT_EQ(q.Size(), 0);
  q.Enqueue(3, 4);  // an index freed by Clear may be queued again
  EXPECT_EQ(q.Peek(), 4);
}

// Exposes the caches' records so that reuse can be seen.
template <class Cache>
struct Open : Cache {
  using Cache::Cache;
  // Gives the record's address, for identity checks only; at() throws if the key is absent.
  const void* RecordOf(const std::string& key) const { return &*this->cacheMap.at(key); }
};

TEST(LRUCache, EvictsTheLeastRecentlyUsed) {
  DS::LRUCache<std::string, int> c(2);
  c.Add("a", 1);
  c.Add("b", 2);
  // Reading a makes it the most recent, so adding c evicts b.
  EXPECT_EQ(c.Get("a"), 1);
  c.Add("c", 3);
  EXPECT_EQ(c.Count(), 2);
  // Starts at -1 so that the reset to 0 on a miss is visible.
  int v = -1;
  EXPECT_FALSE(c.TryGet("b", v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(c.Get("b"), 0);
  EXPECT_TRUE(c.TryGet("a", v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(c.Get("c"), 3);
  EXPECT_THROW(c.Add("a", 9), std::invalid_argument);
  EXPECT_EQ(c.Count(), 2);  // refused before anything is evicted
  EXPECT_EQ(c.Get("a"), 1);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_THROW((DS::LRUCache<int, int>(0)), std::invalid_argument);
}

TEST(LRUCacheReusable, AddWithReuseEvictsAndReusesTheRecord) {
  Open<DS::LRUCacheReusable<std::string, int>> c(2);
  // With room to spare nothing is evicted, and the default value 0 comes back.
  EXPECT_EQ(c.AddWithReuse("a", 1), 0);
  c.Add("b", 2);
  c.Get("b");
  c.Get("a");  // b is now the least recently used ...
  c.Get("b");  // ... and now a is
  // Taken before the eviction, since a can no longer be looked up afterwards.
  const void* recordA = c.RecordOf("a");
  EXPECT_EQ(c.AddWithReuse("d", 4), 1);  // a's value
  EXPECT_EQ(c.RecordOf("d"), recordA);
  EXPECT_EQ(c.Get("a"), 0);
  EXPECT_EQ(c.Get("b"), 2);
  EXPECT_EQ(c.Get("d"), 4);
  // The reads just above left b older than d, so b's value 2 is removed.
  EXPECT_EQ(c.RemoveFirst(), 2);
  EXPECT_EQ(c.Count(), 1);
}

}  // namespace
